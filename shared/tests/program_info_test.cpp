/*
 * Checks two helpers behind a program's command line: answer_info_request, which prints the help
 * or the version and reports whether it did, and shown_name, which picks the name to print. Args
 * turns a list of words into argc and argv. The first test runs them through cli_scan_options and
 * hands the scan result on, capturing stdout to compare what was printed. The second calls
 * shown_name directly, with a usual, an empty and a missing argv[0].
 */
#include "program_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An argument vector as a program gets it, argv[argc] a null pointer.
struct Args {
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
        // By reference: data() has to point into the strings kept in words_, so words_ must not
        // change once the pointers are taken.
        for (auto &w : words_) {
            pointers_.push_back(w.data());
        }
        // Not counted by argc(), so an empty list gives argc 0 and an argv whose first entry is
        // already null.
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return pointers_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

// --help and --version are options like the others: taken wherever they
// stand before "--", in their exact spellings only; help wins over the
// version.
TEST(InfoRequest, HelpOrVersionWhereverTheyStandBeforeTheEnd) {
    constexpr CliOption OPTIONS[] = {{"all", 'a', false}, HELP_OPTION, VERSION_OPTION};
    // HELP and VERSION equal the places of HELP_OPTION and VERSION_OPTION in OPTIONS, counted from
    // 0; reordering the table means changing them too.
    constexpr uint8_t HELP = 1;
    constexpr uint8_t VERSION = 2;
    const ProgramHelp help = {
        .usage = "usage: %s port\n",
        .port_role = "output",
        .accepted = [](int32_t port) { return port == 18; },
        .other_arguments = "",
    };
    const struct {
        std::vector<std::string> words;
        const char *answer; // the start of what is printed; nullptr: no answer
    } cases[] = {
        {{"tavisend", "--help"}, "usage: tavisend port\n  port "},
        {{"tavisend", "-h"}, "usage: tavisend port\n"},
        {{"", "--version"}, "tavisend " TAVI_VERSION "\n"},
        {{"tavisend", "18", "--help"}, "usage: tavisend port\n"},
        {{"tavisend", "--version", "-a", "--help"}, "usage: tavisend port\n"},
        {{"tavisend", "18", "--version"}, "tavisend " TAVI_VERSION "\n"},
        {{"tavisend", "18", "--", "--help"}, nullptr},
        {{"tavisend", "18"}, nullptr},
        {{"tavisend"}, nullptr},
        {{}, nullptr},
    };
    for (const auto &c : cases) {
        Args args(c.words);
        CliScan scan;
        ASSERT_EQ(cli_scan_options(args.argc(), args.argv(), OPTIONS, 3, scan), CLI_SCAN_OK);
        // Starts as a failure, so the 0 expected below must have been written by the answer.
        int status = 1;
        testing::internal::CaptureStdout();
        const bool answered = answer_info_request(scan, HELP, VERSION,
                                                  shown_name(args.argc(), args.argv(), "tavisend"),
                                                  "tavisend", help, status);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answered, c.answer != nullptr) << testing::PrintToString(c.words);
        if (c.answer != nullptr) {
            // rfind() from position 0 matches at the very start or not at all, which makes this a
            // prefix test.
            EXPECT_EQ(out.rfind(c.answer, 0), 0U) << out;
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(ShownName, TheOneStartedUnderOrTheProgramsOwn) {
    Args named({"./bin/tavisend", "18"});
    EXPECT_STREQ(shown_name(named.argc(), named.argv(), "tavisend"), "./bin/tavisend");
    Args empty({"", "18"});
    EXPECT_STREQ(shown_name(empty.argc(), empty.argv(), "tavisend"), "tavisend");
    Args none({});
    EXPECT_STREQ(shown_name(none.argc(), none.argv(), "tavirecv"), "tavirecv");
}

} // namespace
