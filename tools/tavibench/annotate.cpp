#include "annotate.h"

#include "ir_format.h"

#include <cmath>
#include <cstdio>

namespace {

struct LeaderShape {
    uint8_t format;
    uint32_t unit_cycles;
    uint32_t mark_units;
    uint32_t space_units;
};

constexpr LeaderShape LEADERS[] = {
    {IR_AEHA, AEHA_UNIT_CYCLES, AEHA_LEADER_MARK_UNITS, AEHA_LEADER_SPACE_UNITS},
    {IR_NEC, NEC_UNIT_CYCLES, NEC_LEADER_MARK_UNITS, NEC_LEADER_SPACE_UNITS},
    {IR_SIRC, SIRC_UNIT_CYCLES, SIRC_LEADER_MARK_UNITS, SIRC_LEADER_SPACE_UNITS},
};

// A leader is recognised by its whole length (mark plus space, which pulse
// stretching leaves alone) and, loosely, by its space, which tells the
// formats apart. The three sums lie far enough apart that the windows never
// overlap.
constexpr double LEADER_SUM_TOLERANCE = 0.30;
constexpr double LEADER_SPACE_MIN_RATIO = 0.25;
constexpr double LEADER_SPACE_MAX_RATIO = 1.75;

// Pulse distance, in units of T measured on the leader: a bit is a mark and
// a space of 2 T (0) or 4 T (1) together; a mark followed by a longer space,
// or by nothing, is the stop mark.
constexpr double PD_MARK_MAX_UNITS = 2.5;
constexpr double PD_PERIOD_MIN_UNITS = 1.0;
constexpr double PD_ONE_PERIOD_MIN_UNITS = 3.0;
constexpr double PD_PERIOD_MAX_UNITS = 5.0;

// Pulse width: marks of T (0) or 2 T (1), spaces of T. Inside a frame the
// mark and space together (3 T or 2 T) give the value; the last bit's space
// runs into the dark fill, so that bit is read from its mark alone, against
// the marks of the frame's other bits.
constexpr double SIRC_MARK_MIN_UNITS = 0.4;
constexpr double SIRC_MARK_MAX_UNITS = 2.6;
constexpr double SIRC_BIT_SPACE_MAX_UNITS = 1.6;
constexpr double SIRC_ONE_PERIOD_MIN_UNITS = 2.5;
constexpr double SIRC_ONE_MARK_MIN_UNITS = 1.5;

double nominal_us(uint32_t cycles) {
    return static_cast<double>(cycles) * CARRIER_CYCLE_US;
}

const LeaderShape *match_leader(uint32_t mark, uint32_t space) {
    for (const LeaderShape &shape : LEADERS) {
        const double unit = nominal_us(shape.unit_cycles);
        const double sum = unit * (shape.mark_units + shape.space_units);
        const double nominal_space = unit * shape.space_units;
        const double seen_sum = static_cast<double>(mark) + space;
        if (seen_sum >= sum * (1 - LEADER_SUM_TOLERANCE) &&
            seen_sum <= sum * (1 + LEADER_SUM_TOLERANCE) &&
            space >= nominal_space * LEADER_SPACE_MIN_RATIO &&
            space <= nominal_space * LEADER_SPACE_MAX_RATIO) {
            return &shape;
        }
    }
    return nullptr;
}

// Reads the bits after a leader at element i; returns the index of the
// first element that does not belong to the frame.
size_t read_pulse_distance(const Waveform &wave, const std::vector<uint64_t> &starts, size_t i,
                           FrameNote &frame) {
    const double t = frame.unit_us;
    size_t j = i + 2;
    while (j < wave.size() && wave[j].mark) {
        const double mark = wave[j].us;
        if (mark > PD_MARK_MAX_UNITS * t) {
            break;
        }
        if (j + 1 < wave.size()) {
            const double period = mark + wave[j + 1].us;
            if (period >= PD_PERIOD_MIN_UNITS * t && period < PD_PERIOD_MAX_UNITS * t) {
                const uint8_t value = period >= PD_ONE_PERIOD_MIN_UNITS * t ? 1 : 0;
                frame.bits.push_back({starts[j], starts[j + 1] + wave[j + 1].us, value});
                j += 2;
                continue;
            }
            if (period < PD_PERIOD_MIN_UNITS * t) {
                break; // too short for a bit: not part of a frame
            }
        }
        frame.has_stop_mark = true;
        frame.stop_start_us = starts[j];
        frame.end_us = starts[j] + wave[j].us;
        return j + 1;
    }
    frame.end_us = frame.bits.empty() ? frame.leader_end_us : frame.bits.back().end_us;
    return j;
}

double mean(double sum, size_t count) {
    return sum / static_cast<double>(count);
}

// The mark length that separates 0 from 1 for the last bit of a SIRC frame,
// learnt from the frame's other bits so that pulse stretching moves it too.
double last_mark_threshold(const Waveform &wave, const std::vector<size_t> &marks,
                           const FrameNote &frame) {
    double sum[2] = {0, 0};
    size_t count[2] = {0, 0};
    for (size_t k = 0; k < marks.size(); ++k) {
        const uint8_t v = frame.bits[k].value;
        sum[v] += wave[marks[k]].us;
        ++count[v];
    }
    const double t = frame.unit_us;
    if (count[0] != 0 && count[1] != 0) {
        return (mean(sum[0], count[0]) + mean(sum[1], count[1])) / 2;
    }
    if (count[0] != 0) {
        return mean(sum[0], count[0]) + t / 2;
    }
    if (count[1] != 0) {
        return mean(sum[1], count[1]) - t / 2;
    }
    return SIRC_ONE_MARK_MIN_UNITS * t;
}

size_t read_pulse_width(const Waveform &wave, const std::vector<uint64_t> &starts, size_t i,
                        FrameNote &frame) {
    const double t = frame.unit_us;
    size_t j = i + 2;
    frame.end_us = frame.leader_end_us;
    std::vector<size_t> marks; // element index of each bit's mark
    while (j < wave.size() && wave[j].mark) {
        const double mark = wave[j].us;
        if (mark < SIRC_MARK_MIN_UNITS * t || mark > SIRC_MARK_MAX_UNITS * t) {
            break;
        }
        const bool inner = j + 1 < wave.size() && wave[j + 1].us < SIRC_BIT_SPACE_MAX_UNITS * t;
        if (inner) {
            const double period = mark + wave[j + 1].us;
            const uint8_t value = period >= SIRC_ONE_PERIOD_MIN_UNITS * t ? 1 : 0;
            frame.end_us = starts[j + 1] + wave[j + 1].us;
            frame.bits.push_back({starts[j], frame.end_us, value});
            marks.push_back(j);
            j += 2;
            continue;
        }
        // The last bit: its space is the start of the dark fill.
        const uint8_t value = mark >= last_mark_threshold(wave, marks, frame) ? 1 : 0;
        uint64_t end = starts[j] + wave[j].us;
        if (j + 1 < wave.size()) {
            end += static_cast<uint64_t>(std::lround(t));
        }
        frame.end_us = end;
        frame.bits.push_back({starts[j], end, value});
        return j + 1;
    }
    return j;
}

void group_bytes(FrameNote &frame) {
    size_t first = 0;
    while (first < frame.bits.size()) {
        const size_t width = frame.format == IR_SIRC && frame.bytes.empty() ? SIRC_COMMAND_BITS : 8;
        const size_t last = std::min(first + width, frame.bits.size());
        ByteNote byte{frame.bits[first].start_us, frame.bits[last - 1].end_us, 0,
                      static_cast<uint8_t>(last - first)};
        for (size_t k = first; k < last; ++k) {
            byte.value = static_cast<uint8_t>(byte.value | (frame.bits[k].value << (k - first)));
        }
        frame.bytes.push_back(byte);
        first = last;
    }
}

} // namespace

