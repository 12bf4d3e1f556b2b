/*
 * Builds waveforms for tests and edits finished ones. Bytes, or a string of ones and zeros, become
 * a list of bits; the protocol's timing turns each bit into a space length (pulse distance) or a
 * mark length (pulse width); the frame builders then set the leader and fixed parts around those
 * lengths. The stages can be called separately, so a test can alter one length before its frame is
 * built.
 */
#include "waves.h"

#include "ir_format.h"

#include <algorithm>
#include <fstream>

namespace {

constexpr int SIRC_FRAMES = 3;

Waveform element(bool is_mark, uint32_t us) {
    Waveform w;
    wave_append(w, is_mark, us);
    return w;
}

// `more` must be another waveform than `wave`, since the loop walks it while `wave` grows.
void append(Waveform &wave, const Waveform &more) {
    for (const WaveElement &e : more) {
        wave_append(wave, e.mark, e.us);
    }
}

std::vector<bool> bits_at(const std::vector<uint8_t> &bytes, size_t bits, bool skip_bit_7) {
    std::vector<bool> out;
    for (size_t i = 0; i < bits; ++i) {
        // Bits are taken lowest first. With skip_bit_7 the top bit of the first byte is passed
        // over: i = 6 reads position 6, i = 7 reads position 8, the lowest bit of the second byte.
        const size_t at = skip_bit_7 && i >= 7 ? i + 1 : i;
        // at() throws std::out_of_range when more bits are asked for than the bytes hold.
        out.push_back(((bytes.at(at / 8) >> (at % 8)) & 1) != 0);
    }
    return out;
}

// The length of each bit: `one` for a 1, `zero` for a 0.
std::vector<uint32_t> lengths_of(const std::vector<bool> &bits, uint32_t zero, uint32_t one) {
    std::vector<uint32_t> out;
    for (bool bit : bits) {
        out.push_back(bit ? one : zero);
    }
    return out;
}

Waveform sirc_transmission(const Waveform &frame, uint32_t fill_us) {
    // The fill follows the last frame too.
    return repeated(sequence({frame, space(fill_us)}), SIRC_FRAMES);
}

} // namespace

Waveform mark(uint32_t us) {
    return element(true, us);
}

Waveform space(uint32_t us) {
    return element(false, us);
}

Waveform sequence(std::initializer_list<Waveform> parts) {
    Waveform w;
    for (const Waveform &part : parts) {
        append(w, part);
    }
    return w;
}

Waveform repeated(const Waveform &part, size_t times) {
    Waveform w;
    for (size_t i = 0; i < times; ++i) {
        append(w, part);
    }
    return w;
}

Waveform painted(const Waveform &wave, uint64_t from, uint64_t length, bool mark) {
    Waveform out;
    uint64_t at = 0;
    const uint64_t to = from + length;
    for (const WaveElement &e : wave) {
        const uint64_t end = at + e.us;
        // The parts of the element before and after the painted stretch.
        const uint64_t before = std::min(end, std::max(at, from)) - at;
        // Clamping gives 0 for a part that does not exist. Painting from 80 for 40 over mark 100,
        // space 50 splits the mark into 80 + 20 painted and the space into 20 painted + 30.
        const uint64_t after = end - std::max(at, std::min(end, to));
        wave_append(out, e.mark, static_cast<uint32_t>(before));
        wave_append(out, mark, static_cast<uint32_t>(e.us - before - after));
        wave_append(out, e.mark, static_cast<uint32_t>(after));
        at = end;
    }
    // The stretch runs past the end of the wave: a space bridges any gap before it. With a wave of
    // 100, from 130 and length 20, this adds space 30, then 20 painted.
    if (to > at) {
        wave_append(out, false, static_cast<uint32_t>(from > at ? from - at : 0));
        wave_append(out, mark, static_cast<uint32_t>(to - std::max(at, from)));
    }
    return out;
}

Waveform joined_at(const Waveform &wave, uint64_t at) {
    Waveform out;
    uint64_t start = 0;
    for (const WaveElement &e : wave) {
        const uint64_t end = start + e.us;
        // Spaces are dropped until the first mark, so the result never opens with one. Joining
        // mark 100, space 50, mark 100 at 120 leaves only the last mark; at 40 the first mark
        // keeps 60.
        if (end > at && (e.mark || !out.empty())) {
            wave_append(out, e.mark, static_cast<uint32_t>(end - std::max(start, at)));
        }
        start = end;
    }
    return out;
}

