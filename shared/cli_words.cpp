/*
 * Both public functions cut the blanks off the argument with the same helper, so the check and the
 * refusal judge the same word. A caller tries protocol_named first and turns to
 * refuse_unknown_protocol, whose result is the exit status, when no name matches.
 */
#include "cli_words.h"

#include "near_words.h"
#include "protocol_table.h"
#include "run_end.h"
#include "transmission_text.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace {

constexpr size_t NEAR_TEXT_MAX = 80;

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The argument without the blanks around it: its start and length.
const char *trimmed(const char *arg, size_t &length) {
    // Stops at the terminator too, which is no blank, so an all-blank argument gives length 0.
    while (is_blank(*arg)) {
        ++arg;
    }
    length = std::strlen(arg);
    while (length > 0 && is_blank(arg[length - 1])) {
        --length;
    }
    return arg;
}

} // namespace

bool protocol_named(const char *arg, uint8_t &protocol) {
    size_t length = 0;
    const char *word = trimmed(arg, length);
    char name[NEAR_WORD_MAX_CHARS + 1];
    if (length >= sizeof name) {
        return false;
    }
    // The trimmed word may have blanks after it instead of a terminator, so the lookup needs a
    // copy.
    std::memcpy(name, word, length);
    name[length] = '\0';
    return ir_protocol_by_name(name, protocol);
}

int refuse_unknown_protocol(const char *arg, bool keywords) {
    size_t length = 0;
    const char *text = trimmed(arg, length);
    char shown[PRINTABLE_WORD_SHOWN_CHARS + 1];
    printable_word(text, length, shown, sizeof shown);
    size_t first_word = 0;
    while (first_word < length && !is_blank(text[first_word])) {
        ++first_word;
    }
    char near[NEAR_TEXT_MAX];
    ir_text_near_names(text, first_word, keywords, near, sizeof near);
    if (near[0] != '\0') {
        return refuse("Unsupported Protocol Error, %s (%s?)\n", shown, near);
    }
    return refuse("Unsupported Protocol Error, %s (tavisend --help lists the protocols)\n", shown);
}
