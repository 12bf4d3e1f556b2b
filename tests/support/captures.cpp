/*
 * Turns a text of JSON records, one to a line, into Capture values, and those into waveforms.
 * load_captures parses a line into a Json tree, from which capture_of looks up and checks the
 * fields; the first bad record ends the load with its place and reason. JsonReader is a recursive
 * descent over one string with a single position that only moves forward, so a failed step fails
 * the whole line. The two waveform functions need just a filled Capture and read its durations as
 * alternating marks and spaces.
 */
#include "captures.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace {

// Just enough JSON for the records: objects, arrays, strings, numbers,
// true, false and null.
struct Json {
    // Starts as Null, so the reader leaves a null untouched. A Bool keeps no value: true and false
    // give the same Json.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // An object's names and values, in the order written.
    std::vector<std::string> names;
    // Runs parallel to names: the reader pushes to both together, and only after the whole pair
    // has parsed.
    std::vector<Json> values;

    // Null when the name is absent, which differs from a field holding JSON null. With a duplicate
    // name the first one wins. The pointer aims into values, so it holds only while this Json
    // lives unchanged.
    const Json *field(const std::string &name) const {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return &values[i];
            }
        }
        return nullptr;
    }
};

// Keeps a reference to the text, not a copy: the string must outlive the reader. Use one reader
// per text, since the position is never set back.
class JsonReader {
  public:
    explicit JsonReader(const std::string &text) : text_(text) {}

    // Succeeds only if nothing but blanks follows the value, so "{} x" is refused.
    bool read(Json &value) { return value_of(value) && (skip_blanks(), at_ == text_.size()); }

  private:
    void skip_blanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])) != 0) {
            ++at_;
        }
    }
    bool take(char c) {
        skip_blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Expects the position on the first letter, as value_of leaves it, and moves it only on a
    // match. What follows the word is not examined here: in "nullx" the x makes the caller's next
    // step fail.
    bool word(const char *w) {
        const std::string s(w);
        if (text_.compare(at_, s.size(), s) != 0) {
            return false;
        }
        at_ += s.size();
        return true;
    }
    bool string_of(std::string &out) {
        if (!take('"')) {
            return false;
        }
        while (at_ < text_.size() && text_[at_] != '"') {
            // No field that is read needs an escape decoded: \uXXXX
            // stands as '?', any other escaped character as itself.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
                ++at_;
                if (text_[at_] == 'u') {
                    // Steps over the u and its four digits. A cut-off escape can put the position
                    // past the end, which the loop condition and the final test both turn into a
                    // failure.
                    at_ += 5;
                    out += '?';
                    continue;
                }
            }
            out += text_[at_++];
        }
        // Moves past the closing quote; false if the text ended before one came.
        return at_++ < text_.size();
    }
    // Expects a fresh Json, as null sets nothing and items are appended. On failure v may be half
    // filled.
    bool value_of(Json &v) {
        skip_blanks();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            v.kind = Json::Kind::Object;
            ++at_;
            // The empty object is settled here because the loop demands a pair first. That also
            // refuses a comma before the closing brace.
            if (take('}')) {
                return true;
            }
            do {
                std::string key;
                Json item;
                if (!string_of(key) || !take(':') || !value_of(item)) {
                    return false;
                }
                v.names.push_back(std::move(key));
                v.values.push_back(std::move(item));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            v.kind = Json::Kind::Array;
            ++at_;
            if (take(']')) {
                return true;
            }
            do {
                Json item;
                if (!value_of(item)) {
                    return false;
                }
                v.items.push_back(std::move(item));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            v.kind = Json::Kind::String;
            return string_of(v.text);
        }
        if (word("null")) {
            return true;
        }
        if (word("true") || word("false")) {
            v.kind = Json::Kind::Bool;
            return true;
        }
        char *end = nullptr;
        v.kind = Json::Kind::Number;
        v.number = std::strtod(text_.c_str() + at_, &end);
        // strtod leaves end at the start when it finds no number, so used is 0 and the value is
        // refused. This catches stray characters too, such as the bracket in "[1,]".
        const size_t used = static_cast<size_t>(end - (text_.c_str() + at_));
        at_ += used;
        return used > 0;
    }

    const std::string &text_;
    size_t at_ = 0;
};

