/*
 * Turns refusals and waits into lines on standard error, written only once notes_start has found a
 * terminal there. Each refusal is worded by a note function and handed to tally, which counts it
 * under its reason and lets due_reason choose which reason, if any, gets a line now. The tallies
 * and the time of the last line are shared by the whole run, so a flood of refusals of many kinds
 * still gives spaced lines. notes_end has to come before the result is printed, since it says the
 * counts that are still held back.
 */
#include "terminal_notes.h"

#include "gpio_chardev.h"
#include "ir_format.h"
#include "line_sampling.h"
#include "lirc_samples.h"
#include "pin_map.h"
#include "transmission_recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char *NOTE_PREFIX = "tavirecv: ";
constexpr size_t NOTE_TEXT_CAPACITY = 160;
// The prefix, "refused: ", the text and " (x4294967295)".
constexpr size_t NOTE_LINE_CAPACITY = NOTE_TEXT_CAPACITY + 40;
constexpr int64_t NS_PER_US = 1000;

// False until notes_start has run, so a note made before that is dropped.
bool on_terminal = false;

// Each reason is counted on its own.
enum Reason : uint8_t {
    // The order here is a priority: due_reason gives the first reason never said, and notes_end
    // says the remainders in the same order.
    NO_LEADER,
    HELD_LOW,
    UNKNOWN_LEADER,
    BROKEN,
    WRONG_LENGTH,
    SIRC_UNCONFIRMED,
    EMPTY,
    AEHA_CHECK,
    NEC_CHECK,
    LOST_EDGES,
    NOISE,
    UNREADABLE,
    UNKNOWN_PROTOCOL,
    OTHER_PROTOCOL,
    NOT_REPRODUCED,
    OVER_LIMIT,
    UNSEEN,
    // Stays last: it sizes the tallies and also stands for no reason at all in due_reason.
    REASON_COUNT
};

// Between two lines a reason keeps only a count and its latest words, so a line ending in (x5)
// shows the fifth refusal's figures, not the first's.
struct Tally {
    uint32_t unsaid = 0; // refusals since the last line about them
    bool said = false;
    int64_t said_at_ns = 0;
    char text[NOTE_TEXT_CAPACITY] = {}; // the latest refusal's words
};

Tally tallies[REASON_COUNT];
// While this is false, last_line_ns holds no time and the first refusal is said without waiting
// for the interval.
bool any_line = false;
int64_t last_line_ns = 0;

// What went missing where the kernel times the levels.
const char *lost_words() {
    return line_source == LineSource::lirc_mode2 ? "samples lost" : "edges lost";
}

// One write, so that the line comes whole.
void put_line(const char *line) {
    std::fputs(line, stderr);
}

void say(Reason reason, int64_t now_ns) {
    Tally &t = tallies[reason];
    // Beside the text's 159 characters at most, the prefix takes 10, "refused: " 9, the longest
    // count 14 and the newline 1: 193 with the terminator making 194, within the 200 here.
    char line[NOTE_LINE_CAPACITY];
    if (t.unsaid > 1) {
        std::snprintf(line, sizeof line, "%srefused: %s (x%u)\n", NOTE_PREFIX, t.text,
                      static_cast<unsigned>(t.unsaid));
    } else {
        std::snprintf(line, sizeof line, "%srefused: %s\n", NOTE_PREFIX, t.text);
    }
    put_line(line);
    // Only the count starts over. `said` stays true for the run, so later refusals for this reason
    // wait for the repeat interval.
    t.unsaid = 0;
    t.said = true;
    t.said_at_ns = now_ns;
    any_line = true;
    last_line_ns = now_ns;
}

