// The sysfs stand-in seen from a program it is preloaded under: the probe
// does file, clock and system calls the way the programs do and prints what
// it got; the log shows what the stand-in recorded.
#include "run_program.h"
#include "tavisim.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// Port 17 lies within the first chip of the default layout (base 0, 54 lines), so the tests can
// export it without choosing a layout.
const std::string VALUE17 = "/sys/class/gpio/gpio17/value";
const std::string DIRECTION17 = "/sys/class/gpio/gpio17/direction";
const std::string EXPORT = "/sys/class/gpio/export";
const std::string UNEXPORT = "/sys/class/gpio/unexport";

// Gives each test a temporary directory of its own for the log and any input files. Each probe()
// call is a new process, so exports, clock and sample count start again from the settings; steps
// that depend on each other have to go into one call.
class SysfsStandin : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_temp_dir("sysfs");
        // Stops here because an empty dir_ would turn log_ into "/log", outside any temporary
        // directory.
        ASSERT_FALSE(dir_.empty());
        log_ = dir_ + "/log";
    }
    void TearDown() override { remove_tree(dir_); }

    ProgramRun probe(const std::vector<std::string> &steps,
                     const std::vector<std::string> &env = {}) {
        ProgramOptions options;
        // Settings left in the environment of the test run would otherwise reach the probe and
        // change the expected clock, layout or text.
        options.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        options.env = {std::string("LD_PRELOAD=") + SYSFS_STANDIN, "TAVI_SIM_LOG=" + log_,
                       // gcc's sanitizer runtime would object to coming second.
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
        options.env.insert(options.env.end(), env.begin(), env.end());
        return run_program(SYSFS_PROBE, steps, options);
    }

    // Writes an input file and returns its path. Binary mode and the string's own length keep
    // carriage returns and NUL bytes as given, and the temporary stream is closed before the
    // return, so a probe started next sees the whole text. A second call with the same name
    // replaces the file.
    std::string file(const std::string &name, const std::string &text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string log() { return read_file(log_); }

    std::string dir_;
    std::string log_;
};

TEST_F(SysfsStandin, ExportMakesThePortAppearAndUnexportTakesItAway) {
    // "17\\n" reaches the probe as the four characters 17\n and is written as three bytes, the
    // last a newline. The log escapes the bytes again, so its lines end in the two characters \n
    // followed by a real newline. Successful reads leave no line there; they show only in the
    // sample count, which here is one read of the value file and two refused openings of it.
    const ProgramRun run = probe({"fread",  VALUE17,     "fread", DIRECTION17, //
                                  "fwrite", EXPORT,      "17\\n",              //
                                  "fread",  VALUE17,     "fread", DIRECTION17, //
                                  "fwrite", DIRECTION17, "in\\n",              //
                                  "fwrite", UNEXPORT,    "17\\n",              //
                                  "fread",  VALUE17,     "fread", DIRECTION17});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "fread " + VALUE17 + ": ENOENT\n" +         //
                           "fread " + DIRECTION17 + ": ENOENT\n" + //
                           "fwrite " + EXPORT + ": done\n" +       //
                           "fread " + VALUE17 + ": \"1\\n\"\n" +   //
                           "fread " + DIRECTION17 + ": \"in\\n\"\n" + "fwrite " + DIRECTION17 +
                           ": done\n" +                        //
                           "fwrite " + UNEXPORT + ": done\n" + //
                           "fread " + VALUE17 + ": ENOENT\n" + //
                           "fread " + DIRECTION17 + ": ENOENT\n");
    // A refused value opening costs a sample like a read one.
    EXPECT_EQ(log(), "refused " + VALUE17 + "\n" +             //
                         "refused " + DIRECTION17 + "\n" +     //
                         "write " + EXPORT + " 17\\n\n" +      //
                         "write " + DIRECTION17 + " in\\n\n" + //
                         "write " + UNEXPORT + " 17\\n\n" +    //
                         "refused " + VALUE17 + "\n" +         //
                         "refused " + DIRECTION17 + "\n" + "samples 3\n");
}

TEST_F(SysfsStandin, DescriptorsSeeTheSameFiles) {
    // A write step reports the count that write() returned: 3 for "17\n", 4 for "out\n". The
    // direction reads back as it was stored. Port 4 is exported from the start to show that
    // another port neither hinders the export of 17 nor keeps it alive.
    const ProgramRun run = probe({"write", EXPORT, "17\\n", "read", "open", VALUE17, //
                                  "write", DIRECTION17, "out\\n", "read", "open", DIRECTION17,
                                  "write", UNEXPORT, "17\\n", "read", "open", VALUE17},
                                 {"TAVI_SIM_EXPORTED=4"});
    EXPECT_EQ(run.out, "write " + EXPORT + ": 3\n" +                  //
                           "open " + VALUE17 + ": \"1\\n\"\n" +       //
                           "write " + DIRECTION17 + ": 4\n" +         //
                           "open " + DIRECTION17 + ": \"out\\n\"\n" + //
                           "write " + UNEXPORT + ": 3\n" +            //
                           "open " + VALUE17 + ": ENOENT\n");
    // The two samples are the value read and the refused value opening at the end; reading the
    // direction file costs none.
    EXPECT_EQ(log(), "write " + EXPORT + " 17\\n\n" +           //
                         "write " + DIRECTION17 + " out\\n\n" + //
                         "write " + UNEXPORT + " 17\\n\n" +     //
                         "refused " + VALUE17 + "\n" + "samples 2\n");
}

