/*
 * Reads a whole file or standard input into one static buffer and hands out a pointer into it,
 * reporting read and form failures through one shared refusal.
 */
#include "transmission_file.h"

#include "run_end.h"

#include <climits>
#include <cstring>

namespace {

// Too large for the stack.
char text[IR_FORM_TEXT_MAX_BYTES];

// The finished message goes through "%s", so a percent sign in a file name prints as it is.
int refuse_named(const char *kind, const IrFormError &error, const char *name) {
    char message[IR_FORM_REASON_MAX + IR_FORM_TOKEN_MAX + PATH_MAX];
    ir_form_error_text(error, name, message, sizeof message);
    return refuse("%s Error, %s\n", kind, message);
}

} // namespace

int read_transmission_file(const char *path, TransmissionFile &file) {
    file.name = std::strcmp(path, "-") == 0 ? "standard input" : path;
    IrFormError error;
    size_t length = 0;
    // On failure only the name has been set, which the message needs; text and length keep the
    // caller's values.
    if (!ir_read_text_file(path, text, sizeof text, length, error)) {
        return refuse_named("File", error, file.name);
    }
    // Points into the static buffer, so another read would overwrite what an earlier
    // TransmissionFile shows.
    file.text = text;
    file.length = length;
    return 0;
}

int refuse_file_form(const TransmissionFile &file, const IrFormError &error) {
    return refuse_named("Transmission", error, file.name);
}
