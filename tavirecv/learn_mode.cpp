/*
 * Runs the learning session: it checks the names and the file, then for each button records
 * presses until two agree, and puts the first of them into the file. The buffers at the top carry
 * the data between steps: record_button leaves the presses and their cores, and keep_button builds
 * the signal and the new text from them, so it must follow record_button for the same name. The
 * file is read afresh for each button, and a refusal ends the run with the earlier buttons already
 * kept.
 */
#include "learn_mode.h"

#include "ir_forms.h"
#include "ir_press.h"
#include "learn_file.h"
#include "realtime.h"
#include "recording_modes.h"
#include "run_end.h"
#include "terminal_notes.h"
#include "transmission_text.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// record_button compares cores 0 and 1 only, so a higher number would ask for presses that nothing
// compares.
constexpr uint8_t PRESSES_PER_BUTTON = 2;

// Too large for the stack: the two presses and their cores, the file before
// and after, the signal between.
IrTransmission presses[PRESSES_PER_BUTTON];
IrTransmission cores[PRESSES_PER_BUTTON];
IrTransmission other_core;
IrTransmission scratch;
char old_text[IR_FORM_TEXT_MAX_BYTES];
char new_text[IR_FORM_TEXT_MAX_BYTES];
IrFlipperSignal signal;

// The next press, recorded and decoded; one beyond the limits is passed
// over and asked for again.
void record_press(int32_t &line_state, const char *name, uint8_t press, IrTransmission &out) {
    // There is no limit on tries: only a press recorded with IR_OK ends the loop. line_state is
    // handed on from press to press, so each recording starts from the state the last one left.
    for (;;) {
        note_say("press %s%s (%u of %u)", name, press == 0 ? "" : " again", press + 1U,
                 unsigned{PRESSES_PER_BUTTON});
        const uint8_t status = record_next_press(line_state, RecordDeadline{}, false, out);
        if (status == IR_OK) {
            return;
        }
        note_say("refused: %s", ir_status_text(status));
    }
}

// Two presses that are the same button; the first's core in cores[0].
void record_button(int32_t &line_state, const char *name) {
    for (;;) {
        for (uint8_t p = 0; p < PRESSES_PER_BUTTON; ++p) {
            record_press(line_state, name, p, presses[p]);
            // The buffers outlive the attempt, so a press without a core has its slot cleared;
            // otherwise the core of an earlier press could be compared in its place.
            if (ir_press_core(presses[p], cores[p]) != IR_OK) {
                ir_clear(cores[p]);
            }
        }
        // Two presses that both gave no core must not pass as the same button, hence the frame
        // count first. On a mismatch both are recorded again, as nothing tells which of them was
        // the bad one.
        if (cores[0].frame_count > 0 && ir_cores_alike(cores[0], cores[1])) {
            return;
        }
        note_say("the two presses of %s differ: press it twice again", name);
    }
}

struct SameAs {
    const char *name;
    bool warned = false;
};

// A signal of another name that sends what the new button sends.
bool warn_if_same(void *context, const IrSignalRead &signal_read) {
    auto &same = *static_cast<SameAs *>(context);
    // The order matters: the transmission is used only once the signal is known to be readable. A
    // signal of the same name is passed over because the new button is about to replace it.
    if (!signal_read.readable || std::strcmp(signal_read.name, same.name) == 0 ||
        ir_sent_press_core(*signal_read.transmission, other_core) != IR_OK ||
        !ir_cores_alike(cores[0], other_core)) {
        return true;
    }
    // Standard output is buffered, so lines already printed are flushed first to keep their place
    // before the warning.
    std::fflush(stdout);
    std::fprintf(stderr, "Learn Warning, %s records the same as %s\n", same.name, signal_read.name);
    same.warned = true;
    return true;
}

// The file as it is now, into old_text. 0, or main's result after the
// refusal.
int read_file(const LearnRequest &request, size_t &length) {
    char reason[LEARN_FILE_REASON_MAX];
    if (!learn_file_read(request.file, old_text, sizeof old_text, length, reason, sizeof reason)) {
        return refuse("Learn Error, %s\n", reason);
    }
    return 0;
}

// Before the first press: a file that could take no button is refused now.
int check_file(const LearnRequest &request) {
    size_t length = 0;
    if (const int refused = read_file(request, length); refused != 0) {
        return refused;
    }
    // A trial run of the same insertion that keep_button makes later, with a signal of length 0.
    // Only success or failure counts; the text it produces is dropped and the file is not written.
    signal.length = 0;
    size_t new_length = 0;
    bool replaced = false;
    IrFormError error;
    if (!ir_flipper_put_signal(old_text, length, "", signal, new_text, sizeof new_text, new_length,
                               replaced, error)) {
        return refuse("Learn Error, %s: %s\n", request.file, error.reason);
    }
    return 0;
}

