/*
 * Turns a command's argument list into option values, plain arguments and options to hand on, then
 * reads option texts as bounded numbers. parse_options walks the list once, looks options up in
 * the caller's table through find_def, and stops at the first one it cannot accept, with the
 * reason in error. Values stay text until a command converts them with the option_ readers, which
 * know the allowed range.
 */
#include "bench_options.h"

#include "near_words.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// strtol and friends skip leading blanks; an option value must not have any.
bool starts_clean(const std::string &text) {
    // Empty text must fail here: strtoll leaves end at the terminator for "", which would pass for
    // a complete 0. The cast is needed because isspace is undefined for negative chars.
    return !text.empty() && std::isspace(static_cast<unsigned char>(text[0])) == 0;
}

bool is_option(const std::string &arg) {
    // Only a digit makes the exception: "-5" is an argument, "-.5" an option. "--" passes as an
    // option too, so parse_options tests for it separately.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// The result points into defs, which must stay unchanged while it is used. "--name=" sets
// has_inline with an empty value, which differs from "--name" alone.
const OptionDef *find_def(const std::vector<OptionDef> &defs, const std::string &arg,
                          std::string &inline_value, bool &has_inline) {
    has_inline = false;
    if (arg.rfind("--", 0) == 0) {
        std::string name = arg.substr(2);
        // The first '=' splits, so "--title=a=b" has the value "a=b".
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            has_inline = true;
            name.resize(eq);
        }
        for (const OptionDef &s : defs) {
            if (name == s.name) {
                return &s;
            }
        }
        return nullptr;
    }
    // Exactly two characters: "-ofile" and "-o=file" match nothing.
    if (arg.size() == 2) {
        for (const OptionDef &s : defs) {
            if (s.short_name != 0 && arg[1] == s.short_name) {
                return &s;
            }
        }
    }
    return nullptr;
}

// "unknown option '--flie' (--file?)": the spellings nearest to it.
std::string unknown_option(const std::vector<OptionDef> &defs, const std::string &arg) {
    std::string name = arg.substr(arg.find_first_not_of('-'));
    // find gives npos, the largest size_t, when there is no '=', so min keeps the whole name.
    name.resize(std::min(name.find('='), name.size()));
    std::vector<std::string> spelt;
    spelt.reserve(defs.size());
    for (const OptionDef &d : defs) {
        // The list is complete before a spelling is offered, so no push_back can move strings
        // whose pointers were handed over.
        spelt.push_back(std::string("--") + d.name);
    }
    NearWords near;
    near_words_start(near, name.c_str(), name.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        near_words_offer(near, defs[i].name, spelt[i].c_str());
    }
    char text[160];
    near_words_text(near, text, sizeof text);
    return "unknown option '" + arg + "'" +
           (text[0] != '\0' ? std::string(" (") + text + "?)" : "");
}

} // namespace

std::vector<std::string> ParsedOptions::program_args(size_t first_arg) const {
    std::vector<std::string> out = passed;
    // Before "--" nothing that looks like an option is left among the
    // arguments; after it, the program must take them as arguments too.
    if (options_ended) {
        out.emplace_back("--");
    }
    // Clamped, so a first_arg past the end yields no arguments instead of an invalid iterator.
    const size_t first = std::min(first_arg, args.size());
    out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    return out;
}

// Results are added to parsed, which should start out fresh; after a failure it keeps what came
// before the bad option. A repeated option's last value wins in values, while passed keeps every
// occurrence.
bool parse_options(const std::vector<std::string> &argv, const std::vector<OptionDef> &defs,
                   ParsedOptions &parsed, std::string &error) {
    bool options_over = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string &arg = argv[i];
        if (options_over || !is_option(arg)) {
            parsed.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_over = true;
            parsed.options_ended = true;
            continue;
        }
        std::string value;
        bool has_inline = false;
        const OptionDef *def = find_def(defs, arg, value, has_inline);
        if (def == nullptr) {
            error = unknown_option(defs, arg);
            return false;
        }
        if (!def->takes_value) {
            if (has_inline) {
                error = "option '--" + std::string(def->name) + "' takes no value";
                return false;
            }
        } else if (!has_inline) {
            if (i + 1 >= argv.size()) {
                error = "option '" + arg + "' needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, so "--stretch -5" and "-o -" work.
            value = argv[++i];
        }
        // Handed on in the long form as one word: "-c 38000" becomes "--carrier=38000".
        if (def->passed_on) {
            parsed.passed.push_back(std::string("--") + def->name +
                                    (def->takes_value ? "=" + value : ""));
            continue;
        }
        parsed.values[def->name] = value;
    }
    return true;
}

bool option_int(const std::string &name, const std::string &text, int64_t min, int64_t max,
                int64_t &value, std::string &error) {
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (!starts_clean(text) || *end != '\0' || errno == ERANGE || v < min || v > max) {
        error = "--" + name + " takes a whole number from " + std::to_string(min) + " to " +
                std::to_string(max) + ", not '" + text + "'";
        return false;
    }
    value = v;
    return true;
}

bool option_uint64(const std::string &name, const std::string &text, uint64_t &value,
                   std::string &error) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps, turning "-1" into 18446744073709551615, so the sign
    // is refused by hand.
    if (!starts_clean(text) || text[0] == '-' || *end != '\0' || errno == ERANGE) {
        error = "--" + name + " takes a whole number from 0 to 18446744073709551615, not '" + text +
                "'";
        return false;
    }
    value = v;
    return true;
}

bool option_double(const std::string &name, const std::string &text, double min, double max,
                   double &value, std::string &error) {
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod reads "nan" and "inf" as well. A NaN compares false with both bounds and would slip
    // through without isfinite; an overflowing number becomes infinite and fails there too.
    if (!starts_clean(text) || *end != '\0' || !std::isfinite(v) || v < min || v > max) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", min, max);
        error = "--" + name + " takes a number from " + range + ", not '" + text + "'";
        return false;
    }
    value = v;
    return true;
}
