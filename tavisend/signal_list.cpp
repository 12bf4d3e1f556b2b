#include "signal_list.h"

#include "ir_forms.h"
#include "run_end.h"
#include "transmission_file.h"

#include <cstdio>

namespace {

constexpr const char *LIST_USAGE = "usage: %s --file FILE --list\n";

// A transmission to read each signal into: too large for the stack.
IrTransmission scratch;

bool print_name(void *context, const IrSignalRead &signal) {
    (void)context;
    if (!signal.readable) {
        std::fflush(stdout);
        std::fprintf(stderr, "signal '%s' cannot be sent: %s\n", signal.name, signal.error->reason);
    }
    std::puts(signal.name);
    return true;
}

} // namespace

int list_signals(const char *program, const char *path) {
    if (path == nullptr) {
        return refuse(LIST_USAGE, program);
    }
    TransmissionFile file;
    if (const int refused = read_transmission_file(path, file); refused != 0) {
        return refused;
    }
    if (IrFormError error; !ir_read_each_signal(file.text, file.length, IrFormRequest{}, scratch,
                                                print_name, nullptr, error)) {
        return refuse_file_form(file, error);
    }
    return finish_output("");
}
