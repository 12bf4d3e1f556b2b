#include "watch_mode.h"

#include "ir_forms.h"
#include "ir_press.h"
#include "line_sampling.h"
#include "realtime.h"
#include "recording_modes.h"
#include "run_end.h"
#include "terminal_notes.h"
#include "transmission_recorder.h"
#include "transmission_text.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// How often the watch looks up from the line to see whether it is to end.
constexpr int64_t STOP_LOOK_US = 500'000;
constexpr const char *REPEAT_MARK = " # repeat ";
constexpr const char *UNNAMED_MARK = "? ";
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stop_asked = 0;

extern "C" void ask_stop(int /*signal*/) {
    stop_asked = 1;
}

// The press under way: its frames as the button sent them once, the last
// frame seen, how many frames alike have come in a row (SIRC sends three
// for one press), which of the press's frames comes next when it is sent
// again, its repeats, whether its line is out, and whether it is a button
// of the file (press_name), looked up once as its line first goes out: its
// frames change no more from then on.
struct Press {
    bool open = false;
    bool printed = false;
    bool named = false;
    IrFrame last;
    uint8_t alike = 0;
    uint8_t next = 0;
    uint32_t repeats = 0;
    IrTransmission frames;
};

// Too large for the stack.
Press press;
IrTransmission recorded;
IrTransmission press_core;
IrTransmission signal_core;
char names_text[IR_FORM_TEXT_MAX_BYTES];
size_t names_length = 0;
IrTransmission names_scratch;
char press_name[IR_FORM_NAME_MAX + 1];

struct NameSearch {
    bool found = false;
};

bool take_name_if_same(void *context, const IrSignalRead &signal) {
    if (!signal.readable || ir_sent_press_core(*signal.transmission, signal_core) != IR_OK ||
        !ir_cores_alike(press_core, signal_core)) {
        return true;
    }
    std::snprintf(press_name, sizeof press_name, "%s", signal.name);
    static_cast<NameSearch *>(context)->found = true;
    return false;
}

// The button of the file whose signal the press is.
bool find_name(const Press &p) {
    NameSearch search;
    IrFormError error;
    if (names_length == 0 || ir_press_core(p.frames, press_core) != IR_OK) {
        return false;
    }
    (void)ir_read_each_signal(names_text, names_length, IrFormRequest{}, names_scratch,
                              take_name_if_same, &search, error);
    return search.found;
}

// The press's line, with the repeat's mark where it is one; whole, and
// flushed, before a signal may end the run.
void print_line(Press &p, uint32_t repeat) {
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (const int s : ENDING_SIGNALS) {
        sigaddset(&ending, s);
    }
    sigprocmask(SIG_BLOCK, &ending, &before);
    if (repeat == 0) {
        notes_end();
        p.named = names_length > 0 && find_name(p);
    }
    if (p.named) {
        std::fputs(press_name, stdout);
    } else {
        std::fputs(names_length > 0 ? UNNAMED_MARK : "", stdout);
        ir_write_transmission_line(p.frames, stdout);
    }
    if (repeat > 0) {
        std::printf("%s%u", REPEAT_MARK, static_cast<unsigned>(repeat));
    }
    std::putchar('\n');
    (void)flush_stdout();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    p.printed = true;
}

// The press ends: its line, if it is not out yet.
void end_press(Press &p) {
    if (p.open && !p.printed) {
        print_line(p, 0);
    }
    p.open = false;
}

// A frame of the press, its first or one before its line is out (an air
// conditioner's second frame); false when it does not fit.
bool add_to_press(Press &p, const IrTransmission &from, const IrFrame &frame, uint32_t gap_us) {
    const uint8_t status =
        frame.protocol == IR_RAW
            ? ir_add_raw_frame(p.frames, &from.durations[frame.first_duration],
                               frame.duration_count, gap_us, frame.carrier_hz, frame.duty_percent)
            : ir_add_protocol_frame(p.frames, frame.protocol, frame.bytes, frame.byte_count,
                                    gap_us);
    return status == IR_OK;
}

void start_press(Press &p, const IrTransmission &from, const IrFrame &frame) {
    end_press(p);
    p = Press{};
    p.last = frame;
    p.alike = 1;
    p.open = add_to_press(p, from, frame, 0);
}

// The press sent once more: its line, if it is not out yet, and a repeat's.
void repeat_press(Press &p) {
    if (!p.printed) {
        print_line(p, 0);
    }
    ++p.repeats;
    print_line(p, p.repeats);
}

