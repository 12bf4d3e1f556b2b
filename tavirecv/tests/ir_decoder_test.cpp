// The frame decoder on a table of waveforms played by the sysfs stand-in, one
// sample per microsecond, so that every length is measured exactly: each
// level is timed from the sample that ended the one before it.

#include "ir_decoder.h"
#include "ir_format.h"
#include "simulated_line.h"

#include <numeric>

namespace {

constexpr size_t BUFFER_SPACE = IR_CODE_BUFFER_BYTES + 4;

struct DecodeCase {
    const char *name;
    uint8_t mode;
    Waveform wave;
    int32_t result;
    // The buffer's first bytes afterwards, where a code was read. A refusal
    // leaves the whole buffer as it was.
    std::vector<uint8_t> bytes = {};
    uint8_t length = IR_CODE_BUFFER_BYTES;
};

// Leader spaces at the recognition boundaries, each with a leader mark of
// its own 8 T (AEHA) and bit spaces that fit the T it implies.
constexpr PulseDistanceTiming AEHA_LEADER_1200 = {2400, 1200, 300, 300, 900};
constexpr PulseDistanceTiming AEHA_LEADER_2400 = {4800, 2400, 600, 600, 1800};
constexpr PulseDistanceTiming AEHA_LEADER_2999 = {5998, 2999, 750, 750, 2250};
// Leader marks at the shortest that starts a frame, and one below.
constexpr PulseWidthTiming SIRC_LEADER_MARK_1800 = {1800, 598, 598, 1196, 598};
constexpr PulseWidthTiming SIRC_LEADER_MARK_2000 = {2000, 598, 598, 1196, 598};
constexpr PulseWidthTiming SIRC_LEADER_MARK_1799 = {1799, 598, 598, 1196, 598};
// The AEHA leader space of 1872 us: T 468, bit threshold 936.
constexpr PulseDistanceTiming AEHA_T_468 = {3744, 1872, 468, 468, 1404};

Waveform aeha(const std::vector<uint8_t> &bytes, size_t bits) {
    return pulse_distance_frame(AEHA_US, bytes, bits);
}
Waveform nec(const std::vector<uint8_t> &bytes, size_t bits) {
    return pulse_distance_frame(NEC_US, bytes, bits);
}

// A nominal frame with one bit space (AEHA) or bit mark (SIRC) bent.
Waveform aeha_bent(const std::vector<uint8_t> &bytes, size_t bits, size_t at, uint32_t bent) {
    std::vector<uint32_t> spaces = bit_spaces(AEHA_T_468, frame_bits(bytes, bits));
    spaces.at(at) = bent;
    return pulse_distance_frame(AEHA_T_468, spaces);
}
Waveform sirc_bent(const std::vector<uint8_t> &bytes, size_t bits, size_t at, uint32_t bent) {
    std::vector<uint32_t> marks = bit_marks(SIRC_US, sirc_bits(bytes, bits));
    marks.at(at) = bent;
    return pulse_width_frame(SIRC_US, marks);
}

// A frame followed, `after_us` after its last mark, by a second element:
// a mark of `mark_us` (a burst, or the next frame's leader).
Waveform followed(const Waveform &frame, uint32_t after_us, const Waveform &next) {
    return sequence({frame, space(after_us), next});
}

// The elements of a nominal frame with some of them replaced by others:
// a mark dropped (its space joins the ones around it), a pulse put into a
// space, a stretch of dark where the beam was blocked.
Waveform edited(const Waveform &frame, size_t at, size_t replaced, const Waveform &with) {
    Waveform out(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(at));
    out = sequence(
        {out, with,
         Waveform(frame.begin() + static_cast<std::ptrdiff_t>(at + replaced), frame.end())});
    return out;
}

const std::vector<uint8_t> AEHA_CODE = {0x12, 0x34, 0x04};    // check nibble 2^1^4^3
const std::vector<uint8_t> AEHA_CODE_16 = {0x12, 0x30, 0x00}; // nibbles cancel out
const std::vector<uint8_t> NEC_CODE = {0x00, 0xFF, 0x5A, 0xA5};
const std::vector<uint8_t> SIRC_CODE = {0x01, 0x05};
const std::vector<uint8_t> SIRC_CODE_20 = {0x15, 0xA5, 0x1B};

// 31 bytes, the most a 32-byte buffer takes whole.
std::vector<uint8_t> code_of_31_bytes() {
    std::vector<uint8_t> bytes(IR_CODE_BUFFER_BYTES - 1);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0x40});
    bytes[0] = 0x12;
    bytes[1] = 0x34;
    bytes[2] = 0x04;
    return bytes;
}

