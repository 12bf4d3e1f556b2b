// Option parsing for the bench's commands: "--name value", "--name=value",
// and "-o value" / "-h" for the two short forms.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct OptionDef {
    const char *name; // long name without the dashes
    char short_name;  // 0 when there is none
    bool takes_value;
};

struct ParsedOptions {
    std::map<std::string, std::string> values; // a flag without value maps to ""
    std::vector<std::string> args;
    bool has(const std::string &name) const { return values.contains(name); }
};

// With permute, options may stand anywhere among the arguments; without it
// they end at the first argument that is not one, so that the arguments
// meant for tavisend or tavirecv, "-1" among them, pass untouched. "--"
// always ends the options, and "-" followed by a digit is an argument (a
// negative number), not an option.
bool parse_options(const std::vector<std::string> &argv, const std::vector<OptionDef> &defs,
                   bool permute, ParsedOptions &parsed, std::string &error);

// Whole-text number readers for option values; false with a reason when the
// text is not a number of that kind or lies outside [min, max].
bool option_int(const std::string &name, const std::string &text, int64_t min, int64_t max,
                int64_t &value, std::string &error);
bool option_uint64(const std::string &name, const std::string &text, uint64_t &value,
                   std::string &error);
bool option_double(const std::string &name, const std::string &text, double min, double max,
                   double &value, std::string &error);