// The reason whose line is due first: one never said, else the repeats
// said longest ago, once their interval has passed; REASON_COUNT for none.
Reason due_reason(int64_t now_ns) {
    Reason due = REASON_COUNT;
    for (uint8_t r = 0; r < REASON_COUNT; ++r) {
        const Tally &t = tallies[r];
        if (t.unsaid == 0) {
            continue;
        }
        // A reason never said goes ahead of every repeat, however long that repeat has been due.
        if (!t.said) {
            return static_cast<Reason>(r);
        }
        const bool repeat_due = now_ns - t.said_at_ns >= NOTE_REPEAT_INTERVAL_US * NS_PER_US;
        // With reasons last said at 1.0 s and 1.4 s, both are due at 2.5 s and the one from 1.0 s
        // is taken. The other keeps its count for a later call.
        if (repeat_due && (due == REASON_COUNT || t.said_at_ns < tallies[due].said_at_ns)) {
            due = static_cast<Reason>(r);
        }
    }
    return due;
}

// Counts one refusal, whose words `text` holds, and says a line if one is due.
void tally(Reason reason, const char *text) {
    Tally &t = tallies[reason];
    std::snprintf(t.text, sizeof t.text, "%s", text);
    // Stops at the maximum, because wrapping to 0 would read as nothing left to say.
    if (t.unsaid < UINT32_MAX) {
        ++t.unsaid;
    }
    const int64_t now_ns = monotonic_now_ns();
    // The gap holds across all reasons. A refusal held back here stays counted, but no timer
    // brings it out: it waits for a later tally or for notes_end.
    if (any_line && now_ns - last_line_ns < NOTE_LINE_INTERVAL_US * NS_PER_US) {
        return;
    }
    // The line may be about another reason than the one just counted. Say noise is said at 0 ms
    // and a held low is counted at 100 ms; more noise at 300 ms then brings out the held low, as
    // the noise may not repeat before 1000 ms.
    if (const Reason due = due_reason(now_ns); due != REASON_COUNT) {
        say(due, now_ns);
    }
}

// Whatever is neither NEC nor SIRC reads as AEHA, IR_AUTO included, so a caller that may hold
// IR_AUTO has to test for it first.
const char *format_name(uint8_t format) {
    switch (format) {
    case IR_NEC:
        return "NEC";
    case IR_SIRC:
        return "SIRC";
    default:
        return "AEHA";
    }
}

// The line as the program reads it: its sysfs number, its chip and offset
// on the character device, or the LIRC device of the driver that holds it.
void describe_line(int32_t sysfs_line, char *text, size_t capacity) {
    if (line_source == LineSource::lirc_mode2) {
        std::snprintf(text, capacity, "%s", lirc_input_path);
    } else if (line_source == LineSource::chardev_events) {
        std::snprintf(text, capacity, "/dev/gpiochip%d line %u", chardev_line.chip,
                      static_cast<unsigned>(chardev_line.offset));
    } else {
        std::snprintf(text, capacity, "sysfs line %d", sysfs_line);
    }
}

void say_waiting(int32_t port, int32_t sysfs_line, const char *wanted, int32_t wait) {
    char line_name[sizeof lirc_input_path];
    describe_line(sysfs_line, line_name, sizeof line_name);
    char limit[48];
    // A wait of 0 is a limit too; only a negative one means none.
    if (wait < 0) {
        std::snprintf(limit, sizeof limit, "no time limit");
    } else {
        std::snprintf(limit, sizeof limit, "giving up after %d s", wait);
    }
    char line[NOTE_LINE_CAPACITY];
    std::snprintf(line, sizeof line, "%swaiting on BCM %d (pin %d), %s, for %s; %s\n", NOTE_PREFIX,
                  port, bcm_to_pin(port), line_name, wanted, limit);
    // Leaves any_line and last_line_ns alone, so the first refusal can be said right after this
    // line.
    put_line(line);
}

