#include "ir_decoder.h"

#include "line_sampling.h"
#include "transmission_decoder.h"

namespace {

constexpr uint8_t BITS_PER_BYTE = 8;

// SIRC's longest frame, 20 bits, fills byte 2 to its bit 4.
constexpr uint16_t SIRC_MAX_BITS = 20;

// The next SIRC frame's leader, after the quiet that ended the one before,
// which timed up to ir_sens's limit of it: the dark may last three times
// that limit, some 45 ms, a whole frame period (SIRC frames start 45 ms
// apart, so the dark between them is 6 to 25 ms).
constexpr int SIRC_NEXT_LEADER_WAITS = 2;

// The first two levels fed are the leader.
constexpr uint16_t LEADER_LEVELS = 2;

// One attempt: every level goes to the one decoding of transmissions, which
// names the frames; alongside, the format's own decoder, fed the same levels
// one at a time, ends the attempt at the first level that cannot belong to a
// frame of the format, as a remote's would not, and says which level that was.
struct Attempt {
    uint8_t format = IR_AUTO;
    // The mode is one of the formats' (or IR_AUTO), whose checks it reports;
    // any other value reads like AEHA and reports none.
    bool reports_checks = true;
    IrTransmissionDecoder frames;
    PulseDistanceDecoder pulse_distance;
    SircDecoder pulse_width;
    uint8_t bits[IR_FRAME_MAX_BYTES] = {};
    uint16_t capacity_bits = 0;
    // The last level fed to the format's decoder, and how many since its
    // frame's leader.
    bool last_mark = false;
    uint32_t last_us = 0;
    uint16_t fed = 0;
};

// Too large for the stack.
Attempt attempt;
IrReadRefusal refusal;

// ------------------------------------------------------------ the format's frame

void start_format_frame(Attempt &a) {
    a.fed = 0;
    if (a.format == IR_SIRC) {
        sirc_start(a.pulse_width, a.bits, a.capacity_bits, SIRC_COUNTS_15_20, LEADER_MARK_MIN_US);
    } else {
        pd_start(a.pulse_distance, a.format == IR_NEC ? NEC_RULES : AEHA_RULES, a.bits,
                 a.capacity_bits);
    }
}

IrStep feed_format(Attempt &a, bool mark, uint32_t us) {
    a.last_mark = mark;
    a.last_us = us;
    ++a.fed;
    return a.format == IR_SIRC ? sirc_feed(a.pulse_width, mark, us)
                               : pd_feed(a.pulse_distance, mark, us);
}

// A space that the format's decoder would take for a bit, had the frame
// room for one.
bool within_bit_space(const PulseDistanceDecoder &d, uint32_t us) {
    const uint64_t longest = static_cast<uint64_t>(d.threshold) * PD_SPACE_UPPER_FACTOR;
    return us > d.threshold / PD_SPACE_LOWER_DIVISOR && us < longest;
}

// The level that the format's decoder refused: the leader, a bit past what
// the format or the buffer takes, the quiet after a count the format does
// not send, or anything else inside the frame.
IrRefusal explain_pulse_distance(const Attempt &a) {
    const PulseDistanceDecoder &d = a.pulse_distance;
    refusal.bits = d.bits;
    if (a.fed <= LEADER_LEVELS) {
        return IrRefusal::UNKNOWN_LEADER;
    }
    if (!a.last_mark && within_bit_space(d, a.last_us)) {
        refusal.longer = true;
        return IrRefusal::WRONG_LENGTH;
    }
    const bool quiet = !a.last_mark && a.last_us >= d.rules->quiet_us;
    return quiet ? IrRefusal::WRONG_LENGTH : IrRefusal::BROKEN;
}

IrRefusal explain_sirc(const Attempt &a) {
    const SircDecoder &d = a.pulse_width;
    refusal.bits = d.bits;
    if (a.fed <= LEADER_LEVELS) {
        return IrRefusal::UNKNOWN_LEADER;
    }
    if (a.last_mark) {
        const bool bit_mark = ir_within(a.last_us, SIRC_MARK_MIN_US, SIRC_MARK_MAX_US);
        refusal.longer = bit_mark && d.bits >= d.capacity_bits;
        return refusal.longer ? IrRefusal::WRONG_LENGTH : IrRefusal::BROKEN;
    }
    return a.last_us >= SIRC_QUIET_US ? IrRefusal::WRONG_LENGTH : IrRefusal::BROKEN;
}

IrRefusal explain_format(const Attempt &a) {
    return a.format == IR_SIRC ? explain_sirc(a) : explain_pulse_distance(a);
}

// ------------------------------------------------------------ the classic view

// The classic format whose frames a protocol's are, or IR_AUTO for none:
// AEHA's of three bytes or more (Kaseikyo's among them), NEC's 32 bits,
// SIRC's 15 and 20 bits.
uint8_t classic_format_of(uint8_t protocol) {
    switch (protocol) {
    case IR_PROTOCOL_AEHA:
    case IR_PROTOCOL_KASEIKYO:
        return IR_AEHA;
    case IR_PROTOCOL_NEC:
        return IR_NEC;
    case IR_PROTOCOL_SIRC15:
    case IR_PROTOCOL_SIRC20:
        return IR_SIRC;
    default:
        return IR_AUTO;
    }
}

// The bit count that the classic result gives a code: SIRC's command counts
// 8 bits.
int32_t classic_bits(const IrCode &code) {
    switch (code.protocol) {
    case IR_PROTOCOL_SIRC15:
        return 15 + 1;
    case IR_PROTOCOL_SIRC20:
        return SIRC_MAX_BITS + 1;
    default:
        return BITS_PER_BYTE * code.byte_count;
    }
}

// A frame that the format's decoder read whole, as the one decoding judged
// it: its code, or why not.
int32_t judge_whole_frame(const IrDecodedFrame &frame, uint8_t *code, uint8_t length) {
    const IrCode &c = frame.code;
    switch (frame.verdict) {
    case IrVerdict::NAMED:
        break;
    case IrVerdict::CHECK_FAILED:
        // The integrity check decides where the zero test fails too; where
        // the mode reports no check, a frame that fails one is broken.
        if (c.protocol == IR_PROTOCOL_NEC && attempt.reports_checks) {
            refusal.reason = IrRefusal::NEC_CHECK;
            return IR_READ_NEC_CHECK;
        }
        if (c.byte_count >= 3 && (c.bytes[2] & 0x0F) != aeha_check_nibble(c.bytes[0], c.bytes[1])) {
            refusal.reason = attempt.reports_checks ? IrRefusal::AEHA_CHECK : IrRefusal::BROKEN;
            return attempt.reports_checks ? IR_READ_AEHA_CHECK : IR_READ_BAD_FRAME;
        }
        refusal.reason = IrRefusal::EMPTY;
        return IR_READ_EMPTY;
    case IrVerdict::NOT_REPRODUCED:
        refusal.reason = IrRefusal::NOT_REPRODUCED;
        return IR_READ_BAD_FRAME;
    case IrVerdict::UNSEEN:
        refusal.reason = IrRefusal::UNSEEN;
        refusal.unseen_us = frame.unseen_us;
        return IR_READ_BAD_FRAME;
    default:
        refusal.reason = IrRefusal::BROKEN;
        return IR_READ_BAD_FRAME;
    }
    refusal.protocol = c.protocol;
    if (classic_format_of(c.protocol) != attempt.format) {
        refusal.reason = IrRefusal::OTHER_PROTOCOL;
        return IR_READ_BAD_FRAME;
    }
    if ((c.bytes[0] | c.bytes[1]) == 0) {
        refusal.reason = IrRefusal::EMPTY;
        return IR_READ_EMPTY;
    }
    const int32_t bits = classic_bits(c);
    if ((bits + BITS_PER_BYTE - 1) / BITS_PER_BYTE > length) {
        refusal.reason = IrRefusal::WRONG_LENGTH;
        refusal.longer = true;
        return IR_READ_BAD_FRAME;
    }
    for (uint8_t i = 0; i < c.byte_count; ++i) {
        code[i] = c.bytes[i];
    }
    refusal.bits = static_cast<uint16_t>(bits);
    refusal.reason = IrRefusal::NONE;
    return bits;
}

// ------------------------------------------------------------ levels

// A level's timing failed: why, for the mark or the space that it was.
IrRefusal timing_failure(bool mark, int32_t measured) {
    if (measured == IR_SENS_LOST_EVENTS) {
        return IrRefusal::LOST_EDGES;
    }
    if (mark) {
        return measured == IR_SENS_NOT_REACHED ? IrRefusal::BROKEN : IrRefusal::HELD_LOW;
    }
    return IrRefusal::HELD_LOW; // the mark before it never ended
}

// Feeds one level to both decoders; the format's decoder's answer. More
// levels than a transmission holds end the format's frame too.
IrStep feed(Attempt &a, bool mark, uint32_t us) {
    const IrStep step = feed_format(a, mark, us);
    if (ir_transmission_decoder_feed(a.frames, mark, us, line_unseen_take()) ==
        IR_FEED_OVER_LIMIT) {
        refusal.longer = true;
        return IR_STEP_FAIL;
    }
    return step;
}

// The dark after a frame outlasted ir_sens's limit: the quiet that ends it.
IrStep feed_quiet(Attempt &a) {
    const IrStep step = feed_format(a, false, IR_QUIET_FOREVER_US);
    (void)ir_transmission_decoder_feed(a.frames, false, IR_SENS_LIMIT_US, line_unseen_take());
    (void)ir_transmission_decoder_end(a.frames);
    return step;
}

// Times levels, a mark and a space in turn, until the format's decoder has
// taken its frame whole or refused it; refusal.reason says why.
IrStep read_format_frame(Attempt &a) {
    IrStep step = IR_STEP_MORE;
    while (step == IR_STEP_MORE) {
        const int32_t mark = ir_sens(LEVEL_LOW);
        if (mark < 0) {
            refusal.reason = timing_failure(true, mark);
            return IR_STEP_FAIL;
        }
        step = feed(a, true, static_cast<uint32_t>(mark));
        if (step != IR_STEP_MORE) {
            break;
        }
        const int32_t space = ir_sens(LEVEL_HIGH);
        if (space == IR_SENS_NOT_ENDED || space == IR_SENS_TOO_LONG) {
            step = feed_quiet(a);
        } else if (space < 0) {
            refusal.reason = timing_failure(false, space);
            return IR_STEP_FAIL;
        } else {
            step = feed(a, false, static_cast<uint32_t>(space));
        }
    }
    if (step == IR_STEP_FAIL) {
        refusal.reason = refusal.longer ? IrRefusal::WRONG_LENGTH : explain_format(a);
    }
    return step;
}

// After a SIRC frame: the next one's leader mark, within some 45 ms.
int32_t next_leader_mark() {
    int32_t mark = ir_sens(LEVEL_LOW);
    for (int wait = 1; wait < SIRC_NEXT_LEADER_WAITS && mark == IR_SENS_NOT_REACHED; ++wait) {
        mark = ir_sens(LEVEL_LOW);
    }
    return mark;
}

// A SIRC frame after the first that did not come whole or did not agree:
// lost edges where those were the cause.
int32_t unconfirmed() {
    if (refusal.reason != IrRefusal::LOST_EDGES) {
        refusal.reason = IrRefusal::SIRC_UNCONFIRMED;
    }
    return IR_READ_BAD_FRAME;
}

bool is_classic_sirc(const IrDecodedFrame &frame) {
    return frame.verdict == IrVerdict::NAMED && classic_format_of(frame.code.protocol) == IR_SIRC;
}

// The next SIRC frame's leader mark, fed to the one decoding, where it
// decides the frame before it; negative where none came.
int32_t take_next_leader(Attempt &a) {
    const int32_t leader = next_leader_mark();
    if (leader >= 0) {
        (void)ir_transmission_decoder_feed(a.frames, true, static_cast<uint32_t>(leader),
                                           line_unseen_take());
    } else {
        (void)ir_transmission_decoder_end(a.frames);
    }
    return leader;
}

// The next frame of the press from its leader mark, which the one decoding
// has: its leader space, and the format's decoder started on both. False
// where the press ends there.
bool start_next_frame(Attempt &a, int32_t leader) {
    if (leader < 0) {
        refusal.reason = leader == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : refusal.reason;
        return false;
    }
    start_format_frame(a);
    const int32_t leader_space = ir_sens(LEVEL_HIGH);
    if (leader_space == IR_SENS_LOST_EVENTS) {
        refusal.reason = IrRefusal::LOST_EDGES;
    }
    return feed_format(a, true, static_cast<uint32_t>(leader)) == IR_STEP_MORE &&
           leader_space >= 0 && feed(a, false, static_cast<uint32_t>(leader_space)) == IR_STEP_MORE;
}

// SIRC carries no check: a code counts only when the frame before it, of the
// same press, is the same code. Up to the three frames of a press are read
// until two in a row agree. A frame is decided at the next one's leader, or
// once the dark after it has lasted long enough.
int32_t read_sirc_press(Attempt &a, uint8_t *code, uint8_t length) {
    for (uint8_t frame = 0;; ++frame) {
        if (read_format_frame(a) != IR_STEP_DONE) {
            return frame == 0 ? IR_READ_BAD_FRAME : unconfirmed();
        }
        // Zero: the next leader is not taken yet.
        const int32_t leader = a.frames.frame_count <= frame ? take_next_leader(a) : 0;
        const IrDecodedFrame &decided = a.frames.frames[frame];
        const bool sirc = is_classic_sirc(decided);
        if ((frame == 0 && !sirc) || (sirc && ir_frame_stands(a.frames, frame))) {
            return judge_whole_frame(decided, code, length);
        }
        if (frame + 1 >= SIRC_FRAMES_PER_TRANSMISSION ||
            !start_next_frame(a, leader == 0 ? take_next_leader(a) : leader)) {
            return unconfirmed();
        }
    }
}

uint8_t format_by_leader_space(int32_t leader_space) {
    if (leader_space < AEHA_LEADER_SPACE_MIN_US) {
        return IR_SIRC;
    }
    return leader_space < NEC_LEADER_SPACE_MIN_US ? IR_AEHA : IR_NEC;
}

// A leader mark too short, or one whose timing failed.
IrRefusal leader_mark_failure(int32_t measured) {
    if (measured == IR_SENS_NOT_ENDED || measured == IR_SENS_TOO_LONG) {
        return IrRefusal::HELD_LOW;
    }
    return measured == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : IrRefusal::NO_LEADER;
}

// The leader space's timing failed: the leader mark never ended, or the
// line stayed dark after it.
IrRefusal leader_space_failure(int32_t measured) {
    if (measured == IR_SENS_NOT_REACHED) {
        return IrRefusal::HELD_LOW;
    }
    return measured == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : IrRefusal::BROKEN;
}

// The first frame after its leader: its code, or why not.
int32_t read_after_leader(uint8_t *code, uint8_t length, int32_t leader_mark,
                          int32_t leader_space) {
    Attempt &a = attempt;
    ir_transmission_decoder_start(a.frames);
    // A frame that fills the buffer is refused (AEHA's then has no room for
    // the end it needs); SIRC's bits go no further than byte 2.
    a.capacity_bits =
        a.format == IR_SIRC
            ? static_cast<uint16_t>(length <= 2 ? SIRC_COMMAND_BITS + BITS_PER_BYTE : SIRC_MAX_BITS)
            : static_cast<uint16_t>(BITS_PER_BYTE * length - 1);
    start_format_frame(a);
    if (feed(a, true, static_cast<uint32_t>(leader_mark)) != IR_STEP_MORE ||
        feed(a, false, static_cast<uint32_t>(leader_space)) != IR_STEP_MORE) {
        refusal.reason = explain_format(a);
        return IR_READ_BAD_FRAME;
    }
    if (a.format == IR_SIRC) {
        return read_sirc_press(a, code, length);
    }
    // The quiet after the format's frame decides it.
    if (read_format_frame(a) != IR_STEP_DONE || a.frames.frame_count == 0) {
        return IR_READ_BAD_FRAME;
    }
    return judge_whole_frame(a.frames.frames[0], code, length);
}

} // namespace

