// The file that --file names ("-": standard input), read whole into the one
// buffer of the run: a run reads one file, to send it or to list it.
#pragma once

#include "ir_forms.h"

#include <cstddef>

struct TransmissionFile {
    const char *text = nullptr; // the whole file, not NUL-terminated
    size_t length = 0;
    const char *name = nullptr; // as messages name it
};

// 0, or main's result after the "File Error" has been printed.
int read_transmission_file(const char *path, TransmissionFile &file);

// "Transmission Error" for what the file holds, named as the file is;
// returns main's result.
int refuse_file_form(const TransmissionFile &file, const IrFormError &error);
