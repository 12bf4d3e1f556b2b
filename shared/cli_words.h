// A word where a program's command line takes a protocol's name, and the word
// names none: a mistyped name, refused with the names nearest to it.
#pragma once

#include <cstdint>

// Whether the argument, without the blanks around it, is a protocol's name
// or "raw" (IR_RAW), in any case.
bool protocol_named(const char *arg, uint8_t &protocol);

// "Unsupported Protocol Error, samsung (samsung32?)" and "9": the argument
// without the blanks around it, and the names nearest to its first word;
// with `keywords`, the transmission text's keywords count as names too.
// main's result: status 255.
int refuse_unknown_protocol(const char *arg, bool keywords);
