/*
 * Makes protocol codes for round-trip tests, turns transmissions into imperfect recordings, and
 * reads signals from a folder of .ir files. One table of byte ranges serves both random and
 * highest codes, so the two stay within the same limits. A picked code may be shorter than what a
 * decoder reports, so a test passes it through decoded_code before comparing the texts of
 * code_text. All randomness comes from the caller's generator, which makes the order of calls part
 * of what a seed reproduces.
 */
#include "protocol_codes.h"

#include "aeha.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A value below `below`: at random, or the highest.
struct Picker {
    std::mt19937 *random = nullptr; // null: always the highest

    // Returns 0 to below - 1, so `below` must be 1 to 256; the default covers a whole byte. The
    // draw is made in uint32_t because the standard does not define the distribution for uint8_t.
    uint8_t operator()(uint32_t below = 256) const {
        return random == nullptr ? static_cast<uint8_t>(below - 1)
                                 : static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(
                                       0, below - 1)(*random));
    }
};

bool has_toggle_byte(uint8_t protocol) {
    return protocol == IR_PROTOCOL_RC5 || protocol == IR_PROTOCOL_RC5X ||
           protocol == IR_PROTOCOL_RC6;
}

std::vector<uint8_t> code_picked(uint8_t protocol, const Picker &random_byte) {
    switch (protocol) {
    case IR_PROTOCOL_AEHA: {
        // 3 to 20 bytes; the highest code takes 3 + 17 = 20.
        std::vector<uint8_t> code(3 + random_byte(18));
        for (uint8_t &b : code) {
            b = random_byte();
        }
        // The low half of byte 2 depends on bytes 0 and 1, so it is set after the random fill.
        code[2] = static_cast<uint8_t>((code[2] & 0xF0) | aeha_check_nibble(code[0], code[1]));
        // Six bytes that happen to pass Kaseikyo's parity byte too read as
        // Kaseikyo; keep them AEHA's.
        if (code.size() == 6 && code[5] == (code[2] ^ code[3] ^ code[4])) {
            // Flipping one bit of the last byte breaks the parity match and leaves the check
            // nibble valid.
            code[5] ^= 1;
        }
        return code;
    }
    case IR_PROTOCOL_KASEIKYO: {
        const KaseikyoFields fields = {static_cast<uint16_t>(random_byte() | (random_byte() << 8)),
                                       random_byte(16), random_byte(16),
                                       static_cast<uint16_t>(random_byte() | (random_byte(4) << 8)),
                                       random_byte(4)};
        std::vector<uint8_t> code(6);
        kaseikyo_bytes(fields, code.data());
        return code;
    }
    case IR_PROTOCOL_NEC:
    case IR_PROTOCOL_SAMSUNG32:
    case IR_PROTOCOL_PIONEER: {
        // Drawn before the list because two of its bytes need it: command 0xFF gives the pair FF
        // 00.
        const uint8_t command = random_byte();
        return {random_byte(), random_byte(), command, static_cast<uint8_t>(~command)};
    }
    case IR_PROTOCOL_NEC_REPEAT:
        return {};
    case IR_PROTOCOL_SIRC12:
        return {random_byte(128), random_byte(32)};
    case IR_PROTOCOL_SIRC15:
        return {random_byte(128), random_byte()};
    case IR_PROTOCOL_SIRC20:
        return {random_byte(128), random_byte(), random_byte(32)};
    case IR_PROTOCOL_RC5:
        return {random_byte(32), random_byte(64), random_byte(2)};
    case IR_PROTOCOL_RC5X:
        // 64 to 127: bit 6 is always set, whereas the RC5 case stays below 64.
        return {random_byte(32), static_cast<uint8_t>(64 + random_byte(64)), random_byte(2)};
    case IR_PROTOCOL_RC6:
        return {random_byte(), random_byte(), random_byte(2)};
    case IR_PROTOCOL_RC6_MCE:
        return {random_byte(), random_byte(), random_byte(), random_byte()};
    case IR_PROTOCOL_SHARP:
    case IR_PROTOCOL_DENON:
        return {random_byte(32), random_byte()};
    case IR_PROTOCOL_NEC42: {
        const uint8_t command = random_byte();
        // Each 13-bit field is a full low byte and a high byte of 5 bits, hence below 32.
        return {random_byte(),   random_byte(32), random_byte(),
                random_byte(32), command,         static_cast<uint8_t>(~command)};
    }
    case IR_PROTOCOL_RCA:
        return {random_byte(16), random_byte()};
    default: // jvc
        return {random_byte(), random_byte()};
    }
}

} // namespace

std::vector<uint8_t> random_code(uint8_t protocol, std::mt19937 &random) {
    return code_picked(protocol, Picker{&random});
}

std::vector<uint8_t> highest_code(uint8_t protocol) {
    return code_picked(protocol, Picker{});
}

