/*
 * Compares infrared transmissions in two ways and puts the first difference into words.
 * same_transmission walks two parsed transmissions frame by frame: named protocol frames must
 * agree exactly, while raw durations and gaps get a fixed tolerance. replays_the_recording starts
 * from waveforms, splits both into frames itself and allows each element a share of its own length
 * as well. Both stop at the first difference, count frames and elements from 1, and write the
 * difference only when they return false.
 */
#include "transmission_compare.h"

#include "transmission_decoder.h"

#include <algorithm>
#include <vector>

namespace {

std::string frame_name(const IrFrame &frame) {
    return ir_protocol_info(frame.protocol).name;
}

// Takes the smaller from the larger, since an unsigned difference would wrap round the other way.
// A difference equal to the tolerance is still close enough.
bool close_enough(uint32_t a, uint32_t b, uint32_t tolerance_us) {
    return (a > b ? a - b : b - a) <= tolerance_us;
}

std::string apart(uint32_t sent, uint32_t got, uint32_t tolerance_us) {
    return std::to_string(sent) + " us sent, " + std::to_string(got) + " received (more than " +
           std::to_string(tolerance_us) + " us apart)";
}

// The count matters too: rc5 05 35 and rc5 05 35 00 differ here, and same_frame accepts them only
// because it compares their encoded durations first.
bool same_bytes(const IrFrame &a, const IrFrame &b) {
    if (a.byte_count != b.byte_count) {
        return false;
    }
    for (uint8_t i = 0; i < a.byte_count; ++i) {
        if (a.bytes[i] != b.bytes[i]) {
            return false;
        }
    }
    return true;
}

// A raw frame holds only a start and a count into its transmission's shared durations, hence the
// two transmissions beside the frames. The counts must agree before the loop may use one index for
// both.
bool same_raw(const IrTransmission &sent, const IrFrame &a, const IrTransmission &got,
              const IrFrame &b, uint32_t tolerance_us, std::string &difference) {
    if (a.duration_count != b.duration_count) {
        difference = std::to_string(a.duration_count) + " marks and spaces sent, " +
                     std::to_string(b.duration_count) + " received";
        return false;
    }
    for (uint16_t k = 0; k < a.duration_count; ++k) {
        const uint32_t s = sent.durations[a.first_duration + k];
        const uint32_t g = got.durations[b.first_duration + k];
        if (!close_enough(s, g, tolerance_us)) {
            // With 560 us sent, 600 received and a tolerance of 26, the third duration (k = 2) is
            // reported as element 3.
            difference = "element " + std::to_string(k + 1) + ": " + apart(s, g, tolerance_us);
            return false;
        }
    }
    return true;
}

std::vector<uint32_t> encoded(const IrTransmission &transmission, const IrFrame &frame) {
    std::vector<uint32_t> durations(IR_TRANSMISSION_MAX_DURATIONS);
    uint16_t count = 0;
    if (ir_encode_frame(transmission, frame, durations.data(), IR_TRANSMISSION_MAX_DURATIONS,
                        count) != IR_OK) {
        // Whatever count holds after a failure, the caller gets an empty list.
        count = 0;
    }
    durations.resize(count);
    return durations;
}

bool same_frame(const IrTransmission &sent, const IrFrame &a, const IrTransmission &got,
                const IrFrame &b, uint32_t tolerance_us, std::string &difference) {
    // Tried before the names, because one code can have two: sirc 15 01 and sirc15 15 01 encode to
    // the same durations. Raw frames are kept out, as this test is exact and they are due a
    // tolerance.
    if (a.protocol != IR_RAW && b.protocol != IR_RAW && same_marks_and_spaces(sent, a, got, b)) {
        return true;
    }
    if (a.protocol != b.protocol) {
        difference = frame_name(a) + " sent, " + frame_name(b) + " received";
        return false;
    }
    if (a.protocol == IR_RAW) {
        return same_raw(sent, a, got, b, tolerance_us, difference);
    }
    if (!same_bytes(a, b)) {
        difference = "other bytes received";
        return false;
    }
    return true;
}

} // namespace

bool same_marks_and_spaces(const IrTransmission &sent, const IrFrame &a, const IrTransmission &got,
                           const IrFrame &b) {
    const std::vector<uint32_t> x = encoded(sent, a);
    // Without the check for empty, two frames that both fail to encode would pass as the same.
    return !x.empty() && x == encoded(got, b);
}

bool same_transmission(const IrTransmission &sent, const IrTransmission &got, uint32_t tolerance_us,
                       std::string &difference) {
    // The frames both sides have are compared before the counts, so a wrong first frame is
    // reported even when a later one is also lost.
    for (uint8_t i = 0; i < sent.frame_count && i < got.frame_count; ++i) {
        const IrFrame &a = sent.frames[i];
        const IrFrame &b = got.frames[i];
        const std::string frame = "frame " + std::to_string(i + 1) + ": ";
        // The first frame has no frame before it to measure a gap from, so its gap is not
        // compared.
        if (i > 0 && !close_enough(a.gap_before_us, b.gap_before_us, tolerance_us)) {
            difference = frame + "the gap before it " +
                         apart(a.gap_before_us, b.gap_before_us, tolerance_us);
            return false;
        }
        if (!same_frame(sent, a, got, b, tolerance_us, difference)) {
            difference.insert(0, frame);
            return false;
        }
    }
    if (sent.frame_count != got.frame_count) {
        difference = std::to_string(sent.frame_count) + " frames sent, " +
                     std::to_string(got.frame_count) + " received";
        return false;
    }
    return true;
}