// The marks of the SIRC code, for the frames with another leader.
const std::vector<uint32_t> SIRC_CODE_MARKS = bit_marks(SIRC_US, sirc_bits(SIRC_CODE, 15));

// A pulse of `pulse_us`, `into_us` into space `space` (0 the leader's, 1 the
// first bit's) of a frame: one sample of low inside a space.
Waveform pulse_in_space(const Waveform &frame, size_t space_index, uint32_t into_us,
                        uint32_t pulse_us) {
    const size_t at = 1 + 2 * space_index;
    const uint32_t length = frame[at].us;
    return edited(frame, at, 1,
                  sequence({space(into_us), mark(pulse_us), space(length - into_us - pulse_us)}));
}
Waveform nec_mark_5_missing() {
    const Waveform frame = nec(NEC_CODE, 32);
    return edited(frame, 11, 3, space(frame[11].us + frame[12].us + frame[13].us));
}
// The beam blocked for 2 ms from the start of bit 10's mark.
Waveform nec_blocked_2_ms() {
    const Waveform frame = nec(NEC_CODE, 32);
    uint32_t dark = frame[21].us;
    size_t covered = 1;
    while (dark < 2000) {
        dark += frame[22 + covered - 1].us;
        ++covered;
    }
    return edited(frame, 21, covered, space(frame[20].us + dark));
}
// 18 periods of 2 ms low, 2 ms high: noise that once read FF FF.
Waveform square_noise() {
    return repeated(sequence({mark(2000), space(2000)}), 18);
}
// One 3 ms low, then 1.5 ms lows with 60 us highs: once 7F FF 03 as SIRC.
Waveform sirc_like_noise() {
    return sequence({mark(3000), space(600), repeated(sequence({mark(1500), space(60)}), 22)});
}

// SIRC's code with spaces of 400 us for its first bits and 800 us after,
// as a bi-phase frame has them.
Waveform sirc_spaces_400_then_800() {
    Waveform w = sequence({mark(SIRC_US.leader_mark), space(400)});
    for (size_t i = 0; i < SIRC_CODE_MARKS.size(); ++i) {
        w = sequence({w, mark(SIRC_CODE_MARKS[i]), space(i < 4 ? 400 : 800)});
    }
    return w;
}
// SIRC's code without the space after its last mark.
Waveform sirc_frame_ending_in_a_mark() {
    Waveform w = sirc_frame(SIRC_CODE, 15);
    w.pop_back();
    return w;
}

