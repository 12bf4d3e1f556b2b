/*
 * Ranks candidate words by edit distance from a typed word and keeps the closest ones for a
 * message. A search is started once, offered its candidates one by one, then turned into text. The
 * search state holds pointers, not copies, so the typed word must last through the offers and the
 * kept words until the text is made.
 */
#include "near_words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The cast matters: tolower is undefined for a negative char other than EOF.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

uint8_t nearness_limit(size_t typed_length) {
    return typed_length < 2 ? 0 : static_cast<uint8_t>(typed_length / 2);
}

} // namespace

uint8_t word_distance(const char *a, size_t a_length, const char *b) {
    const size_t b_length = std::strlen(b);
    if (a_length > NEAR_WORD_MAX_CHARS || b_length > NEAR_WORD_MAX_CHARS) {
        return UINT8_MAX;
    }
    // Three rows of the edit table: two back for a swap of neighbours.
    constexpr size_t ROW = NEAR_WORD_MAX_CHARS + 1;
    uint8_t before_last[ROW] = {};
    uint8_t last[ROW] = {};
    uint8_t row[ROW] = {};
    for (size_t j = 0; j <= b_length; ++j) {
        last[j] = static_cast<uint8_t>(j);
    }
    // After pass i, last[j] holds the edits from a's first i characters to b's first j.
    for (size_t i = 1; i <= a_length; ++i) {
        row[0] = static_cast<uint8_t>(i);
        for (size_t j = 1; j <= b_length; ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            uint8_t best =
                std::min({static_cast<uint8_t>(last[j] + 1), static_cast<uint8_t>(row[j - 1] + 1),
                          static_cast<uint8_t>(last[j - 1] + (same ? 0 : 1))});
            // Neighbours that changed places cost one edit on top of the state two characters back
            // in both words: "flie" to "file" is 1, not 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1])) {
                best = std::min(best, static_cast<uint8_t>(before_last[j - 2] + 1));
            }
            row[j] = best;
        }
        // before_last must take the old row before last is overwritten.
        std::memcpy(before_last, last, sizeof last);
        std::memcpy(last, row, sizeof row);
    }
    return last[b_length];
}

void near_words_start(NearWords &near, const char *typed, size_t length) {
    near = NearWords{};
    near.typed = typed;
    near.typed_length = length;
}

void near_words_offer(NearWords &near, const char *candidate, const char *shown) {
    const uint8_t distance = word_distance(near.typed, near.typed_length, candidate);
    // An equal distance passes, so ties are kept in the order offered.
    if (distance > nearness_limit(near.typed_length) || distance > near.distance) {
        return;
    }
    if (distance < near.distance) {
        near.distance = distance;
        near.count = 0;
    }
    if (near.count < NEAR_WORDS_MAX) {
        near.words[near.count++] = shown != nullptr ? shown : candidate;
    }
}

void near_words_text(const NearWords &near, char *out, size_t capacity) {
    if (capacity == 0) {
        return;
    }
    out[0] = '\0';
    size_t used = 0;
    // snprintf returns the untruncated length, so used can pass capacity; the test then stops the
    // loop before capacity - used wraps.
    for (uint8_t i = 0; i < near.count && used < capacity; ++i) {
        const char *separator = i == 0 ? "" : i + 1 == near.count ? " or " : ", ";
        const int written =
            std::snprintf(out + used, capacity - used, "%s%s", separator, near.words[i]);
        if (written < 0) {
            return;
        }
        used += static_cast<size_t>(written);
    }
}

void printable_word(const char *word, size_t length, char *out, size_t capacity) {
    constexpr char CUT[] = "...";
    if (capacity < sizeof CUT) {
        return;
    }
    // The terminator needs a place too: with capacity 8, an 8-character word shows 4 characters
    // and "...".
    const bool cut = length >= capacity;
    const size_t shown = cut ? capacity - sizeof CUT : length;
    for (size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        out[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    std::memcpy(out + shown, cut ? CUT : "", cut ? sizeof CUT : 1);
}