// A Pioneer code is expected back under NEC's name: recordings hold durations only, so the carrier
// cannot tell the two apart.
uint8_t received_as(uint8_t protocol) {
    return protocol == IR_PROTOCOL_PIONEER ? uint8_t{IR_PROTOCOL_NEC} : protocol;
}

// Fills in the third byte a two-byte code leaves out: toggle 0 for the RC protocols that have one,
// 1 for Sharp, 0 for Denon. Longer codes pass unchanged, so applying it twice is harmless.
std::vector<uint8_t> decoded_code(uint8_t protocol, const std::vector<uint8_t> &code) {
    std::vector<uint8_t> decoded = code;
    if (has_toggle_byte(protocol) && decoded.size() == 2) {
        decoded.push_back(0);
    }
    if (protocol == IR_PROTOCOL_SHARP && decoded.size() == 2) {
        decoded.push_back(1);
    }
    if (protocol == IR_PROTOCOL_DENON && decoded.size() == 2) {
        decoded.push_back(0);
    }
    return decoded;
}

std::string code_text(uint8_t protocol, const std::vector<uint8_t> &code) {
    std::string text = ir_protocol_info(protocol).name;
    for (uint8_t b : code) {
        // A space, two hex digits and the terminating null.
        char part[4];
        std::snprintf(part, sizeof part, " %02X", b);
        text += part;
    }
    return text;
}

Bend random_bend(std::mt19937 &random) {
    return {std::uniform_int_distribution<int32_t>(-60, 150)(random),
            std::uniform_int_distribution<uint32_t>(0, 5)(random)};
}

std::string bend_text(const Bend &bend) {
    return "marks " + std::to_string(bend.stretch_us) + " us longer, jitter " +
           std::to_string(bend.jitter_percent) + " %";
}

// Encodes the frames into one list of alternating marks and spaces, bent as a receiver might. On
// false, `recording` keeps the frames done before the failure.
bool record(const IrTransmission &transmission, const Bend &bend, std::mt19937 &random,
            std::vector<uint32_t> &recording) {
    recording.clear();
    for (uint8_t f = 0; f < transmission.frame_count; ++f) {
        const IrFrame &frame = transmission.frames[f];
        uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
        uint16_t count = 0;
        if (ir_encode_frame(transmission, frame, durations, IR_TRANSMISSION_MAX_DURATIONS, count) !=
            IR_OK) {
            return false;
        }
        if (f > 0) {
            // A mark that ends later shortens the dark after it: with a stretch of 150, a gap of
            // 45000 becomes 44850. Gaps get no jitter.
            recording.push_back(frame.gap_before_us - bend.stretch_us);
        }
        for (uint16_t i = 0; i < count; ++i) {
            const int64_t jitter = std::uniform_int_distribution<int64_t>(
                -static_cast<int64_t>(bend.jitter_percent), bend.jitter_percent)(random);
            // Signed 64-bit arithmetic lets jitter be negative. A mark of 562 at 5 % gains 28,
            // then a stretch of 150 makes it 740.
            int64_t us = durations[i] + durations[i] * jitter / 100;
            us += i % 2 == 0 ? bend.stretch_us : -bend.stretch_us;
            // The floor of 1 keeps a negative result from wrapping to a huge unsigned duration.
            recording.push_back(static_cast<uint32_t>(std::max<int64_t>(us, 1)));
        }
    }
    return true;
}

namespace {

// The value of a "key: value" line, or "" where the line has another key.
std::string value_of(const std::string &line, const std::string &key) {
    // The colon belongs to the match, so a longer key that starts with `key` is not taken for it.
    const std::string head = key + ":";
    if (line.compare(0, head.size(), head) != 0) {
        return "";
    }
    const size_t start = line.find_first_not_of(' ', head.size());
    const size_t end = line.find_last_not_of(" \r");
    return start == std::string::npos ? "" : line.substr(start, end + 1 - start);
}

} // namespace

bool flipper_irdb_signals(std::vector<FlipperSignal> &signals) {
    namespace fs = std::filesystem;
    const fs::path folder = TAVI_FLIPPER_IRDB_DIR;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return false;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.path().extension() == ".ir") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting keeps the signals in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::ifstream in(file);
        const std::string relative = fs::relative(file, folder).string();
        // While the size still equals this, the file has shown no name yet, so its header lines
        // are not added to the previous file's last signal.
        const size_t before = signals.size();
        for (std::string line; std::getline(in, line);) {
            if (const std::string name = value_of(line, "name"); !name.empty()) {
                // Each signal starts with its own file header, so its text can be read alone; the
                // name line itself is appended further down.
                signals.push_back(
                    {relative + ": " + name, "", "Filetype: IR signals file\nVersion: 1\n"});
            }
            if (signals.size() == before || line.empty() || line[0] == '#') {
                continue; // before the first signal, or between signals
            }
            // A signal without such a line keeps an empty protocol, by which callers can skip it.
            if (const std::string protocol = value_of(line, "protocol"); !protocol.empty()) {
                signals.back().protocol = protocol;
            }
            signals.back().text += line + "\n";
        }
    }
    return true;
}
