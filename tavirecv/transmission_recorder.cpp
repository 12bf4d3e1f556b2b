#include "transmission_recorder.h"

#include "line_sampling.h"

namespace {

int32_t limit_of(bool mark) {
    return mark ? RECORD_MARK_MAX_US : RECORD_IDLE_END_US;
}

int32_t time_level(bool mark) {
    return ir_sens_for(mark ? LEVEL_LOW : LEVEL_HIGH, limit_of(mark));
}

// Whether the line can be read at all: the value file gives a level, the
// character device or the LIRC device is still there.
bool line_readable() {
    if (line_timed_by_kernel()) {
        return kernel_reported_level() != LEVEL_UNREADABLE;
    }
    const uint8_t sample = digitalRead();
    return sample == LEVEL_LOW || sample == LEVEL_HIGH;
}

bool past(const RecordDeadline &deadline) {
    return deadline.limited && micros_wide() > deadline.time_limit_us;
}

// Times what is left of a transmission that is refused, without keeping
// it, until the line has been idle long enough: the result then stands.
// A line held low, or one that cannot be read, ends it as that.
uint8_t pass_over_the_rest(uint8_t result, bool mark, const RecordDeadline &deadline) {
    for (;; mark = !mark) {
        if (past(deadline)) {
            return result;
        }
        const int32_t length = time_level(mark);
        if (length == IR_SENS_LOST_EVENTS) {
            if (!line_readable()) {
                return RECORD_LOST;
            }
            continue; // more of the same: the timing under way is lost too
        }
        if (length >= 0) {
            if (length == 0 && !line_readable()) {
                return RECORD_LOST;
            }
            continue;
        }
        if (!mark) {
            return result; // idle: the transmission is over
        }
        if (length == IR_SENS_NOT_ENDED || length == IR_SENS_TOO_LONG) {
            return RECORD_HELD_LOW;
        }
    }
}

} // namespace

uint8_t record_transmission(IrTransmissionDecoder &decoder, const RecordDeadline &deadline) {
    ir_transmission_decoder_start(decoder);
    for (bool mark = true;; mark = !mark) {
        const int32_t length = time_level(mark);
        if (length == IR_SENS_LOST_EVENTS) {
            return pass_over_the_rest(RECORD_LOST, !mark, deadline);
        }
        if (length < 0) {
            if (mark && (length == IR_SENS_NOT_ENDED || length == IR_SENS_TOO_LONG)) {
                return RECORD_HELD_LOW;
            }
            break; // idle, or (at the start) a low too short for a sample
        }
        // A level shorter than a microsecond is one: every level counts.
        const uint32_t us = length > 0 ? static_cast<uint32_t>(length) : IR_DURATION_MIN_US;
        if (ir_transmission_decoder_feed(decoder, mark, us) == IR_FEED_OVER_LIMIT) {
            // A line that stopped giving a level ends every timing at once,
            // level after level, until the store is full.
            if (!line_readable()) {
                return RECORD_LOST;
            }
            return pass_over_the_rest(RECORD_OVER_LIMIT, !mark, deadline);
        }
    }
    if (ir_transmission_decoder_end(decoder) == IR_FEED_OVER_LIMIT) {
        return RECORD_OVER_LIMIT;
    }
    return decoder.frame_count == 0 ? RECORD_NOISE : RECORD_DONE;
}