// clang-format off
const DecodeCase DECODE_CASES[] = {
    // Each format, recognised and named.
    {"aeha_auto",  IR_AUTO, aeha(AEHA_CODE, 24), 24, AEHA_CODE},
    {"aeha_named", IR_AEHA, aeha(AEHA_CODE, 24), 24, AEHA_CODE},
    {"nec_auto",   IR_AUTO, nec(NEC_CODE, 32),   32, NEC_CODE},
    {"nec_named",  IR_NEC,  nec(NEC_CODE, 32),   32, NEC_CODE},
    {"sirc_auto",  IR_AUTO, sirc_press(sirc_frame(SIRC_CODE, 15)), 16, SIRC_CODE},
    {"sirc_named", IR_SIRC, sirc_press(sirc_frame(SIRC_CODE, 15)), 16, SIRC_CODE},
    // Kaseikyo's frames are AEHA's.
    {"kaseikyo_is_aeha", IR_AUTO, aeha({0x02, 0x20, 0x80, 0x00, 0x3D, 0xBD}, 48), 48,
     {0x02, 0x20, 0x80, 0x00, 0x3D, 0xBD}},

    // Recognition by the leader space, each format at a T its leader gives.
    {"leader_1200_is_aeha_of_t_300", IR_AUTO,
     pulse_distance_frame(AEHA_LEADER_1200, AEHA_CODE, 24), 24, AEHA_CODE},
    {"leader_2400_is_aeha_of_t_600", IR_AUTO,
     pulse_distance_frame(AEHA_LEADER_2400, AEHA_CODE, 24), 24, AEHA_CODE},
    // Picked as AEHA by its leader space, but AEHA's unit is at most 600 us.
    {"leader_2999_is_no_aeha_of_t_750", IR_AUTO,
     pulse_distance_frame(AEHA_LEADER_2999, AEHA_CODE, 24), IR_READ_BAD_FRAME},
    {"nec_leader_of_t_460", IR_AUTO,
     pulse_distance_frame(PulseDistanceTiming{7360, 3680, 460, 460, 1380}, NEC_CODE, 32), 32,
     NEC_CODE},
    // A leader that its format does not have: NEC's space range but a NEC
    // leader of T 375, or Samsung's 4.5 ms mark; a 2 ms mark over AEHA's
    // space. A named format takes only its own frames.
    {"leader_space_3000_is_no_nec_leader", IR_AUTO,
     pulse_distance_frame(PulseDistanceTiming{6000, 3000, 375, 375, 1125}, NEC_CODE, 32),
     IR_READ_BAD_FRAME},
    {"samsung_leader_is_not_nec", IR_AUTO,
     pulse_distance_frame(PulseDistanceTiming{4500, 4500, 546, 546, 1638}, NEC_CODE, 32),
     IR_READ_BAD_FRAME},
    {"short_leader_mark_is_not_aeha", IR_AUTO,
     pulse_distance_frame(PulseDistanceTiming{1900, 1872, 468, 468, 1404}, AEHA_CODE, 24),
     IR_READ_BAD_FRAME},
    {"nec_named_is_no_aeha", IR_AEHA, nec(NEC_CODE, 32), IR_READ_BAD_FRAME},
    {"aeha_named_is_no_nec", IR_NEC, aeha(AEHA_CODE, 24), IR_READ_BAD_FRAME},
    {"sirc_named_is_no_aeha", IR_SIRC, aeha(AEHA_CODE, 24), IR_READ_BAD_FRAME},

    // Bit spaces: the family's window around the threshold of 2 T (936 us:
    // T / 3 to 6 T, a 1 from 2 T), and within it, encoded back, the 0 within
    // a quarter of T and a third of T (187 to 749 us at this frame's
    // scale), the 1 within a quarter of 3 T and a third of T (up to 1919).
    {"space_156_breaks_the_frame",  IR_AUTO, aeha_bent(AEHA_CODE, 24, 16, 156),  IR_READ_BAD_FRAME},
    {"space_170_is_no_0",           IR_AUTO, aeha_bent(AEHA_CODE, 24, 0, 170),   IR_READ_BAD_FRAME},
    {"space_210_reads_0",           IR_AUTO, aeha_bent(AEHA_CODE, 24, 0, 210),   24, AEHA_CODE},
    {"space_730_reads_0",           IR_AUTO, aeha_bent(AEHA_CODE, 24, 0, 730),   24, AEHA_CODE},
    {"space_800_is_no_0",           IR_AUTO, aeha_bent(AEHA_CODE, 24, 0, 800),   IR_READ_BAD_FRAME},
    {"space_935_is_no_0",           IR_AUTO, aeha_bent(AEHA_CODE, 24, 0, 935),   IR_READ_BAD_FRAME},
    {"space_950_reads_1",           IR_AUTO, aeha_bent(AEHA_CODE, 24, 1, 950),   24, AEHA_CODE},
    {"space_1880_reads_1",          IR_AUTO, aeha_bent(AEHA_CODE, 24, 1, 1880),  24, AEHA_CODE},
    {"space_1960_is_no_1",          IR_AUTO, aeha_bent(AEHA_CODE, 24, 1, 1960),  IR_READ_BAD_FRAME},
    {"space_2808_breaks_the_frame", IR_AUTO, aeha_bent(AEHA_CODE, 24, 16, 2808), IR_READ_BAD_FRAME},

    // Bit counts: AEHA whole bytes, three at least, fewer than the buffer
    // holds; NEC 32 bits.
    {"aeha_15_bits",    IR_AUTO, aeha(AEHA_CODE_16, 15), IR_READ_BAD_FRAME},
    {"aeha_16_bits",    IR_AUTO, aeha(AEHA_CODE_16, 16), IR_READ_BAD_FRAME},
    {"aeha_17_bits",    IR_AUTO, aeha({0x12, 0x30, 0x01}, 17), IR_READ_BAD_FRAME},
    {"aeha_20_bits",    IR_AUTO, aeha(AEHA_CODE, 20), IR_READ_BAD_FRAME},
    {"aeha_31_bytes",   IR_AUTO, aeha(code_of_31_bytes(), 248), 248, code_of_31_bytes()},
    {"nec_24_bits",     IR_NEC,  nec({0x00, 0xFF, 0xFF}, 24), IR_READ_BAD_FRAME},
    {"nec_40_bits",     IR_NEC,  nec({0x00, 0xFF, 0x5A, 0xA5, 0x01}, 40), IR_READ_BAD_FRAME},

    // After the stop mark the line stays dark for AEHA_QUIET_US (7.5 ms);
    // anything sooner breaks the frame rather than lengthening it.
    {"aeha_then_a_burst_at_7499_us", IR_AUTO, followed(aeha(AEHA_CODE, 24), 7499, mark(300)),
     IR_READ_BAD_FRAME},
    {"aeha_then_a_burst_at_7500_us", IR_AUTO, followed(aeha(AEHA_CODE, 24), 7500, mark(300)),
     24, AEHA_CODE},
    {"two_aeha_frames_2_ms_apart", IR_AUTO,
     followed(aeha({0x12, 0x34, 0x04, 0x80}, 32), 2000, aeha({0x10, 0x00, 0x01}, 24)),
     IR_READ_BAD_FRAME},
    {"nec_then_another_3_ms_later", IR_AUTO, followed(nec(NEC_CODE, 32), 3000, nec(NEC_CODE, 32)),
     IR_READ_BAD_FRAME},

    // Single glitches inside a frame: refused, never another code. A low
    // that one sample sees in a space is a mark of its own, not the end of
    // a short space: NEC A5 5A 4D B2 with a 15 us low 200 us into its first
    // bit space once read A4 5A 4D B2.
    {"nec_low_of_15_us_in_a_space", IR_AUTO,
     pulse_in_space(nec({0xA5, 0x5A, 0x4D, 0xB2}, 32), 1, 200, 15), IR_READ_BAD_FRAME},
    {"nec_low_of_1_us_in_a_space", IR_AUTO,
     pulse_in_space(nec({0xA5, 0x5A, 0x4D, 0xB2}, 32), 1, 200, 1), IR_READ_BAD_FRAME},
    {"nec_pulse_inside_space_8", IR_AUTO, pulse_in_space(nec(NEC_CODE, 32), 9, 600, 100),
     IR_READ_BAD_FRAME},
    {"nec_mark_5_missing",       IR_AUTO, nec_mark_5_missing(),    IR_READ_BAD_FRAME},
    {"nec_beam_blocked_2_ms",    IR_AUTO, nec_blocked_2_ms(),      IR_READ_BAD_FRAME},
    {"aeha_mark_of_3_t", IR_AUTO,
     edited(aeha(AEHA_CODE, 24), 4, 1, mark(3 * AEHA_US.mark)), IR_READ_BAD_FRAME},
    // Noise.
    {"square_noise", IR_AUTO, square_noise(), IR_READ_BAD_FRAME},
    {"sirc_like_noise", IR_AUTO, sirc_like_noise(), IR_READ_BAD_FRAME},
    // An RCA frame (4 ms leader mark and space, 500 us marks) once read as
    // FF FF FF: its leader space is NEC's range, its mark half NEC's.
    {"rca_frame", IR_AUTO,
     pulse_distance_frame(PulseDistanceTiming{4000, 4000, 500, 1000, 2000},
                          std::vector<uint8_t>{0xFF, 0xFF, 0xFF}, 24),
     IR_READ_BAD_FRAME},

    // The checks of a frame of the format, the integrity check deciding
    // where it fails with the zero test.
    {"zero_bytes",                 IR_AUTO, aeha({0x00, 0x00, 0x00}, 24), IR_READ_EMPTY},
    {"aeha_check_fails",           IR_AUTO, aeha({0x12, 0x34, 0x05}, 24), IR_READ_AEHA_CHECK},
    {"aeha_check_after_zero_test", IR_AUTO, aeha({0x00, 0x00, 0x05}, 24), IR_READ_AEHA_CHECK},
    {"nec_check_fails", IR_AUTO, nec({0x00, 0xFF, 0x5A, 0x5A}, 32), IR_READ_NEC_CHECK},
    {"nec_zero_address", IR_AUTO, nec({0x00, 0x00, 0x5A, 0xA5}, 32), IR_READ_EMPTY},
    // Another mode value reads like AEHA, but reports no check of its own:
    // a frame that fails AEHA's is broken.
    {"mode_5_reads_like_aeha", 5, aeha(AEHA_CODE, 24), 24, AEHA_CODE},
    {"mode_5_reports_no_check", 5, aeha({0x12, 0x34, 0x05}, 24), IR_READ_BAD_FRAME},

    // SIRC: the 7-bit command counts 8; 15 and 20 bits are taken.
    {"sirc_12_bits",          IR_AUTO, sirc_press(sirc_frame({0x15, 0x0A}, 12)), IR_READ_BAD_FRAME},
    {"sirc_16_bits",          IR_AUTO, sirc_frame({0x15, 0xA5, 0x01}, 16),  IR_READ_BAD_FRAME},
    {"sirc_20_bits",          IR_AUTO, sirc_press(sirc_frame(SIRC_CODE_20, 20)), 21, SIRC_CODE_20},
    {"sirc_22_bits",          IR_AUTO, sirc_frame({0x15, 0xA5, 0x5B}, 22),  IR_READ_BAD_FRAME},
    {"sirc_23_marks_no_end",  IR_AUTO, sirc_frame({0x15, 0xA5, 0xC3}, 23),  IR_READ_BAD_FRAME},
    {"sirc_command_ends_after_3", IR_SIRC, pulse_width_frame(SIRC_US, {1196, 598, 1196}),
     IR_READ_BAD_FRAME},
    // Marks: the family's window, 226 to 1799 us, a 1 from 900; encoded
    // back, the receiver's skew taken off, a 0 within 15 % of T and a fifth
    // of T (390 to 810 us at this frame's scale), a 1 within 15 % of 2 T and
    // a fifth of T (900 to 1500).
    {"mark_225_breaks_the_frame",  IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 15, 225)),  IR_READ_BAD_FRAME},
    {"mark_370_is_no_0",           IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 1, 370)),   IR_READ_BAD_FRAME},
    {"mark_420_reads_0",           IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 1, 420)),   21, SIRC_CODE_20},
    {"mark_780_reads_0",           IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 1, 780)),   21, SIRC_CODE_20},
    {"mark_850_is_no_0",           IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 1, 850)),   IR_READ_BAD_FRAME},
    {"mark_930_reads_1",           IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 2, 930)),   21, SIRC_CODE_20},
    {"mark_1470_reads_1",          IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 2, 1470)),  21, SIRC_CODE_20},
    {"mark_1560_is_no_1",          IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 2, 1560)),  IR_READ_BAD_FRAME},
    {"mark_1800_breaks_the_frame", IR_AUTO, sirc_press(sirc_bent(SIRC_CODE_20, 20, 15, 1800)), IR_READ_BAD_FRAME},
    // Spaces: all within 226 to 1199 us and within 350 us of each other.
    {"sirc_space_225_breaks_the_frame", IR_AUTO,
     sirc_press(pulse_width_frame(PulseWidthTiming{2392, 598, 598, 1196, 225}, SIRC_CODE_MARKS)),
     IR_READ_BAD_FRAME},
    {"sirc_spaces_of_two_lengths", IR_AUTO, sirc_spaces_400_then_800(), IR_READ_BAD_FRAME},
    // After the last mark the line stays dark for 6 ms.
    {"sirc_then_a_frame_5999_us_later", IR_AUTO,
     followed(sirc_frame_ending_in_a_mark(), 5999, sirc_frame(SIRC_CODE, 15)), IR_READ_BAD_FRAME},
    {"sirc_then_a_frame_6000_us_later", IR_AUTO,
     followed(sirc_frame_ending_in_a_mark(), 6000, sirc_frame(SIRC_CODE, 15)), 16, SIRC_CODE},
    // SIRC has no check: a code counts when the next frame agrees, and two
    // of a press's three frames in a row must.
    {"sirc_alone", IR_AUTO, sirc_frame(SIRC_CODE, 15), IR_READ_BAD_FRAME},
    {"sirc_frames_that_differ", IR_AUTO,
     sequence({sirc_frame(SIRC_CODE, 15), space(20000), sirc_frame({0x01, 0x04}, 15)}),
     IR_READ_BAD_FRAME},
    {"sirc_second_and_third_agree", IR_AUTO,
     sequence({sirc_frame({0x01, 0x04}, 15), space(20000), sirc_press(sirc_frame(SIRC_CODE, 15))}),
     16, SIRC_CODE},
    // The next frame comes within some 45 ms (three times ir_sens's limit).
    {"sirc_next_frame_after_44_ms", IR_AUTO,
     sequence({sirc_frame(SIRC_CODE, 15), space(44000), sirc_frame(SIRC_CODE, 15)}), 16,
     SIRC_CODE},
    {"sirc_next_frame_after_46_ms", IR_AUTO,
     sequence({sirc_frame(SIRC_CODE, 15), space(46000), sirc_frame(SIRC_CODE, 15)}),
     IR_READ_BAD_FRAME},

    // The leader. A mark that a SIRC window could take for a bit starts
    // no frame; nothing after it is read.
    {"no_leader_mark", IR_AUTO, Waveform(), IR_READ_NO_LEADER},
    // From 1800 us a mark starts a frame; a SIRC frame's own needs more to
    // be its leader, encoded back.
    {"leader_mark_1800_starts_a_frame", IR_AUTO,
     sirc_press(pulse_width_frame(SIRC_LEADER_MARK_1800, SIRC_CODE_MARKS)), IR_READ_BAD_FRAME},
    {"leader_mark_2000_is_sircs", IR_AUTO,
     sirc_press(pulse_width_frame(SIRC_LEADER_MARK_2000, SIRC_CODE_MARKS)), 16, SIRC_CODE},
    {"leader_mark_1799_is_no_leader", IR_SIRC,
     pulse_width_frame(SIRC_LEADER_MARK_1799, SIRC_CODE_MARKS), IR_READ_NO_LEADER},
    {"data_mark_is_no_leader", IR_AUTO,
     sequence({mark(SIRC_US.one_mark), space(SIRC_US.space), sirc_frame(SIRC_CODE, 15)}),
     IR_READ_NO_LEADER},
    {"leader_mark_too_long",    IR_AUTO, mark(20000), IR_READ_NO_LEADER},
    {"leader_space_never_ends", IR_AUTO, mark(3744),  IR_READ_BAD_FRAME},

    // Short buffers: a code that does not fit is refused. Two bytes hold a
    // 15-bit SIRC code.
    {"sirc_in_2_bytes",         IR_SIRC, sirc_press(sirc_frame(SIRC_CODE, 15)), 16, SIRC_CODE, 2},
    {"sirc_20_bits_in_2_bytes", IR_SIRC, sirc_press(sirc_frame(SIRC_CODE_20, 20)), IR_READ_BAD_FRAME,
     {}, 2},
    {"sirc_in_3_bytes",         IR_SIRC, sirc_press(sirc_frame(SIRC_CODE_20, 20)), 21, SIRC_CODE_20, 3},
    {"aeha_in_3_bytes",         IR_AEHA, aeha(AEHA_CODE, 24),  IR_READ_BAD_FRAME, {}, 3},
    {"nec_in_3_bytes",          IR_NEC,  nec(NEC_CODE, 32),    IR_READ_BAD_FRAME, {}, 3},
};
// clang-format on

