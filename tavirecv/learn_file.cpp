/*
 * Reads a whole file into a buffer and replaces one by way of a new file beside it. A replacement
 * runs in a fixed order: check what stands at the path, create the new file, write it, set its
 * permissions, flush it, close it, rename it, then flush the directory. Up to the rename the old
 * file is untouched, and a failure removes the new one. The signal functions are a pair: the mask
 * saved by the first is what the second needs.
 */
#include "learn_file.h"

#include "ir_forms.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
// st_mode also holds the file type, so a regular file's 0100640 comes down to 0640 here.
constexpr mode_t PERMISSION_BITS = 07777;
// Names of the new file tried before giving up: one per run is the rule.
constexpr unsigned NEW_NAME_ATTEMPTS = 100;

bool fail(char *reason, size_t capacity, const char *what, int error) {
    std::snprintf(reason, capacity, "%s: %s", what, std::strerror(error));
    return false;
}

// Every byte written, whatever write takes at a time.
bool write_all(int fd, const char *text, size_t length) {
    size_t done = 0;
    // A write may take only part: of 5000 bytes it might take 4096, and the next call then starts
    // at 4096 with 904 left. A result of 0 counts as failure, since retrying it could loop
    // forever.
    while (done < length) {
        const ssize_t n = write(fd, text + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The directory part of path ("." for a bare name), into out.
void directory_of(const char *path, char *out, size_t capacity) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(out, capacity, ".");
    } else if (slash == path) {
        std::snprintf(out, capacity, "/");
    } else {
        std::snprintf(out, capacity, "%.*s", static_cast<int>(slash - path), path);
    }
}

// A new file beside path, created here and nowhere else (O_EXCL), with its
// name in `name`; -1 where none could be made.
int create_beside(const char *path, char *name, size_t capacity, int &error) {
    for (unsigned attempt = 0; attempt < NEW_NAME_ATTEMPTS; ++attempt) {
        // For "tv.ir" in process 1234 the first try is "tv.ir.new-1234-0". The name keeps the
        // path's directory because rename cannot cross file systems.
        const int n = std::snprintf(name, capacity, "%s.new-%ld-%u", path,
                                    static_cast<long>(getpid()), attempt);
        if (n < 0 || static_cast<size_t>(n) >= capacity) {
            error = ENAMETOOLONG;
            return -1;
        }
        const int fd =
            open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
        // Only a name already taken is worth another number; any other failure would meet the next
        // name too.
        if (fd >= 0 || errno != EEXIST) {
            error = errno;
            return fd;
        }
    }
    error = EEXIST;
    return -1;
}

bool replace(const char *path, const char *text, size_t length, char *reason, size_t capacity) {
    struct stat old {};
    // lstat looks at a link itself, so a symbolic link is refused here instead of being renamed
    // over.
    const bool exists = lstat(path, &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        std::snprintf(reason, capacity, "%s: not a regular file, left as it is", path);
        return false;
    }
    char name[PATH_MAX];
    int error = 0;
    const int fd = create_beside(path, name, sizeof name, error);
    if (fd < 0) {
        return fail(reason, capacity, "cannot create a file beside it", error);
    }
    // The umask cut the mode given at creation, so the old permissions are set explicitly. The
    // flush comes before the rename, or a power loss could leave the name on a file whose text
    // never reached the disk.
    const bool written = write_all(fd, text, length) &&
                         (!exists || fchmod(fd, old.st_mode & PERMISSION_BITS) == 0) &&
                         fsync(fd) == 0;
    error = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(name, path) != 0) {
        error = !written || !closed ? error : errno;
        unlink(name);
        return fail(reason, capacity, "cannot write it", error);
    }
    // The rename itself on the disk.
    char directory[PATH_MAX];
    directory_of(path, directory, sizeof directory);
    // Failures here are ignored: the new file is already in place, and false would tell the caller
    // that the old one still is.
    if (const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace

bool learn_file_read(const char *path, char *buffer, size_t capacity, size_t &length, char *reason,
                     size_t reason_capacity) {
    length = 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; both are refused below.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        return true;
    }
    if (fd < 0 && errno == ELOOP) {
        std::snprintf(reason, reason_capacity, "%s: a symbolic link, not followed", path);
        return false;
    }
    if (fd < 0) {
        return fail(reason, reason_capacity, path, errno);
    }
    struct stat st {};
    // Checked on the open descriptor, so it is the very object read next, even if the path has
    // been changed since.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        std::snprintf(reason, reason_capacity, "%s: not a regular file, left as it is", path);
        return false;
    }
    IrFormError error;
    const bool whole = ir_read_descriptor(fd, buffer, capacity, length, error);
    close(fd);
    if (!whole) {
        std::snprintf(reason, reason_capacity, "%s: %s", path, error.reason);
    }
    return whole;
}

bool learn_file_replace(const char *path, const char *text, size_t length, char *reason,
                        size_t reason_capacity) {
    return replace(path, text, length, reason, reason_capacity);
}

void learn_hold_ending_signals(sigset_t &before) {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE}) {
        sigaddset(&ending, s);
    }
    sigprocmask(SIG_BLOCK, &ending, &before);
}

void learn_release_ending_signals(const sigset_t &before) {
    // Restores the saved mask instead of unblocking the set, so a signal the caller had already
    // blocked stays blocked. One that arrived meanwhile takes effect here.
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