TEST_F(SysfsStandin, StoresTheKernelRefusesFailOnTheWriteOnly) {
    // The reply is either the byte count or "write" with the error name. The prefix tells a failed
    // write() from a failed opening, which the probe reports with the bare error, so these cases
    // also prove that the opening itself succeeded. A port number may lack its newline ("17" gives
    // 2) but may not have a leading zero.
    struct Case {
        std::vector<std::string> env;
        std::string path;
        std::string text;
        std::string reply;
    };
    const Case cases[] = {
        {{}, EXPORT, "17\\n", "3"},
        {{"TAVI_SIM_EXPORTED=17"}, EXPORT, "17\\n", "write EBUSY"},
        {{}, EXPORT, "x\\n", "write EINVAL"},
        {{}, EXPORT, "017\\n", "write EINVAL"},
        {{}, UNEXPORT, "17\\n", "write EINVAL"},
        {{"TAVI_SIM_EXPORTED=17"}, UNEXPORT, "17", "2"},
        {{"TAVI_SIM_EXPORTED=17"}, DIRECTION17, "sideways\\n", "write EINVAL"},
        {{"TAVI_SIM_EXPORTED=17"}, VALUE17, "1\\n", "write EPERM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + c.text);
        const ProgramRun run = probe({"write", c.path, c.text}, c.env);
        EXPECT_EQ(run.out, "write " + c.path + ": " + c.reply + "\n");
        // Recorded all the same: the program did write it.
        EXPECT_EQ(log().rfind("write " + c.path + " " + c.text + "\n", 0), 0U) << log();
        // The next case has to find a log of its own, as the check above looks at the very start
        // of the file.
        remove_tree(log_);
    }
}

TEST_F(SysfsStandin, EveryWayOfOpeningAndReadingReachesTheValueFile) {
    // Port 17 stands in the middle of the list, so it is found neither as the first nor as the
    // last item.
    const std::vector<std::string> env = {"TAVI_SIM_EXPORTED=3,17,27"};
    // A preloaded library takes calls over by symbol name, so each variant needs its own
    // replacement. __open_2 and __open64_2 are the entry points glibc uses for open calls in
    // fortified builds. Six ways of opening times two ways of reading make twelve runs.
    for (const char *how : {"open", "open64", "openat", "openat64", "__open_2", "__open64_2"}) {
        SCOPED_TRACE(how);
        for (const char *reader : {"read", "readchk"}) {
            const ProgramRun run = probe({reader, how, VALUE17}, env);
            EXPECT_EQ(run.out, std::string(how) + " " + VALUE17 + ": \"1\\n\"\n") << run.err;
        }
    }
    // The stdio openings are symbols of their own too, in a plain and a 64-bit form.
    for (const char *how : {"fread", "fread64"}) {
        const ProgramRun run = probe({how, VALUE17}, env);
        EXPECT_EQ(run.out, std::string(how) + " " + VALUE17 + ": \"1\\n\"\n") << run.err;
    }
}

TEST_F(SysfsStandin, PortsAndPathsThatAreNotThere) {
    const std::vector<std::string> paths = {"/sys/class/gpio/gpio18/value",
                                            "/sys/class/gpio/gpio017/value",
                                            "/sys/class/gpio/gpio17/edge",
                                            "/sys/class/gpio/gpio17",
                                            "/sys/class/gpio/gpiox/value",
                                            "/sys/class/gpio/gpio99999/value",
                                            "/sys/class/gpio"};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        const ProgramRun run = probe({"fread", path}, {"TAVI_SIM_EXPORTED=17"});
        EXPECT_EQ(run.out, "fread " + path + ": ENOENT\n");
        // rfind with position 0 can match only at the start, so this asks whether the log begins
        // with the refusal, whatever follows it. Paths that name no known file are recorded as
        // well.
        EXPECT_EQ(log().rfind("refused " + path + "\n", 0), 0U) << log();
        remove_tree(log_);
    }
}

// sysfs creates no files: an opening that would create a new name in
// /sys/class/gpio fails with EACCES, as the kernel answers fopen's "w" of
// the unexport file where the legacy interface is off; found by the
// real-kernel tests. Without creation, or below a directory that is not
// there, the name is simply not found.
TEST_F(SysfsStandin, OpeningsThatWouldCreateAFileAreRefusedAsSysfsRefusesThem) {
    // With this setting at 0 the export and unexport files do not exist. The same missing file
    // then gives two answers: fwrite asks for creation and gets EACCES, while write and fread do
    // not and get ENOENT.
    const ProgramRun none = probe({"fwrite", UNEXPORT, "18\\n", "write", UNEXPORT, "18\\n", //
                                   "fread", UNEXPORT, "fwrite", EXPORT, "18\\n"},
                                  {"TAVI_SIM_SYSFS_LEGACY=0"});
    EXPECT_EQ(none.out, "fwrite " + UNEXPORT + ": EACCES\nwrite " + UNEXPORT + ": ENOENT\nfread " +
                            UNEXPORT + ": ENOENT\nfwrite " + EXPORT + ": EACCES\n");
    // The bogus name would be new in a directory that exists. Port 17 is not exported, so its
    // directory is missing and even an opening with creation gets ENOENT.
    const ProgramRun legacy = probe({"fwrite", "/sys/class/gpio/bogus", "1\\n", //
                                     "fwrite", DIRECTION17, "in\\n"});
    EXPECT_EQ(legacy.out,
              "fwrite /sys/class/gpio/bogus: EACCES\nfwrite " + DIRECTION17 + ": ENOENT\n");
}

