// What an interceptor of C library calls needs: the next definition of the
// call (the C library's, or a sanitizer's interceptor in front of it), and
// the optional mode argument of the open calls. Used by the stand-in's
// interceptors and by tests that intercept calls themselves.
#pragma once

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

// Found by name at the first call and kept in a slot of its own:
// interceptors can run before any constructor, so nothing may depend on
// start-up order.
template <typename Function> Function next_definition(Function *slot, const char *name) {
    if (*slot == nullptr) {
        *slot = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    }
    return *slot;
}

// In the interceptor of the C function NAME: next_NAME, its next
// definition, of NAME's own type; nullptr when there is none.
#define NEXT_DEFINITION(name)                                                                      \
    static decltype(&name) slot_##name = nullptr;                                                  \
    const decltype(&name) next_##name = next_definition(&slot_##name, #name)

// The mode that follows the flags of open, openat and their 64-bit forms
// only when the flags create a file; 0 otherwise.
inline mode_t mode_argument(int flags, va_list args) {
    const bool needs_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return needs_mode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}
