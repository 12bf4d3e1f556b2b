/*
 * Keeps the state of the simulated GPIO directory and decides how its files behave. A path that
 * is_sysfs_path accepts goes to classify, which turns it into a kind plus a port or a chip;
 * refusal then says whether it may open, store applies a write, and file_text gives the text of a
 * read. The listing and the existence check answer from the same state: the ports array and the
 * layout in the settings. settings.layout must point to a layout before a line or chip is looked
 * up.
 */
#include "kernel.h"

#include "records.h"
#include "settings.h"
#include "standin.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>

namespace tavisim {

namespace {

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

// One line, indexed by its sysfs number. The all-zero state is a line that is not exported and is
// an input.
struct Port {
    bool exported;
    bool output;
};

// One element more than MAX_PORT, so that MAX_PORT itself is a valid index. Constant
// initialization makes the array usable before any constructor has run.
constinit Port ports[MAX_PORT + 1]{};
// Openings of direction files tried so far, refused ones included; refusal compares it with
// settings.direction_after.
constinit int64_t direction_attempts;

// Accepts plain decimal digits without sign, space or leading zero: "0" and "24" pass, "024" and
// "+24" do not. *port is written only on success, so a caller's default survives a refusal.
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
    // Four digits give at most 9999, so the sum above cannot overflow, but 4096 to 9999 would
    // still index past the end of ports.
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
        // A chip takes in base up to base + lines - 1. In the pi4 layout 569 is 57 past 512 and
        // belongs to the first chip; 570 is 58 past it, fails here, and matches the next chip's
        // base.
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

// The files of a line's directory (gpioN) and of a chip's (gpiochipBASE).
struct NamedFile {
    const char *name;
    FileKind kind;
};
constexpr NamedFile LINE_FILES[] = {{"value", FileKind::value}, {"direction", FileKind::direction}};
constexpr NamedFile CHIP_FILES[] = {{"label", FileKind::chip_label},
                                    {"base", FileKind::chip_base},
                                    {"ngpio", FileKind::chip_ngpio}};

// "N/NAME" after a directory's prefix: the number N, and the kind of the
// file NAME among those files.
template <size_t N>
FileKind numbered_file(const char *rest, const NamedFile (&files)[N], int *number) {
    // "24/value" gives 24 and the kind of "value". The name is everything after the first slash,
    // so "24/value/x" is unknown, as is "24" with no slash. The number is stored before the name
    // is compared and may be set even when the result is unknown.
    const char *slash = std::strchr(rest, '/');
    if (slash == nullptr || !parse_port(rest, static_cast<size_t>(slash - rest), number)) {
        return FileKind::unknown;
    }
    for (const NamedFile &f : files) {
        if (std::strcmp(slash + 1, f.name) == 0) {
            return f.kind;
        }
    }
    return FileKind::unknown;
}

// Drops one trailing newline, as echo adds: "24\n" is read as 24, while "24\n\n" fails on the
// newline that is left.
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
    // The text of a write has no terminating null, so the lengths are compared first; that keeps
    // memcmp within both strings and stops "input" from matching "in".
    return length == std::strlen(word) && std::memcmp(text, word, length) == 0;
}

__attribute__((format(printf, 2, 3))) size_t set_text(char (&text)[MAX_TEXT], const char *format,
                                                      ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had. The result is cut to the 63
    // characters that fit beside the null, so a caller can copy that many bytes from text.
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
}

} // namespace

// The result points into the constant table, so it stays valid for the whole run and is not freed.
const Layout *find_layout(const char *name) {
    for (const Layout &l : LAYOUTS) {
        if (std::strcmp(name, l.name) == 0) {
            return &l;
        }
    }
    return nullptr;
}

void clear_ports() {
    for (Port &p : ports) {
        p = Port{};
    }
    direction_attempts = 0;
}

// The callback answers false for an item that is not a port number or not a line of the layout. It
// sets the exported flag alone, so the lines start as inputs when clear_ports has run before.
void export_start_ports() {
    list_setting(TAVI_SIM_EXPORTED, nullptr, [](const char *item) {
        int port = 0;
        if (!parse_port(item, std::strlen(item), &port) || chip_of_line(port) == nullptr) {
            return false;
        }
        ports[port].exported = true;
        return true;
    });
}

// Does not check the range: port must lie between 0 and MAX_PORT. The direction is left as it was;
// a later export through store resets it.
void unexport_port(int port) {
    ports[port].exported = false;
}