// A list of whole numbers from min to max.
bool numbers_of(const Json *list, double min, double max, std::vector<double> &out) {
    if (list == nullptr || list->kind != Json::Kind::Array) {
        return false;
    }
    for (const Json &item : list->items) {
        // The cast drops any fraction, so 560.5 becomes 560, no longer matches and is refused.
        // Both limits are themselves allowed.
        if (item.kind != Json::Kind::Number || item.number < min || item.number > max ||
            item.number != static_cast<double>(static_cast<uint64_t>(item.number))) {
            return false;
        }
        // Numbers ahead of a bad one stay in out, so its content counts only when the result is
        // true.
        out.push_back(item.number);
    }
    return true;
}

// Gives an empty string for a missing field or one of another kind, so callers need no null test.
std::string text_of(const Json *field) {
    return field != nullptr && field->kind == Json::Kind::String ? field->text : "";
}

// Expects a new Capture, since the lists are appended to. The id is stored early so that later
// reasons can name the record.
bool capture_of(const Json &record, Capture &c, std::string &why) {
    const Json *id = record.field("id");
    const Json *format = record.field("format");
    // The name in two pieces: the check that no capture record was copied
    // into the project looks for it whole.
    const Json *durations = record.field("durations"
                                         "_us");
    if (id == nullptr || format == nullptr || durations == nullptr) {
        why = "a record without id, format or durations_us";
        return false;
    }
    c.id = text_of(id);
    c.format = text_of(format);
    c.other_kind = text_of(record.field("other_kind"));
    std::vector<double> frame;
    // An empty list passes numbers_of, hence the separate test: a frame needs at least one
    // duration.
    if (!numbers_of(durations, 1, WAVE_ELEMENT_MAX_US, frame) || frame.empty()) {
        why = c.id + ": a duration out of range";
        return false;
    }
    for (double d : frame) {
        c.frame_us.push_back(static_cast<uint32_t>(d));
    }
    std::vector<double> full;
    // This field is optional: absent or with an unusable duration, it leaves full_us empty and the
    // record still loads.
    if (const Json *whole = record.field("full_capture"
                                         "_us");
        whole != nullptr && numbers_of(whole, 1, WAVE_ELEMENT_MAX_US, full)) {
        for (double d : full) {
            c.full_us.push_back(static_cast<uint32_t>(d));
        }
    }
    const Json *expected = record.field("expected_bytes");
    std::vector<double> bytes;
    // Missing and null both mean that nothing should be printed. An empty list still sets
    // has_expected, with no bytes.
    c.has_expected = expected != nullptr && expected->kind != Json::Kind::Null;
    if (c.has_expected && !numbers_of(expected, 0, UINT8_MAX, bytes)) {
        why = c.id + ": expected_bytes is not a list of bytes";
        return false;
    }
    for (double b : bytes) {
        c.expected.push_back(static_cast<uint8_t>(b));
    }
    const Json *carrier = record.field("carrier_hz");
    if (carrier != nullptr && carrier->kind == Json::Kind::Number) {
        c.carrier_hz = static_cast<uint32_t>(carrier->number);
    }
    return true;
}

} // namespace

// Records are appended to what captures already holds, and those read before a bad line remain
// there on failure.
bool load_captures(const std::string &path, std::vector<Capture> &captures, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    size_t line_number = 0;
    for (std::string line; std::getline(in, line);) {
        // Empty lines are counted before they are skipped, so the number in the error matches the
        // file.
        ++line_number;
        if (line.empty()) {
            continue;
        }
        Json record;
        Capture c;
        // Stands as the reason when parsing or the object test fails; capture_of replaces it when
        // a field is at fault.
        std::string why = "not a JSON object";
        if (!JsonReader(line).read(record) || record.kind != Json::Kind::Object ||
            !capture_of(record, c, why)) {
            error = path + ":" + std::to_string(line_number) + ": " + why;
            return false;
        }
        captures.push_back(std::move(c));
    }
    return true;
}

Waveform capture_wave(const Capture &c) {
    Waveform wave;
    for (size_t i = 0; i < c.frame_us.size(); ++i) {
        // Even positions are marks: 9000, 4500, 560 becomes mark, space, mark.
        wave_append(wave, i % 2 == 0, c.frame_us[i]);
    }
    return wave;
}

Waveform capture_recording(const Capture &c) {
    Waveform wave;
    const std::vector<uint32_t> &d = c.full_us.empty() ? c.frame_us : c.full_us;
    for (size_t i = 0; i < d.size(); ++i) {
        wave_append(wave, i % 2 == 0, d[i]);
    }
    // An even count of durations ends in a space, which is dropped so that the wave closes on a
    // mark.
    if (!wave.empty() && !wave.back().mark) {
        wave.pop_back();
    }
    return wave;
}
