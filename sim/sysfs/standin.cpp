#include "standin.h"

#include "libc_next.h"
#include "policy_note.h"
#include "waveform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavisim {

namespace {

// Ports up to this number can be exported; sysfs numbers on current boards
// start above 500.
constexpr int MAX_PORT = 4095;
constexpr size_t MAX_PATH = 64;
// What one opening keeps of the text written to it.
constexpr size_t MAX_WRITTEN = 256;
constexpr size_t MAX_TEXT = 64;
constexpr size_t MAX_LOG_LINE = 8192;

constexpr int EXIT_BAD_SETTING = 98;
constexpr int EXIT_SAMPLE_LIMIT = 99;

constexpr int64_t DEFAULT_WAVE_START_US = 20000;
constexpr int64_t DEFAULT_SAMPLE_US = 10;
constexpr int64_t DEFAULT_CLOCK_US = 1767225600000000LL; // 2026-01-01 00:00:00 UTC
constexpr int64_t DEFAULT_MAX_SAMPLES = 20000000;
constexpr int64_t NEVER = -1;

enum class FileKind {
    export_file,
    unexport_file,
    direction,
    value,
    chip_label,
    chip_base,
    chip_ngpio,
    unknown
};

// One GPIO controller as the kernel lists it: gpiochipBASE, its label and
// line count. The kernel numbers a chip's lines from its base.
struct Chip {
    int base;
    int lines;
    const char *label;
};

constexpr size_t MAX_CHIPS = 5;

struct Layout {
    const char *name;
    Chip chips[MAX_CHIPS];
    size_t count;
};

// The kernel generations. Before 6.6 the header's chip starts at 0; from
// 6.6 on every chip is numbered from 512 up, in the order they come up.
constexpr Layout LAYOUTS[] = {
    {"legacy", {{0, 54, "pinctrl-bcm2835"}, {504, 8, "raspberrypi-exp-gpio"}}, 2},
    {"pi0-3", {{512, 54, "pinctrl-bcm2835"}, {566, 8, "raspberrypi-exp-gpio"}}, 2},
    {"pi4", {{512, 58, "pinctrl-bcm2711"}, {570, 8, "raspberrypi-exp-gpio"}}, 2},
    {"pi5",
     {{512, 32, "gpio-brcmstb@107d508500"},
      {544, 4, "gpio-brcmstb@107d508520"},
      {548, 17, "gpio-brcmstb@107d517c00"},
      {565, 6, "gpio-brcmstb@107d517c20"},
      {571, 54, "pinctrl-rp1"}},
     5},
};

// The outside utilities that the receiver may start.
constexpr const char *GPIO_TOOL = "/usr/bin/gpio";
constexpr const char *PINCTRL_TOOL = "/usr/bin/pinctrl";
// What the shell returns for a command it does not find (127 << 8).
constexpr int SHELL_NOT_FOUND_STATUS = 32512;

struct Settings {
    char wave_path[4096];
    // The real-time line: a real file whose first byte is the level.
    char line_path[4096];
    char policy_path[4096];
    int64_t wave_start_us;
    int64_t sample_us;
    int64_t clock_us;
    bool fail_export;
    bool fail_unexport;
    bool fail_direction;
    bool fail_value;
    bool fail_listing;
    bool fail_label;
    const Layout *layout;
    bool gpio_installed;
    bool pinctrl_installed;
    int64_t direction_after;
    int64_t value_empty; // INT64_MAX for "all"
    bool has_value_text;
    char value_text[MAX_TEXT];
    size_t value_text_length;
    int64_t vanish_after;
    int system_status;
    int64_t max_samples;
};

struct Port {
    bool exported;
    bool output;
};

} // namespace

struct Opening {
    bool used;
    uint64_t sequence; // order of opening, for the list of open files
    FileKind kind;
    int port;
    const Chip *chip; // of a chip's label, base or ngpio file
    bool readable;
    bool writable;
    bool close_on_exec;
    int fd;
    char path[MAX_PATH];
    char written[MAX_WRITTEN];
    size_t written_length;
    bool read_done; // the text below was produced by the first read
    char text[MAX_TEXT];
    size_t text_length;
    size_t text_position;
};

