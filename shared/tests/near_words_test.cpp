// The nearness of mistyped words: edits counted in any case, a swap of
// neighbours as one; what is near enough to be offered, and how the offer
// reads.

#include "near_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(WordDistance, CountsEditsInAnyCase) {
    const struct {
        const char *a;
        const char *b;
        uint8_t distance;
    } cases[] = {
        {"nec", "nec", 0},
        {"NEC", "nec", 0},
        {"necc", "nec", 1},
        {"flie", "file", 1},
        {"al", "all", 1},
        {"samsung", "samsung32", 2},
        {"sony12", "sirc12", 3},
        {"", "raw", 3},
        {"raw", "", 3},
        {"rc6mce", "rc6-mce", 1},
        {"abcdef", "badcfe", 3},
        {"ca", "abc", 3},
        // Past the longest word compared: near nothing.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "a", UINT8_MAX},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(word_distance(c.a, std::strlen(c.a), c.b), c.distance) << c.a << " " << c.b;
    }
    // Only the length given counts.
    EXPECT_EQ(word_distance("nec 04 FB", 3, "nec"), 0);
}

std::string offered(const char *typed, const std::vector<const char *> &candidates) {
    NearWords near;
    near_words_start(near, typed, std::strlen(typed));
    for (const char *c : candidates) {
        near_words_offer(near, c);
    }
    char text[80];
    near_words_text(near, text, sizeof text);
    return text;
}

TEST(NearWords, TheNearestWithinHalfTheWord) {
    const std::vector<const char *> names = {"sirc", "sirc12", "sirc15", "sirc20", "nec", "rc5"};
    EXPECT_EQ(offered("sirc1", names), "sirc, sirc12 or sirc15"); // three at one edit
    EXPECT_EQ(offered("sirc3", names), "sirc");
    EXPECT_EQ(offered("necc", names), "nec");
    EXPECT_EQ(offered("NEC", names), "nec");
    EXPECT_EQ(offered("rc", names), "rc5");                      // one edit of two characters
    EXPECT_EQ(offered("hello", names), "");                      // three edits of five: too far
    EXPECT_EQ(offered("x", {"a", "X"}), "X");                    // one character: only its case
    EXPECT_EQ(offered("sirc12", {"sirc1", "sirc12"}), "sirc12"); // a nearer one replaces
}

TEST(NearWords, AreShownAsGiven) {
    NearWords near;
    near_words_start(near, "al", 2);
    near_words_offer(near, "all", "--all");
    near_words_offer(near, "a", "-a");
    char text[16];
    near_words_text(near, text, sizeof text);
    EXPECT_STREQ(text, "--all or -a");
    char small[8];
    near_words_text(near, small, sizeof small);
    EXPECT_STREQ(small, "--all o"); // cut, never past the buffer
}

TEST(PrintableWord, ReplacesControlBytesAndCutsWhatDoesNotFit) {
    char out[8];
    printable_word("a\x1b[2Jb", 6, out, sizeof out);
    EXPECT_STREQ(out, "a?[2Jb");
    printable_word("abcdefghij", 10, out, sizeof out);
    EXPECT_STREQ(out, "abcd...");
    printable_word("abcdefg", 7, out, sizeof out);
    EXPECT_STREQ(out, "abcdefg");
    printable_word("nec 04", 3, out, sizeof out);
    EXPECT_STREQ(out, "nec");
}

} // namespace
