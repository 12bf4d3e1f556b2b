/*
 * Holds the open sysfs files in a fixed table and carries out their reads, writes and closes.
 * open_file asks the simulated kernel whether the path may open and fills a free slot. The slot is
 * found again by its descriptor once set_descriptor has given it one, or else by a stream handle.
 * The first read produces the text that later reads continue, and closing a writable file logs
 * what was written before the slot is emptied.
 */
#include "openings.h"

#include "kernel.h"
#include "libc_next.h"
#include "line.h"
#include "records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavisim {

namespace {

// What one opening keeps of the text written to it.
constexpr size_t MAX_WRITTEN = 256;

} // namespace

// An all-zero slot is free. fd is -1 until set_descriptor, and stays so for an opening that is
// reached by its stream handle.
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
    // Kept for the log line at closing; store works on the caller's buffer instead.
    char written[MAX_WRITTEN];
    size_t written_length;
    bool read_done; // the text below was produced by the first read
    char text[MAX_TEXT];
    size_t text_length;
    size_t text_position;
};

namespace {

// The slots do not move, so an Opening pointer holds until its slot is freed, and the slot's
// position can serve as part of a handle.
constinit Opening openings[MAX_OPENINGS]{};
// Not cleared by a reset: a stream's handle must not match a later opening.
constinit uint64_t opening_sequence;

constexpr unsigned HANDLE_INDEX_BITS = 6;
// Six bits number 64 slots; a larger table would let the index run into the sequence bits.
static_assert(MAX_OPENINGS <= (1u << HANDLE_INDEX_BITS));

// Does not mark the slot as taken; open_file does that when it fills it.
Opening *free_slot() {
    for (Opening &o : openings) {
        if (!o.used) {
            return &o;
        }
    }
    return nullptr;
}

// For a value file this takes a sample, which advances the virtual clock and may unexport the
// port. read_done is set even when the text is empty, so one opening takes one sample at most.
void fill_text(Opening *o) {
    o->read_done = true;
    o->text_length = o->kind == FileKind::value ? sample_value(o->port, o->text)
                                                : file_text(o->kind, o->port, o->chip, o->text);
}

} // namespace

void free_all_openings() {
    for (Opening &o : openings) {
        if (o.used && o.fd >= 0) {
            next_close(o.fd);
        }
        o = Opening{};
    }
}

// Slots are reused, so their order in the table says nothing about age; each round picks the
// lowest sequence above the last one listed. Sequences start at 1, which lets 0 stand for none
// yet.
void list_open_files(char (&list)[OPEN_LIST_MAX]) {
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
        // An entry takes at most 76 characters: a space, 63 of path and 12 of suffix.
        // OPEN_LIST_MAX allows 77 for each slot, so n stays inside the list.
        n += static_cast<size_t>(std::snprintf(list + n, sizeof list - n, " %s%s", next->path,
                                               next->close_on_exec ? "" : " (inherited)"));
    }
    list[n] = '\0';
}

Opening *open_file(const char *path, bool readable, bool writable, bool close_on_exec,
                   bool creates) {
    ensure_ready();
    int port = -1;
    const Chip *chip = nullptr;
    const FileKind kind = classify(path, &port, &chip);
    int error = refusal(kind, port, writable);
    // ENOENT alone is looked at again, because an opening that would create the file may have to
    // report EACCES. Other errors stand.
    if (error == ENOENT) {
        error = missing_file_error(path, creates);
    }
    Opening *o = nullptr;
    // A slot is sought only for an opening that is allowed, so a full table does not hide the
    // file's own error.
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
        // Set last, since logging and sampling may change errno.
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

// Slot 3 with sequence 5 gives 5 * 64 + 3 = 323; find_stream splits it again into 323 & 63 = 3 and
// 323 >> 6 = 5.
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
    // The shift in stream_handle drops the sequence's upper bits when uintptr_t is too narrow for
    // them, so the slot's sequence is cut the same way before comparing. A slot that was freed and
    // reused has another sequence and does not match.
    const auto kept = static_cast<uintptr_t>(o->sequence) & (UINTPTR_MAX >> HANDLE_INDEX_BITS);
    return o->used && o->fd < 0 && kept == sequence ? o : nullptr;
}

Opening *find_descriptor(int fd) {
    // Slots without a descriptor hold -1, so a negative fd would match one of them.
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
    // Returns before fill_text, so that a read of zero bytes takes no sample.
    if (count == 0) {
        return 0;
    }
    if (!o->read_done) {
        fill_text(o);
    }
    // What is left of the text. Reading "1\n" one byte at a time gives "1", then "\n", then 0 for
    // the end of the file; a new level takes a new opening.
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
    // The copy stops at MAX_WRITTEN in total, while store below still gets the whole write.
    // Copying comes first, so a refused write shows in the log too.
    size_t kept = MAX_WRITTEN - o->written_length;
    if (kept > count) {
        kept = count;
    }
    std::memcpy(o->written + o->written_length, buf, kept);
    o->written_length += kept;
    const int error = store(o->kind, o->port, buf, count);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

// A writable opening is logged even when nothing was written to it. The descriptor in o->fd is not
// closed here.
void close_file(Opening *o) {
    if (o->writable) {
        char text[MAX_WRITTEN * 4 + 1];
        escape(o->written, o->written_length, text, sizeof text);
        log_event("write %s %s", o->path, text);
    }
    *o = Opening{};
}

// Empties the slot without the log line that close_file writes.
void discard_file(Opening *o) {
    *o = Opening{};
}

} // namespace tavisim
