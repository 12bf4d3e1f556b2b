#include "transmission_recorder.h"

#include "line_sampling.h"

namespace {

// Differences on the 32-bit clock, which wraps; no level lasts long enough
// for two wraps.
uint32_t since(uint32_t earlier, uint32_t later) {
    return later - earlier;
}

uint32_t clock_now() {
    return static_cast<uint32_t>(micros());
}

bool append(Recording &recording, uint32_t us) {
    if (recording.count >= IR_TRANSMISSION_MAX_DURATIONS) {
        return false;
    }
    recording.durations[recording.count++] = us < IR_DURATION_MIN_US ? IR_DURATION_MIN_US : us;
    return true;
}

bool line_readable() {
    const uint8_t sample = digitalRead();
    return sample == LEVEL_LOW || sample == LEVEL_HIGH;
}

uint8_t finish(const Recording &recording) {
    const uint16_t marks = static_cast<uint16_t>((recording.count + 1) / 2);
    return marks < RECORD_MIN_MARKS ? RECORD_NOISE : RECORD_DONE;
}

// Where the levels so far began and their timings ended.
struct Timeline {
    bool first = true; // no level timed yet
    // The end of the last timing and of the one before it, and where the
    // last level began: where a level begins, the one before it ends.
    uint32_t timed_to = 0;
    uint32_t timed_before = 0;
    uint32_t level_start = 0;
};

// The recording's end where a timing failed.
uint8_t ending(Recording &recording, const Timeline &t, bool mark, int32_t failure) {
    if (failure == IR_SENS_NOT_REACHED) {
        if (!mark) {
            return RECORD_HELD_LOW; // the line went low again at once and stayed
        }
        // A low too short for a sample: noise at the start; later, it ended
        // the space before it, and the transmission ended with the mark
        // before that.
        return t.first ? uint8_t{RECORD_NOISE} : finish(recording);
    }
    if (mark) {
        return RECORD_HELD_LOW;
    }
    // Idle: the last mark ran from its start to the end of its timing.
    if (!append(recording, since(t.timed_before, t.timed_to))) {
        return RECORD_TOO_LONG;
    }
    return finish(recording);
}

// On the value file: the level that just began at `start` ends the one
// before it. RECORD_DONE to go on, else the recording's end.
uint8_t place_level(Recording &recording, Timeline &t, bool mark, uint32_t start, uint32_t now) {
    if (!t.first) {
        const uint32_t previous = since(t.level_start, start);
        if (!mark && previous > static_cast<uint32_t>(RECORD_MARK_MAX_US)) {
            return RECORD_HELD_LOW; // a mark that outlasted its timing's limit
        }
        if (!append(recording, previous)) {
            return line_readable() ? RECORD_TOO_LONG : RECORD_LOST;
        }
    }
    t.timed_before = t.timed_to;
    t.level_start = start;
    t.timed_to = now;
    t.first = false;
    return RECORD_DONE;
}

} // namespace

uint8_t record_transmission(Recording &recording) {
    recording.count = 0;
    // The character device's edges and a LIRC device's samples carry their
    // own times: each level's length is exact, however late it is read.
    const bool edges = line_timed_by_kernel();
    Timeline t;
    t.timed_to = clock_now();
    for (bool mark = true;; mark = !mark) {
        const int32_t length = ir_sens_for(mark ? LEVEL_LOW : LEVEL_HIGH,
                                           mark ? RECORD_MARK_MAX_US : RECORD_IDLE_END_US);
        const uint32_t now = clock_now();
        if (length == IR_SENS_LOST_EVENTS) {
            return RECORD_LOST;
        }
        if (length < 0) {
            return edges && !mark ? finish(recording) : ending(recording, t, mark, length);
        }
        if (edges) {
            if (!append(recording, static_cast<uint32_t>(length))) {
                return RECORD_TOO_LONG;
            }
            continue;
        }
        const uint32_t start = now - static_cast<uint32_t>(length);
        if (const uint8_t placed = place_level(recording, t, mark, start, now);
            placed != RECORD_DONE) {
            return placed;
        }
    }
}