int32_t ir_read(uint8_t *code, uint8_t length, uint8_t mode) {
    refusal = IrReadRefusal{};
    refusal.format = mode;
    refusal.format_named = mode != IR_AUTO;
    if (length < IR_MIN_FRAME_BYTES) {
        refusal.reason = IrRefusal::EMPTY;
        return IR_READ_EMPTY;
    }
    // Also a failed timing, which is negative.
    const int32_t leader_mark = ir_sens(LEVEL_LOW);
    if (leader_mark < LEADER_MARK_MIN_US) {
        refusal.reason = leader_mark_failure(leader_mark);
        refusal.leader_mark_us = leader_mark > 0 ? leader_mark : 0;
        return IR_READ_NO_LEADER;
    }
    refusal.leader_mark_us = leader_mark;
    const int32_t leader_space = ir_sens(LEVEL_HIGH);
    if (leader_space < 0) {
        refusal.reason = leader_space_failure(leader_space);
        return IR_READ_BAD_FRAME;
    }
    refusal.leader_space_us = leader_space;
    const bool classic_mode = mode == IR_AEHA || mode == IR_NEC || mode == IR_SIRC;
    attempt.format = mode == IR_AUTO ? format_by_leader_space(leader_space)
                     : classic_mode  ? mode
                                     : IR_AEHA;
    refusal.format = attempt.format;
    attempt.reports_checks = classic_mode || mode == IR_AUTO;

    // The data phase restarts the clock's seconds, between two measurements.
    micros_0();
    return read_after_leader(code, length, leader_mark, leader_space);
}

const IrReadRefusal &ir_read_refusal() {
    return refusal;
}
