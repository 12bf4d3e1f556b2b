#include "press_toggle.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *RUNTIME_DIR_VARIABLE = "XDG_RUNTIME_DIR";
constexpr const char *RUNTIME_DIR_FALLBACK = "/run/user/%u";
constexpr mode_t STATE_MODE = 0600;

const IrFrame *first_toggled(const IrTransmission &transmission) {
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        if (ir_code_has_toggle(transmission.frames[i])) {
            return &transmission.frames[i];
        }
    }
    return nullptr;
}

// The user's run-time directory, open; -1 where there is none fit to keep
// anything in.
int open_runtime_dir() {
    const char *given = std::getenv(RUNTIME_DIR_VARIABLE);
    char fallback[PATH_MAX];
    const char *path = given;
    if (given == nullptr || given[0] == '\0') {
        std::snprintf(fallback, sizeof fallback, RUNTIME_DIR_FALLBACK,
                      static_cast<unsigned>(geteuid()));
        path = fallback;
    }
    if (path[0] != '/') {
        return -1;
    }
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(dir, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(dir);
        return -1;
    }
    return dir;
}

// The state file, open and locked; -1 where it cannot be used.
int open_state() {
    const int dir = open_runtime_dir();
    if (dir < 0) {
        return -1;
    }
    const int fd = openat(dir, TOGGLE_STATE_NAME,
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, STATE_MODE);
    close(dir);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// "0" or "1" and a newline; anything else is no state.
bool read_state(int fd, uint8_t &last) {
    char text[2] = {};
    if (pread(fd, text, sizeof text, 0) != static_cast<ssize_t>(sizeof text) || text[1] != '\n' ||
        (text[0] != '0' && text[0] != '1')) {
        return false;
    }
    last = text[0] == '1' ? 1 : 0;
    return true;
}

void write_state(int fd, uint8_t toggle) {
    const char text[2] = {toggle != 0 ? '1' : '0', '\n'};
    if (pwrite(fd, text, sizeof text, 0) == static_cast<ssize_t>(sizeof text)) {
        (void)ftruncate(fd, sizeof text);
    }
}

} // namespace

void toggle_new_press(IrTransmission &transmission, ToggleMemory &memory) {
    const IrFrame *written = first_toggled(transmission);
    if (written == nullptr) {
        return;
    }
    const int fd = open_state();
    uint8_t last = memory.last;
    const bool known = (fd >= 0 && read_state(fd, last)) || memory.known;
    const uint8_t toggle = known ? static_cast<uint8_t>(last ^ 1U) : ir_code_toggle(*written);
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        ir_code_set_toggle(transmission.frames[i], toggle);
    }
    if (fd >= 0) {
        write_state(fd, toggle);
        close(fd); // and with it the lock
    }
    memory = {true, toggle};
}
