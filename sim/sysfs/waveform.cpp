/*
 * Turns a text file of "pulse N" and "space N" lines into a table of levels with their end times,
 * and looks up the level at a given time. Loading passes characters to a line reader, complete
 * lines to the parser, and parsed elements to the table; the first error ends it, with its reason
 * in the caller's message buffer. The lookup keeps a cursor in the same Waveform, so load_waveform
 * has to come first and lookups change the object.
 */
#include "waveform.h"

#include "libc_next.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace tavisim {

namespace {

constexpr uint8_t LEVEL_LOW = 0;
constexpr uint8_t LEVEL_HIGH = 1;

// Carriage return counts as blank, so files with CRLF line ends load too.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

const char *skip_blanks(const char *p) {
    while (is_blank(*p)) {
        ++p;
    }
    return p;
}

// The word must be followed by a blank or the end of the line, so "pulses 10" is not taken for
// "pulse".
bool starts_with_word(const char *p, const char *word, const char **rest) {
    const size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0) {
        return false;
    }
    if (p[n] != '\0' && !is_blank(p[n])) {
        return false;
    }
    *rest = p + n;
    return true;
}

} // namespace

// Returns nullptr for comments and blank lines as well as for elements; *is_element tells them
// apart. The duration is set only for an element.
const char *parse_wave_line(const char *line, bool *is_element, uint8_t *level,
                            uint64_t *duration_us) {
    *is_element = false;
    const char *p = skip_blanks(line);
    if (*p == '\0' || *p == '#') {
        return nullptr;
    }
    const char *rest = nullptr;
    if (starts_with_word(p, "pulse", &rest)) {
        *level = LEVEL_LOW;
    } else if (starts_with_word(p, "space", &rest)) {
        *level = LEVEL_HIGH;
    } else {
        return "expected \"pulse N\" or \"space N\"";
    }
    p = skip_blanks(rest);
    if (*p == '\0') {
        return "missing duration";
    }
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so an overlong number stops at the first digit that passes the
        // limit.
        if (value > WAVE_MAX_DURATION_US) {
            return "duration too large";
        }
    }
    if (*skip_blanks(p) != '\0') {
        return "duration is not a whole number of microseconds";
    }
    *is_element = true;
    *duration_us = value;
    return nullptr;
}

namespace {

struct LoadState {
    const char *path;
    Waveform *wave;
    char *message;
    size_t message_size;
    unsigned line_number = 0;
    uint64_t total_us = 0;
};

bool fail(LoadState *s, const char *reason) {
    std::snprintf(s->message, s->message_size, "%s:%u: %s", s->path, s->line_number, reason);
    return false;
}

bool take_line(LoadState *s, const char *line) {
    bool is_element = false;
    uint8_t level = 0;
    uint64_t duration = 0;
    const char *reason = parse_wave_line(line, &is_element, &level, &duration);
    if (reason != nullptr) {
        return fail(s, reason);
    }
    if (!is_element) {
        return true;
    }
    if (s->wave->count == WAVE_MAX_ELEMENTS) {
        return fail(s, "too many elements");
    }
    // End times are running totals: "pulse 100" then "space 50" are stored as 100 and 150.
    s->total_us += duration;
    s->wave->end_us[s->wave->count] = s->total_us;
    s->wave->level[s->wave->count] = level;
    ++s->wave->count;
    return true;
}

} // namespace

namespace {

// Collects characters into lines and hands each complete line over.
struct LineReader {
    char line[WAVE_MAX_LINE + 1];
    size_t length = 0;
    bool too_long = false;
    bool holds_nul = false;
};

// Resets the reader for the next line. The length check comes first, so an overlong line with a
// NUL is reported as too long.
bool end_line(LoadState *s, LineReader *r) {
    ++s->line_number;
    r->line[r->length] = '\0';
    bool ok = true;
    if (r->too_long) {
        ok = fail(s, "line too long");
    } else if (r->holds_nul) {
        ok = fail(s, "line holds a NUL byte");
    } else {
        ok = take_line(s, r->line);
    }
    r->length = 0;
    r->too_long = false;
    r->holds_nul = false;
    return ok;
}

bool take_char(LoadState *s, LineReader *r, char c) {
    if (c == '\n') {
        return end_line(s, r);
    }
    if (c == '\0') {
        r->holds_nul = true;
    }
    // The rest of an overlong line is dropped, but reading goes on to its newline before the error
    // is raised.
    if (r->length < WAVE_MAX_LINE) {
        r->line[r->length++] = c;
    } else {
        r->too_long = true;
    }
    return true;
}

bool read_lines(LoadState *s, int fd) {
    LineReader reader;
    char chunk[4096];
    for (;;) {
        const ssize_t n = next_read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::snprintf(s->message, s->message_size, "%s: cannot read: %s", s->path,
                          std::strerror(errno));
            return false;
        }
        if (n == 0) {
            // A last line without a newline counts like any other.
            const bool pending = reader.length > 0 || reader.too_long || reader.holds_nul;
            return !pending || end_line(s, &reader);
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (!take_char(s, &reader, chunk[i])) {
                return false;
            }
        }
    }
}

} // namespace

bool load_waveform(const char *path, Waveform *wave, char *message, size_t message_size) {
    wave->count = 0;
    wave->cursor = 0;
    LoadState s{path, wave, message, message_size};
    const int fd = next_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        std::snprintf(message, message_size, "%s: cannot open: %s", path, std::strerror(errno));
        return false;
    }
    const bool ok = read_lines(&s, fd);
    next_close(fd);
    return ok;
}

// offset_us counts from the start of the waveform. Rising offsets continue from the cursor; an
// earlier one starts the search again.
int wave_level_at(Waveform *wave, uint64_t offset_us) {
    if (wave->cursor > 0 && wave->end_us[wave->cursor - 1] > offset_us) {
        wave->cursor = 0;
    }
    // An end time equal to the offset is passed over, so a sample on an edge gets the new level,
    // and elements of zero length are skipped.
    while (wave->cursor < wave->count && wave->end_us[wave->cursor] <= offset_us) {
        ++wave->cursor;
    }
    // Past the last element, or with no elements, the line rests high.
    if (wave->cursor == wave->count) {
        return LEVEL_HIGH;
    }
    return wave->level[wave->cursor];
}

} // namespace tavisim