namespace {

struct AirFrame {
    uint32_t gap_before_us = 0;
    std::vector<uint32_t> durations; // mark first and last
};

// Holds a sum that is too long at the largest value, where a plain cast would wrap it to a short
// time.
uint32_t clamped(uint64_t us) {
    return static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX));
}

// The frames of a waveform as the receiver splits them.
std::vector<AirFrame> air_frames(const Waveform &wave) {
    std::vector<AirFrame> frames;
    AirFrame frame;
    uint64_t dark = 0;    // since the last mark
    uint64_t carried = 0; // the time of noise passed over, for the next gap
    // Closes the current frame, if there is one. A lone short mark is dropped, but its length and
    // the gap before it are carried into the next gap: 20000 dark, a 200 us pulse and 20000 dark
    // give a gap of 40200.
    const auto end_frame = [&] {
        if (frame.durations.size() == 1 && frame.durations[0] < IR_NOISE_PULSE_MAX_US) {
            carried += frame.gap_before_us + frame.durations[0];
        } else if (!frame.durations.empty()) {
            frames.push_back(frame);
            carried = 0;
        }
        frame = AirFrame{};
    };
    for (const WaveElement &e : wave) {
        if (!e.mark) {
            // Whether this dark is a space or a gap is settled only when the next mark comes, so
            // dark at the end of the waveform belongs to no frame.
            dark += e.us;
            continue;
        }
        if (!frame.durations.empty() && dark >= IR_FRAME_GAP_MIN_US) {
            end_frame();
        }
        if (frame.durations.empty()) {
            // Time before the first frame kept is not a gap, even if noise was passed over in it.
            frame.gap_before_us = frames.empty() ? 0 : clamped(carried + dark);
            frame.durations.push_back(e.us);
        } else if (dark == 0) {
            frame.durations.back() += e.us; // a mark that goes on
        } else {
            frame.durations.push_back(clamped(dark));
            frame.durations.push_back(e.us);
        }
        dark = 0;
    }
    // No later mark closes the last frame. For a waveform without marks this does nothing.
    end_frame();
    return frames;
}

// The frame's unit, near enough: its middle mark or space (most of a
// frame's marks and spaces last one unit).
uint32_t unit_of(std::vector<uint32_t> durations) {
    // The list must not be empty, which holds for what air_frames returns. It is a copy because
    // nth_element reorders it. An even count takes the upper of the two middle values; 9000, 2250,
    // 560 give 2250.
    const auto middle = durations.begin() + static_cast<std::ptrdiff_t>(durations.size() / 2);
    std::nth_element(durations.begin(), middle, durations.end());
    return *middle;
}

// Within the loop's tolerance, or a share of the element and of the frame's
// unit: a remote's marks and spaces are off by some of both.
bool near(uint32_t recorded, uint32_t replayed, uint32_t unit, uint32_t tolerance_us) {
    // Multiplied in 64 bits, as a long gap times a percentage can exceed 32. Both shares come from
    // the recorded side, so swapping recorded and replayed can change the answer.
    const uint64_t element_share = static_cast<uint64_t>(recorded) * REPLAY_ELEMENT_PERCENT;
    const uint64_t unit_share = static_cast<uint64_t>(unit) * REPLAY_UNIT_PERCENT;
    const uint64_t share = (element_share + unit_share) / 100;
    return close_enough(recorded, replayed,
                        static_cast<uint32_t>(std::max<uint64_t>(tolerance_us, share)));
}

std::string off(uint32_t recorded, uint32_t replayed) {
    return std::to_string(recorded) + " us recorded, " + std::to_string(replayed) + " sent";
}

} // namespace

bool replays_the_recording(const Waveform &recorded, const Waveform &replayed,
                           uint32_t tolerance_us, std::string &difference) {
    const std::vector<AirFrame> a = air_frames(recorded);
    const std::vector<AirFrame> b = air_frames(replayed);
    // Unlike in same_transmission the counts come first, which also makes every index into b below
    // valid.
    if (a.size() != b.size()) {
        difference =
            std::to_string(a.size()) + " frames recorded, " + std::to_string(b.size()) + " sent";
        return false;
    }
    for (size_t f = 0; f < a.size(); ++f) {
        const std::string where = "frame " + std::to_string(f + 1);
        const uint32_t unit = unit_of(a[f].durations);
        // A gap is judged with the unit of the frame that follows it.
        if (f > 0 && !near(a[f].gap_before_us, b[f].gap_before_us, unit, tolerance_us)) {
            difference =
                "the gap before " + where + ": " + off(a[f].gap_before_us, b[f].gap_before_us);
            return false;
        }
        if (a[f].durations.size() != b[f].durations.size()) {
            difference = where + ": " + std::to_string(a[f].durations.size()) +
                         " marks and spaces recorded, " + std::to_string(b[f].durations.size()) +
                         " sent";
            return false;
        }
        for (size_t k = 0; k < a[f].durations.size(); ++k) {
            if (!near(a[f].durations[k], b[f].durations[k], unit, tolerance_us)) {
                difference = where + ", element " + std::to_string(k + 1) + ": " +
                             off(a[f].durations[k], b[f].durations[k]);
                return false;
            }
        }
    }
    return true;
}