namespace {

constinit Settings settings{};
constinit Waveform wave{};
constinit Port ports[MAX_PORT + 1]{};
constinit Opening openings[MAX_OPENINGS]{};
// Not cleared by a reset: a stream's handle must not match a later opening.
constinit uint64_t opening_sequence;
constinit bool ready;
constinit int log_fd = -1;
constinit int64_t clock_us;
constinit int64_t samples;
// Samples that opened, so read a text; the empty and vanishing faults count these.
constinit int64_t readings;
constinit int64_t direction_attempts;

constinit int policy_fd = -1;
constinit PolicySeen policy_seen{};

// On the real-time line: the descriptor of the value file open now, and
// the time of the first low sample after a high one, until the sample after
// it (the decoder's first) is taken, on CLOCK_MONOTONIC.
constinit int line_fd = -1;
constinit bool line_was_low;
constinit bool low_pending;
constinit int64_t low_seen_ns;

// ---------------------------------------------------------------- settings

// Formats one line with its newline into `line`, cut to fit; returns its length.
__attribute__((format(printf, 2, 0))) size_t format_line(char (&line)[MAX_LOG_LINE],
                                                         const char *format, va_list args) {
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    if (length > sizeof line - 2) {
        length = sizeof line - 2;
    }
    line[length++] = '\n';
    return length;
}

[[noreturn]] void bad_setting(const char *format, ...) {
    char message[MAX_LOG_LINE];
    va_list args;
    va_start(args, format);
    const size_t length = format_line(message, format, args);
    va_end(args);
    (void)next_write(STDERR_FILENO, "tavisim: ", 9);
    (void)next_write(STDERR_FILENO, message, length);
    _exit(EXIT_BAD_SETTING);
}

// An unset or empty variable counts as absent.
const char *setting(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool parse_whole(const char *text, int64_t *out) {
    int64_t value = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        const int digit = *p - '0';
        if (value > (INT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

int64_t whole_setting(const char *name, int64_t fallback) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    int64_t value = 0;
    if (!parse_whole(text, &value)) {
        bad_setting("%s: not a whole number: %s", name, text);
    }
    return value;
}

int int_setting(const char *name, int fallback) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    const bool negative = *text == '-';
    int64_t value = 0;
    if (!parse_whole(negative ? text + 1 : text, &value) || value > INT_MAX) {
        bad_setting("%s: not a number: %s", name, text);
    }
    return static_cast<int>(negative ? -value : value);
}

// Calls take(item) for every comma-separated item of the variable.
template <typename Take> void list_setting(const char *name, Take take) {
    const char *text = setting(name);
    if (text == nullptr) {
        return;
    }
    char item[64];
    for (const char *p = text;;) {
        const char *end = std::strchr(p, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length >= sizeof item) {
            bad_setting("%s: item too long: %s", name, text);
        }
        std::memcpy(item, p, length);
        item[length] = '\0';
        if (!take(item)) {
            bad_setting("%s: unknown item \"%s\" in %s", name, item, text);
        }
        if (end == nullptr) {
            break;
        }
        p = end + 1;
    }
}

// Undoes the C escapes \n, \t, \r, \\ and \0NNN (octal) of a setting; false
// when the text does not fit.
bool unescape(const char *text, char *out, size_t out_size, size_t *length) {
    size_t n = 0;
    const char *p = text;
    for (; *p != '\0' && n < out_size; ++p) {
        char c = *p;
        if (c == '\\' && p[1] != '\0') {
            ++p;
            switch (*p) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case 'r':
                c = '\r';
                break;
            case '0': {
                int value = 0;
                for (int i = 0; i < 3 && p[1] >= '0' && p[1] <= '7'; ++i) {
                    value = value * 8 + (*++p - '0');
                }
                c = static_cast<char>(value);
                break;
            }
            default:
                c = *p;
                break;
            }
        }
        out[n++] = c;
    }
    *length = n;
    return *p == '\0';
}

void path_setting(const char *name, char (&path)[4096]) {
    const char *text = setting(name);
    if (text == nullptr) {
        return;
    }
    if (std::strlen(text) >= sizeof path) {
        bad_setting("%s: path too long", name);
    }
    std::strcpy(path, text);
}

const Layout *layout_setting() {
    const char *name = setting("TAVI_SIM_LAYOUT");
    if (name == nullptr) {
        return &LAYOUTS[0];
    }
    for (const Layout &l : LAYOUTS) {
        if (std::strcmp(name, l.name) == 0) {
            return &l;
        }
    }
    bad_setting("TAVI_SIM_LAYOUT: unknown layout %s", name);
}

// Both utilities are installed unless the setting names which.
void read_tools_setting() {
    Settings &s = settings;
    s.gpio_installed = setting("TAVI_SIM_TOOLS") == nullptr;
    s.pinctrl_installed = s.gpio_installed;
    list_setting("TAVI_SIM_TOOLS", [](const char *item) {
        Settings &t = settings;
        if (std::strcmp(item, "gpio") == 0) {
            t.gpio_installed = true;
        } else if (std::strcmp(item, "pinctrl") == 0) {
            t.pinctrl_installed = true;
        } else if (std::strcmp(item, "none") != 0) {
            return false;
        }
        return true;
    });
}

void read_fail_setting() {
    list_setting("TAVI_SIM_FAIL", [](const char *item) {
        Settings &f = settings;
        bool *flag = std::strcmp(item, "export") == 0      ? &f.fail_export
                     : std::strcmp(item, "unexport") == 0  ? &f.fail_unexport
                     : std::strcmp(item, "direction") == 0 ? &f.fail_direction
                     : std::strcmp(item, "value") == 0     ? &f.fail_value
                     : std::strcmp(item, "listing") == 0   ? &f.fail_listing
                     : std::strcmp(item, "label") == 0     ? &f.fail_label
                                                           : nullptr;
        if (flag != nullptr) {
            *flag = true;
        }
        return flag != nullptr;
    });
}

void read_settings() {
    Settings &s = settings;
    s = Settings{};
    path_setting("TAVI_SIM_WAVE", s.wave_path);
    path_setting("TAVI_SIM_LINE_FILE", s.line_path);
    path_setting("TAVI_SIM_POLICY", s.policy_path);
    if (s.wave_path[0] != '\0' && s.line_path[0] != '\0') {
        bad_setting("TAVI_SIM_WAVE and TAVI_SIM_LINE_FILE exclude each other");
    }
    s.wave_start_us = whole_setting("TAVI_SIM_WAVE_START_US", DEFAULT_WAVE_START_US);
    s.sample_us = whole_setting("TAVI_SIM_SAMPLE_US", DEFAULT_SAMPLE_US);
    s.clock_us = whole_setting("TAVI_SIM_CLOCK_US", DEFAULT_CLOCK_US);
    read_fail_setting();
    s.layout = layout_setting();
    read_tools_setting();
    s.direction_after = whole_setting("TAVI_SIM_DIRECTION_AFTER", 0);
    const char *empty = setting("TAVI_SIM_VALUE_EMPTY");
    s.value_empty = empty != nullptr && std::strcmp(empty, "all") == 0
                        ? INT64_MAX
                        : whole_setting("TAVI_SIM_VALUE_EMPTY", 0);
    const char *text = std::getenv("TAVI_SIM_VALUE_TEXT");
    if (text != nullptr && *text != '\0') {
        s.has_value_text = true;
        if (!unescape(text, s.value_text, sizeof s.value_text, &s.value_text_length)) {
            bad_setting("TAVI_SIM_VALUE_TEXT: longer than %zu characters", sizeof s.value_text);
        }
    }
    s.vanish_after = whole_setting("TAVI_SIM_VANISH_AFTER", NEVER);
    if (s.vanish_after == 0) {
        bad_setting("TAVI_SIM_VANISH_AFTER: must be at least 1");
    }
    s.system_status = int_setting("TAVI_SIM_SYSTEM_STATUS", 0);
    s.max_samples = whole_setting("TAVI_SIM_MAX_SAMPLES", DEFAULT_MAX_SAMPLES);
}

bool parse_port(const char *text, size_t length, int *port) {
    if (length == 0 || length > 4 || (text[0] == '0' && length > 1)) {
        return false;
    }
    int value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    if (value > MAX_PORT) {
        return false;
    }
    *port = value;
    return true;
}

// The chip whose lines take in the number, nullptr when none does: the
// kernel has no such line.
const Chip *chip_of_line(int line) {
    const Layout &l = *settings.layout;
    for (size_t i = 0; i < l.count; ++i) {
        if (line >= l.chips[i].base && line - l.chips[i].base < l.chips[i].lines) {
            return &l.chips[i];
        }
    }
    return nullptr;
}

const Chip *chip_at_base(int base) {
    const Layout &l = *settings.layout;
    for (size_t i = 0; i < l.count; ++i) {
        if (l.chips[i].base == base) {
            return &l.chips[i];
        }
    }
    return nullptr;
}

void export_start_ports() {
    list_setting("TAVI_SIM_EXPORTED", [](const char *item) {
        int port = 0;
        if (!parse_port(item, std::strlen(item), &port) || chip_of_line(port) == nullptr) {
            return false;
        }
        ports[port].exported = true;
        return true;
    });
}

// ---------------------------------------------------------------- log

void escape(const char *text, size_t length, char *out, size_t out_size) {
    size_t n = 0;
    for (size_t i = 0; i < length && n + 5 < out_size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char *named = c == '\n'   ? "\\n"
                            : c == '\t' ? "\\t"
                            : c == '\r' ? "\\r"
                            : c == '\\' ? "\\\\"
                                        : nullptr;
        if (named != nullptr) {
            out[n++] = named[0];
            out[n++] = named[1];
        } else if (c < 0x20 || c >= 0x7f) {
            n += static_cast<size_t>(std::snprintf(out + n, out_size - n, "\\%03o", c));
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = '\0';
}

__attribute__((format(printf, 1, 2))) void log_event(const char *format, ...) {
    if (log_fd < 0) {
        return;
    }
    char line[MAX_LOG_LINE];
    va_list args;
    va_start(args, format);
    const size_t length = format_line(line, format, args);
    va_end(args);
    (void)next_write(log_fd, line, length);
}

// Appended, so that a record given to several processes keeps all their
// lines; clear of the standard streams' numbers, so that a program started
// with one of them closed does not write into the record through it.
int open_record(const char *name, const char *path) {
    int fd = next_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        next_close(fd);
        fd = moved;
    }
    if (fd < 0) {
        bad_setting("%s: cannot open %s: %s", name, path, std::strerror(errno));
    }
    return fd;
}

void open_log() {
    const char *path = setting("TAVI_SIM_LOG");
    if (path != nullptr) {
        log_fd = open_record("TAVI_SIM_LOG", path);
    }
}

void close_log() {
    if (log_fd >= 0) {
        next_close(log_fd);
        log_fd = -1;
    }
}

// ---------------------------------------------------------------- policy record

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool on_real_time_line() {
    return settings.line_path[0] != '\0';
}

// Opened at the first note, so that a process that takes no sample (the
// transmitter, preloaded for its release) writes nothing.
void note_policy(int64_t when) {
    if (settings.policy_path[0] == '\0') {
        return;
    }
    if (policy_fd < 0) {
        policy_fd = open_record("TAVI_SIM_POLICY", settings.policy_path);
    }
    char line[POLICY_LINE_MAX];
    const size_t length = policy_change_line(policy_seen, when, line);
    if (length > 0) {
        (void)next_write(policy_fd, line, length);
    }
}

void close_policy_record(bool note_exit) {
    if (policy_fd < 0) {
        return;
    }
    if (note_exit) {
        char line[POLICY_LINE_MAX];
        const size_t length = policy_exit_line(line);
        (void)next_write(policy_fd, line, length);
    }
    next_close(policy_fd);
    policy_fd = -1;
}

// ---------------------------------------------------------------- clock and line

void advance_clock(uint64_t us) {
    const uint64_t room = static_cast<uint64_t>(INT64_MAX - clock_us);
    clock_us = us > room ? INT64_MAX : clock_us + static_cast<int64_t>(us);
}

int line_level() {
    const uint64_t elapsed = static_cast<uint64_t>(clock_us - settings.clock_us);
    const uint64_t start = static_cast<uint64_t>(settings.wave_start_us);
    if (elapsed < start) {
        return 1;
    }
    return wave_level_at(&wave, elapsed - start);
}

// One sample costs the sampling period; the limit ends runaway loops.
void count_sample() {
    if (samples >= settings.max_samples) {
        static const char message[] = "tavisim: sample limit reached\n";
        (void)next_write(STDERR_FILENO, message, sizeof message - 1);
        std::exit(EXIT_SAMPLE_LIMIT);
    }
    ++samples;
    advance_clock(static_cast<uint64_t>(settings.sample_us));
    // On the waveform's time scale: 0 is its start.
    note_policy(clock_us - settings.clock_us - settings.wave_start_us);
}

void sample_into(Opening *o) {
    count_sample();
    const int level = line_level();
    ++readings;
    if (readings <= settings.value_empty) {
        o->text_length = 0;
    } else if (settings.has_value_text) {
        std::memcpy(o->text, settings.value_text, settings.value_text_length);
        o->text_length = settings.value_text_length;
    } else {
        o->text[0] = level == 0 ? '0' : '1';
        o->text[1] = '\n';
        o->text_length = 2;
    }
    if (readings == settings.vanish_after) {
        ports[o->port].exported = false;
    }
}

// ---------------------------------------------------------------- files

// A file of a chip of the layout: gpiochipBASE/label, base or ngpio.
FileKind classify_chip_file(const char *rest, const Chip **chip) {
    const char *slash = std::strchr(rest, '/');
    int base = 0;
    if (slash == nullptr || !parse_port(rest, static_cast<size_t>(slash - rest), &base)) {
        return FileKind::unknown;
    }
    *chip = chip_at_base(base);
    if (*chip == nullptr) {
        return FileKind::unknown;
    }
    if (std::strcmp(slash, "/label") == 0) {
        return FileKind::chip_label;
    }
    if (std::strcmp(slash, "/base") == 0) {
        return FileKind::chip_base;
    }
    if (std::strcmp(slash, "/ngpio") == 0) {
        return FileKind::chip_ngpio;
    }
    return FileKind::unknown;
}

FileKind classify(const char *path, int *port, const Chip **chip) {
    *port = -1;
    *chip = nullptr;
    const char *rest = path + sizeof SYSFS_GPIO_ROOT - 1;
    if (std::strcmp(rest, "/export") == 0) {
        return FileKind::export_file;
    }
    if (std::strcmp(rest, "/unexport") == 0) {
        return FileKind::unexport_file;
    }
    constexpr size_t CHIP_PREFIX = sizeof "/gpiochip" - 1;
    if (std::strncmp(rest, "/gpiochip", CHIP_PREFIX) == 0) {
        return classify_chip_file(rest + CHIP_PREFIX, chip);
    }
    if (std::strncmp(rest, "/gpio", 5) != 0) {
        return FileKind::unknown;
    }
    const char *digits = rest + 5;
    const char *slash = std::strchr(digits, '/');
    if (slash == nullptr || !parse_port(digits, static_cast<size_t>(slash - digits), port)) {
        return FileKind::unknown;
    }
    if (std::strcmp(slash, "/value") == 0) {
        return FileKind::value;
    }
    if (std::strcmp(slash, "/direction") == 0) {
        return FileKind::direction;
    }
    return FileKind::unknown;
}

// errno for a refused opening, 0 when it may open.
int refusal(FileKind kind, int port, bool writable) {
    switch (kind) {
    case FileKind::export_file:
        return settings.fail_export ? EACCES : 0;
    case FileKind::unexport_file:
        return settings.fail_unexport ? EACCES : 0;
    case FileKind::direction:
        ++direction_attempts;
        if (settings.fail_direction) {
            return EACCES;
        }
        if (direction_attempts <= settings.direction_after) {
            return ENOENT;
        }
        return ports[port].exported ? 0 : ENOENT;
    case FileKind::value:
        if (settings.fail_value) {
            return EACCES;
        }
        return ports[port].exported ? 0 : ENOENT;
    case FileKind::chip_label:
        if (settings.fail_label) {
            return EACCES;
        }
        return writable ? EACCES : 0;
    case FileKind::chip_base:
    case FileKind::chip_ngpio:
        // Read-only attributes.
        return writable ? EACCES : 0;
    case FileKind::unknown:
        break;
    }
    return ENOENT;
}

Opening *free_slot() {
    for (Opening &o : openings) {
        if (!o.used) {
            return &o;
        }
    }
    return nullptr;
}

bool parse_store_port(const char *text, size_t length, int *port) {
    if (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    return parse_port(text, length, port);
}

bool store_matches(const char *text, size_t length, const char *word) {
    if (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    return length == std::strlen(word) && std::memcmp(text, word, length) == 0;
}

// What the kernel does with one write: 0, or the errno of its refusal.
int store(Opening *o, const char *text, size_t length) {
    int port = 0;
    switch (o->kind) {
    case FileKind::export_file:
        if (!parse_store_port(text, length, &port) || chip_of_line(port) == nullptr) {
            return EINVAL;
        }
        if (ports[port].exported) {
            return EBUSY;
        }
        ports[port] = Port{true, false};
        return 0;
    case FileKind::unexport_file:
        if (!parse_store_port(text, length, &port) || !ports[port].exported) {
            return EINVAL;
        }
        ports[port].exported = false;
        return 0;
    case FileKind::direction:
        if (store_matches(text, length, "in")) {
            ports[o->port].output = false;
        } else if (store_matches(text, length, "out") || store_matches(text, length, "low") ||
                   store_matches(text, length, "high")) {
            ports[o->port].output = true;
        } else {
            return EINVAL;
        }
        return 0;
    case FileKind::value:
        // An input's level is the waveform's; only an output takes a value.
        return ports[o->port].output ? 0 : EPERM;
    case FileKind::chip_label:
    case FileKind::chip_base:
    case FileKind::chip_ngpio:
    case FileKind::unknown:
        break;
    }
    return EINVAL;
}

__attribute__((format(printf, 2, 3))) void set_text(Opening *o, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(o->text, sizeof o->text, format, args);
    va_end(args);
    o->text_length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof o->text - 1);
}

void fill_text(Opening *o) {
    o->read_done = true;
    switch (o->kind) {
    case FileKind::value:
        sample_into(o);
        break;
    case FileKind::direction:
        set_text(o, "%s\n", ports[o->port].output ? "out" : "in");
        break;
    case FileKind::chip_label:
        set_text(o, "%s\n", o->chip->label);
        break;
    case FileKind::chip_base:
        set_text(o, "%d\n", o->chip->base);
        break;
    case FileKind::chip_ngpio:
        set_text(o, "%d\n", o->chip->lines);
        break;
    case FileKind::export_file:
    case FileKind::unexport_file:
    case FileKind::unknown:
        break;
    }
}

void free_all_openings() {
    for (Opening &o : openings) {
        if (o.used && o.fd >= 0) {
            next_close(o.fd);
        }
        o = Opening{};
    }
}

} // namespace

// ---------------------------------------------------------------- interface

void ensure_ready() {
    if (!ready) {
        reset();
    }
}

void reset() {
    ready = true;
    resolve_next_calls();
    free_all_openings();
    close_log();
    close_policy_record(false);
    policy_seen = PolicySeen{};
    line_fd = -1;
    line_was_low = false;
    low_pending = false;
    for (Port &p : ports) {
        p = Port{};
    }
    samples = 0;
    readings = 0;
    direction_attempts = 0;
    read_settings();
    clock_us = settings.clock_us;
    if (settings.wave_path[0] != '\0') {
        char message[MAX_LOG_LINE];
        if (!load_waveform(settings.wave_path, &wave, message, sizeof message)) {
            bad_setting("%s", message);
        }
    } else {
        wave.count = 0;
        wave.cursor = 0;
    }
    export_start_ports();
    open_log();
    if (on_real_time_line()) {
        // The first reading of the clock costs a page fault; not in a frame.
        low_seen_ns = monotonic_ns();
    }
}

bool is_sysfs_path(const char *path) {
    const size_t n = sizeof SYSFS_GPIO_ROOT - 1;
    return path != nullptr && std::strncmp(path, SYSFS_GPIO_ROOT, n) == 0 &&
           (path[n] == '\0' || path[n] == '/');
}

Opening *open_file(const char *path, bool readable, bool writable, bool close_on_exec) {
    ensure_ready();
    int port = -1;
    const Chip *chip = nullptr;
    const FileKind kind = classify(path, &port, &chip);
    int error = refusal(kind, port, writable);
    Opening *o = nullptr;
    if (error == 0) {
        o = free_slot();
        if (o == nullptr) {
            error = EMFILE;
        }
    }
    if (error != 0) {
        log_event("refused %s", path);
        if (kind == FileKind::value) {
            // A failed attempt takes time on the line too; without that a
            // program polling a vanished port would stand still.
            count_sample();
        }
        errno = error;
        return nullptr;
    }
    *o = Opening{};
    o->used = true;
    o->sequence = ++opening_sequence;
    o->kind = kind;
    o->port = port;
    o->chip = chip;
    o->readable = readable;
    o->writable = writable;
    o->close_on_exec = close_on_exec;
    o->fd = -1;
    std::snprintf(o->path, sizeof o->path, "%s", path);
    return o;
}

void set_descriptor(Opening *opening, int fd) {
    opening->fd = fd;
}

namespace {
constexpr unsigned HANDLE_INDEX_BITS = 6;
static_assert(MAX_OPENINGS <= (1u << HANDLE_INDEX_BITS));
} // namespace

uintptr_t stream_handle(const Opening *opening) {
    const auto index = static_cast<uintptr_t>(opening - openings);
    return (static_cast<uintptr_t>(opening->sequence) << HANDLE_INDEX_BITS) | index;
}

Opening *find_stream(uintptr_t handle) {
    const uintptr_t index = handle & ((uintptr_t{1} << HANDLE_INDEX_BITS) - 1);
    const uintptr_t sequence = handle >> HANDLE_INDEX_BITS;
    if (index >= MAX_OPENINGS) {
        return nullptr;
    }
    Opening *o = &openings[index];
    const auto kept = static_cast<uintptr_t>(o->sequence) & (UINTPTR_MAX >> HANDLE_INDEX_BITS);
    return o->used && o->fd < 0 && kept == sequence ? o : nullptr;
}

Opening *find_descriptor(int fd) {
    if (fd < 0) {
        return nullptr;
    }
    for (Opening &o : openings) {
        if (o.used && o.fd == fd) {
            return &o;
        }
    }
    return nullptr;
}

ssize_t read_file(Opening *o, char *buf, size_t count) {
    if (!o->readable) {
        errno = EBADF;
        return -1;
    }
    if (o->kind == FileKind::export_file || o->kind == FileKind::unexport_file) {
        errno = EIO;
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    if (!o->read_done) {
        fill_text(o);
    }
    size_t n = o->text_length - o->text_position;
    if (n > count) {
        n = count;
    }
    std::memcpy(buf, o->text + o->text_position, n);
    o->text_position += n;
    return static_cast<ssize_t>(n);
}

ssize_t write_file(Opening *o, const char *buf, size_t count) {
    if (!o->writable) {
        errno = EBADF;
        return -1;
    }
    size_t kept = MAX_WRITTEN - o->written_length;
    if (kept > count) {
        kept = count;
    }
    std::memcpy(o->written + o->written_length, buf, kept);
    o->written_length += kept;
    const int error = store(o, buf, count);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

void close_file(Opening *o) {
    if (o->writable) {
        char text[MAX_WRITTEN * 4 + 1];
        escape(o->written, o->written_length, text, sizeof text);
        log_event("write %s %s", o->path, text);
    }
    *o = Opening{};
}

void discard_file(Opening *o) {
    *o = Opening{};
}

int64_t now_us() {
    ensure_ready();
    return clock_us;
}

void sleep_for_us(uint64_t us) {
    ensure_ready();
    advance_clock(us);
}

void log_usleep(uint64_t us) {
    log_event("usleep %llu", static_cast<unsigned long long>(us));
}

void log_nanosleep(uint64_t ns) {
    log_event("nanosleep %llu", static_cast<unsigned long long>(ns));
}

bool open_listing(const char *path) {
    ensure_ready();
    const size_t n = sizeof SYSFS_GPIO_ROOT - 1;
    const bool is_root = path[n] == '\0' || (path[n] == '/' && path[n + 1] == '\0');
    const int error = !is_root ? ENOENT : settings.fail_listing ? EACCES : 0;
    if (error != 0) {
        log_event("refused %s", path);
        errno = error;
        return false;
    }
    return true;
}

bool listing_entry(size_t index, char *name, size_t name_size, unsigned char *type) {
    struct Fixed {
        const char *name;
        unsigned char type;
    };
    static constexpr Fixed FIXED[] = {
        {".", DT_DIR}, {"..", DT_DIR}, {"export", DT_REG}, {"unexport", DT_REG}};
    constexpr size_t FIXED_COUNT = sizeof FIXED / sizeof FIXED[0];
    if (index < FIXED_COUNT) {
        std::snprintf(name, name_size, "%s", FIXED[index].name);
        *type = FIXED[index].type;
        return true;
    }
    // Then the exported lines and the chips, all links into /sys/devices.
    size_t left = index - FIXED_COUNT;
    *type = DT_LNK;
    for (int line = 0; line <= MAX_PORT; ++line) {
        if (ports[line].exported && left-- == 0) {
            std::snprintf(name, name_size, "gpio%d", line);
            return true;
        }
    }
    if (left < settings.layout->count) {
        std::snprintf(name, name_size, "gpiochip%d", settings.layout->chips[left].base);
        return true;
    }
    return false;
}

bool is_known_tool(const char *path) {
    return path != nullptr &&
           (std::strcmp(path, GPIO_TOOL) == 0 || std::strcmp(path, PINCTRL_TOOL) == 0);
}

bool tool_installed(const char *path) {
    ensure_ready();
    return std::strcmp(path, GPIO_TOOL) == 0 ? settings.gpio_installed : settings.pinctrl_installed;
}

namespace {

// The tool that the command starts when it is one the stand-in knows and
// not installed; nullptr otherwise.
const char *missing_tool(const char *command) {
    char first[MAX_PATH] = {};
    const char *start = command + std::strspn(command, " \t");
    const size_t length = std::strcspn(start, " \t");
    if (length >= sizeof first) {
        return nullptr;
    }
    std::memcpy(first, start, length);
    if (!is_known_tool(first) || tool_installed(first)) {
        return nullptr;
    }
    return std::strcmp(first, GPIO_TOOL) == 0 ? GPIO_TOOL : PINCTRL_TOOL;
}

} // namespace

int run_system(const char *command) {
    ensure_ready();
    if (command == nullptr) {
        return 1; // a shell is there
    }
    // Each path, and after it whether a child inherits it.
    constexpr char INHERITED[] = " (inherited)";
    char open_list[MAX_OPENINGS * (MAX_PATH + sizeof INHERITED) + 1];
    size_t n = 0;
    uint64_t last = 0;
    // In order of opening.
    for (;;) {
        const Opening *next = nullptr;
        for (const Opening &o : openings) {
            if (o.used && o.sequence > last && (next == nullptr || o.sequence < next->sequence)) {
                next = &o;
            }
        }
        if (next == nullptr) {
            break;
        }
        last = next->sequence;
        n += static_cast<size_t>(std::snprintf(open_list + n, sizeof open_list - n, " %s%s",
                                               next->path, next->close_on_exec ? "" : INHERITED));
    }
    open_list[n] = '\0';
    char text[MAX_LOG_LINE / 2];
    escape(command, std::strlen(command), text, sizeof text);
    log_event("system %s [open:%s]", text, open_list);
    if (const char *tool = missing_tool(command)) {
        // What the system shell says on standard error.
        char message[MAX_PATH + 32];
        const int length = std::snprintf(message, sizeof message, "sh: 1: %s: not found\n", tool);
        (void)next_write(STDERR_FILENO, message, static_cast<size_t>(length));
        return SHELL_NOT_FOUND_STATUS;
    }
    return settings.system_status;
}

int64_t sample_count() {
    return samples;
}

bool real_time() {
    ensure_ready();
    return on_real_time_line();
}

const char *line_file_for(const char *path, bool writable) {
    ensure_ready();
    if (!on_real_time_line() || writable) {
        return nullptr;
    }
    int port = -1;
    const Chip *chip = nullptr;
    if (classify(path, &port, &chip) != FileKind::value ||
        refusal(FileKind::value, port, false) != 0) {
        return nullptr;
    }
    return settings.line_path;
}

void track_line_descriptor(int fd) {
    line_fd = fd;
}

bool is_line_descriptor(int fd) {
    return fd >= 0 && fd == line_fd;
}

void untrack_line_descriptor(int fd) {
    if (fd == line_fd) {
        line_fd = -1;
    }
}

void note_line_sample(const char *text, ssize_t length) {
    ++samples;
    const bool low = length > 0 && text[0] == '0';
    if (low_pending) {
        // Written at once, so that a process ended by a signal keeps it: a
        // single write, after the sample that it times.
        log_event("low %lld +%lld", static_cast<long long>(low_seen_ns),
                  static_cast<long long>(monotonic_ns() - low_seen_ns));
        low_pending = false;
    } else if (low && !line_was_low) {
        low_seen_ns = monotonic_ns();
        low_pending = true;
    }
    line_was_low = low;
    if (settings.policy_path[0] != '\0') {
        note_policy(monotonic_ns() / 1000);
    }
}

namespace {

__attribute__((constructor)) void start_up() {
    ensure_ready();
}

__attribute__((destructor)) void shut_down() {
    log_event("samples %lld", static_cast<long long>(samples));
    close_policy_record(true);
}

} // namespace

} // namespace tavisim
