/*
 * Turns a text file with one flat JSON record a line into Capture values by searching each line
 * for quoted names, without a general JSON parser. load_captures feeds each non-empty line to
 * read_record, which takes its fields through string_value and number_list, and both find their
 * place with value_at. The first record that is refused ends the load.
 */
#include "captures.h"

#include <cstdlib>
#include <fstream>

namespace {

// The text after `"name": ` in a flat JSON record, or npos.
size_t value_at(const std::string &record, const std::string &name) {
    // The opening quote and the colon are part of the key, so looking for "id" does not stop at
    // "grid": 5.
    const std::string key = "\"" + name + "\":";
    size_t at = record.find(key);
    if (at == std::string::npos) {
        return at;
    }
    at += key.size();
    while (at < record.size() && record[at] == ' ') {
        ++at;
    }
    return at;
}

bool string_value(const std::string &record, const std::string &name, std::string &out) {
    const size_t at = value_at(record, name);
    // at may equal record.size() when the line ends after the colon; indexing a const string there
    // gives a null character, so the test fails cleanly.
    if (at == std::string::npos || record[at] != '"') {
        return false;
    }
    const size_t end = record.find('"', at + 1);
    if (end == std::string::npos) {
        return false;
    }
    out = record.substr(at + 1, end - at - 1);
    return true;
}

// A list of whole numbers; false for anything else ("null" included).
bool number_list(const std::string &record, const std::string &name, std::vector<long> &out) {
    const size_t at = value_at(record, name);
    if (at == std::string::npos || record[at] != '[') {
        return false;
    }
    const size_t end = record.find(']', at);
    if (end == std::string::npos) {
        return false;
    }
    out.clear();
    const char *p = record.c_str() + at + 1;
    const char *stop = record.c_str() + end;
    // For [9000, 4500] strtol takes 9000, makes no progress at the comma, then skips the blank
    // itself and takes 4500; an empty list gives true and no values.
    while (p < stop) {
        char *next = nullptr;
        const long value = std::strtol(p, &next, 10);
        if (next == p) {
            ++p; // a comma or a blank
            continue;
        }
        out.push_back(value);
        p = next;
    }
    return true;
}

bool read_record(const std::string &line, Capture &c, std::string &why) {
    std::vector<long> durations;
    if (!string_value(line, "id", c.id) || !string_value(line, "format", c.format) ||
        !number_list(line, "durations_us", durations)) {
        why = "a record without id, format or durations_us";
        return false;
    }
    bool mark = true;
    for (long us : durations) {
        // Checked while still a signed long, before the cast to uint32_t could wrap a negative
        // value.
        if (us <= 0 || us > WAVE_ELEMENT_MAX_US) {
            why = c.id + ": a duration out of range";
            return false;
        }
        wave_append(c.wave, mark, static_cast<uint32_t>(us));
        mark = !mark;
    }
    std::vector<long> bytes;
    // Optional: without a list the record is still accepted, with has_expected false and expected
    // empty.
    c.has_expected = number_list(line, "expected_bytes", bytes);
    for (long b : bytes) {
        c.expected.push_back(static_cast<uint8_t>(b));
    }
    return true;
}

} // namespace

bool load_captures(const std::string &path, std::vector<Capture> &out, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank lines count too, so the number in the error matches the file.
        ++number;
        if (line.empty()) {
            continue;
        }
        Capture c;
        std::string why;
        if (!read_record(line, c, why)) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        // Appends to what out already holds; records read before a failure stay in it.
        out.push_back(std::move(c));
    }
    return true;
}