// Expects the `reason` that frame_reason made of `why.reason`; which other fields of `why` are
// read depends on it.
void describe_frame_refusal(const IrReadRefusal &why, Reason reason, char *text, size_t capacity) {
    const char *format = format_name(why.format);
    const auto bits = static_cast<unsigned>(why.bits);
    switch (reason) {
    case NO_LEADER:
        if (why.leader_mark_us > 0) {
            std::snprintf(text, capacity, "no leader, a low of %d us", why.leader_mark_us);
        } else {
            std::snprintf(text, capacity, "no leader");
        }
        return;
    case UNKNOWN_LEADER:
        if (why.format_named) {
            std::snprintf(text, capacity, "no %s leader: +%d -%d", format, why.leader_mark_us,
                          why.leader_space_us);
        } else {
            // The lengths read as signed microseconds, the mark with a plus and the space with a
            // minus: 9000 and 4500 give "+9000 -4500".
            std::snprintf(text, capacity, "unknown protocol: leader +%d -%d", why.leader_mark_us,
                          why.leader_space_us);
        }
        return;
    case BROKEN:
        // Has to come before the lines that use `format`, which would call the frame AEHA here.
        if (why.format == IR_AUTO) {
            std::snprintf(text, capacity, "a leader and nothing after it");
        } else if (why.bits == 0) {
            std::snprintf(text, capacity, "%s frame broken after its leader", format);
        } else {
            std::snprintf(text, capacity, "%s frame broken after %u bits", format, bits);
        }
        return;
    case WRONG_LENGTH:
        // Where `longer` is set, the bit count is a lower bound: 48 reads "more than 48 bits".
        std::snprintf(text, capacity, "wrong length: %s frame of %s%u bits", format,
                      why.longer ? "more than " : "", bits);
        return;
    case SIRC_UNCONFIRMED:
        std::snprintf(text, capacity, "SIRC frame not repeated alike by the next");
        return;
    case EMPTY:
        std::snprintf(text, capacity, "bytes 0 and 1 are 0");
        return;
    case AEHA_CHECK:
        std::snprintf(text, capacity, "AEHA check failed");
        return;
    case NEC_CHECK:
        std::snprintf(text, capacity, "NEC check failed");
        return;
    case HELD_LOW:
        std::snprintf(text, capacity, "line held low");
        return;
    case NOT_REPRODUCED:
        std::snprintf(text, capacity, "not the %s frame it reads as: its code sent back differs",
                      format);
        return;
    case OTHER_PROTOCOL:
        // The first name is the protocol the frame was found to be, the second the format it was
        // refused for.
        std::snprintf(text, capacity, "a %s frame, not %s", ir_protocol_info(why.protocol).name,
                      format);
        return;
    case UNSEEN:
        std::snprintf(text, capacity, "timed too coarsely: the line went unseen for %u us",
                      static_cast<unsigned>(why.unseen_us));
        return;
    // Of the reasons frame_reason gives, only LOST_EDGES has no case above and ends here.
    default:
        std::snprintf(text, capacity, "%s", lost_words());
        return;
    }
}

// The two enums share names but not a numbering to rely on, since Reason also holds those of whole
// recordings. A new IrRefusal needs its own case here, or it is counted as lost edges.
Reason frame_reason(IrRefusal refusal) {
    switch (refusal) {
    case IrRefusal::NO_LEADER:
        return NO_LEADER;
    case IrRefusal::HELD_LOW:
        return HELD_LOW;
    case IrRefusal::UNKNOWN_LEADER:
        return UNKNOWN_LEADER;
    case IrRefusal::BROKEN:
        return BROKEN;
    case IrRefusal::WRONG_LENGTH:
        return WRONG_LENGTH;
    case IrRefusal::SIRC_UNCONFIRMED:
        return SIRC_UNCONFIRMED;
    case IrRefusal::EMPTY:
        return EMPTY;
    case IrRefusal::AEHA_CHECK:
        return AEHA_CHECK;
    case IrRefusal::NEC_CHECK:
        return NEC_CHECK;
    case IrRefusal::NOT_REPRODUCED:
        return NOT_REPRODUCED;
    case IrRefusal::OTHER_PROTOCOL:
        return OTHER_PROTOCOL;
    case IrRefusal::UNSEEN:
        return UNSEEN;
    default:
        return LOST_EDGES;
    }
}