void PrintTo(const DecodeCase &c, std::ostream *os) {
    *os << c.name;
}

class FrameDecoding : public SimulatedLine, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(FrameDecoding, GivesResultAndBytes) {
    const DecodeCase &c = GetParam();
    play(c.wave);
    start();
    // What the buffer held before: the bytes of an earlier frame, and a
    // guard past its end.
    uint8_t before[BUFFER_SPACE];
    std::fill(before, before + c.length, 0xEE);
    std::fill(before + c.length, before + BUFFER_SPACE, 0xA5);
    uint8_t code[BUFFER_SPACE];
    std::copy(before, before + BUFFER_SPACE, code);

    const int32_t result = ir_read(code, c.length, c.mode);
    EXPECT_EQ(result, c.result) << "refused as " << static_cast<int>(ir_read_refusal().reason);
    for (size_t i = 0; i < BUFFER_SPACE; ++i) {
        const bool read = result > 0 && i < c.bytes.size();
        EXPECT_EQ(code[i], read ? c.bytes[i] : before[i]) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Waveforms, FrameDecoding, ::testing::ValuesIn(DECODE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

using Decoder = SimulatedLine;

// Without a format named, the leader space picks one: under 1200 us SIRC,
// to 2999 us AEHA, from 3000 us NEC; each then takes only its own frames.
TEST_F(Decoder, PicksTheFormatByTheLeaderSpace) {
    const struct {
        uint32_t leader_space;
        uint8_t format;
    } cases[] = {{1199, IR_SIRC}, {1200, IR_AEHA}, {2999, IR_AEHA}, {3000, IR_NEC}};
    for (const auto &c : cases) {
        play(sequence({mark(2 * c.leader_space), space(c.leader_space), mark(500)}));
        start();
        line_timing_break();
        uint8_t code[IR_CODE_BUFFER_BYTES] = {};
        EXPECT_EQ(ir_read(code, sizeof code, IR_AUTO), IR_READ_BAD_FRAME) << c.leader_space;
        EXPECT_EQ(ir_read_refusal().format, c.format) << c.leader_space;
    }
}

TEST_F(Decoder, RefusesBuffersUnderTwoBytesWithoutSampling) {
    play(aeha(AEHA_CODE, 24));
    for (uint8_t length : {0, 1}) {
        start();
        micros_sec = 7;
        uint8_t code[1] = {0xEE};
        EXPECT_EQ(ir_read(code, length, IR_AUTO), IR_READ_EMPTY);
        EXPECT_EQ(samples(), 0U);
        EXPECT_EQ(micros_sec, 7);
        EXPECT_EQ(code[0], 0xEE);
    }
}

TEST_F(Decoder, RestartsTheClockSecondsOnlyPastTheLeader) {
    const struct {
        const char *name;
        Waveform wave;
        int32_t seconds_after;
    } cases[] = {
        {"decoded", aeha(AEHA_CODE, 24), 0},
        {"failed_check", aeha({0x12, 0x34, 0x05}, 24), 0},
        {"no_leader_mark", Waveform(), 7},
        {"short_leader_mark", sequence({mark(1799), space(598), sirc_frame(SIRC_CODE, 15)}), 7},
        {"no_leader_space", mark(3744), 7},
    };
    for (const auto &c : cases) {
        play(c.wave);
        start();
        micros_prev = 0;
        micros_sec = 7;
        uint8_t code[IR_CODE_BUFFER_BYTES] = {};
        ir_read(code, sizeof code, IR_AUTO);
        EXPECT_EQ(micros_sec, c.seconds_after) << c.name;
    }
}

TEST_F(Decoder, EndsAtTheEndOfATooShortLeaderMark) {
    // A noise pulse, then a frame: its leader is not waited for, nor the
    // space after the pulse timed.
    play(sequence({mark(300), space(2000), aeha(AEHA_CODE, 24)}));
    start();
    const uint64_t wave_start = now() + 100;
    uint8_t code[IR_CODE_BUFFER_BYTES] = {};
    EXPECT_EQ(ir_read(code, sizeof code, IR_AUTO), IR_READ_NO_LEADER);
    EXPECT_EQ(now() - wave_start, 300U);
}

// Start of the bit mark `index` (0 for the first) of a pulse-distance frame,
// after the waveform's start.
uint64_t mark_start(const PulseDistanceTiming &t, const std::vector<uint32_t> &spaces,
                    size_t index) {
    uint64_t at = t.leader_mark + t.leader_space;
    for (size_t i = 0; i < index; ++i) {
        at += t.mark + spaces[i];
    }
    return at;
}

TEST_F(Decoder, StopsWhenTheBufferIsFull) {
    std::vector<uint8_t> bytes(IR_CODE_BUFFER_BYTES + 1, 0x55);
    bytes[0] = 0x12;
    bytes[1] = 0x30;
    bytes[2] = 0x00;
    const std::vector<uint32_t> spaces = bit_spaces(AEHA_US, frame_bits(bytes, 8 * bytes.size()));
    play(pulse_distance_frame(AEHA_US, spaces));
    start();
    const uint64_t wave_start = now() + 100;
    uint8_t code[BUFFER_SPACE] = {};
    code[IR_CODE_BUFFER_BYTES] = 0xA5;

    EXPECT_EQ(ir_read(code, IR_CODE_BUFFER_BYTES, IR_AUTO), IR_READ_BAD_FRAME);
    EXPECT_EQ(code[IR_CODE_BUFFER_BYTES], 0xA5);
    // The 256th space ends where the 257th mark starts; that mark is not
    // waited out.
    EXPECT_EQ(now() - wave_start, mark_start(AEHA_US, spaces, 256));
}

TEST_F(Decoder, StopsAtATwentyFirstSircMark) {
    const std::vector<uint32_t> marks = bit_marks(SIRC_US, sirc_bits({0x15, 0xA5, 0xC3, 0xFF}, 31));
    play(pulse_width_frame(SIRC_US, marks));
    start();
    const uint64_t wave_start = now() + 100;
    uint8_t code[BUFFER_SPACE] = {};

    EXPECT_EQ(ir_read(code, IR_CODE_BUFFER_BYTES, IR_AUTO), IR_READ_BAD_FRAME);
    EXPECT_EQ(code[3], 0x00);
    // No SIRC frame has 21 bits: the 21st mark, timed to its end, breaks it.
    uint64_t end_of_21st = SIRC_US.leader_mark + SIRC_US.leader_space;
    for (size_t i = 0; i < 21; ++i) {
        end_of_21st += marks[i] + (i < 20 ? SIRC_US.space : 0);
    }
    EXPECT_EQ(now() - wave_start, end_of_21st);
}

} // namespace
