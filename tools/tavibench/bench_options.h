// Option parsing for the bench's commands: "--name value", "--name=value",
// and "-o value" / "-h" for the short forms, wherever they stand before "--"
// among the arguments. "-" followed by a digit is an argument (a negative
// number), not an option, and so is "-" alone. Options of the program that a
// command runs are taken too and passed on to it as they were spelt; any
// other option is refused with the spellings nearest to it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct OptionDef {
    const char *name; // long name without the dashes
    char short_name;  // 0 when there is none
    bool takes_value;
    bool passed_on = false; // the program's: given to it, not read by the bench
};

struct ParsedOptions {
    std::map<std::string, std::string> values; // a flag without value maps to ""
    std::vector<std::string> args;
    // The program's options as given, each with its value, in their order.
    std::vector<std::string> passed;
    bool options_ended = false; // by a "--"
    bool has(const std::string &name) const { return values.contains(name); }
    // What the program is given: its options, then the arguments from
    // `first_arg` on, after a "--" where one ended the options.
    std::vector<std::string> program_args(size_t first_arg) const;
};

bool parse_options(const std::vector<std::string> &argv, const std::vector<OptionDef> &defs,
                   ParsedOptions &parsed, std::string &error);

// Whole-text number readers for option values; false with a reason when the
// text is not a number of that kind or lies outside [min, max].
bool option_int(const std::string &name, const std::string &text, int64_t min, int64_t max,
                int64_t &value, std::string &error);
bool option_uint64(const std::string &name, const std::string &text, uint64_t &value,
                   std::string &error);
bool option_double(const std::string &name, const std::string &text, double min, double max,
                   double &value, std::string &error);