// Appends `word` to the list in `text`, separated by ", ", as far as it fits.
void append_word(char *text, size_t capacity, const char *word) {
    const size_t used = std::strlen(text);
    // Needs room for one character besides the terminator. A word that fits only in part is cut by
    // snprintf; once the text is full, further words are dropped.
    if (used + 1 < capacity) {
        std::snprintf(text + used, capacity - used, "%s%s", used == 0 ? "" : ", ", word);
    }
}

// The protocols of a transmission's frames, each once, in order.
void list_protocols(const IrTransmission &t, char *text, size_t capacity) {
    // append_word measures the text with strlen, so it must be an empty string before the first
    // word.
    text[0] = '\0';
    bool listed[IR_PROTOCOL_COUNT] = {};
    for (uint8_t i = 0; i < t.frame_count; ++i) {
        const uint8_t protocol = t.frames[i].protocol;
        // The range test comes first because the number is used as an index into `listed`.
        if (protocol < IR_PROTOCOL_COUNT && !listed[protocol]) {
            listed[protocol] = true;
            append_word(text, capacity, ir_protocol_info(protocol).name);
        }
    }
}

// Also true of a transmission without frames, which note_protocol_missing then words as "0 raw
// frames".
bool all_raw(const IrTransmission &t) {
    for (uint8_t i = 0; i < t.frame_count; ++i) {
        if (t.frames[i].protocol != IR_RAW) {
            return false;
        }
    }
    return true;
}

} // namespace

void notes_start() {
    // An isatty that fails gives 0, so an error counts as no terminal and keeps the notes silent.
    on_terminal = isatty(STDERR_FILENO) == 1;
}

void note_waiting_for_frame(int32_t port, int32_t sysfs_line, uint8_t mode, int32_t wait) {
    if (!on_terminal) {
        return;
    }
    char wanted[48];
    if (mode == IR_AUTO) {
        std::snprintf(wanted, sizeof wanted, "one AEHA, NEC or SIRC frame");
    } else {
        std::snprintf(wanted, sizeof wanted, "one %s frame", format_name(mode));
    }
    say_waiting(port, sysfs_line, wanted, wait);
}

void note_waiting_for_recording(int32_t port, int32_t sysfs_line, const RecordingRequest &request,
                                int32_t wait) {
    if (!on_terminal) {
        return;
    }
    char wanted[64];
    if (request.kind == RecordingKind::ALL) {
        std::snprintf(wanted, sizeof wanted, "a whole transmission");
    } else if (request.kind == RecordingKind::RAW) {
        std::snprintf(wanted, sizeof wanted, "a whole transmission, every frame raw");
    } else if (request.protocol == IR_RAW) {
        std::snprintf(wanted, sizeof wanted, "the first frame of a transmission, raw");
    } else {
        std::snprintf(wanted, sizeof wanted, "one %s frame",
                      ir_protocol_info(request.protocol).name);
    }
    say_waiting(port, sysfs_line, wanted, wait);
}

void note_frame_refused(const IrReadRefusal &why) {
    // NONE would otherwise fall to frame_reason's default and be counted as lost edges.
    if (!on_terminal || why.reason == IrRefusal::NONE) {
        return;
    }
    const Reason reason = frame_reason(why.reason);
    char text[NOTE_TEXT_CAPACITY];
    describe_frame_refusal(why, reason, text, sizeof text);
    tally(reason, text);
}

