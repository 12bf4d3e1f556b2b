// The file that the learning receiver keeps a remote's buttons in, read and
// replaced whole. It is never written in place: the new text goes to a new
// file beside it, which is flushed to the disk and then renamed over it, so
// that a run that is interrupted, or a machine that loses power, leaves the
// old file or the new one, never a part of either. A symbolic link there is
// refused, not followed, and so is anything but a regular file.
#pragma once

#include <csignal>
#include <cstddef>

inline constexpr size_t LEARN_FILE_REASON_MAX = 200;

// The file's text into buffer; `length` 0 where there is no file yet. False
// with the reason when it cannot be read (or is no regular file, or is
// longer than capacity).
bool learn_file_read(const char *path, char *buffer, size_t capacity, size_t &length, char *reason,
                     size_t reason_capacity);

// The file replaced by `text` (its permissions kept; a new one gets those
// the user's umask leaves of 0666). False with the reason; the old file is
// then as it was. The caller holds the signals that end a run meanwhile.
bool learn_file_replace(const char *path, const char *text, size_t length, char *reason,
                        size_t reason_capacity);

// The signals that end a run (INT, TERM, HUP, QUIT, TSTP, PIPE) held from
// here, so that the file and the line that says so are both done before one
// takes effect; and given back.
void learn_hold_ending_signals(sigset_t &before);
void learn_release_ending_signals(const sigset_t &before);
