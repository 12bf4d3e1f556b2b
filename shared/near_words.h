// The words nearest to one that was mistyped, for a refusal that says what
// was meant: "samsung" is near "samsung32", "--flie" near "--file". Nearness
// is the number of single-character edits (insert, delete, change, swap two
// neighbours) between the words, in any case.
#pragma once

#include <cstddef>
#include <cstdint>

// Longer words are near nothing.
inline constexpr size_t NEAR_WORD_MAX_CHARS = 31;
// Candidates kept at the nearest distance; more at that distance are left out.
inline constexpr uint8_t NEAR_WORDS_MAX = 3;

struct NearWords {
    const char *typed = "";
    size_t typed_length = 0;
    uint8_t distance = UINT8_MAX; // of the words kept
    uint8_t count = 0;
    const char *words[NEAR_WORDS_MAX] = {};
};

// Edits from a to b (the first a_length characters of a), in any case;
// UINT8_MAX when either is longer than NEAR_WORD_MAX_CHARS.
uint8_t word_distance(const char *a, size_t a_length, const char *b);

// Starts a search for the words near `typed`'s first `length` characters.
void near_words_start(NearWords &near, const char *typed, size_t length);

// Keeps `candidate` (as `shown`, when given: "--all" for "all") when it is
// near enough and no farther than the words kept so far; a nearer one
// replaces them. Near enough: at most half the typed word's characters
// edited; a word of one character only in another case.
void near_words_offer(NearWords &near, const char *candidate, const char *shown = nullptr);

// The words kept, as "a", "a or b", "a, b or c"; the empty string when none
// was near. Cut to the capacity.
void near_words_text(const NearWords &near, char *out, size_t capacity);

// A word from the command line (its first `length` characters) as a message
// shows it: '?' for every byte that is not printable ASCII, so that no
// control sequence reaches a terminal, and "..." after as much as fits when
// the word does not fit the capacity.
void printable_word(const char *word, size_t length, char *out, size_t capacity);
// How much of a refused word the programs' messages show.
inline constexpr size_t PRINTABLE_WORD_SHOWN_CHARS = 40;
