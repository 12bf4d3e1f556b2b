// The sysfs files open in the process, each in a slot of its own: what was
// opened, how, and the text read from or written to it so far.
#pragma once

#include "standin.h"

#include <cstddef>

namespace tavisim {

// The longest path an opening keeps.
constexpr size_t MAX_PATH = 64;
// " PATH" for each open file, with " (inherited)" when it is not close-on-exec.
constexpr size_t OPEN_LIST_MAX = MAX_OPENINGS * (MAX_PATH + sizeof " (inherited)") + 1;

// Frees every slot and closes the descriptors reserved for them.
void free_all_openings();
// The files open now, in the order they were opened.
void list_open_files(char (&list)[OPEN_LIST_MAX]);

} // namespace tavisim