// The button put into the file. 0, or main's result after the refusal.
int keep_button(const LearnRequest &request, const char *name) {
    char reason[LEARN_FILE_REASON_MAX];
    size_t old_length = 0;
    // Read again and not kept from the last button, so that changes made to the file between two
    // buttons are carried over.
    if (const int refused = read_file(request, old_length); refused != 0) {
        return refused;
    }
    IrFormError error;
    if (old_length > 0) {
        // The result is ignored, as this pass only warns; whether the button can go in is decided
        // by the calls below.
        SameAs same{name};
        (void)ir_read_each_signal(old_text, old_length, IrFormRequest{}, scratch, warn_if_same,
                                  &same, error);
    }
    size_t new_length = 0;
    bool replaced = false;
    // The signal is built from the first press alone; the second served to confirm it. All of the
    // new text is ready before the signals are held, so a refusal here leaves the file untouched
    // and nothing to release.
    if (!ir_flipper_signal(name, presses[0], request.carrier_hz, signal, error) ||
        !ir_flipper_put_signal(old_text, old_length, name, signal, new_text, sizeof new_text,
                               new_length, replaced, error)) {
        return refuse("Learn Error, %s: %s\n", request.file, error.reason);
    }
    sigset_t before;
    learn_hold_ending_signals(before);
    if (!learn_file_replace(request.file, new_text, new_length, reason, sizeof reason)) {
        learn_release_ending_signals(before);
        return refuse("Learn Error, %s: %s\n", request.file, reason);
    }
    std::printf("%s: ", name);
    ir_write_transmission_line(cores[0], stdout);
    std::putchar('\n');
    // Flushed while the signals are still held, so the line is out before one of them can end the
    // run. If the output fails, the run ends although the button is already in the file.
    const int32_t output_error = flush_stdout();
    note_say("%s %s %s, %s", name, replaced ? "replaced in" : "added to", request.file,
             signal.parsed ? "parsed" : "raw");
    learn_release_ending_signals(before);
    return output_error == 0 ? 0 : finish_run(output_error, " (buttons learned)");
}

// The next name asked at the terminal; false at an empty line or the end.
bool ask_name(char *name, size_t capacity) {
    for (;;) {
        std::fputs("tavirecv: name of the next button (an empty line ends): ", stderr);
        if (std::fgets(name, static_cast<int>(capacity), stdin) == nullptr) {
            return false;
        }
        const size_t length = std::strcspn(name, "\r\n");
        // A line longer than the buffer: the rest of it is passed over, not
        // taken as the next name.
        const bool whole = std::strchr(name, '\n') != nullptr || std::feof(stdin) != 0;
        // With a whole line c starts as the newline and nothing is read. Otherwise characters are
        // dropped up to the line's end or the end of input.
        for (int c = whole ? '\n' : std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
        }
        name[length] = '\0';
        if (name[0] == '\0') {
            return false;
        }
        // A cut line is refused even where the part that was read would pass as a name, so no
        // button is kept under a shortened one.
        if (whole && ir_flipper_name_fits(name)) {
            return true;
        }
        std::fprintf(stderr,
                     "tavirecv: a name of 1 to %zu characters without blanks at either "
                     "end, please\n",
                     IR_FORM_NAME_MAX);
    }
}

bool asks_names(const LearnRequest &request) {
    return request.name_count == 0 && isatty(STDIN_FILENO) == 1;
}

} // namespace

bool check_learn_request(const LearnRequest &request, int &result) {
    if (request.name_count == 0 && !asks_names(request)) {
        result = refuse("Learn Error, no names of buttons to learn, and no terminal to ask them "
                        "at\n");
        return false;
    }
    // All names are checked up front, so a bad third name is refused before the first button is
    // pressed.
    for (int i = 0; i < request.name_count; ++i) {
        if (!ir_flipper_name_fits(request.names[i])) {
            result = refuse("Learn Error, \"%s\": a button's name has 1 to %zu characters, no "
                            "blanks at either end and no control characters\n",
                            request.names[i], IR_FORM_NAME_MAX);
            return false;
        }
    }
    return true;
}

int run_learn_mode(const LearnRequest &request, int32_t first_state) {
    if (const int refused = check_file(request); refused != 0) {
        return refused;
    }
    lock_memory();
    note_say("learning into %s on BCM %d, each button pressed twice", request.file, request.port);
    int32_t line_state = first_state;
    // Room for the longest name, its newline and the terminating null; a name of full length thus
    // still reads as a whole line.
    char asked[IR_FORM_NAME_MAX + 2];
    // When names are asked for, i sets no limit and the loop ends at the break; otherwise it ends
    // after the last name given.
    for (int i = 0; asks_names(request) || i < request.name_count; ++i) {
        const char *name = nullptr;
        if (asks_names(request)) {
            if (!ask_name(asked, sizeof asked)) {
                break;
            }
            name = asked;
        } else {
            name = request.names[i];
        }
        record_button(line_state, name);
        if (const int refused = keep_button(request, name); refused != 0) {
            return refused;
        }
    }
    notes_end();
    return finish_output(" (buttons learned)");
}