TEST_F(SysfsStandin, OrdinaryFilesPassThrough) {
    const std::string path = file("plain", "left alone\n");
    // A neighbour of the sysfs directory is no sysfs file either.
    const ProgramRun run = probe({"cat", path, "fread", "/sys/class/gpiochip/value"});
    EXPECT_EQ(run.out, "cat: \"left alone\\n\" \"left alone\\n\"\n"
                       "fread /sys/class/gpiochip/value: ENOENT\n");
    EXPECT_EQ(log(), "samples 0\n");
}

TEST_F(SysfsStandin, AValueFileGivesOneSampleThenEndOfFile) {
    // The opening stays open across other files; its text is fixed by its first read.
    const ProgramRun run =
        probe({"hold", VALUE17, "holdfd", VALUE17, "usleep", "20500", "drop"},
              {"TAVI_SIM_EXPORTED=17", "TAVI_SIM_WAVE=" + file("w", "pulse 1000\n")});
    // The virtual clock starts its offset at 0 and the waveform begins at 20000 µs, low for 1000.
    // After the sleep of 20500 the two reads fall at 20510 and 20520, both low. Had the level been
    // taken at the opening, before the sleep, both would give 1.
    EXPECT_EQ(run.out, "hold " + VALUE17 + ": open\nholdfd " + VALUE17 +
                           ": open\nusleep: 0\ndrop: \"0\\n\"\ndrop: \"0\\n\"\n");
    // Two openings, two samples: holding a file open and reading on to its end add none.
    EXPECT_EQ(log(), "usleep 20500\nsamples 2\n");
}

