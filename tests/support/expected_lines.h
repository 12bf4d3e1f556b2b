// What the tests of both programs expect to see: the lines the programs
// print about a code and about BCM 18, what the sysfs stand-in logs about
// port 18 (legacy numbering), and the endings of a run that recur across
// their tables.
#pragma once

#include "standin_settings.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The line tavirecv prints for a code: each byte as two hexadecimal digits
// and a blank.
inline std::string received_line(const std::vector<std::string> &hex_bytes) {
    std::string line;
    for (const std::string &b : hex_bytes) {
        line += b + " ";
    }
    return line + "\n";
}

inline std::string received_line(const std::vector<uint8_t> &bytes) {
    std::vector<std::string> hex_bytes;
    for (uint8_t b : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(b));
        hex_bytes.emplace_back(text);
    }
    return received_line(hex_bytes);
}

// tavisend's echo of the bytes it keeps, laid out as tavirecv prints them.
inline std::string data_line(const std::vector<std::string> &hex_bytes) {
    return "data[" + std::to_string(hex_bytes.size()) + "] = " + received_line(hex_bytes);
}

inline const std::string PIN_18 = "Pin = 12, Port(BCM) = 18 Port(wPi) = 1\n";

inline const std::string VALUE_18 = "/sys/class/gpio/gpio18/value";
inline const std::string DIRECTION_18 = "/sys/class/gpio/gpio18/direction";
inline const std::string PULL_18 =
    "system /usr/bin/gpio -g mode  18 tri [open: " + VALUE_18 + "]\n";

// The stand-in's sample limit ends a run that would wait on for ever.
inline const std::string SAMPLE_LIMIT_MESSAGE = "tavisim: sample limit reached\n";
inline constexpr int SAMPLE_LIMIT_STATUS = TAVI_SIM_STATUS_SAMPLE_LIMIT;

// A message as expected, where an expected one ending in ": " stands for
// that text and any reason after it (the system's strerror, which a
// user-mode emulator may give otherwise than the kernel).
inline bool says(const std::string &err, const std::string &expected) {
    const std::string any_reason = ": ";
    if (expected.size() > any_reason.size() &&
        expected.compare(expected.size() - any_reason.size(), any_reason.size(), any_reason) == 0) {
        return err.compare(0, expected.size(), expected) == 0 && err.size() > expected.size();
    }
    return err == expected;
}

// What a run printed on each stream, and its status.
struct Ending {
    std::string out;
    std::string err;
    int status;
};

// The receiver's wait ran out.
inline const Ending TIMED_OUT = {"00 \n", "", 0};
// Where the receiver is documented to wait on for ever: nothing printed,
// the sample limit's message.
inline const Ending WAITS_ON = {"", SAMPLE_LIMIT_MESSAGE, SAMPLE_LIMIT_STATUS};

inline Ending refused(const std::string &out, const std::string &err) {
    return {out, err, 255};
}
