#include "cli_options.h"

#include "near_words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *END_OF_OPTIONS = "--";

// How an argument names one of the options: not at all, by itself, with its
// value after '=', or with a value after '=' that it does not take.
enum class Spelling { NONE, ALONE, WITH_VALUE, VALUE_NOT_TAKEN };

Spelling spelling_of(const char *arg, const CliOption &option, const char *&inline_value) {
    if (option.short_name != 0 && arg[0] == '-' && arg[1] == option.short_name && arg[2] == '\0') {
        return Spelling::ALONE;
    }
    if (arg[0] != '-' || arg[1] != '-') {
        return Spelling::NONE;
    }
    const char *rest = arg + 2;
    const size_t length = std::strlen(option.name);
    if (std::strncmp(rest, option.name, length) != 0) {
        return Spelling::NONE;
    }
    if (rest[length] == '\0') {
        return Spelling::ALONE;
    }
    if (rest[length] != '=') {
        return Spelling::NONE;
    }
    if (!option.takes_value) {
        return Spelling::VALUE_NOT_TAKEN;
    }
    inline_value = rest + length + 1;
    return Spelling::WITH_VALUE;
}

// "--" and more, or '-' and a letter: what no operand of the programs is.
bool looks_like_option(const char *arg) {
    if (arg[0] != '-') {
        return false;
    }
    if (arg[1] == '-') {
        return arg[2] != '\0';
    }
    return std::isalpha(static_cast<unsigned char>(arg[1])) != 0;
}

// Brings argv[from .. from+count) to argv[to], the arguments between moving
// up; `to` is at most `from`.
void move_to(char **argv, int to, int from, int count) {
    std::rotate(argv + to, argv + from, argv + from + count);
}

void note_moved(CliScan &scan, int from, int count) {
    for (int i = 0; i < count && scan.moved_count < CLI_MAX_MOVED; ++i) {
        scan.moved_from[scan.moved_count++] = from + i;
    }
}

uint8_t refuse(CliScan &scan, const char *arg, uint8_t status) {
    scan.problem_spelling = arg;
    return status;
}

// The name part of a refused spelling: without its dashes and any "=VALUE".
size_t name_part(const char *spelling, const char *&name) {
    name = spelling;
    while (*name == '-') {
        ++name;
    }
    const char *equals = std::strchr(name, '=');
    return equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
}

// The spellings of the options nearest to a refused one.
void near_spellings(const char *spelling, const CliOption *options, uint8_t count, char *out,
                    size_t capacity) {
    // Each option's spellings with their dashes, as the message shows them.
    char long_spelt[CLI_MAX_OPTIONS][NEAR_WORD_MAX_CHARS + 3] = {};
    char short_spelt[CLI_MAX_OPTIONS][3] = {};
    char short_name[CLI_MAX_OPTIONS][2] = {};
    const char *name = nullptr;
    const size_t length = name_part(spelling, name);
    NearWords near;
    near_words_start(near, name, length);
    for (uint8_t o = 0; o < count; ++o) {
        std::snprintf(long_spelt[o], sizeof long_spelt[o], "--%s", options[o].name);
        near_words_offer(near, options[o].name, long_spelt[o]);
        // A short spelling is near only a letter in the other case; with a
        // value after '=' the long one is meant.
        if (options[o].short_name != 0 && length == 1) {
            std::snprintf(short_spelt[o], sizeof short_spelt[o], "-%c", options[o].short_name);
            std::snprintf(short_name[o], sizeof short_name[o], "%c", options[o].short_name);
            near_words_offer(near, short_name[o],
                             name[length] == '=' ? long_spelt[o] : short_spelt[o]);
        }
    }
    near_words_text(near, out, capacity);
}

} // namespace

uint8_t cli_scan_options(int argc, char **argv, const CliOption *options, uint8_t count,
                         CliScan &scan) {
    scan = CliScan{};
    // argv[1 .. taken) holds the options taken so far, with their values.
    int taken = 1;
    for (int i = 1; i < argc;) {
        char *arg = argv[i];
        if (std::strcmp(arg, END_OF_OPTIONS) == 0) {
            note_moved(scan, i, 1);
            move_to(argv, taken, i, 1);
            ++taken;
            break;
        }
        if (!looks_like_option(arg)) {
            ++i;
            continue;
        }
        uint8_t found = count;
        const char *inline_value = nullptr;
        Spelling spelling = Spelling::NONE;
        for (uint8_t o = 0; o < count && found == count; ++o) {
            spelling = spelling_of(arg, options[o], inline_value);
            found = spelling == Spelling::NONE ? count : o;
        }
        if (found == count) {
            return refuse(scan, arg, CLI_SCAN_UNKNOWN);
        }
        if (spelling == Spelling::VALUE_NOT_TAKEN) {
            return refuse(scan, arg, CLI_SCAN_VALUE_NOT_TAKEN);
        }
        if (scan.given[found]) {
            return refuse(scan, arg, CLI_SCAN_REPEATED);
        }
        scan.given[found] = true;
        int used = 1;
        if (options[found].takes_value) {
            if (spelling == Spelling::WITH_VALUE) {
                scan.value[found] = inline_value;
            } else if (i + 1 < argc) {
                scan.value[found] = argv[i + 1];
                used = 2;
            } else {
                return refuse(scan, arg, CLI_SCAN_NO_VALUE);
            }
        }
        // Before the move, argv[i] onwards stand where they were given.
        note_moved(scan, i, used);
        move_to(argv, taken, i, used);
        taken += used;
        i += used;
    }
    scan.first_operand = taken;
    return CLI_SCAN_OK;
}

int cli_given_index(const CliScan &scan, int index) {
    int given = 1 + (index - scan.first_operand);
    for (uint8_t m = 0; m < scan.moved_count; ++m) {
        given += scan.moved_from[m] <= given ? 1 : 0;
    }
    return given;
}

void cli_scan_problem(uint8_t status, const CliScan &scan, const CliOption *options, uint8_t count,
                      const char *program, char *out, size_t capacity) {
    const char *problem = scan.problem_spelling != nullptr ? scan.problem_spelling : "";
    char spelling[PRINTABLE_WORD_SHOWN_CHARS + 1];
    printable_word(problem, std::strlen(problem), spelling, sizeof spelling);
    switch (status) {
    case CLI_SCAN_UNKNOWN: {
        char near[CLI_PROBLEM_MAX];
        near_spellings(scan.problem_spelling, options, count, near, sizeof near);
        if (near[0] != '\0') {
            std::snprintf(out, capacity, "%s is not an option (%s?)", spelling, near);
        } else {
            std::snprintf(out, capacity, "%s is not an option (see %s --help)", spelling, program);
        }
        return;
    }
    case CLI_SCAN_VALUE_NOT_TAKEN:
        std::snprintf(out, capacity, "%s: the option takes no value", spelling);
        return;
    case CLI_SCAN_NO_VALUE:
        std::snprintf(out, capacity, "%s needs a value", spelling);
        return;
    case CLI_SCAN_REPEATED:
        std::snprintf(out, capacity, "%s is given twice", spelling);
        return;
    default:
        std::snprintf(out, capacity, "%s is fine", spelling);
        return;
    }
}
