#include "recording_modes.h"

#include "ir_frame.h"
#include "line_sampling.h"
#include "line_wait.h"
#include "realtime.h"
#include "run_end.h"
#include "terminal_notes.h"
#include "transmission_decoder.h"
#include "transmission_recorder.h"
#include "transmission_text.h"

#include <cstdio>

namespace {

// Too large for the stack.
IrTransmissionDecoder decoder;
IrTransmission transmission;

// Whether a recorded transmission ends the run: it is printed; the run goes
// on when it holds no frame that was asked for. `result` is then main's
// result.
bool prints_the_press(const RecordingRequest &request, int &result) {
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

} // namespace

uint8_t record_next_press(int32_t &line_state, const RecordDeadline &deadline, bool raw,
                          IrTransmission &out, const RecordWatch *watch) {
    for (;;) {
        if (wait_for_low(&line_state, deadline.limited, deadline.time_limit_us) ==
            LineWaitEnd::timed_out) {
            return PRESS_WAIT_OVER;
        }
        // Every level is timed as a frame is; a recording whose edges went
        // missing is passed over.
        begin_frame_timing();
        uint8_t recorded = record_transmission(decoder, deadline, watch);
        if (!end_frame_timing() && recorded == RECORD_DONE) {
            recorded = RECORD_LOST;
        }
        // Not low: the next wait samples the line afresh.
        line_state = LEVEL_UNREADABLE;
        if (recorded == RECORD_DONE) {
            // Decoded, and then printed, at the priority the program was
            // started with.
            end_line_wait();
            return ir_transmission_of(decoder, out, raw);
        }
        note_recording_passed_over(recorded, decoder.status);
        if (recorded == RECORD_HELD_LOW &&
            !wait_until_released(deadline.limited, deadline.time_limit_us)) {
            end_line_wait();
            return PRESS_WAIT_OVER;
        }
    }
}

int refuse_press(uint8_t status) {
    notes_end();
    return refuse("Recording Error, %s\n", ir_status_text(status));
}

int run_recording_mode(const RecordingRequest &request, int32_t wait, int32_t first_state) {
    const RecordDeadline deadline = {.limited = wait >= 0,
                                     .time_limit_us = wait_time_limit_us(wait)};
    lock_memory();
    const bool raw = request.kind == RecordingKind::RAW ||
                     (request.kind == RecordingKind::ONE_FRAME && request.protocol == IR_RAW);
    int32_t line_state = first_state;
    for (;;) {
        const uint8_t status = record_next_press(line_state, deadline, raw, transmission);
        if (status == PRESS_WAIT_OVER) {
            return report_wait_over();
        }
        if (status != IR_OK) {
            return refuse_press(status);
        }
        if (int result = 0; prints_the_press(request, result)) {
            return result;
        }
    }
}