TEST_F(SysfsStandin, TheWaveformPlaysAgainstTheVirtualClock) {
    // The runs are level x count in order of reading. By default, samples 1 to 1999 (10 to 19990
    // µs) come before the start and are high; the pulse from 20000 to 20100 takes 10 samples, the
    // space to 20150 takes 5, the pulse to 20180 takes 3, and the last 3 are high again, 2020 in
    // all. With samples 7 µs apart, the 14th falls at 98, still inside the pulse of 100, and the
    // 15th at 105, after it.
    struct Case {
        std::string name;
        std::vector<std::string> env;
        std::string wave;
        std::string count;
        std::string runs;
    };
    // clang-format off
    const Case cases[] = {
        // Samples at 10, 20, ... µs; the waveform starts at 20000.
        {"defaults", {}, "pulse 100\nspace 50\npulse 30\n", "2020", "1x1999 0x10 1x5 0x3 1x3"},
        {"an edge between two samples", {"TAVI_SIM_WAVE_START_US=0", "TAVI_SIM_SAMPLE_US=7"},
         "pulse 100\n", "20", "0x14 1x6"},
        {"a sample on the edge sees the new level",
         {"TAVI_SIM_WAVE_START_US=5", "TAVI_SIM_SAMPLE_US=5"}, "pulse 10\nspace 5\npulse 5\n", "8",
         "0x2 1x1 0x1 1x4"},
        {"comments, blank lines, blanks and a last line without newline",
         {"TAVI_SIM_WAVE_START_US=0"}, "# recorded\n\n  space 20 \r\n\tpulse\t30\npulse 10", "8",
         "1x1 0x4 1x3"},
        {"no waveform: high throughout", {}, "", "3", "1x3"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the case with comments and blanks, samples fall at 10, 20, ... µs. The space ends at
        // 20, the first pulse at 50 and the second at 60, so one high is followed by lows at 20,
        // 30, 40 and 50: neighbouring pulses join into one low stretch.
        std::vector<std::string> env = c.env;
        env.push_back("TAVI_SIM_EXPORTED=17");
        // An empty wave leaves the setting out altogether instead of pointing it at an empty file.
        if (!c.wave.empty()) {
            env.push_back("TAVI_SIM_WAVE=" + file("wave", c.wave));
        }
        const ProgramRun run = probe({"levels", c.count, VALUE17}, env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "levels: " + c.runs + "\n");
    }
}

TEST_F(SysfsStandin, TheClockMovesOnlyBySamplesAndSleeps) {
    // Two readings of the clock in a row agree, so asking for the time costs nothing. Three
    // samples add 30 µs and the usleep 50000. The first nanosleep, 1 s and 501 ns, counts as
    // 1000001 µs, which takes 0.050030 to 1.050031. The second has a nanosecond part of
    // 1000000000, one past the permitted range, and leaves the clock alone.
    const ProgramRun run =
        probe({"now", "now", "levels", "3", VALUE17, "now", "usleep", "50000", "now", //
               "nanosleep", "1", "501", "now", "nanosleep", "0", "1000000000", "now"},
              {"TAVI_SIM_EXPORTED=17"});
    EXPECT_EQ(run.out, "now 1767225600.000000\n"
                       "now 1767225600.000000\n"
                       "levels: 1x3\n"
                       "now 1767225600.000030\n"
                       "usleep: 0\n"
                       "now 1767225600.050030\n"
                       // Rounded up to whole microseconds.
                       "nanosleep: 0\n"
                       "now 1767225601.050031\n"
                       "nanosleep: -1EINVAL\n"
                       "now 1767225601.050031\n");
    // Sleeps are logged in the caller's own unit, so the nanoseconds appear before rounding. The
    // sleep refused with EINVAL is not logged.
    EXPECT_EQ(log(), "usleep 50000\nnanosleep 1000000501\nsamples 3\n");
}

TEST_F(SysfsStandin, TheClockStartsWhereItIsTold) {
    // Two samples of 6 µs take 999990 to 1000002, so the microseconds have to carry over into the
    // seconds.
    const ProgramRun run =
        probe({"now", "levels", "2", VALUE17, "now"},
              {"TAVI_SIM_CLOCK_US=999990", "TAVI_SIM_SAMPLE_US=6", "TAVI_SIM_EXPORTED=17"});
    EXPECT_EQ(run.out, "now 0.999990\nlevels: 1x2\nnow 1.000002\n");
}

TEST_F(SysfsStandin, FilesThatFailToOpen) {
    // fail is the name used in the setting, path the file that it should make unopenable.
    struct Case {
        std::string fail;
        std::string path;
    };
    const Case cases[] = {
        {"export", EXPORT}, {"unexport", UNEXPORT}, {"direction", DIRECTION17}, {"value", VALUE17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        // The same four openings run for each case, so a setting that hit the wrong file would
        // show. When export is the one that fails, port 18 never appears and the later unexport
        // write is refused too, but that is an EINVAL from the write and does not disturb the
        // count of EACCES below.
        const ProgramRun run = probe({"fread", VALUE17, "fwrite", EXPORT, "18\\n", //
                                      "fwrite", UNEXPORT, "18\\n", "fread", DIRECTION17},
                                     {"TAVI_SIM_FAIL=" + c.fail, "TAVI_SIM_EXPORTED=17"});
        EXPECT_NE(run.out.find(c.path + ": EACCES\n"), std::string::npos) << run.out;
        // Only that one.
        EXPECT_EQ(run.out.find("EACCES"), run.out.rfind("EACCES")) << run.out;
        EXPECT_NE(log().find("refused " + c.path + "\n"), std::string::npos) << log();
        remove_tree(log_);
    }
    // The setting takes a comma-separated list, and its order need not follow that of the
    // openings.
    const ProgramRun both = probe({"fread", VALUE17, "fread", DIRECTION17},
                                  {"TAVI_SIM_FAIL=direction,value", "TAVI_SIM_EXPORTED=17"});
    EXPECT_EQ(both.out, "fread " + VALUE17 + ": EACCES\nfread " + DIRECTION17 + ": EACCES\n");
}

TEST_F(SysfsStandin, TheDirectionFileAppearsAfterSomeAttempts) {
    // The setting counts attempts, not time: with 2, the first two openings fail although the port
    // is exported, the third succeeds and so does the fourth.
    const ProgramRun run = probe({"fwrite", DIRECTION17, "in\\n", "fwrite", DIRECTION17, "in\\n", //
                                  "fwrite", DIRECTION17, "in\\n", "fwrite", DIRECTION17, "in\\n"},
                                 {"TAVI_SIM_DIRECTION_AFTER=2", "TAVI_SIM_EXPORTED=17"});
    EXPECT_EQ(run.out, "fwrite " + DIRECTION17 + ": ENOENT\nfwrite " + DIRECTION17 +
                           ": ENOENT\nfwrite " + DIRECTION17 + ": done\nfwrite " + DIRECTION17 +
                           ": done\n");
}

TEST_F(SysfsStandin, SamplesWithoutTheLevel) {
    // In the runs, "-" stands for an empty read, "?" for a text that is no level and "x" for a
    // refused opening. "xx2" is therefore two refusals, and "1x3 xx2" a port that gave three
    // readings and then vanished.
    struct Case {
        std::vector<std::string> env;
        std::string out;
    };
    const Case cases[] = {
        {{"TAVI_SIM_VALUE_EMPTY=2"}, "levels: -x2 1x3\n"},
        {{"TAVI_SIM_VALUE_EMPTY=all"}, "levels: -x5\n"},
        {{"TAVI_SIM_VALUE_TEXT=abc"}, "levels: ?x5\n"},
        // Empty samples come first, then the text.
        {{"TAVI_SIM_VALUE_TEXT=0\\n", "TAVI_SIM_VALUE_EMPTY=1"}, "levels: -x1 0x4\n"},
        {{"TAVI_SIM_VANISH_AFTER=3"}, "levels: 1x3 xx2\n"},
    };
    for (const Case &c : cases) {
        // The first setting names the case, so each case needs at least one.
        SCOPED_TRACE(c.env.front());
        std::vector<std::string> env = c.env;
        env.push_back("TAVI_SIM_EXPORTED=17");
        EXPECT_EQ(probe({"levels", "5", VALUE17}, env).out, c.out);
    }
    // The text is served as set, with its leading blank and both newlines; the escapes in the
    // setting become real newlines and the probe prints them as escapes again.
    EXPECT_EQ(
        probe({"fread", VALUE17}, {"TAVI_SIM_VALUE_TEXT= 42abc\\n\\n", "TAVI_SIM_EXPORTED=17"}).out,
        "fread " + VALUE17 + ": \" 42abc\\n\\n\"\n");
}

TEST_F(SysfsStandin, EmptyAndVanishingCountReadingsNotRefusals) {
    // The refused opening before the export is a sample, but not a reading.
    const ProgramRun run = probe({"levels", "1", VALUE17, "fwrite", EXPORT, "17\\n", //
                                  "levels", "3", VALUE17},
                                 {"TAVI_SIM_VALUE_EMPTY=1", "TAVI_SIM_VANISH_AFTER=2"});
    // After the export the first reading is empty, the second gives 1, and with two readings done
    // the port is gone for the third. An empty reading thus counts towards vanishing. Had the
    // early refusal counted as a reading, it would have used up the empty one and the last line
    // would be "1x1 xx2".
    EXPECT_EQ(run.out, "levels: xx1\nfwrite " + EXPORT + ": done\nlevels: -x1 1x1 xx1\n");
}

TEST_F(SysfsStandin, AVanishedPortIsGoneForEveryone) {
    // Exporting a port that is still exported fails with EBUSY, so the accepted export shows that
    // vanishing really unexported port 17. The new export makes it readable again.
    const ProgramRun run = probe({"levels", "2", VALUE17, "fread", DIRECTION17, "fwrite", EXPORT,
                                  "17\\n", "levels", "1", VALUE17},
                                 {"TAVI_SIM_VANISH_AFTER=2", "TAVI_SIM_EXPORTED=17"});
    EXPECT_EQ(run.out, "levels: 1x2\nfread " + DIRECTION17 + ": ENOENT\nfwrite " + EXPORT +
                           ": done\nlevels: 1x1\n");
}

TEST_F(SysfsStandin, SystemIsRecordedWithTheFilesOpenAtThatMomentAndTheirInheritance) {
    // The doubled blank shows that the command is recorded as passed, not split into words and
    // joined again.
    const std::string pull = "/usr/bin/gpio -g mode  17 tri";
    // Four openings are held at the second system call: a stream and a descriptor, each with and
    // without close-on-exec. The drop step reads and releases all of them, so the third call finds
    // none open. The status is handed back as set; 256 is the wait status of a command that exits
    // with 1.
    const ProgramRun run =
        probe({"system", "true", "hold", VALUE17, "holdcloexec", VALUE17, "holdfd", DIRECTION17,
               "holdfdcloexec", DIRECTION17, "system", pull, "drop", "system", "tab\there\\n"},
              {"TAVI_SIM_EXPORTED=17", "TAVI_SIM_SYSTEM_STATUS=256"});
    // The probe prints the same words for the close-on-exec forms, so each line is expected twice
    // and only the log tells the forms apart.
    const std::string held = "hold " + VALUE17 + ": open\n";
    const std::string held_fd = "holdfd " + DIRECTION17 + ": open\n";
    EXPECT_EQ(run.out, "system: 256\n" + held + held + held_fd + held_fd +
                           "system: 256\ndrop: \"1\\n\"\ndrop: \"1\\n\"\ndrop: \"in\\n\"\n"
                           "drop: \"in\\n\"\nsystem: 256\n");
    // Only the openings without close-on-exec ("e", O_CLOEXEC) reach the child.
    EXPECT_EQ(log(), "system true [open:]\n"
                     "system " +
                         pull + " [open: " + VALUE17 + " (inherited) " + VALUE17 + " " +
                         DIRECTION17 + " (inherited) " + DIRECTION17 + "]\n" +
                         "system tab\\there\\\\n [open:]\nsamples 2\n");
    // The command is never run.
    EXPECT_EQ(probe({"system", "touch " + dir_ + "/ran"}).out, "system: 0\n");
    EXPECT_EQ(read_file(dir_ + "/ran"), "");
}

// The chips of each kernel generation, as the directory lists them (links)
// and as their files read.
TEST_F(SysfsStandin, EachLayoutListsItsChips) {
    // On pi5 the header controller is the last chip in the listing, not the first, so a program
    // has to go by the label and cannot take the first entry.
    struct Case {
        const char *layout;
        std::string chips;
        // The header controller: its entry, label, base and line count.
        std::string header;
        std::string label;
        std::string base;
        std::string ngpio;
    };
    const Case cases[] = {
        {"legacy", "gpiochip0/l gpiochip504/l", "gpiochip0", "pinctrl-bcm2835", "0", "54"},
        {"pi0-3", "gpiochip512/l gpiochip566/l", "gpiochip512", "pinctrl-bcm2835", "512", "54"},
        {"pi4", "gpiochip512/l gpiochip570/l", "gpiochip512", "pinctrl-bcm2711", "512", "58"},
        {"pi5", "gpiochip512/l gpiochip544/l gpiochip548/l gpiochip565/l gpiochip571/l",
         "gpiochip571", "pinctrl-rp1", "571", "54"},
    };
    const std::string root = "/sys/class/gpio";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string chip = root + "/" + c.header;
        // The directory is listed through both interfaces, once with a trailing slash, and must
        // give the same entries each time.
        const ProgramRun run = probe({"list", root, "list64", root + "/", "fread", chip + "/label",
                                      "fread", chip + "/base", "fread", chip + "/ngpio"},
                                     {std::string("TAVI_SIM_LAYOUT=") + c.layout});
        // The suffix is the entry type: d for a directory, f for a file, l for a link. Exported
        // ports come between the two files and the chips, in ascending order whatever order the
        // setting has: 27,4 is listed as gpio4, gpio27.
        const std::string listed = "./d ../d export/f unexport/f " + c.chips;
        EXPECT_EQ(run.out, "list " + root + ": " + listed + "\nlist64 " + root + "/: " + listed +
                               "\nfread " + chip + "/label: \"" + c.label + "\\n\"\nfread " + chip +
                               "/base: \"" + c.base + "\\n\"\nfread " + chip + "/ngpio: \"" +
                               c.ngpio + "\\n\"\n");
    }
    // The default is the legacy layout; exported lines are listed too.
    EXPECT_EQ(probe({"list", root}, {"TAVI_SIM_EXPORTED=27,4"}).out,
              "list " + root + ": ./d ../d export/f unexport/f gpio4/l gpio27/l gpiochip0/l " +
                  "gpiochip504/l\n");
}

TEST_F(SysfsStandin, ChipFilesAreReadOnlyAndOnlyTheLayoutsChipsExist) {
    // Chip 571 exists in this layout, so writing its label is refused for permission, while chip 0
    // belongs to another layout and is not found. The chip's directory cannot be listed even
    // though its files can be read.
    const ProgramRun run =
        probe({"fwrite", "/sys/class/gpio/gpiochip571/label", "x\\n", "fread",
               "/sys/class/gpio/gpiochip0/label", "fread", "/sys/class/gpio/gpiochip571/edge",
               "list", "/sys/class/gpio/gpiochip571"},
              {"TAVI_SIM_LAYOUT=pi5"});
    EXPECT_EQ(run.out, "fwrite /sys/class/gpio/gpiochip571/label: EACCES\n"
                       "fread /sys/class/gpio/gpiochip0/label: ENOENT\n"
                       "fread /sys/class/gpio/gpiochip571/edge: ENOENT\n"
                       "list /sys/class/gpio/gpiochip571: ENOENT\n");
}

// Only the lines of a chip can be exported; a refused export makes nothing.
TEST_F(SysfsStandin, ExportTakesTheLinesThatAChipCovers) {
    struct Case {
        const char *layout;
        const char *line;
        std::string reply;
    };
    const Case cases[] = {
        {"legacy", "18", "3"},
        {"legacy", "53", "3"},
        {"legacy", "54", "write EINVAL"},
        {"legacy", "511", "4"},
        {"pi0-3", "18", "write EINVAL"},
        {"pi0-3", "530", "4"},
        {"pi0-3", "565", "4"},
        {"pi4", "569", "4"},
        {"pi4", "578", "write EINVAL"},
        {"pi5", "511", "write EINVAL"},
        {"pi5", "570", "4"},
        {"pi5", "589", "4"},
        {"pi5", "624", "4"},
        {"pi5", "625", "write EINVAL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.line);
        const std::string value = "/sys/class/gpio/gpio" + std::string(c.line) + "/value";
        const ProgramRun run = probe({"write", EXPORT, std::string(c.line) + "\\n", "fread", value},
                                     {std::string("TAVI_SIM_LAYOUT=") + c.layout});
        // The value file has to exist exactly when the export was accepted, so what the second
        // step should print follows from the reply.
        const bool made = c.reply.find("EINVAL") == std::string::npos;
        EXPECT_EQ(run.out, "write " + EXPORT + ": " + c.reply + "\nfread " + value + ": " +
                               (made ? "\"1\\n\"" : "ENOENT") + "\n");
    }
}

TEST_F(SysfsStandin, TheListingAndTheLabelsCanFail) {
    const std::string label = "/sys/class/gpio/gpiochip512/label";
    const ProgramRun run = probe({"list", "/sys/class/gpio", "fread", label},
                                 {"TAVI_SIM_LAYOUT=pi4", "TAVI_SIM_FAIL=listing,label"});
    EXPECT_EQ(run.out, "list /sys/class/gpio: EACCES\nfread " + label + ": EACCES\n");
    // Refusals of the listing and of a label are recorded like others but cost no sample; that is
    // kept for value files.
    EXPECT_EQ(log(), "refused /sys/class/gpio\nrefused " + label + "\nsamples 0\n");
}

// The outside utilities: there or not, as access() and the shell see them.
TEST_F(SysfsStandin, TheUtilitiesAreInstalledAsTold) {
    // gpio and pinctrl are the answers that access() should give for the two programs. An empty
    // setting means that both are installed.
    struct Case {
        const char *tools;
        std::string gpio;
        std::string pinctrl;
    };
    const Case cases[] = {
        {"", "0", "0"},
        {"gpio", "0", "ENOENT"},
        {"pinctrl", "ENOENT", "0"},
        {"none", "ENOENT", "ENOENT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tools);
        // The probe's own path is a file outside the simulation, so access() must find it whatever
        // the setting says. The second command starts with a blank, which must not keep its
        // program from being recognised.
        const ProgramRun run = probe(
            {"access", "/usr/bin/gpio", "access", "/usr/bin/pinctrl", "access", SYSFS_PROBE,
             "system", "/usr/bin/gpio -g mode 17 tri", "system", " /usr/bin/pinctrl set 17 pn"},
            {std::string("TAVI_SIM_TOOLS=") + c.tools, "TAVI_SIM_SYSTEM_STATUS=5"});
        // An installed utility gives the configured status 5 unchanged. A missing one gives what
        // system() returns when the shell does not find the command: exit status 127, which as a
        // wait status is 127 * 256 = 32512.
        const auto status = [](const std::string &access) {
            return access == "0" ? std::string("5") : std::string("32512");
        };
        EXPECT_EQ(run.out, "access /usr/bin/gpio: " + c.gpio +
                               "\naccess /usr/bin/pinctrl: " + c.pinctrl + "\naccess " +
                               SYSFS_PROBE + ": 0\nsystem: " + status(c.gpio) +
                               "\nsystem: " + status(c.pinctrl) + "\n");
        // The shell's words for a command it does not find.
        const std::string gpio_missing = c.gpio == "0" ? "" : "sh: 1: /usr/bin/gpio: not found\n";
        const std::string pinctrl_missing =
            c.pinctrl == "0" ? "" : "sh: 1: /usr/bin/pinctrl: not found\n";
        // The commands run in the order gpio, pinctrl, so if both are missing the messages come in
        // that order.
        EXPECT_EQ(run.err, gpio_missing + pinctrl_missing);
    }
}

TEST_F(SysfsStandin, TheSampleLimitEndsTheProcess) {
    const ProgramRun run =
        probe({"now", "levels", "10", VALUE17}, {"TAVI_SIM_MAX_SAMPLES=4", "TAVI_SIM_EXPORTED=17"});
    // Status 99 sets the sample limit apart from unusable settings, which end with 98.
    EXPECT_EQ(run.status, 99);
    // The levels step prints its line after its last sample, and the process ends before that, so
    // only the earlier step shows.
    EXPECT_EQ(run.out, "now 1767225600.000000\n");
    EXPECT_EQ(run.err, "tavisim: sample limit reached\n");
    // The log is completed on this way out too, with the limit itself as the count.
    EXPECT_EQ(log(), "samples 4\n");
}

TEST_F(SysfsStandin, AWaveformThatCannotBeReadStopsAtStart) {
    // where_and_why starts with the line number, counted from 1 and including comment lines. The
    // line of 300 blanks would mean nothing if it were shorter, but length is checked before
    // content. The last case gives its length, 9, because a string built from the bare literal
    // would end at the NUL.
    struct Case {
        std::string wave;
        std::string where_and_why;
    };
    const Case cases[] = {
        {"pulse 10\nmark 10\n", "2: expected \"pulse N\" or \"space N\""},
        {"pulses 10\n", "1: expected \"pulse N\" or \"space N\""},
        {"# fine\nspace\n", "2: missing duration"},
        {"pulse 10us\n", "1: duration is not a whole number of microseconds"},
        {"pulse -10\n", "1: duration is not a whole number of microseconds"},
        {"pulse 10 20\n", "1: duration is not a whole number of microseconds"},
        {"space 99999999999999999999\n", "1: duration too large"},
        {"pulse 1\n" + std::string(300, ' ') + "\n", "2: line too long"},
        {std::string("pulse 1\0\n", 9), "1: line holds a NUL byte"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where_and_why);
        const std::string path = file("bad", c.wave);
        const ProgramRun run = probe({"now"}, {"TAVI_SIM_WAVE=" + path});
        EXPECT_EQ(run.status, 98);
        // No output from "now" means that the process stopped before the probe's first step.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tavisim: " + path + ":" + c.where_and_why + "\n");
    }
    const ProgramRun missing = probe({"now"}, {"TAVI_SIM_WAVE=" + dir_ + "/none"});
    EXPECT_EQ(missing.status, 98);
    // A file that cannot be opened has no line to name, so the message gives the path and the
    // system's reason.
    EXPECT_EQ(missing.err, "tavisim: " + dir_ + "/none: cannot open: No such file or directory\n");
}

// The real-time line: a value file reads the line file afresh at each
// sample, whatever wrote it last (here the probe itself); the clock and the
// sleeps are the system's; the first low sample after a high one is logged
// with the time to the next sample.
TEST_F(SysfsStandin, TheRealTimeLineServesTheLineFileOnTheRealClock) {
    const std::string line = file("line", "1\n");
    // The steady clock does not jump when the system time is set, so the duration can be compared
    // with the sleep of 200000 µs, which has to pass for real here.
    const auto started = std::chrono::steady_clock::now();
    // clang-format off
    const ProgramRun run =
        probe({"levels", "3", VALUE17, "fwrite", line, "0\\n", "levels", "2", VALUE17,
               "fread", VALUE17, "fwrite", line, "1\\n", "levels", "1", VALUE17, "read",
               "open", "/sys/class/gpio/gpio18/value", "usleep", "200000", "now"},
              {"TAVI_SIM_LINE_FILE=" + line, "TAVI_SIM_EXPORTED=17"});
    // clang-format on
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::smatch now;
    // The time differs from run to run, so its line is cut off at the position of the match and
    // the text before it compared exactly. The match points into run.out, and without one there
    // would be no position to cut at, hence the assertion.
    ASSERT_TRUE(std::regex_search(run.out, now, std::regex("now ([0-9]+)\\.[0-9]{6}\n$")))
        << run.out;
    // clang-format off
    EXPECT_EQ(run.out.substr(0, now.position(0)),
              "levels: 1x3\n"
              "fwrite " + line + ": done\n"
              "levels: 0x2\n"
              "fread " + VALUE17 + ": \"0\\n\"\n"
              "fwrite " + line + ": done\n"
              "levels: 1x1\n"
              "open /sys/class/gpio/gpio18/value: ENOENT\n"
              "usleep: 0\n");
    // clang-format on
    EXPECT_NEAR(std::stod(now[1]), static_cast<double>(std::time(nullptr)), 60);
    // Only a lower bound: a busy machine may take longer, but not less than the sleep.
    EXPECT_GE(seconds, 0.2);
    // Three samples read low, yet one "low" line is expected, for the change from high. The count
    // of 7 is 3 + 2 + 1 + 1 successful readings; the refused opening of port 18 is not among them.
    EXPECT_TRUE(std::regex_match(log(), std::regex("low [0-9]+ \\+[0-9]+\n"
                                                   "refused /sys/class/gpio/gpio18/value\n"
                                                   "usleep 200000\n"
                                                   "samples 7\n")))
        << log();

    // The line file holds "1", which is no waveform either. The message is about the two settings
    // all the same, so the conflict is found before the waveform is read.
    const ProgramRun both = probe({"now"}, {"TAVI_SIM_LINE_FILE=" + line, "TAVI_SIM_WAVE=" + line});
    EXPECT_EQ(both.status, 98);
    EXPECT_EQ(both.err, "tavisim: TAVI_SIM_WAVE and TAVI_SIM_LINE_FILE exclude each other\n");
}

TEST_F(SysfsStandin, SettingsThatCannotBeUsedStopAtStart) {
    // Each pair is one setting and the message that it must produce. A list is checked item by
    // item, so "17," fails on the empty item after the comma. The text of 65 characters is one
    // over the limit.
    const std::pair<std::string, std::string> cases[] = {
        {"TAVI_SIM_SAMPLE_US=ten", "TAVI_SIM_SAMPLE_US: not a whole number: ten"},
        {"TAVI_SIM_CLOCK_US=-5", "TAVI_SIM_CLOCK_US: not a whole number: -5"},
        {"TAVI_SIM_FAIL=value,gpio", "TAVI_SIM_FAIL: unknown item \"gpio\" in value,gpio"},
        {"TAVI_SIM_EXPORTED=17,", "TAVI_SIM_EXPORTED: unknown item \"\" in 17,"},
        {"TAVI_SIM_LAYOUT=pi6", "TAVI_SIM_LAYOUT: unknown layout pi6"},
        {"TAVI_SIM_TOOLS=gpio,wiringpi",
         "TAVI_SIM_TOOLS: unknown item \"wiringpi\" in gpio,wiringpi"},
        {"TAVI_SIM_VALUE_EMPTY=some", "TAVI_SIM_VALUE_EMPTY: not a whole number: some"},
        {"TAVI_SIM_VANISH_AFTER=0", "TAVI_SIM_VANISH_AFTER: must be at least 1"},
        {"TAVI_SIM_SYSTEM_STATUS=1x", "TAVI_SIM_SYSTEM_STATUS: not a number: 1x"},
        {"TAVI_SIM_VALUE_TEXT=" + std::string(65, '7'),
         "TAVI_SIM_VALUE_TEXT: longer than 64 characters"},
    };
    for (const auto &[setting, message] : cases) {
        SCOPED_TRACE(setting);
        const ProgramRun run = probe({"now"}, {setting});
        // The same status as for an unreadable waveform: the process ends before the probe takes a
        // step.
        EXPECT_EQ(run.status, 98);
        EXPECT_EQ(run.err, "tavisim: " + message + "\n");
    }
    // Lines that no chip of the layout covers cannot be exported at start either.
    const ProgramRun uncovered = probe({"now"}, {"TAVI_SIM_LAYOUT=pi5", "TAVI_SIM_EXPORTED=18"});
    EXPECT_EQ(uncovered.status, 98);
    EXPECT_EQ(uncovered.err, "tavisim: TAVI_SIM_EXPORTED: unknown item \"18\" in 18\n");
}

// A program started with standard output closed finds it closed after a
// sample by descriptor too, and the log never takes its number.
TEST_F(SysfsStandin, AClosedStandardOutputStaysClosed) {
    // Put together by hand because probe() offers no way to choose the state of standard output;
    // the settings are otherwise built the same way.
    ProgramOptions options;
    options.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
    options.env = {std::string("LD_PRELOAD=") + SYSFS_STANDIN, "TAVI_SIM_LOG=" + log_,
                   "TAVI_SIM_EXPORTED=17", "ASAN_OPTIONS=verify_asan_link_order=0"};
    // With descriptor 1 free, the next opening in the process would get that number, as the system
    // hands out the lowest one free. Both the log and the file behind a sample could land there.
    options.child_stdout = ChildStdout::CLOSED;
    const ProgramRun run =
        run_program(SYSFS_PROBE, {"try-out", "read", "open", VALUE17, "try-out"}, options);
    // The probe reports on standard error here. The answer must be the same before and after the
    // sample, or a descriptor would have been left on number 1.
    EXPECT_EQ(run.err, "try-out: EBADF\ntry-out: EBADF\n");
    EXPECT_EQ(log(), "samples 1\n");
}

} // namespace
