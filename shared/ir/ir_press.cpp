/*
 * Reduces a press to the frames that identify its button and compares the results. A transmission
 * from a file is first extended by the repeat rule; if any frame in it is raw, the whole is
 * flattened to one row of timings and decoded again, and then it goes through the same reduction
 * as a received press. Cores are compared with toggles set to 0, whereas the check for a held
 * button keeps them. The two static buffers are shared by all calls of ir_sent_press_core, so
 * these must not overlap.
 */
#include "ir_press.h"

#include "transmission_decoder.h"

namespace {

// Scratch rows of marks and spaces: too large for the stack, one call at a
// time.
uint32_t flat[IR_TRANSMISSION_MAX_DURATIONS];
IrTransmission sent_copy;

// Toggle 0, spelled out: a frame written without its toggle byte and one
// with a 0 there are one code.
IrCode without_toggle(const IrCode &code) {
    IrCode plain = code;
    ir_code_set_toggle(plain, 1);
    ir_code_set_toggle(plain, 0);
    return plain;
}

// Both sides are scaled by 100 to stay in integers, and 64-bit products hold any pair of inputs.
// For 560 and 700 us, 14000 <= 17500 + 10000 agrees; for 560 and 1690 us, 113000 exceeds 42250 +
// 10000.
bool alike(uint32_t a, uint32_t b) {
    const uint32_t longer = a > b ? a : b;
    const uint32_t difference = a > b ? a - b : b - a;
    return static_cast<uint64_t>(difference) * 100 <=
           static_cast<uint64_t>(longer) * IR_PRESS_ALIKE_PERCENT +
               static_cast<uint64_t>(IR_PRESS_ALIKE_SLACK_US) * 100;
}

// Compares timings only; carrier and duty cycle do not count.
bool raw_alike(const IrTransmission &a, const IrFrame &fa, const IrTransmission &b,
               const IrFrame &fb) {
    if (fa.duration_count != fb.duration_count) {
        return false;
    }
    for (uint16_t i = 0; i < fa.duration_count; ++i) {
        if (!alike(a.durations[fa.first_duration + i], b.durations[fb.first_duration + i])) {
            return false;
        }
    }
    return true;
}

bool frames_alike(const IrTransmission &a, const IrFrame &fa, const IrTransmission &b,
                  const IrFrame &fb) {
    if (fa.protocol != fb.protocol) {
        return false;
    }
    return fa.protocol == IR_RAW ? raw_alike(a, fa, b, fb) : ir_codes_equal(fa, fb);
}

// A repeat code carries no button of its own, so it counts only after a frame it can belong to.
// Accepting another repeat code as predecessor keeps a long chain of them together.
bool is_repeat_code_after(const IrFrame &previous, const IrFrame &frame) {
    return frame.protocol == IR_PROTOCOL_NEC_REPEAT &&
           (previous.protocol == IR_PROTOCOL_NEC || previous.protocol == IR_PROTOCOL_SAMSUNG32 ||
            previous.protocol == IR_PROTOCOL_NEC_REPEAT);
}

uint8_t copy_frame(const IrTransmission &from, const IrFrame &frame, uint32_t gap_before_us,
                   IrTransmission &to) {
    if (frame.protocol == IR_RAW) {
        // The durations are appended to the target's own store, so the copy gets a new
        // first_duration; copying the IrFrame itself would leave it pointing at the wrong place.
        return ir_add_raw_frame(to, &from.durations[frame.first_duration], frame.duration_count,
                                gap_before_us, frame.carrier_hz, frame.duty_percent);
    }
    const IrCode plain = without_toggle(frame);
    return ir_add_protocol_frame(to, plain.protocol, plain.bytes, plain.byte_count, gap_before_us);
}

bool all_protocol_frames(const IrTransmission &t) {
    for (uint8_t i = 0; i < t.frame_count; ++i) {
        if (t.frames[i].protocol == IR_RAW) {
            return false;
        }
    }
    return true;
}

} // namespace

