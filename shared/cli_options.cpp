/*
 * Walks argv once from index 1, matching arguments against the caller's table and recording in
 * CliScan which entries were given and with what value. For an argument, cli_scan_options asks
 * spelling_of about the table entries in turn, and an argument that matches none ends the options.
 * first_operand then tells the caller where to go on; after a refusal it is the index of the
 * refused argument, whose message cli_scan_problem completes.
 */
#include "cli_options.h"

#include <cstring>

namespace {

constexpr const char *END_OF_OPTIONS = "--";

// How an argument names one of the options: not at all, by itself, or with
// its value after '='.
enum class Spelling { NONE, ALONE, WITH_VALUE };

Spelling spelling_of(const char *arg, const CliOption &option, const char *&inline_value) {
    if (option.short_name != 0 && arg[0] == '-' && arg[1] == option.short_name && arg[2] == '\0') {
        return Spelling::ALONE;
    }
    if (arg[0] != '-' || arg[1] != '-') {
        return Spelling::NONE;
    }
    const char *rest = arg + 2;
    const size_t length = std::strlen(option.name);
    // Only a prefix is compared here; the character after it decides, so "--names" does not pass
    // for "--name".
    if (std::strncmp(rest, option.name, length) != 0) {
        return Spelling::NONE;
    }
    if (rest[length] == '\0') {
        return Spelling::ALONE;
    }
    // An option without a value written as "--name=x" matches nothing and so ends the scan as an
    // operand.
    if (option.takes_value && rest[length] == '=') {
        inline_value = rest + length + 1;
        return Spelling::WITH_VALUE;
    }
    return Spelling::NONE;
}

} // namespace

uint8_t cli_scan_options(int argc, char **argv, const CliOption *options, uint8_t count,
                         CliScan &scan) {
    scan = CliScan{};
    int i = 1;
    while (i < argc) {
        const char *arg = argv[i];
        if (std::strcmp(arg, END_OF_OPTIONS) == 0) {
            ++i;
            break;
        }
        uint8_t found = count;
        const char *inline_value = nullptr;
        Spelling spelling = Spelling::NONE;
        // `found` stays at `count` while nothing matches, which also keeps the loop going; the
        // first matching entry wins.
        for (uint8_t o = 0; o < count && found == count; ++o) {
            spelling = spelling_of(arg, options[o], inline_value);
            found = spelling == Spelling::NONE ? count : o;
        }
        if (found == count) {
            break;
        }
        if (scan.given[found]) {
            scan.problem_spelling = arg;
            scan.first_operand = i;
            return CLI_SCAN_REPEATED;
        }
        scan.given[found] = true;
        if (options[found].takes_value) {
            if (spelling == Spelling::WITH_VALUE) {
                scan.value[found] = inline_value;
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, even "--" or another option's
                // spelling.
                scan.value[found] = argv[++i];
            } else {
                scan.problem_spelling = arg;
                scan.first_operand = i;
                return CLI_SCAN_NO_VALUE;
            }
        }
        ++i;
    }
    scan.first_operand = i;
    return CLI_SCAN_OK;
}

const char *cli_scan_problem(uint8_t status) {
    switch (status) {
    case CLI_SCAN_NO_VALUE:
        return "needs a value";
    case CLI_SCAN_REPEATED:
        return "is given twice";
    default:
        return "is fine";
    }
}
