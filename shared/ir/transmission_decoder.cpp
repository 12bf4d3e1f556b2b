/*
 * Splits a stream of marks and spaces into frames, decodes each as it ends and turns the result
 * into a transmission. A caller resets the decoder with start, feeds durations in order and calls
 * end to close the last frame; only then does ir_transmission_of see them all. Marks are stored at
 * once, but a space waits in dark_us until the next mark shows whether it lies inside the frame or
 * ends it. A limit that is passed sets status, which then blocks further feeding until the next
 * start. Frames without a code that stands are handed on as raw durations.
 */
#include "transmission_decoder.h"

namespace {

// Dark times add up without wrapping: past this they are simply long.
uint32_t add_dark(uint32_t a, uint32_t b) {
    // Compares with the room left, because a + b would already have wrapped by the time it could
    // be tested.
    return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

bool append(IrTransmissionDecoder &d, uint32_t us) {
    if (d.count >= IR_TRANSMISSION_MAX_DURATIONS) {
        d.status = IR_TOO_MANY_DURATIONS;
        return false;
    }
    d.durations[d.count++] = us;
    return true;
}

// The frame under way has ended with `quiet_us` of dark after its last mark.
IrFeedResult end_frame(IrTransmissionDecoder &d, uint32_t quiet_us) {
    d.in_frame = false;
    // Odd in every frame: it opens with a mark, and a space is stored only together with the mark
    // after it.
    const auto count = static_cast<uint16_t>(d.count - d.frame_first);
    if (count == 1 && d.durations[d.frame_first] < IR_NOISE_PULSE_MAX_US) {
        // Passed over: its time joins the dark around it.
        d.dark_us = add_dark(add_dark(d.gap_before_us, d.durations[d.frame_first]), quiet_us);
        // Gives the pulse's slot back, so the next frame starts where this one did. This comes
        // before the frame limit is tested, so noise after the last frame that fits does no harm.
        d.count = d.frame_first;
        return IR_FEED_MORE;
    }
    if (d.frame_count >= IR_TRANSMISSION_MAX_FRAMES) {
        d.status = IR_TOO_MANY_FRAMES;
        return IR_FEED_OVER_LIMIT;
    }
    IrDecodedFrame &frame = d.frames[d.frame_count++];
    frame = IrDecodedFrame{};
    frame.first = d.frame_first;
    frame.count = count;
    frame.gap_before_us = d.gap_before_us;
    frame.unseen_us = d.unseen_us;
    frame.verdict = ir_code_decode(&d.durations[frame.first], count, quiet_us, frame.code);
    // A named code is withdrawn if the longest unseen time in the frame is too large a share of
    // the code's time unit. Multiplying in 64 bits avoids both overflow and the rounding of a
    // division.
    if (frame.verdict == IrVerdict::NAMED &&
        uint64_t{frame.unseen_us} * 100 >
            uint64_t{ir_code_unit_at_scale(frame.code, &d.durations[frame.first], count)} *
                IR_UNSEEN_MAX_UNIT_PERCENT) {
        frame.verdict = IrVerdict::UNSEEN;
        frame.code = IrCode{};
    }
    // The dark goes on counting from here: spaces fed later add to it, and start_frame takes the
    // sum as the next frame's gap.
    d.dark_us = quiet_us;
    return IR_FEED_FRAME_ENDED;
}

uint32_t most(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

IrFeedResult start_frame(IrTransmissionDecoder &d, uint32_t us, uint32_t unseen_us) {
    d.gap_before_us = d.frame_count > 0 ? d.dark_us : 0;
    d.dark_us = 0;
    d.unseen_us = unseen_us;
    d.dark_unseen_us = 0;
    d.frame_first = d.count;
    d.in_frame = true;
    return append(d, us) ? IR_FEED_MORE : IR_FEED_OVER_LIMIT;
}

IrFeedResult feed_space(IrTransmissionDecoder &d, uint32_t us, uint32_t unseen_us) {
    if (!d.in_frame) {
        // Between frames (before the first, nothing counts).
        d.dark_us = add_dark(d.dark_us, us);
        return IR_FEED_MORE;
    }
    d.dark_us = add_dark(d.dark_us, us);
    d.dark_unseen_us = most(d.dark_unseen_us, unseen_us);
    // Ends the frame without waiting for another mark once the dark is long enough. A shorter dark
    // stays open for feed_mark to judge.
    return d.dark_us >= IR_FRAME_DECIDED_AFTER_US ? end_frame(d, d.dark_us) : IR_FEED_MORE;
}

IrFeedResult feed_mark(IrTransmissionDecoder &d, uint32_t us, uint32_t unseen_us) {
    if (!d.in_frame) {
        return start_frame(d, us, unseen_us);
    }
    // Zero dark inside a frame means the last duration was a mark too, since zero lengths never
    // get this far. Marks of 300 and 260 in a row become one of 560.
    if (d.dark_us == 0) {
        d.durations[d.count - 1] = add_dark(d.durations[d.count - 1], us); // one longer mark
        d.unseen_us = most(d.unseen_us, unseen_us);
        return IR_FEED_MORE;
    }
    if (d.dark_us >= IR_FRAME_GAP_MIN_US) {
        // Has to run before start_frame, which reads the dark_us and frame_count it leaves. If the
        // old frame was only noise, the result is IR_FEED_MORE and the new frame's gap includes
        // it.
        const IrFeedResult ended = end_frame(d, d.dark_us);
        if (ended == IR_FEED_OVER_LIMIT) {
            return ended;
        }
        return start_frame(d, us, unseen_us) == IR_FEED_MORE ? ended : IR_FEED_OVER_LIMIT;
    }
    if (!append(d, d.dark_us)) {
        return IR_FEED_OVER_LIMIT;
    }
    // The space proved to be inside the frame, so its unseen time now counts. That of a space
    // which ends a frame is dropped.
    d.unseen_us = most(d.unseen_us, most(d.dark_unseen_us, unseen_us));
    d.dark_unseen_us = 0;
    d.dark_us = 0;
    return append(d, us) ? IR_FEED_MORE : IR_FEED_OVER_LIMIT;
}

bool needs_neighbour(const IrCode &code) {
    return ir_protocol_info(code.protocol).confirmation != IrConfirmation::NONE;
}

bool named(const IrTransmissionDecoder &d, uint8_t index) {
    return index < d.frame_count && d.frames[index].verdict == IrVerdict::NAMED;
}

} // namespace

// Resets only counts and state. Old durations and frames stay in the arrays, but nothing reads
// past the counts.
void ir_transmission_decoder_start(IrTransmissionDecoder &decoder) {
    decoder.count = 0;
    decoder.frame_count = 0;
    decoder.frame_first = 0;
    decoder.in_frame = false;
    decoder.dark_us = 0;
    decoder.gap_before_us = 0;
    decoder.unseen_us = 0;
    decoder.dark_unseen_us = 0;
    decoder.status = IR_OK;
}

// On IR_FEED_FRAME_ENDED the finished frame is the last in frames, even when the same call has
// already opened the next one.
IrFeedResult ir_transmission_decoder_feed(IrTransmissionDecoder &decoder, bool mark, uint32_t us,
                                          uint32_t unseen_us) {
    if (decoder.status != IR_OK) {
        return IR_FEED_OVER_LIMIT;
    }
    if (us == 0) {
        return IR_FEED_MORE;
    }
    return mark ? feed_mark(decoder, us, unseen_us) : feed_space(decoder, us, unseen_us);
}

IrFeedResult ir_transmission_decoder_end(IrTransmissionDecoder &decoder) {
    if (decoder.status != IR_OK) {
        return IR_FEED_OVER_LIMIT;
    }
    // Whatever dark was pending is replaced by endless quiet, as nothing more will follow.
    return decoder.in_frame ? end_frame(decoder, IR_QUIET_FOREVER_US) : IR_FEED_MORE;
}

// A protocol that asks for confirmation stands only beside a named neighbour that confirms it,
// with the earlier code passed first. The answer for the newest frame can therefore turn from
// false to true when the next one ends.
bool ir_frame_stands(const IrTransmissionDecoder &decoder, uint8_t index) {
    if (!named(decoder, index)) {
        return false;
    }
    const IrCode &code = decoder.frames[index].code;
    if (!needs_neighbour(code)) {
        return true;
    }
    const bool before = index > 0 && named(decoder, index - 1) &&
                        ir_codes_confirm(decoder.frames[index - 1].code, code);
    const bool after = named(decoder, static_cast<uint8_t>(index + 1)) &&
                       ir_codes_confirm(code, decoder.frames[index + 1].code);
    return before || after;
}

uint8_t ir_add_decoded_frame(IrTransmission &transmission, const IrTransmissionDecoder &decoder,
                             uint8_t index, uint32_t gap_before_us, bool raw) {
    const IrDecodedFrame &frame = decoder.frames[index];
    // Durations say nothing of the carrier, so a raw frame gets the default frequency and duty.
    return !raw && ir_frame_stands(decoder, index)
               ? ir_add_protocol_frame(transmission, frame.code.protocol, frame.code.bytes,
                                       frame.code.byte_count, gap_before_us)
               : ir_add_raw_frame(transmission, &decoder.durations[frame.first], frame.count,
                                  gap_before_us, IR_CARRIER_DEFAULT_HZ, IR_DUTY_DEFAULT_PERCENT);
}

uint8_t ir_transmission_of(const IrTransmissionDecoder &decoder, IrTransmission &transmission,
                           bool raw) {
    ir_clear(transmission);
    if (decoder.status != IR_OK) {
        return decoder.status;
    }
    for (uint8_t i = 0; i < decoder.frame_count; ++i) {
        const uint8_t status =
            ir_add_decoded_frame(transmission, decoder, i, decoder.frames[i].gap_before_us, raw);
        if (status != IR_OK) {
            return status;
        }
    }
    return IR_OK;
}

bool ir_decode_frame(const uint32_t *durations, uint16_t count, IrFrame &frame) {
    IrCode code;
    // The decode must come before needs_neighbour, which reads the code it fills in. A lone frame
    // has no neighbour to confirm it, so such protocols are refused here, and frame is left
    // untouched.
    if (count % 2 == 0 ||
        ir_code_decode(durations, count, IR_QUIET_FOREVER_US, code) != IrVerdict::NAMED ||
        needs_neighbour(code)) {
        return false;
    }
    frame = IrFrame{};
    static_cast<IrCode &>(frame) = code;
    return true;
}

uint8_t ir_decode_transmission(const uint32_t *durations, uint16_t count,
                               IrTransmission &transmission) {
    ir_clear(transmission);
    if (count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    // Too large for the stack.
    static IrTransmissionDecoder decoder;
    // The static decoder still holds the last call's counts and status, so it is reset before the
    // first feed.
    ir_transmission_decoder_start(decoder);
    for (uint16_t i = 0; i < count; ++i) {
        // Even indices are marks. The result can be ignored because a passed limit stays in
        // status, which ir_transmission_of returns.
        ir_transmission_decoder_feed(decoder, i % 2 == 0, durations[i]);
    }
    ir_transmission_decoder_end(decoder);
    return ir_transmission_of(decoder, transmission);
}
