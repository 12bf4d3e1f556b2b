#include "recording_modes.h"

#include "ir_frame.h"
#include "line_sampling.h"
#include "realtime.h"
#include "run_end.h"
#include "transmission_recorder.h"
#include "transmission_text.h"

#include <cstdio>

namespace {

constexpr const char *TIMED_OUT_LINE = "00 ";

// Too large for the stack.
Recording recording;
IrTransmission transmission;

// The recording split into raw frames at every space long enough to end
// one, nothing decoded.
uint8_t split_raw(const Recording &r, IrTransmission &t) {
    ir_clear(t);
    uint16_t first = 0;
    uint32_t gap = 0;
    for (uint16_t i = 1; i <= r.count; i += 2) {
        if (i < r.count && r.durations[i] < IR_FRAME_GAP_MIN_US) {
            continue;
        }
        const uint8_t status =
            ir_add_raw_frame(t, &r.durations[first], static_cast<uint16_t>(i - first), gap,
                             IR_CARRIER_DEFAULT_HZ, IR_DUTY_DEFAULT_PERCENT);
        if (status != IR_OK) {
            return status;
        }
        if (i < r.count) {
            gap = r.durations[i];
            first = static_cast<uint16_t>(i + 1);
        }
    }
    return IR_OK;
}

int refuse_status(uint8_t status) {
    if (status == IR_TOO_MANY_FRAMES) {
        return refuse("Recording Error, more than %u frames in one transmission\n",
                      unsigned{IR_TRANSMISSION_MAX_FRAMES});
    }
    return refuse("Recording Error, %s\n", ir_status_text(status));
}

// Whether a finished recording ends the run: it is printed, or refused; the
// run goes on when it holds no frame that was asked for. `result` is then
// main's result.
bool ends_the_run(const RecordingRequest &request, int &result) {
    const uint8_t status =
        request.kind == RecordingKind::ALL ||
                (request.kind == RecordingKind::ONE_FRAME && request.protocol != IR_RAW)
            ? ir_decode_transmission(recording.durations, recording.count, transmission)
            : split_raw(recording, transmission);
    if (status != IR_OK) {
        result = refuse_status(status);
        return true;
    }
    if (request.kind != RecordingKind::ONE_FRAME) {
        ir_write_transmission_text(transmission, stdout);
        result = finish_output("");
        return true;
    }
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        const IrFrame &frame = transmission.frames[i];
        if (request.protocol == IR_RAW || frame.protocol == request.protocol) {
            ir_write_frame_text(transmission, frame, stdout);
            std::putchar('\n');
            result = finish_output("");
            return true;
        }
    }
    return false;
}

} // namespace

int run_recording_mode(const RecordingRequest &request, int32_t wait, int32_t first_state) {
    // On the clock's 64-bit scale, so that every wait is honoured exactly.
    const int64_t time_limit = static_cast<int64_t>(wait) * MICROS_PER_SECOND;
    lock_memory();
    int32_t line_state = first_state;
    // A transmission begins where the line falls: one that is still low
    // after a recording (held low) starts none.
    bool fell = true;
    for (;;) {
        if (line_state == LEVEL_LOW && fell) {
            // Every level is timed in software, at real-time priority.
            enter_realtime();
            const uint8_t recorded = record_transmission(recording);
            leave_realtime();
            fell = false;
            if (recorded == RECORD_TOO_LONG) {
                return refuse("Recording Error, more than %u marks and spaces in one "
                              "transmission\n",
                              unsigned{IR_TRANSMISSION_MAX_DURATIONS});
            }
            if (int result = 0; recorded == RECORD_DONE && ends_the_run(request, result)) {
                return result;
            }
        }
        line_state = digitalRead();
        fell = fell || line_state != LEVEL_LOW;
        if (wait >= 0 && micros_wide() > time_limit) {
            std::puts(TIMED_OUT_LINE);
            return finish_output("");
        }
    }
}