// What a frame that came while the button may be held does to the press;
// false where it is none of the press's.
bool held_frame(Press &p, const IrTransmission &from, const IrFrame &frame, uint32_t gap_us) {
    const bool again = ir_frame_repeats(p.last, frame, gap_us);
    const uint8_t frames = p.frames.frame_count;
    if (again && frame.protocol == IR_PROTOCOL_NEC_REPEAT) {
        repeat_press(p);
    } else if (again && p.alike < ir_protocol_info(frame.protocol).frames_per_send) {
        ++p.alike; // one press's frames, SIRC's three
        return true;
    } else if (ir_frame_repeats(p.frames.frames[0], frame, gap_us)) {
        repeat_press(p); // the press from its first frame again
        p.next = frames > 1 ? 1 : 0;
    } else if (p.printed && p.next > 0 &&
               ir_frame_repeats(p.frames.frames[p.next], frame, gap_us)) {
        p.next = static_cast<uint8_t>((p.next + 1) % frames);
    } else if (p.printed && frame.protocol == IR_RAW) {
        return true; // broken amid the repeats: passed over
    } else if (p.printed || !add_to_press(p, from, frame, gap_us)) {
        return false;
    }
    p.alike = again ? static_cast<uint8_t>(p.alike + 1) : 1;
    p.last = frame;
    return true;
}

// One frame as it ended, `gap_us` of dark after the one before.
void take_frame(Press &p, const IrTransmission &from, const IrFrame &frame, uint32_t gap_us) {
    if (p.open && gap_us < IR_HELD_GAP_MAX_US && held_frame(p, from, frame, gap_us)) {
        return;
    }
    start_press(p, from, frame);
}

// The frames of the recording under way that the press has taken; one at
// a time as a transmission of its own.
uint8_t frames_taken = 0;
IrTransmission one;

// Frame `index` as the press takes it: its code where it stands, else raw.
bool frame_of(const IrTransmissionDecoder &d, uint8_t index, IrTransmission &t) {
    ir_clear(t);
    return ir_add_decoded_frame(t, d, index, 0) == IR_OK;
}

// Whether the frame may yet come to stand: a SIRC, Sharp or Denon frame
// that waits for the next frame to confirm it.
bool may_come_to_stand(const IrTransmissionDecoder &d, uint8_t index) {
    const IrDecodedFrame &f = d.frames[index];
    return f.verdict == IrVerdict::NAMED && !ir_frame_stands(d, index) &&
           ir_protocol_info(f.code.protocol).confirmation != IrConfirmation::NONE;
}

// The decided frames that the press has not taken yet, as far as their
// verdicts are final: every one where `all`.
void take_decided(const IrTransmissionDecoder &d, bool all) {
    while (frames_taken < d.frame_count) {
        const uint8_t i = frames_taken;
        if (!all && i + 1 == d.frame_count && may_come_to_stand(d, i)) {
            return;
        }
        if (frame_of(d, i, one)) {
            // The first frame of a recording follows the idle line.
            take_frame(press, one, one.frames[0], i == 0 ? UINT32_MAX : d.frames[i].gap_before_us);
        }
        ++frames_taken;
    }
}

// A new recording: a new press, after the line was idle.
void recording_started(void * /*context*/) {
    end_press(press);
    frames_taken = 0;
}

void frame_ended(void * /*context*/, const IrTransmissionDecoder &decoder) {
    take_decided(decoder, false);
}

// The line dark long enough after the last frame that no repeat follows.
void line_quiet(void * /*context*/, const IrTransmissionDecoder &decoder) {
    take_decided(decoder, true);
    end_press(press);
}

constexpr RecordWatch WATCH = {.started = recording_started,
                               .frame_ended = frame_ended,
                               .quiet = line_quiet,
                               .quiet_after_us = IR_HELD_GAP_MAX_US,
                               .context = nullptr};

bool count_signal(void * /*context*/, const IrSignalRead & /*signal*/) {
    return true;
}

void catch_ending_signals() {
    struct sigaction action {};
    action.sa_handler = ask_stop;
    sigemptyset(&action.sa_mask);
    for (const int s : ENDING_SIGNALS) {
        sigaction(s, &action, nullptr);
    }
}

} // namespace

bool prepare_watch(const WatchRequest &request, int &result) {
    if (request.names_file == nullptr) {
        return true;
    }
    IrFormError error;
    if (!ir_read_text_file(request.names_file, names_text, sizeof names_text, names_length,
                           error) ||
        !ir_read_each_signal(names_text, names_length, IrFormRequest{}, names_scratch, count_signal,
                             nullptr, error)) {
        char message[IR_FORM_REASON_MAX + IR_FORM_TOKEN_MAX + 256];
        ir_form_error_text(error, request.names_file, message, sizeof message);
        result = refuse("File Error, %s\n", message);
        return false;
    }
    return true;
}

int run_watch_mode(const WatchRequest &request, int32_t first_state) {
    catch_ending_signals();
    lock_memory();
    note_say("watching BCM %d%s%s: a line for each press", request.port,
             request.names_file != nullptr ? " for the buttons of " : "",
             request.names_file != nullptr ? request.names_file : "");
    int32_t line_state = first_state;
    while (stop_asked == 0) {
        const RecordDeadline look_up = {.limited = true,
                                        .time_limit_us = micros_wide() + STOP_LOOK_US};
        // The frames are taken as they end; the transmission's end ends the
        // press, whatever came of the recording.
        (void)record_next_press(line_state, look_up, false, recorded, &WATCH);
        end_press(press);
    }
    notes_end();
    return finish_output("");
}
