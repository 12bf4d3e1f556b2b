// The bench's command line as a user meets it: usage texts, refused options
// and the errors that come before any program runs.
#include "run_program.h"
#include "scratch_files.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Runs the tavibench program as a child process and compares its exit status and both output
// streams with fixed texts. Status 0 is success, 2 a command line that is refused, and 3 a file,
// program or output that cannot be used. Tests that need an input write it to the scratch
// directory first and pass its path. The last test takes the commands from the general usage text
// and the options from each command's own, and looks them up in the manual page and the bench's
// page, so a new option has to be documented in both.
ProgramRun bench(const std::vector<std::string> &args) {
    return run_program(TAVIBENCH, args);
}

// Searching backwards from position 0 can only match at the very start, so the rest of a long text
// is not scanned.
bool starts_with(const std::string &text, const std::string &prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Each case has a scratch directory for the files it hands the bench.
using BenchCli = ScratchFiles;

TEST_F(BenchCli, EveryCommandHasAUsageText) {
    for (const char *command : {"send", "receive", "loop", "plot", "convert", "demo"}) {
        SCOPED_TRACE(command);
        const std::string usage = std::string("usage: tavibench ") + command;
        // Three ways to ask for the same help; each must print to standard output and succeed,
        // since help that was asked for is not an error.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"help", command}, {command, "--help"}, {command, "-h"}}) {
            const ProgramRun run = bench(args);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(starts_with(run.out, usage)) << run.out;
            EXPECT_NE(run.out.find("-h, --help"), std::string::npos);
        }
    }
    const ProgramRun general = bench({"help"});
    EXPECT_EQ(general.status, 0);
    EXPECT_TRUE(starts_with(general.out, "usage: tavibench COMMAND"));
}

TEST_F(BenchCli, RefusesBadCommandLinesWithStatusTwo) {
    // The numbers lie just outside their ranges where possible: 101 for a limit of 100, 2148 for
    // 2147, 0 for a minimum of 1. The waveforms named here are never written, so a row that
    // expects status 2 also shows that the arguments are checked before any file is opened; a
    // missing file would give status 3.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "usage: tavibench COMMAND"},
        {{"sned", "18"}, "tavibench: no command 'sned'"},
        {{"help", "sned"}, "tavibench help: no command 'sned'"},
        {{"loop", "--jiter", "5", "18", "1", "00", "FF"},
         "tavibench loop: unknown option '--jiter'"},
        {{"loop", "--jitter", "101", "18", "1", "00", "FF"},
         "tavibench loop: --jitter takes a number from 0 to 100, not '101'"},
        {{"loop", "--wait", "2148", "18", "1", "00", "FF"},
         "tavibench loop: --wait takes a whole number from 0 to 2147, not '2148'"},
        {{"loop", "--sample-us", "0", "18", "1", "00", "FF"},
         "tavibench loop: --sample-us takes a whole number from 1 to 1000000, not '0'"},
        {{"loop", "18"}, "tavibench loop: give tavisend's PORT MODE DATA..."},
        {{"send"}, "tavibench send: give tavisend's PORT MODE DATA..."},
        {{"receive", "wave.txt"}, "tavibench receive: give a WAVEFORM and tavirecv's PORT"},
        {{"receive", "--stretch", "x", "wave.txt", "18"},
         "tavibench receive: --stretch takes a whole number from -100000 to 100000, not 'x'"},
        {{"plot"}, "tavibench plot: give one WAVEFORM"},
        {{"plot", "a", "b"}, "tavibench plot: give one WAVEFORM"},
        {{"plot", "--scale", "0", "a"},
         "tavibench plot: --scale takes a number from 0.1 to 1000, not '0'"},
        {{"plot", "a", "-o"}, "tavibench plot: option '-o' needs a value"},
        {{"demo", "extra"}, "tavibench demo: takes no arguments, only options"},
        {{"send", "--format", "lirc", "18", "1", "00", "FF"},
         "tavibench send: --format takes mode2, pronto or ir, not 'lirc'"},
        {{"send", "--name", "", "18", "1", "00", "FF"},
         "tavibench send: --name takes a signal name of one line, not ''"},
        {{"convert"}, "tavibench convert: give one WAVEFORM"},
        {{"convert", "a.ir", "--name", "Power\nOff"},
         "tavibench convert: --name takes a signal name of one line, not 'Power\nOff'"},
        {{"loop", "--signal", "Power", "18", "1", "00", "FF"},
         "tavibench loop: --signal names a signal of the --from WAVEFORM: --from is missing"},
        {{"loop", "--from", "press.txt", "18", "nec", "04", "FB", "08", "F7"},
         "tavibench loop: with --from give tavisend's PORT alone"},
        {{"loop", "--carrier", "56000", "18", "1", "00", "FF"},
         "tavibench loop: --carrier and --duty are for transmissions"},
        {{"loop", "--carrier", "9999", "18", "raw", "+560"},
         "tavibench loop: --carrier takes a whole number from 10000 to 500000, not '9999'"},
        {{"loop", "--duty", "100", "18", "raw", "+560"},
         "tavibench loop: --duty takes a whole number from 1 to 99, not '100'"},
        {{"loop", "--recv-mode", "1", "18", "nec", "04", "FB", "08", "F7"},
         "tavibench loop: --recv-mode is for classic codes"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = bench(c.args);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 2);
        // Only the start is compared, which leaves the bench free to print more after the message.
        EXPECT_TRUE(starts_with(run.err, c.message));
        // Complaints belong on standard error; a script reading standard output must not take them
        // for a result.
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(BenchCli, AMalformedWaveformIsNamedWithItsLine) {
    // The bad word is on the third line, which is the 3 expected in the message after the path.
    const std::string path = write("codes.txt", "9000 -4500\n560 -560\n560 abc\n");
    // All three commands read the same file and must complain in the same words. args[0] is the
    // command's name, which the expected message is built from.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"receive", path, "18"}, {"plot", path}, {"convert", path}}) {
        const ProgramRun run = bench(args);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "tavibench " + args[0] + ": " + path +
                               ":3: expected a duration in microseconds, found 'abc'\n");
        EXPECT_EQ(run.out, "");
    }
    // A file that cannot be opened has no line to point at, so the system's error text follows the
    // path directly.
    const ProgramRun missing = bench({"plot", dir + "/none"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "tavibench plot: " + dir + "/none: No such file or directory\n");
}

