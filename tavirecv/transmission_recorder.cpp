#include "transmission_recorder.h"

#include "line_sampling.h"

namespace {

int32_t limit_of(bool mark) {
    return mark ? RECORD_MARK_MAX_US : RECORD_IDLE_END_US;
}

int32_t time_level(bool mark) {
    return ir_sens_for(mark ? LEVEL_LOW : LEVEL_HIGH, limit_of(mark));
}

// Where the dark after a frame is cut for a watch: the frame decided, the
// press over, the transmission over.
struct DarkParts {
    uint32_t ends[3];
    uint8_t count;
};

DarkParts dark_parts(const RecordWatch *watch) {
    if (watch == nullptr) {
        return {{RECORD_IDLE_END_US, 0, 0}, 1};
    }
    return {{IR_FRAME_DECIDED_AFTER_US, watch->quiet_after_us, RECORD_IDLE_END_US}, 3};
}

void tell(const RecordWatch *watch, IrFeedResult fed, const IrTransmissionDecoder &decoder) {
    if (watch != nullptr && fed == IR_FEED_FRAME_ENDED) {
        watch->frame_ended(watch->context, decoder);
    }
}

// A space timed in parts up to each of the watch's cuts, each part fed as
// it ends; a cut reached is told. The space's length (its last part's, for
// the caller's checks), or the negative result of the timing at the last
// cut: the transmission is over.
int32_t time_dark(IrTransmissionDecoder &decoder, const RecordWatch *watch, IrFeedResult &fed) {
    const DarkParts parts = dark_parts(watch);
    uint32_t dark = 0;
    fed = IR_FEED_MORE;
    for (uint8_t p = 0;; ++p) {
        const int32_t length = ir_sens_for(LEVEL_HIGH, static_cast<int32_t>(parts.ends[p] - dark));
        if (length >= 0 || p + 1 == parts.count || length == IR_SENS_LOST_EVENTS) {
            return length;
        }
        // Dark up to the cut, and more of it to come.
        const uint32_t part = parts.ends[p] - dark;
        dark = parts.ends[p];
        fed = ir_transmission_decoder_feed(decoder, false, part, line_unseen_take());
        if (fed == IR_FEED_OVER_LIMIT) {
            return static_cast<int32_t>(part);
        }
        tell(watch, fed, decoder);
        if (p == 1) {
            watch->quiet(watch->context, decoder);
        }
    }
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

uint8_t record_transmission(IrTransmissionDecoder &decoder, const RecordDeadline &deadline,
                            const RecordWatch *watch) {
    ir_transmission_decoder_start(decoder);
    if (watch != nullptr) {
        watch->started(watch->context);
    }
    for (bool mark = true;; mark = !mark) {
        IrFeedResult fed = IR_FEED_MORE;
        const int32_t length =
            mark || watch == nullptr ? time_level(mark) : time_dark(decoder, watch, fed);
        if (fed == IR_FEED_OVER_LIMIT) {
            return pass_over_the_rest(RECORD_OVER_LIMIT, false, deadline);
        }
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
        fed = ir_transmission_decoder_feed(decoder, mark, us, line_unseen_take());
        tell(watch, fed, decoder);
        if (fed == IR_FEED_OVER_LIMIT) {
            // A line that stopped giving a level ends every timing at once,
            // level after level, until the store is full.
            if (!line_readable()) {
                return RECORD_LOST;
            }
            return pass_over_the_rest(RECORD_OVER_LIMIT, !mark, deadline);
        }
    }
    const IrFeedResult ended = ir_transmission_decoder_end(decoder);
    if (ended == IR_FEED_OVER_LIMIT) {
        return RECORD_OVER_LIMIT;
    }
    tell(watch, ended, decoder);
    return decoder.frame_count == 0 ? RECORD_NOISE : RECORD_DONE;
}
