/*
 * Checks the waveform reader against fixed texts: forms that must give one and the same waveform,
 * and faulty texts that must give an exact message. The two helpers hide the out parameters, one
 * expecting success and the other failure. File reading is tested last, in a temporary directory
 * that is removed afterwards. Messages are compared in full, so any change of wording in the
 * reader has to be made here too.
 */
#include "wave_import.h"

#include "run_program.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller therefore still gets whatever was parsed.
Waveform parse_ok(const std::string &text) {
    Waveform w;
    std::string error;
    EXPECT_TRUE(parse_waveform(text, "w", w, error)) << error;
    return w;
}

// The name passed in is the "codes.txt" that starts each expected message.
std::string parse_error(const std::string &text) {
    Waveform w;
    std::string error;
    EXPECT_FALSE(parse_waveform(text, "codes.txt", w, error));
    return error;
}

// What each accepted form below must yield. The text with 4000 and 500 us of space in a row
// matches only if the two are joined into 4500.
const Waveform LEADER_AND_BIT = {{true, 9000}, {false, 4500}, {true, 560}, {false, 1690}};

TEST(WaveImport, EveryFormGivesTheSameWaveform) {
    const struct {
        const char *form;
        const char *text;
    } cases[] = {
        {"trace", "pulse 9000\nspace 4500\npulse 560\nspace 1690\n"},
        {"trace with comments, blanks and CRLF", "# remote\r\n\r\npulse 9000\r\nspace 4500 \r\n"
                                                 "  pulse 560\nspace 1690"},
        {"trace repeating a level", "pulse 9000\nspace 4000\nspace 500\npulse 560\nspace 1690\n"},
        {"raw signed", "9000 -4500 560 -1690"},
        {"raw with plus signs", "+9000 -4500 +560 -1690\n"},
        {"raw unsigned", "9000 4500 560 1690"},
        {"raw over lines and commas", "9000, 4500,\n# the bit\n560,1690,\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        const Waveform w = parse_ok(c.text);
        // Has to stop the test on a mismatch: a longer result would make the loop read past the
        // end of LEADER_AND_BIT.
        ASSERT_EQ(w.size(), LEADER_AND_BIT.size());
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i].mark, LEADER_AND_BIT[i].mark) << i;
            EXPECT_EQ(w[i].us, LEADER_AND_BIT[i].us) << i;
        }
    }
}

// Unlike a raw list, where position decides and the first element is a mark, a trace names its
// levels and may begin with either.
TEST(WaveImport, ATraceMayStartWithASpace) {
    const Waveform w = parse_ok("space 100\npulse 560\n");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_FALSE(w[0].mark);
}

TEST(WaveImport, ErrorsNameTheFileTheLineAndTheReason) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "codes.txt: no marks or spaces in it"},
        {"# only a comment\n\n", "codes.txt: no marks or spaces in it"},
        {"mark 560\n", "codes.txt:1: expected \"pulse N\", \"space N\" or a raw list of "
                       "durations, found 'mark'"},
        {"pulse 560\nspace\npulse 560\n", "codes.txt:2: missing duration after 'space'"},
        {"pulse 560\nspace 56O\n", "codes.txt:2: '56O' is not a whole number of microseconds"},
        {"pulse 560 560\n", "codes.txt:1: unexpected '560' after the duration"},
        {"pulse 560\n\n9000\n", "codes.txt:3: expected \"pulse N\" or \"space N\", found '9000'"},
        {"pulse 0\n", "codes.txt:1: a duration of 0 us is not a mark or a space"},
        {"pulse -560\n", "codes.txt:1: '-560' is not a whole number of microseconds"},
        {"space 60000001\n", "codes.txt:1: duration 60000001 is longer than 60000000 us"},
        {"space 99999999999999999999999\n",
         "codes.txt:1: duration 99999999999999999999999 is longer than 60000000 us"},
        {"9000 -4500\n560 pulse\n",
         "codes.txt:2: expected a duration in microseconds, found 'pulse'"},
        {"-9000 4500\n",
         "codes.txt:1: element 1 (a mark) is negative: a raw list alternates mark and space, "
         "mark first"},
        {"9000 -4500 560 +560\n",
         "codes.txt:1: element 4 (a space) is positive: a raw list alternates mark and space, "
         "mark first"},
        {"9000 4500\n560 0\n", "codes.txt:2: element 4 (a space): a duration of 0 us is not a "
                               "mark or a space"},
        {"9000 4500 5x0\n", "codes.txt:1: element 3 (a mark): '5x0' is not a whole number of "
                            "microseconds"},
        {"9000 - 4500\n", "codes.txt:1: expected a duration in microseconds, found '-'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.error);
    }
}

TEST(WaveImport, LoadsFilesAndNamesOnesThatCannotBeRead) {
    const std::string dir = make_temp_dir("import");
    const std::string path = dir + "/nec.raw";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << "9000 -4500\n560 -560\nbad\n";
    Waveform w;
    std::string error;
    EXPECT_FALSE(load_waveform(path, w, error));
    EXPECT_EQ(error, path + ":3: expected a duration in microseconds, found 'bad'");
    // Reuses error, so the next check also shows that the earlier message is replaced and not
    // added to.
    EXPECT_FALSE(load_waveform(dir + "/missing", w, error));
    EXPECT_EQ(error, dir + "/missing: No such file or directory");
    remove_tree(dir);
}

} // namespace
