// Random valid codes of every protocol, and recordings of transmissions as
// a receiver module and the sampling would give them: the tests' side of
// the round trip.
#pragma once

#include "ir_frame.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A random code that the protocol can carry, with every check it has.
std::vector<uint8_t> random_code(uint8_t protocol, std::mt19937 &random);
// The code of every field at its highest: for pulse-distance protocols the
// longest frame (all ones, where no complement halves them).
std::vector<uint8_t> highest_code(uint8_t protocol);
// The protocol that a received frame of `protocol` is named: itself, but
// Pioneer's frames read as NEC (the two differ only in their carrier, which
// a receiver module does not pass).
uint8_t received_as(uint8_t protocol);
// What the decoder gives for that code: the toggle or trailing byte that
// the code may leave out, filled in.
std::vector<uint8_t> decoded_code(uint8_t protocol, const std::vector<uint8_t> &code);
std::string code_text(uint8_t protocol, const std::vector<uint8_t> &code);

// How a recording is bent: every mark `stretch_us` longer and every space
// as much shorter, then each element up to `jitter_percent` off.
struct Bend {
    int32_t stretch_us = 0;
    uint32_t jitter_percent = 0;
};
Bend random_bend(std::mt19937 &random);
std::string bend_text(const Bend &bend);

// The whole transmission encoded, gaps included, and bent.
bool record(const IrTransmission &transmission, const Bend &bend, std::mt19937 &random,
            std::vector<uint32_t> &recording);

// The Flipper-IRDB files beside the project (../shared/flipper-irdb): each
// signal of each .ir file, as a .ir text of that signal alone (so that one
// of two signals of the same name is read too).
struct FlipperSignal {
    std::string where;    // the file under the folder and the signal's name
    std::string protocol; // of a parsed signal; "" for a raw one
    std::string text;
};
// False where the folder is absent.
bool flipper_irdb_signals(std::vector<FlipperSignal> &signals);