// Takes any number, including the -1 that classify leaves for files without a port.
bool port_exported(int port) {
    return port >= 0 && port <= MAX_PORT && ports[port].exported;
}

bool is_sysfs_path(const char *path) {
    const size_t n = sizeof SYSFS_GPIO_ROOT - 1;
    // The prefix must end at a path component, or a sibling whose name merely begins like the
    // directory would match. path[n] is read only after n characters have matched, so a shorter
    // path is not overrun.
    return path != nullptr && std::strncmp(path, SYSFS_GPIO_ROOT, n) == 0 &&
           (path[n] == '\0' || path[n] == '/');
}

// The path must already have passed is_sysfs_path, since the root's length is skipped unchecked.
// For a known kind, *port is set for a line's file and *chip is non-null for a chip's file;
// file_text and store rely on that.
FileKind classify(const char *path, int *port, const Chip **chip) {
    *port = -1;
    *chip = nullptr;
    // Without the legacy interface even export and unexport are unknown, so that refusal answers
    // ENOENT for them.
    if (!settings.sysfs_legacy) {
        return FileKind::unknown;
    }
    const char *rest = path + sizeof SYSFS_GPIO_ROOT - 1;
    if (std::strcmp(rest, "/export") == 0) {
        return FileKind::export_file;
    }
    if (std::strcmp(rest, "/unexport") == 0) {
        return FileKind::unexport_file;
    }
    constexpr size_t CHIP_PREFIX = sizeof "/gpiochip" - 1;
    // Tested before "/gpio", which is also a prefix of "/gpiochip512/label"; the other way round,
    // "chip512" would be parsed as a line number and fail.
    if (std::strncmp(rest, "/gpiochip", CHIP_PREFIX) == 0) {
        // Only a chip of the layout has files.
        int base = 0;
        const FileKind kind = numbered_file(rest + CHIP_PREFIX, CHIP_FILES, &base);
        *chip = kind != FileKind::unknown ? chip_at_base(base) : nullptr;
        return *chip != nullptr ? kind : FileKind::unknown;
    }
    constexpr size_t LINE_PREFIX = sizeof "/gpio" - 1;
    if (std::strncmp(rest, "/gpio", LINE_PREFIX) == 0) {
        // The line need not be exported or even exist in the layout; refusal and sysfs_path_exists
        // look at the exported flag.
        return numbered_file(rest + LINE_PREFIX, LINE_FILES, port);
    }
    return FileKind::unknown;
}

// Call it once for each opening: for a direction file it also counts the attempt. The fault
// settings are tested before the export state, so a forced EACCES also hides a line that is not
// exported.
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
        // With direction_after at 2, the first and second attempts get ENOENT and the third goes
        // on to the export check. The count is shared by all ports.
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

// Judges each write by itself, without joining it to earlier ones. For direction and value files,
// port must be the one classify gave.
int store(FileKind kind, int port, const char *text, size_t length) {
    int line = 0;
    switch (kind) {
    case FileKind::export_file:
        // The layout lookup keeps lines that no chip has from being exported.
        if (!parse_store_port(text, length, &line) || chip_of_line(line) == nullptr) {
            return EINVAL;
        }
        if (ports[line].exported) {
            return EBUSY;
        }
        // Replaces the whole state, so a line that was an output before its unexport comes back as
        // an input.
        ports[line] = Port{true, false};
        return 0;
    case FileKind::unexport_file:
        // parse_store_port comes first because it bounds the index; a line that is not exported
        // gives the same EINVAL as bad text.
        if (!parse_store_port(text, length, &line) || !ports[line].exported) {
            return EINVAL;
        }
        ports[line].exported = false;
        return 0;
    case FileKind::direction:
        if (store_matches(text, length, "in")) {
            // Only the direction is kept: "out", "low" and "high" have the same effect, and no
            // output level is stored.
            ports[port].output = false;
        } else if (store_matches(text, length, "out") || store_matches(text, length, "low") ||
                   store_matches(text, length, "high")) {
            ports[port].output = true;
        } else {
            return EINVAL;
        }
        return 0;
    case FileKind::value:
        // An input's level is the waveform's; only an output takes a value.
        return ports[port].output ? 0 : EPERM;
    case FileKind::chip_label:
    case FileKind::chip_base:
    case FileKind::chip_ngpio:
    case FileKind::unknown:
        break;
    }
    return EINVAL;
}

