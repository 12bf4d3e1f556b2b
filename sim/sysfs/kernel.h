// The simulated kernel behind SYSFS_GPIO_ROOT: the GPIO chips of the layout,
// the exported lines, and for each file under the directory whether it
// opens, what a write to it does and what a read of it shows; the
// directory's own listing.
#pragma once

#include <cstddef>

namespace tavisim {

// Ports up to this number can be exported; sysfs numbers on current boards
// start above 500.
constexpr int MAX_PORT = 4095;
// The longest text that one read of a file shows.
constexpr size_t MAX_TEXT = 64;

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

// The layout of that name; nullptr when there is none.
const Layout *find_layout(const char *name);

// Forgets every export, every direction and the attempts counted.
void clear_ports();
// The lines that TAVI_SIM_EXPORTED exports at start, as inputs.
void export_start_ports();
void unexport_port(int port);
// Whether the line is exported through sysfs (the character device then
// finds it busy).
bool port_exported(int port);

// Whether the path names something that exists now: the directory itself,
// or a file that an opening for reading would find (what access(F_OK)
// says). Counts no attempt and logs nothing.
bool sysfs_path_exists(const char *path);

// What the file at path is; the port of a line's file, the chip of a chip's.
FileKind classify(const char *path, int *port, const Chip **chip);
// errno for a refused opening, 0 when it may open.
int refusal(FileKind kind, int port, bool writable);
// The error for a file that is not there: sysfs creates no files, and an
// opening that would create one (O_CREAT, fopen's "w") of a new name in
// /sys/class/gpio itself fails with EACCES; otherwise ENOENT.
int missing_file_error(const char *path, bool creates);
// What the kernel does with one write: 0, or the errno of its refusal.
int store(FileKind kind, int port, const char *text, size_t length);
// What a read of any file but a value file shows; returns its length.
size_t file_text(FileKind kind, int port, const Chip *chip, char (&text)[MAX_TEXT]);

} // namespace tavisim
