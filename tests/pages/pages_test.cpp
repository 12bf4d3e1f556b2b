// The pages' examples that run off the board, run on the stand-ins as a
// reader of the page would run them, each compared with what the page shows
// it prints; and no such example left unmarked, so that none goes unchecked.

#include "page_examples.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string SOURCE_DIR = TAVI_SOURCE_DIR;

// Where the pages' commands find the programs of this build: on the PATH,
// and under the build trees that the pages name.
struct Program {
    const char *page_path; // relative to the scratch directory
    const char *built;
};
const Program PROGRAMS[] = {
    {"bin/tavibench", TAVIBENCH},
    {"build/default/tools/tavibench/tavibench", TAVIBENCH},
    {"build/default/tavisend/tavisend", TAVISEND_PATH},
    {"build/default/tavirecv/tavirecv", TAVIRECV_PATH},
    {"build/default/sim/sysfs/libtavisim_sysfs.so", TAVISIM_SYSFS_PATH},
    {"build/ci/tavisend/tavisend", TAVISEND_PATH},
    {"build/ci/sim/wiringpi/record_trace", RECORD_TRACE_PATH},
};

// tavisend on the PATH as a reader's installed one runs off the board: on
// the sysfs stand-in too, so that a release finds the files it writes, and
// under its own name.
const std::string TAVISEND_ON_PATH =
    "#!/bin/bash\n"
    "LD_PRELOAD=" TAVISIM_SYSFS_PATH " exec -a tavisend " TAVISEND_PATH " \"$@\"\n";

class Pages : public testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        dir = make_temp_dir("pages");
        ASSERT_FALSE(dir.empty());
        for (const Program &p : PROGRAMS) {
            const fs::path link = fs::path(dir) / p.page_path;
            fs::create_directories(link.parent_path());
            fs::create_symlink(p.built, link);
        }
        const fs::path tavisend = fs::path(dir) / "bin/tavisend";
        std::ofstream(tavisend) << TAVISEND_ON_PATH;
        fs::permissions(tavisend, fs::perms::owner_all);
    }
    void TearDown() override { remove_tree(dir); }

    ProgramRun run(const std::string &command) const {
        ProgramOptions o = standin_options({"PATH=" + dir + "/bin:" + std::getenv("PATH")});
        o.merge_streams = true;
        return run_program("/bin/bash", {"-c", "cd \"$0\" && " + command, dir}, o);
    }

    std::string dir;
};

TEST_P(Pages, ExamplesPrintWhatThePageShows) {
    const std::string page_path = SOURCE_DIR + "/" + GetParam();
    const PageExamples page = read_page_examples(read_file(page_path));
    EXPECT_TRUE(page.problems.empty()) << testing::PrintToString(page.problems);
    ASSERT_FALSE(page.examples.empty()) << "no example marked in " << page_path;
    for (const PageFile &file : page.files) {
        std::ofstream(dir + "/" + file.name) << file.text;
    }
    for (const PageExample &example : page.examples) {
        if (!example.makes.empty()) {
            fs::create_directories((fs::path(dir) / example.makes).parent_path());
        }
        for (const PageCommand &c : example.commands) {
            const ProgramRun r = run(c.command);
            ASSERT_FALSE(r.timed_out) << GetParam() << ":" << c.line << ": " << c.command;
            std::string why;
            EXPECT_TRUE(output_matches(c.shown, r.combined, why))
                << GetParam() << ":" << c.line << ": $ " << c.command << "\n"
                << why << "; it printed:\n"
                << r.combined;
        }
        if (!example.makes.empty()) {
            const bool same =
                read_file(dir + "/" + example.makes) == read_file(SOURCE_DIR + "/" + example.makes);
            EXPECT_TRUE(same) << GetParam() << ":" << example.line << ": " << example.makes
                              << " is not what the example makes: make it again with it";
        }
    }
}

// The pages with examples that run off the board.
INSTANTIATE_TEST_SUITE_P(Pages, Pages,
                         testing::Values("docs/bench.md", "docs/transmitter.md", "docs/receiver.md",
                                         "docs/protocols.md", "sim/README.md"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             for (char &c : name) {
                                 c = (c == '/' || c == '.') ? '_' : c;
                             }
                             return name;
                         });

// Every page: a command off the board in a block that no marker makes an
// example is one that nothing runs.
TEST(PageExamples, NoneOffTheBoardIsLeftUnmarked) {
    std::vector<fs::path> pages = {fs::path(SOURCE_DIR) / "README.md",
                                   fs::path(SOURCE_DIR) / "sim/README.md"};
    for (const auto &entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "docs")) {
        if (entry.path().extension() == ".md") {
            pages.push_back(entry.path());
        }
    }
    for (const fs::path &page : pages) {
        const PageExamples examples = read_page_examples(read_file(page.string()));
        EXPECT_TRUE(examples.unchecked.empty())
            << page << ": lines " << testing::PrintToString(examples.unchecked);
    }
}

// The comparison: what the wildcards take, and what they leave out.
TEST(PageExamples, OutputMatchesWhatThePageShows) {
    const struct {
        std::vector<std::string> shown;
        std::string printed;
        bool matches;
    } cases[] = {
        {{"a", "b"}, "a\nb\n", true},
        {{"a", "b"}, "a  \nb\n\n", true}, // trailing blanks and empty lines
        {{"a", "b"}, "a\nc\n", false},
        {{"a"}, "a\nb\n", false},                  // more than shown
        {{"a", "b"}, "a\n", false},                // less
        {{"a", "...", "d"}, "a\nb\nc\nd\n", true}, // any lines
        {{"a", "...", "d"}, "a\nd\n", true},       // none
        {{"a", "...", "d"}, "a\nb\n", false},
        {{"pulse ..."}, "pulse 9053\n", true}, // a line's start
        {{"pulse ..."}, "space 9053\n", false},
        {{}, "", true},
        {{}, "9\n", false},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(output_matches(c.shown, c.printed, why), c.matches)
            << testing::PrintToString(c.shown) << " / " << c.printed;
    }
}

TEST(PageExamples, MarkersCommandsAndFilesAreRead) {
    const PageExamples page =
        read_page_examples("text\n"
                           "<!-- file: a.txt -->\n"
                           "```\nnec 04 FB 08 F7\n```\n"
                           "<!-- example: makes docs/x.svg -->\n"
                           "```\n$ one \\\n  two\nout 1\nerr  (standard error)\n\n$ three\n```\n"
                           "```\n$ tavibench loop 18 1 00 FF 5A A5\n```\n"
                           "<!-- example: maybe -->\n```\n$ x\n```\n");
    ASSERT_EQ(page.files.size(), 1U);
    EXPECT_EQ(page.files[0].name, "a.txt");
    EXPECT_EQ(page.files[0].text, "nec 04 FB 08 F7\n");
    ASSERT_EQ(page.examples.size(), 2U);
    const PageExample &e = page.examples[0];
    EXPECT_EQ(e.makes, "docs/x.svg");
    ASSERT_EQ(e.commands.size(), 2U);
    EXPECT_EQ(e.commands[0].command, "one \\\n  two");
    EXPECT_EQ(e.commands[0].shown, (std::vector<std::string>{"out 1", "err"}));
    EXPECT_EQ(e.commands[0].line, 8);
    EXPECT_EQ(e.commands[1].command, "three");
    EXPECT_EQ(page.unchecked, std::vector<int>{16});
    EXPECT_EQ(page.problems.size(), 1U); // the marker of no known kind
}

} // namespace