// chip must be non-null for the three chip kinds. A value file gives 0 here because its text comes
// from sample_value, which also takes a sample.
size_t file_text(FileKind kind, int port, const Chip *chip, char (&text)[MAX_TEXT]) {
    switch (kind) {
    case FileKind::direction:
        return set_text(text, "%s\n", ports[port].output ? "out" : "in");
    case FileKind::chip_label:
        return set_text(text, "%s\n", chip->label);
    case FileKind::chip_base:
        return set_text(text, "%d\n", chip->base);
    case FileKind::chip_ngpio:
        return set_text(text, "%d\n", chip->lines);
    case FileKind::value:
    case FileKind::export_file:
    case FileKind::unexport_file:
    case FileKind::unknown:
        break;
    }
    return 0;
}

int missing_file_error(const char *path, bool creates) {
    const char *name = path + sizeof SYSFS_GPIO_ROOT - 1;
    // True for a single new name directly below the root, such as "/new". "/gpio24/value" has a
    // second slash and a bare "/" has no name, so both give ENOENT.
    const bool in_root = name[0] == '/' && name[1] != '\0' && std::strchr(name + 1, '/') == nullptr;
    return creates && in_root ? EACCES : ENOENT;
}

bool sysfs_path_exists(const char *path) {
    ensure_ready();
    const size_t n = sizeof SYSFS_GPIO_ROOT - 1;
    if (path[n] == '\0' || (path[n] == '/' && path[n + 1] == '\0')) {
        return true;
    }
    int port = -1;
    const Chip *chip = nullptr;
    // Goes through classify and not refusal, which would count an attempt on a direction file and
    // so shift the openings that direction_after holds back.
    switch (classify(path, &port, &chip)) {
    case FileKind::export_file:
    case FileKind::unexport_file:
    case FileKind::chip_label:
    case FileKind::chip_base:
    case FileKind::chip_ngpio:
        return true;
    case FileKind::direction:
    case FileKind::value:
        return ports[port].exported;
    case FileKind::unknown:
        break;
    }
    return false;
}

bool open_listing(const char *path) {
    ensure_ready();
    const size_t n = sizeof SYSFS_GPIO_ROOT - 1;
    const bool is_root = path[n] == '\0' || (path[n] == '/' && path[n + 1] == '\0');
    const int error = !is_root ? ENOENT : settings.fail_listing ? EACCES : 0;
    if (error != 0) {
        log_event("refused %s", path);
        // Set after the logging, whose write may change errno.
        errno = error;
        return false;
    }
    return true;
}

// A caller steps index up from 0 until the result is false. The entry is worked out afresh from
// the current exports at each call, so an export or unexport in between shifts the later entries.
bool listing_entry(size_t index, char *name, size_t name_size, unsigned char *type) {
    struct Fixed {
        const char *name;
        unsigned char type;
    };
    static constexpr Fixed FIXED[] = {
        {".", DT_DIR}, {"..", DT_DIR}, {"export", DT_REG}, {"unexport", DT_REG}};
    constexpr size_t FIXED_COUNT = sizeof FIXED / sizeof FIXED[0];
    constexpr size_t DOT_ENTRIES = 2;
    if (index < (settings.sysfs_legacy ? FIXED_COUNT : DOT_ENTRIES)) {
        std::snprintf(name, name_size, "%s", FIXED[index].name);
        *type = FIXED[index].type;
        return true;
    }
    if (!settings.sysfs_legacy) {
        return false;
    }
    // Then the exported lines and the chips, all links into /sys/devices.
    size_t left = index - FIXED_COUNT;
    *type = DT_LNK;
    for (int line = 0; line <= MAX_PORT; ++line) {
        // left goes down only at exported lines. With 529 and 530 exported, index 5 starts with
        // left at 1: 529 takes it to 0 and 530 is the match.
        if (ports[line].exported && left-- == 0) {
            std::snprintf(name, name_size, "gpio%d", line);
            return true;
        }
    }
    // The loop has taken off the exported lines, so left now counts chips. In the example above,
    // index 6 arrives here as 0 and names the first chip.
    if (left < settings.layout->count) {
        std::snprintf(name, name_size, "gpiochip%d", settings.layout->chips[left].base);
        return true;
    }
    return false;
}

} // namespace tavisim
