#include "signal_list.h"

#include "ir_forms.h"
#include "run_end.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *LIST_USAGE = "usage: %s --file FILE --list\n";

// The whole file and a transmission to read each signal into: too large
// for the stack.
char text[IR_FORM_TEXT_MAX_BYTES];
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
    const char *source = std::strcmp(path, "-") == 0 ? "standard input" : path;
    char message[IR_FORM_REASON_MAX + IR_FORM_TOKEN_MAX + PATH_MAX];
    IrFormError error;
    size_t length = 0;
    if (!ir_read_text_file(path, text, sizeof text, length, error)) {
        ir_form_error_text(error, source, message, sizeof message);
        return refuse("File Error, %s\n", message);
    }
    if (!ir_read_each_signal(text, length, IrFormRequest{}, scratch, print_name, nullptr, error)) {
        ir_form_error_text(error, source, message, sizeof message);
        return refuse("Transmission Error, %s\n", message);
    }
    return finish_output("");
}