uint64_t element_start(const Waveform &wave, size_t index) {
    uint64_t at = 0;
    // An index past the end gives the length of the whole wave.
    for (size_t i = 0; i < index && i < wave.size(); ++i) {
        at += wave[i].us;
    }
    return at;
}

void write_trace(const std::string &path, const Waveform &wave) {
    std::ofstream(path) << wave_to_trace(wave);
}

std::vector<bool> frame_bits(const std::vector<uint8_t> &bytes, size_t bits) {
    return bits_at(bytes, bits, false);
}

std::vector<bool> sirc_bits(const std::vector<uint8_t> &bytes, size_t bits) {
    return bits_at(bytes, bits, true);
}

std::vector<bool> air_bits(const char *ones_and_zeros) {
    std::vector<bool> out;
    for (const char *bit = ones_and_zeros; *bit != '\0'; ++bit) {
        out.push_back(*bit == '1');
    }
    return out;
}

std::vector<uint32_t> bit_spaces(const PulseDistanceTiming &t, const std::vector<bool> &bits) {
    return lengths_of(bits, t.zero_space, t.one_space);
}

Waveform pulse_distance_frame(const PulseDistanceTiming &t, const std::vector<uint32_t> &spaces) {
    Waveform w = sequence({mark(t.leader_mark), space(t.leader_space)});
    for (uint32_t bit_space : spaces) {
        append(w, sequence({mark(t.mark), space(bit_space)}));
    }
    // The last bit is a space, so only this closing mark gives it an end.
    append(w, mark(t.mark));
    return w;
}

Waveform pulse_distance_frame(const PulseDistanceTiming &t, const std::vector<uint8_t> &bytes,
                              size_t bits) {
    return pulse_distance_frame(t, bit_spaces(t, frame_bits(bytes, bits)));
}

Waveform pulse_distance_on_air(const PulseDistanceTiming &t, const char *air) {
    return pulse_distance_frame(t, bit_spaces(t, air_bits(air)));
}

std::vector<uint32_t> bit_marks(const PulseWidthTiming &t, const std::vector<bool> &bits) {
    return lengths_of(bits, t.zero_mark, t.one_mark);
}

Waveform pulse_width_frame(const PulseWidthTiming &t, const std::vector<uint32_t> &marks) {
    Waveform w = sequence({mark(t.leader_mark), space(t.leader_space)});
    for (uint32_t bit_mark : marks) {
        append(w, sequence({mark(bit_mark), space(t.space)}));
    }
    return w;
}

Waveform sirc_frame(const std::vector<uint8_t> &bytes, size_t bits) {
    return pulse_width_frame(SIRC_US, bit_marks(SIRC_US, sirc_bits(bytes, bits)));
}

Waveform sirc_on_air(const char *air, uint32_t fill_units) {
    return sirc_transmission(pulse_width_frame(SIRC_US, bit_marks(SIRC_US, air_bits(air))),
                             fill_units * SIRC_US.space);
}

Waveform sirc_press(const Waveform &frame) {
    const uint64_t period_us = uint64_t{SIRC_PERIOD_UNITS} * SIRC_US.space;
    const uint64_t frame_us = wave_duration_us(frame);
    // The fill makes frames start one period apart; a frame as long as the period or longer gets
    // none.
    return sirc_transmission(
        frame, frame_us < period_us ? static_cast<uint32_t>(period_us - frame_us) : 0);
}

Waveform nominal_frames(uint8_t mode, const std::vector<uint8_t> &bytes) {
    if (mode == IR_SIRC) {
        // One bit less than the bytes hold, as sirc_bits skips one: 2 bytes give 15. Without the
        // check, no bytes would wrap round to a huge count.
        const size_t bits = bytes.empty() ? 0 : 8 * bytes.size() - 1;
        return sirc_press(sirc_frame(bytes, bits));
    }
    return pulse_distance_frame(mode == IR_NEC ? NEC_US : AEHA_US, bytes, 8 * bytes.size());
}