// `status` is read only for RECORD_OVER_LIMIT; with the other results it has no effect. A
// `recorded` value not listed here says nothing.
void note_recording_passed_over(uint8_t recorded, uint8_t status) {
    if (!on_terminal) {
        return;
    }
    if (recorded == RECORD_OVER_LIMIT) {
        char text[NOTE_TEXT_CAPACITY];
        if (status == IR_TOO_MANY_FRAMES) {
            std::snprintf(text, sizeof text, "noise: more than %u frames in one transmission",
                          unsigned{IR_TRANSMISSION_MAX_FRAMES});
        } else {
            std::snprintf(text, sizeof text,
                          "noise: more than %u marks and spaces in one transmission",
                          unsigned{IR_TRANSMISSION_MAX_DURATIONS});
        }
        tally(OVER_LIMIT, text);
    } else if (recorded == RECORD_NOISE) {
        tally(NOISE, "noise: lone pulses");
    } else if (recorded == RECORD_HELD_LOW) {
        tally(HELD_LOW, "line held low");
    } else if (recorded == RECORD_LOST) {
        // RECORD_LOST has two meanings: where the kernel times the levels, events went missing; on
        // the value file, a level could not be read. They are tallied apart.
        if (line_timed_by_kernel()) {
            tally(LOST_EDGES, line_source == LineSource::lirc_mode2
                                  ? "samples lost: the whole transmission passed over"
                                  : "edges lost: the whole transmission passed over");
        } else {
            tally(UNREADABLE, "the value file gave no level");
        }
    }
}

void note_protocol_missing(const IrTransmission &transmission, uint8_t protocol) {
    if (!on_terminal) {
        return;
    }
    char text[NOTE_TEXT_CAPACITY];
    // With nothing but raw frames there is no other protocol to name, so this is counted as an
    // unknown protocol and not as another one.
    if (all_raw(transmission)) {
        const unsigned frames = transmission.frame_count;
        std::snprintf(text, sizeof text, "unknown protocol: %u raw frame%s", frames,
                      frames == 1 ? "" : "s");
        tally(UNKNOWN_PROTOCOL, text);
        return;
    }
    // Half the text's capacity, which leaves the other half for the words around the list.
    char found[NOTE_TEXT_CAPACITY / 2];
    list_protocols(transmission, found, sizeof found);
    std::snprintf(text, sizeof text, "no %s frame, only %s", ir_protocol_info(protocol).name,
                  found);
    tally(OTHER_PROTOCOL, text);
}

void note_value_refused(int32_t value) {
    if (!on_terminal || value < 0) {
        return;
    }
    char line[NOTE_LINE_CAPACITY];
    // The refused number is put into the example itself: 30 gives "PORT 255 30 waits 30 s".
    std::snprintf(line, sizeof line,
                  "%sthe number after the port is the value (0, 1, 2 or 255); a wait comes "
                  "after it: PORT 255 %d waits %d s for any of the three formats\n",
                  NOTE_PREFIX, value, value);
    put_line(line);
}

void notes_end() {
    if (!on_terminal) {
        return;
    }
    const int64_t now_ns = monotonic_now_ns();
    // Passes over both intervals, as no later call may come to say these counts. Each say clears
    // its count, so a second call repeats nothing.
    for (uint8_t r = 0; r < REASON_COUNT; ++r) {
        if (tallies[r].unsaid > 0) {
            say(static_cast<Reason>(r), now_ns);
        }
    }
}

bool notes_on_terminal() {
    return on_terminal;
}

void note_say(const char *format, ...) {
    if (!on_terminal) {
        return;
    }
    char text[NOTE_LINE_CAPACITY];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The 16 extra bytes hold the prefix's 10 characters and the newline, so text that fitted
    // above is not cut here.
    char line[NOTE_LINE_CAPACITY + 16];
    std::snprintf(line, sizeof line, "%s%s\n", NOTE_PREFIX, text);
    put_line(line);
    // Counts as a line for the interval, so a refusal right after it is held back like one after
    // another refusal.
    any_line = true;
    last_line_ns = monotonic_now_ns();
}
