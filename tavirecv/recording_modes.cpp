#include "recording_modes.h"

#include "ir_frame.h"
#include "line_sampling.h"
#include "line_wait.h"
#include "realtime.h"
#include "run_end.h"
#include "terminal_notes.h"
#include "transmission_recorder.h"
#include "transmission_text.h"

#include <cstdio>

namespace {

// Too large for the stack.
Recording recording;
IrTransmission transmission;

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
    // Printed, or refused, at the priority the program was started with.
    end_line_wait();
    const uint8_t status =
        request.kind == RecordingKind::ALL ||
                (request.kind == RecordingKind::ONE_FRAME && request.protocol != IR_RAW)
            ? ir_decode_transmission(recording.durations, recording.count, transmission)
            : ir_split_raw(recording.durations, recording.count, IR_CARRIER_DEFAULT_HZ,
                           IR_DUTY_DEFAULT_PERCENT, transmission);
    if (status != IR_OK) {
        notes_end();
        result = refuse_status(status);
        return true;
    }
    if (request.kind != RecordingKind::ONE_FRAME) {
        notes_end();
        ir_write_transmission_text(transmission, stdout);
        result = finish_output("");
        return true;
    }
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        const IrFrame &frame = transmission.frames[i];
        if (request.protocol == IR_RAW || frame.protocol == request.protocol) {
            notes_end();
            ir_write_frame_text(transmission, frame, stdout);
            std::putchar('\n');
            result = finish_output("");
            return true;
        }
    }
    note_protocol_missing(transmission, request.protocol);
    return false;
}

// After a line held low, on the value file: a sample every wait period
// until the line is not low, so that the held low starts no recording of
// its own. (The character device's wait passes over an outlasted low
// itself.) False when the time limit passed meanwhile.
bool wait_until_released(bool limited, int64_t time_limit) {
    if (line_timed_by_kernel()) {
        return true;
    }
    for (;;) {
        pace_samples(LINE_WAIT_PERIOD_US);
        const int32_t state = digitalRead();
        if (limited && micros_wide() > time_limit) {
            return false;
        }
        if (state != LEVEL_LOW) {
            return true;
        }
    }
}

int timed_out() {
    end_line_wait();
    return report_wait_over();
}

} // namespace

int run_recording_mode(const RecordingRequest &request, int32_t wait, int32_t first_state) {
    const int64_t time_limit = wait_time_limit_us(wait);
    lock_memory();
    int32_t line_state = first_state;
    for (;;) {
        if (wait_for_low(&line_state, wait >= 0, time_limit) == LineWaitEnd::timed_out) {
            return report_wait_over();
        }
        // Every level is timed as a frame is; a recording whose edges went
        // missing is passed over.
        begin_frame_timing();
        uint8_t recorded = record_transmission(recording);
        if (!end_frame_timing()) {
            recorded = RECORD_LOST;
        }
        if (recorded == RECORD_TOO_LONG) {
            end_line_wait();
            notes_end();
            return refuse("Recording Error, more than %u marks and spaces in one transmission\n",
                          unsigned{IR_TRANSMISSION_MAX_DURATIONS});
        }
        if (int result = 0; recorded == RECORD_DONE && ends_the_run(request, result)) {
            return result;
        }
        note_recording_passed_over(recorded);
        if (recorded == RECORD_HELD_LOW && !wait_until_released(wait >= 0, time_limit)) {
            return timed_out();
        }
        // Not low: the wait samples the line afresh.
        line_state = LEVEL_UNREADABLE;
    }
}