TEST_F(BenchCli, AMissingProgramIsNamed) {
    const std::string wave = write("nec.raw", "9000 4500 560 560 560");
    // Where a row names a second program or library, TAVIBENCH stands in for one that does exist.
    // Only one path in each row is missing, so the message has to name that one.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"send", "--tavisend", "/nonexistent/tavisend", "18", "1", "00", "FF"},
         "tavibench send: cannot use tavisend '/nonexistent/tavisend' given with --tavisend: No "
         "such file or directory\n"},
        {{"loop", "--tavirecv", "/nonexistent/tavirecv", "--tavisend", TAVIBENCH, "18", "1"},
         "tavibench loop: cannot use tavirecv '/nonexistent/tavirecv' given with --tavirecv: No "
         "such file or directory\n"},
        {{"receive", "--tavirecv", TAVIBENCH, "--sysfs-standin", "/nonexistent/lib.so", wave, "18"},
         "tavibench receive: cannot use the sysfs stand-in '/nonexistent/lib.so' given with "
         "--sysfs-standin: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = bench(c.args);
        EXPECT_EQ(run.status, 3);
        // The whole of standard error is compared, so nothing else may be reported beside the
        // missing file.
        EXPECT_EQ(run.err, c.message);
    }
}

TEST_F(BenchCli, PlotWritesThePictureWhereItIsTold) {
    const std::string wave = write("nec.raw", "9000 -4500 560 -560 560");
    // Options may follow the waveform here and come before it further down, where the scale is
    // also written as --scale=5. Both spellings must give the same picture.
    const ProgramRun to_file = bench({"plot", wave, "-o", dir + "/nec.svg", "--scale", "5"});
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    const std::string svg = read_file(dir + "/nec.svg");
    EXPECT_TRUE(starts_with(svg, "<?xml"));
    EXPECT_NE(svg.find("5.0 px per ms"), std::string::npos);
    const ProgramRun to_stdout = bench({"plot", "--scale=5", wave});
    EXPECT_EQ(to_stdout.status, 0);
    // Byte for byte the picture that went to the file, so the drawing may not contain anything
    // that changes between runs or depends on where it is written.
    EXPECT_EQ(to_stdout.out, svg);
    // The directories on the way to an -o file are not created; the system's error is reported
    // with the full path.
    const ProgramRun unwritable = bench({"plot", wave, "-o", dir + "/no/such/dir.svg"});
    EXPECT_EQ(unwritable.status, 3);
    EXPECT_EQ(unwritable.err, "tavibench plot: cannot write " + dir +
                                  "/no/such/dir.svg: No such file or directory\n");
}

