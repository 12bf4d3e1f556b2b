// A log of the C library calls that the code under test makes, one letter
// per call, recorded only between call_log_start() and call_log_stop(). The
// calls are intercepted in the test program itself and go on to the next
// definition (the sysfs stand-in, a sanitizer, the C library).
#pragma once

#include <string>

// The letters.
inline constexpr char CALL_OPEN = 'O';   // open, open64, openat, openat64 and fortified forms
inline constexpr char CALL_READ = 'R';   // read, __read_chk, pread, pread64
inline constexpr char CALL_CLOSE = 'C';  // close
inline constexpr char CALL_WALL = 'G';   // gettimeofday (and its 64-bit time form)
inline constexpr char CALL_CLOCK = 'K';  // clock_gettime, time (likewise)
inline constexpr char CALL_WRITE = 'W';  // write
inline constexpr char CALL_STREAM = 'F'; // fopen, fopen64
inline constexpr char CALL_SEEK = 'L';   // lseek, lseek64
inline constexpr char CALL_SLEEP = 'S';  // usleep, nanosleep, clock_nanosleep (likewise)
inline constexpr char CALL_ALLOC = 'M';  // malloc, calloc, realloc (not under a sanitizer)

// Adds a call of the test's own choosing (a wrapped function of the program).
void call_log_note(char call);

// False under a sanitizer, whose allocator cannot be counted.
bool call_log_sees_allocations();

// Finds every next definition now: looking one up may allocate.
void call_log_prepare();
void call_log_start();
// The calls since call_log_start(), in order. Fails the test when the log
// overflowed.
std::string call_log_stop();
