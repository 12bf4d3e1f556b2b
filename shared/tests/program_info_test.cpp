/*
 * Checks how an argument list is read: info_request has to recognise a help or version word only
 * as the sole argument, and shown_name has to fall back on the program's own name when the first
 * argument is missing or empty. Args turns a list of words into the argc and argv that both
 * functions take.
 */
#include "program_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An argument vector as a program gets it, argv[argc] a null pointer.
struct Args {
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
        for (auto &w : words_) {
            // Each pointer leads into a string owned by words_, so words_ must not change after
            // this loop, and the Args object must live as long as its argv is in use.
            pointers_.push_back(w.data());
        }
        // Not counted by argc(), which goes by words_.
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return pointers_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

TEST(InfoRequest, OnlyAnExactWordAlone) {
    const struct {
        std::vector<std::string> words;
        InfoRequest request;
    } cases[] = {
        {{"tavisend", "--help"}, InfoRequest::HELP},
        {{"tavisend", "-h"}, InfoRequest::HELP},
        {{"", "--version"}, InfoRequest::VERSION},
        // Anything else runs as before: these are read as numbers.
        {{"tavisend", "--help", "18"}, InfoRequest::NONE},
        {{"tavisend", "18", "--help"}, InfoRequest::NONE},
        {{"tavisend", "--helpx"}, InfoRequest::NONE},
        {{"tavisend", "-help"}, InfoRequest::NONE},
        {{"tavisend", "--HELP"}, InfoRequest::NONE},
        {{"tavisend", "-v"}, InfoRequest::NONE},
        {{"tavisend", "--version "}, InfoRequest::NONE},
        {{"tavisend"}, InfoRequest::NONE},
        {{}, InfoRequest::NONE},
    };
    for (const auto &c : cases) {
        Args args(c.words);
        EXPECT_EQ(info_request(args.argc(), args.argv()), c.request)
            << testing::PrintToString(c.words);
    }
}

TEST(ShownName, TheOneStartedUnderOrTheProgramsOwn) {
    Args named({"./bin/tavisend", "18"});
    EXPECT_STREQ(shown_name(named.argc(), named.argv(), "tavisend"), "./bin/tavisend");
    Args empty({"", "18"});
    EXPECT_STREQ(shown_name(empty.argc(), empty.argv(), "tavisend"), "tavisend");
    // argc is 0 and argv[0] is the closing null pointer, so this also shows that shown_name tests
    // argc before it reads a character.
    Args none({});
    EXPECT_STREQ(shown_name(none.argc(), none.argv(), "tavirecv"), "tavirecv");
}

} // namespace