uint8_t ir_flatten(const IrTransmission &transmission, uint32_t *out, uint16_t capacity,
                   uint16_t &count) {
    count = 0;
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        const IrFrame &frame = transmission.frames[i];
        // The first frame's gap is left out so that the row starts with a mark. Frames of 3 and 5
        // durations with one gap between them give 9, again an odd count.
        if (i > 0) {
            if (count >= capacity) {
                return IR_TOO_MANY_DURATIONS;
            }
            out[count++] = frame.gap_before_us;
        }
        uint16_t added = 0;
        const uint8_t status = ir_encode_frame(transmission, frame, out + count,
                                               static_cast<uint16_t>(capacity - count), added);
        if (status != IR_OK) {
            return status;
        }
        count = static_cast<uint16_t>(count + added);
    }
    return IR_OK;
}

uint8_t ir_press_core(const IrTransmission &press, IrTransmission &core) {
    // Clears the target before reading the source, so `press` and `core` must be different
    // objects.
    ir_clear(core);
    const IrFrame *last = nullptr;
    for (uint8_t i = 0; i < press.frame_count; ++i) {
        const IrFrame &frame = press.frames[i];
        // Raw frames fail both tests and are kept. A repeat code at the very start has no
        // predecessor and is kept too.
        const bool repeats =
            last != nullptr && (is_repeat_code_after(*last, frame) ||
                                (frame.protocol != IR_RAW && ir_same_button_code(*last, frame)));
        if (!repeats) {
            const uint8_t status = copy_frame(press, frame, frame.gap_before_us, core);
            if (status != IR_OK) {
                return status;
            }
        }
        // Moves on even when the frame was dropped, so each frame is compared with its direct
        // neighbour: NEC, repeat, repeat leaves only the NEC frame.
        last = &frame;
    }
    return IR_OK;
}

uint8_t ir_sent_press_core(const IrTransmission &sent, IrTransmission &core) {
    sent_copy = sent;
    uint16_t count = 0;
    uint8_t status = ir_apply_repeat_rule(sent_copy);
    // Protocol frames decode back to themselves: the one decoding names a
    // frame only where its code encodes back to it.
    if (status == IR_OK && all_protocol_frames(sent_copy)) {
        return ir_press_core(sent_copy, core);
    }
    if (status == IR_OK) {
        status = ir_flatten(sent_copy, flat, IR_TRANSMISSION_MAX_DURATIONS, count);
    }
    if (status == IR_OK) {
        // The decoder can write into sent_copy because everything still needed from it is already
        // in the flat row.
        status = ir_decode_transmission(flat, count, sent_copy);
    }
    return status == IR_OK ? ir_press_core(sent_copy, core) : status;
}

bool ir_cores_alike(const IrTransmission &a, const IrTransmission &b) {
    if (a.frame_count != b.frame_count) {
        return false;
    }
    for (uint8_t i = 0; i < a.frame_count; ++i) {
        const IrFrame &fa = a.frames[i];
        const IrFrame &fb = b.frames[i];
        // The gap of the first frame has no meaning and is skipped. Two cores without frames count
        // as alike.
        if (!frames_alike(a, fa, b, fb) || (i > 0 && !alike(fa.gap_before_us, fb.gap_before_us))) {
            return false;
        }
    }
    return true;
}

// Equality includes the toggle here, so an RC5 frame with the other toggle is a new press even
// after a short gap. A gap of exactly the limit already ends the hold.
bool ir_frame_repeats(const IrFrame &previous, const IrFrame &frame, uint32_t gap_before_us) {
    if (gap_before_us >= IR_HELD_GAP_MAX_US) {
        return false;
    }
    return is_repeat_code_after(previous, frame) ||
           (frame.protocol != IR_RAW && ir_codes_equal(previous, frame));
}

bool ir_same_button_code(const IrCode &a, const IrCode &b) {
    return ir_codes_equal(without_toggle(a), without_toggle(b));
}
