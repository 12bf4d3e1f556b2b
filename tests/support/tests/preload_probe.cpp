// Preloaded under the probe: announces itself before main, as a stand-in
// library would be there before the program's first call.
#include <unistd.h>

namespace {

__attribute__((constructor)) void announce() {
    const char text[] = "preloaded\n";
    if (write(STDOUT_FILENO, text, sizeof text - 1) < 0) {
        _exit(3);
    }
}

} // namespace