Integrity check_integrity(uint8_t format, const std::vector<uint8_t> &bytes) {
    if (format == IR_NEC) {
        if (bytes.size() < 4) {
            return Integrity::TooShort;
        }
        return (bytes[2] ^ bytes[3]) == 0xFF ? Integrity::Holds : Integrity::Fails;
    }
    if (format == IR_AEHA) {
        if (bytes.size() < 3) {
            return Integrity::TooShort;
        }
        const uint8_t folded =
            static_cast<uint8_t>((bytes[0] ^ (bytes[0] >> 4) ^ bytes[1] ^ (bytes[1] >> 4)) & 0x0F);
        return (bytes[2] & 0x0F) == folded ? Integrity::Holds : Integrity::Fails;
    }
    return Integrity::NotApplicable;
}

std::vector<FrameNote> annotate_frames(const Waveform &wave) {
    std::vector<uint64_t> starts(wave.size());
    uint64_t t = 0;
    for (size_t k = 0; k < wave.size(); ++k) {
        starts[k] = t;
        t += wave[k].us;
    }
    std::vector<FrameNote> frames;
    size_t i = 0;
    while (i + 1 < wave.size()) {
        const LeaderShape *shape =
            wave[i].mark ? match_leader(wave[i].us, wave[i + 1].us) : nullptr;
        if (shape == nullptr) {
            ++i;
            continue;
        }
        FrameNote frame;
        frame.format = shape->format;
        frame.start_us = starts[i];
        frame.leader_end_us = starts[i + 1] + wave[i + 1].us;
        frame.leader_mark_us = wave[i].us;
        frame.unit_us = (static_cast<double>(wave[i].us) + wave[i + 1].us) /
                        (shape->mark_units + shape->space_units);
        const size_t next = frame.format == IR_SIRC ? read_pulse_width(wave, starts, i, frame)
                                                    : read_pulse_distance(wave, starts, i, frame);
        if (frame.bits.size() < ANNOTATE_MIN_FRAME_BITS) {
            ++i;
            continue;
        }
        group_bytes(frame);
        std::vector<uint8_t> values;
        for (const ByteNote &b : frame.bytes) {
            if (b.bits == 8 || (frame.format == IR_SIRC && &b == &frame.bytes.front())) {
                values.push_back(b.value);
            }
        }
        frame.integrity = check_integrity(frame.format, values);
        frames.push_back(std::move(frame));
        i = next;
    }
    return frames;
}

const char *format_name(uint8_t format) {
    switch (format) {
    case IR_AEHA:
        return "AEHA";
    case IR_NEC:
        return "NEC";
    case IR_SIRC:
        return "SIRC";
    default:
        return "unknown";
    }
}

std::string describe_frame(const FrameNote &frame) {
    std::string text = std::string(format_name(frame.format)) + ", " +
                       std::to_string(frame.bits.size()) + " bits:";
    for (const ByteNote &b : frame.bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02X", b.value);
        text += hex;
    }
    switch (frame.integrity) {
    case Integrity::Holds:
        text += frame.format == IR_NEC ? " (byte 3 = ~byte 2: holds)" : " (check nibble holds)";
        break;
    case Integrity::Fails:
        text += frame.format == IR_NEC ? " (byte 3 = ~byte 2: fails)" : " (check nibble fails)";
        break;
    case Integrity::TooShort:
        text += " (too short for its check)";
        break;
    case Integrity::NotApplicable:
        break;
    }
    return text;
}