// Output that cannot be written (a full disk, a closed standard output) is
// an error with status 3, never a silent success.
TEST_F(BenchCli, OutputThatCannotBeWrittenFails) {
    const std::string wave = write("nec.raw", "9000 -4500 560 -560 560");
    // In the plot row with -o, standard output is closed but the error is about /dev/full: the
    // picture goes to the file, and an unused standard output must not be blamed. Help output is
    // checked too, and its message carries no command name.
    const struct {
        std::vector<std::string> args;
        ChildStdout out;
        std::string err;
    } cases[] = {
        {{"convert", wave},
         ChildStdout::FULL,
         "tavibench convert: cannot write standard output: No space left on device\n"},
        {{"convert", wave},
         ChildStdout::CLOSED,
         "tavibench convert: cannot write standard output: Bad file descriptor\n"},
        {{"convert", "-o", "/dev/full", wave},
         ChildStdout::PIPE,
         "tavibench convert: cannot write /dev/full: No space left on device\n"},
        {{"plot", wave},
         ChildStdout::FULL,
         "tavibench plot: cannot write standard output: No space left on device\n"},
        {{"plot", "-o", "/dev/full", wave},
         ChildStdout::CLOSED,
         "tavibench plot: cannot write /dev/full: No space left on device\n"},
        {{"help", "plot"},
         ChildStdout::FULL,
         "tavibench: cannot write standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        ProgramOptions options;
        options.child_stdout = c.out;
        const ProgramRun run = run_program(TAVIBENCH, c.args, options);
        EXPECT_EQ(run.status, 3);
        // Compared whole: convert, plot and help run no other program whose messages could come
        // first.
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(BenchCli, ConvertWritesTheWaveformInTheFormAskedFor) {
    // 006D is 109 clock ticks of 0.241246 us, a carrier period of 26.296 us, and 0002 announces
    // two pairs. The times count periods: 0157 is 343, giving 9019 us; 00AC is 172, giving 4523;
    // 0015 is 21, giving 552; 05F1 is 1521, giving 39996.
    const std::string pronto = write("nec.pronto", "0000 006D 0002 0000 0157 00AC 0015 05F1\n");
    const std::string mode2 = "pulse 9019\nspace 4523\npulse 552\nspace 39996\n";
    // Rows give the part of the output that must appear. Converting Pronto to Pronto must return
    // the file's own text, so no rounding creeps in on the way through microseconds. The .ir row
    // takes its name from the file name without its extension, and its frequency from the period:
    // 1000000 / 26.296 is about 38029.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"convert", pronto}, mode2},
        {{"convert", "--format", "pronto", pronto}, read_file(pronto)},
        {{"convert", pronto, "--format=ir"},
         "Filetype: IR signals file\nVersion: 1\n#\nname: nec\ntype: raw\nfrequency: 38029\n"
         "duty_cycle: 0.330000\ndata: 9019 4523 552 39996\n"},
        {{"convert", "--format", "ir", "--name", "Power", pronto}, "name: Power\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = bench(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // From a .ir file: the signal asked for, under its own name; to a file.
    const std::string ir = write("remote.ir", "Filetype: IR signals file\nVersion: 1\n#\n"
                                              "name: Power\ntype: raw\nfrequency: 36000\n"
                                              "duty_cycle: 0.5\ndata: 2400 600 600\n#\n"
                                              "name: Mute\ntype: raw\nfrequency: 36000\n"
                                              "duty_cycle: 0.5\ndata: 2400 600 1200\n");
    const ProgramRun to_file =
        bench({"convert", "--signal", "Mute", "--format", "ir", "-o", dir + "/mute.ir", ir});
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    // The file holds only the chosen signal under a fresh header. Carrier and duty cycle come from
    // the source, the duty cycle rewritten with six decimals.
    EXPECT_EQ(read_file(dir + "/mute.ir"),
              "Filetype: IR signals file\nVersion: 1\n#\nname: Mute\ntype: raw\n"
              "frequency: 36000\nduty_cycle: 0.500000\ndata: 2400 600 1200\n");
    const ProgramRun missing = bench({"convert", "--signal", "Vol_up", ir});
    EXPECT_EQ(missing.status, 3);
    // The message lists the names in file order, so that a user can pick one without opening the
    // file.
    EXPECT_EQ(missing.err, "tavibench convert: " + ir +
                               ": no signal named 'Vol_up'; its signals: Power, Mute\n");
}

// The words "-x" and "--name" of a usage text.
std::vector<std::string> options_named(const std::string &usage) {
    std::vector<std::string> options;
    for (size_t at = usage.find('-'); at != std::string::npos; at = usage.find('-', at + 1)) {
        // A dash counts only at the start of a word. The second dash of "--wait" and the one
        // inside "--sample-us" follow other characters, so one option is not collected several
        // times over.
        const bool starts_word = at == 0 || usage[at - 1] == ' ' || usage[at - 1] == '\n';
        // Points at the first character after the one or two dashes. It must be a small letter,
        // which leaves out negative numbers such as -100000 and dashes standing alone.
        size_t end = at + (usage.compare(at, 2, "--") == 0 ? 2 : 1);
        if (!starts_word || end >= usage.size() || usage[end] < 'a' || usage[end] > 'z') {
            continue;
        }
        // Inner hyphens belong to the name, so "--sample-us" is taken whole, while a comma, an
        // equals sign or a space ends it. An option mentioned twice is returned twice, which only
        // repeats a lookup.
        while (end < usage.size() &&
               ((usage[end] >= 'a' && usage[end] <= 'z') || usage[end] == '-')) {
            ++end;
        }
        options.push_back(usage.substr(at, end - at));
    }
    return options;
}

std::vector<std::string> commands_listed(const std::string &general_usage) {
    std::vector<std::string> commands;
    // 11 is the length of the heading with its two newlines, so reading starts at the first
    // command's line.
    std::istringstream lines(general_usage.substr(general_usage.find("\ncommands:\n") + 11));
    // The list ends at the first empty line. Only the first word of each line is kept; the
    // description after it is dropped.
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        commands.push_back(command);
    }
    return commands;
}

// Every command and option of the usage texts, in the manual page and in
// the tables of the bench's page, docs/bench.md.
TEST_F(BenchCli, TheManualAndTheBenchPageKnowEveryCommandAndOption) {
    std::string manual = read_file(TAVIBENCH_MANUAL);
    // In manual page source a minus sign is written with a backslash before it. Taking the
    // backslashes out turns \-\-wait into --wait, so options can be searched for as the usage
    // texts spell them. Each pass removes one, so the loop ends.
    for (size_t at; (at = manual.find("\\-")) != std::string::npos;) {
        manual.erase(at, 1);
    }
    const std::string page = read_file(TAVI_BENCH_PAGE);
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(page.empty());
    const std::vector<std::string> commands = commands_listed(bench({"help"}).out);
    // Without commands the loop below would check nothing and the test would pass, so an empty
    // list has to fail here.
    ASSERT_FALSE(commands.empty());
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        // The manual must have a line of its own for the command, in bold and with nothing after
        // the name.
        EXPECT_NE(manual.find("\n.B tavibench " + command + "\n"), std::string::npos);
        // The closing backquote is left out because arguments may follow the command inside the
        // quotes. The option lookup below does the same, so an option shown with its value is
        // found.
        EXPECT_NE(page.find("`tavibench " + command), std::string::npos);
        // Of help only the name is looked up; the options are collected from the other commands.
        if (command == "help") {
            continue;
        }
        for (const std::string &option : options_named(bench({"help", command}).out)) {
            EXPECT_NE(manual.find(option), std::string::npos) << option;
            // The help options must be in the manual, but the page's tables may leave them out.
            if (option != "-h" && option != "--help") {
                EXPECT_NE(page.find("`" + option), std::string::npos) << option;
            }
        }
    }
}

} // namespace
