// tavisend --file FILE --list: the names of a file's signals (a .ir file's
// signals, an IRDB file's rows) in the file's order, one a line, for
// --signal. A signal that tavisend cannot send is named too, with why on
// standard error.
#pragma once

// `path` null: the command line holds more than --file and --list, and the
// usage is printed. Returns main's result.
int list_signals(const char *program, const char *path);
