// The built tavirecv learning a remote into one .ir file on the stand-ins:
// a whole remote of the real captures, two presses each, sent back by name
// and decoded, read back by the bench; presses that disagree asked for
// again; a button added and one replaced with the rest of the file as it
// was; a button like another warned about; the carrier of raw signals; every
// refusal with the file untouched; and a run ended halfway keeping what it
// had learned.

#include "captures.h"
#include "ir_forms.h"
#include "ir_press.h"
#include "run_program.h"
#include "scratch_files.h"
#include "sent_waves.h"
#include "standin_settings.h"
#include "tavisim.h"
#include "transmission_text.h"
#include "transmissions.h"
#include "waves.h"

#include "tavibench/wave_import.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The path is fixed when the tests are built. LearningCaptures skips its tests if nothing can be
// opened there, so a checkout without the captures still runs the rest.
const std::string CAPTURES = TAVI_CAPTURES_FILE;
// Between two presses the line is idle longer than a recording waits.
const Waveform RELEASE = space(300000);

// Fixture that runs the built program against a played line. SetUp makes the waves by running
// tavisend, presses() strings them into one line with pauses, learn() puts the arguments in order
// and receive() starts tavirecv on them. The tests then compare exit status, both output streams
// and the text of remote.ir in the scratch directory.
class Learning : public ScratchFiles {
  protected:
    // tavirecv on the sysfs stand-in, the waveform played on BCM 18.
    ProgramRun receive(const std::vector<std::string> &args, const Waveform &played,
                       const std::vector<std::string> &settings = {}, double timeout_seconds = 20) {
        ProgramOptions o = standin_options(
            {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "TAVI_SIM_EXPORTED=18",
             "TAVI_SIM_WAVE=" + write_wave(played), "TAVI_SIM_MAX_SAMPLES=40000000"});
        o.env.insert(o.env.end(), settings.begin(), settings.end());
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.argv0 = "tavirecv";
        // No terminal to ask names at, whoever runs the test.
        o.stdin_file = "/dev/null";
        o.timeout_seconds = timeout_seconds;
        return run_program(TAVIRECV_PATH, args, o);
    }

    ProgramRun learn(const std::vector<std::string> &names, const Waveform &played,
                     const std::vector<std::string> &options = {}, double timeout_seconds = 20) {
        // The order follows the usage line: options such as --carrier first, then --learn with its
        // file, the port, and the names last. Names are matched to presses in the order given
        // here.
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--learn", file(), "18"});
        args.insert(args.end(), names.begin(), names.end());
        return receive(args, played, {}, timeout_seconds);
    }

    // What tavisend sends for the arguments, as the receiver's line shows it.
    Waveform sent(const std::vector<std::string> &args) {
        // files() does not pass over sent.trace, so the tests that expect remote.ir alone in the
        // directory rely on the trace being gone by then.
        return sent_waveform(args, path("sent.trace"));
    }

    // Each press followed by the line let go.
    Waveform presses(std::initializer_list<Waveform> each) {
        // The pause also follows the last press, because a recording ends only when the line has
        // been idle long enough. Two presses a and b become a, 300000 idle, b, 300000 idle.
        Waveform wave;
        for (const Waveform &p : each) {
            wave = sequence({wave, p, RELEASE});
        }
        return wave;
    }

    std::string file() const { return path("remote.ir"); }
    // Reads the file anew at each call, so it can be polled while tavirecv still runs. The refusal
    // test counts on an absent file giving an empty string.
    std::string text() const { return read_file(file()); }

    // The files in the scratch directory, so that none is left behind.
    std::vector<std::string> files() const {
        // The names come in whatever order readdir gives them, so the result suits a comparison
        // with a single expected name; a longer list would have to be sorted first.
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        for (const dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
            const std::string name = e->d_name;
            // Files whose names begin with "wave" are the tests' own input from write_wave and not
            // something tavirecv left, so they are passed over along with the two directory
            // entries.
            if (name != "." && name != ".." && name.rfind("wave", 0) != 0) {
                names.push_back(name);
            }
        }
        closedir(d);
        return names;
    }

    void SetUp() override {
        // The base comes first, since sent() needs the scratch directory for its trace.
        ScratchFiles::SetUp();
        nec_power = sent({"18", "nec 04 FB 08 F7"});
        nec_mute = sent({"18", "nec 04 FB 09 F6"});
        rc5_up = sent({"18", "rc5 05 10"});
        // Five durations that fit no protocol the receiver knows, so the tests see them come back
        // as raw. They begin and end with a mark, as a press does between two idle stretches.
        odd = sequence({mark(3000), space(3000), mark(1000), space(1000), mark(1000)});
    }

    // SetUp fills these before each test. nec_power and nec_mute share their address and differ in
    // the command alone, which makes them two buttons of one remote.
    Waveform nec_power;
    Waveform nec_mute;
    Waveform rc5_up;
    Waveform odd;
};

const std::string HEADER = "Filetype: IR signals file\nVersion: 1\n";
// The bytes sent are 04 FB 08 F7, where FB and F7 are the complements of 04 and 08; the file holds
// just 04 and 08, each padded to four bytes. The leading "#" line is the separator that tavirecv
// writes before a signal it adds; tests whose file has separators of its own cut it off with
// substr(2).
const std::string POWER_SIGNAL = "#\nname: Power\ntype: parsed\nprotocol: NEC\n"
                                 "address: 04 00 00 00\ncommand: 08 00 00 00\n";
const std::string MUTE_SIGNAL = "#\nname: Mute\ntype: parsed\nprotocol: NEC\n"
                                "address: 04 00 00 00\ncommand: 09 00 00 00\n";

TEST_F(Learning, EachButtonTwiceIntoOneFile) {
    // Six presses for three names: each name takes the next two that agree. "Vol up" shows that a
    // blank inside a name is allowed, while one at either end is refused elsewhere.
    const ProgramRun r = learn({"Power", "Vol up", "Odd"},
                               presses({nec_power, nec_power, rc5_up, rc5_up, odd, odd}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Power: nec 04 FB 08 F7\nVol up: rc5 05 10 00\n"
                     "Odd: raw +3000 -3000 +1000 -1000 +1000\n");
    // The raw signal loses its signs in the file, since marks and spaces alternate from a first
    // mark: +3000 -3000 +1000 becomes 3000 3000 1000. Without --carrier its frequency is 38000.
    EXPECT_EQ(text(), HEADER + POWER_SIGNAL +
                          "#\nname: Vol up\ntype: parsed\nprotocol: RC5\naddress: 05 00 00 00\n"
                          "command: 10 00 00 00\n"
                          "#\nname: Odd\ntype: raw\nfrequency: 38000\nduty_cycle: 0.500000\n"
                          "data: 3000 3000 1000 1000 1000\n");
}

// The rule under test is that a button is learned once two presses agree, and that a press which
// found no match leaves nothing in the result.
TEST_F(Learning, PressesThatDisagreeArePressedAgain) {
    // A press held longer is still the same button; another one is not.
    const Waveform held = sequence({nec_power, space(40000), mark(9000), space(2250), mark(560)});
    // The held press adds a NEC repeat after 40000 idle, well under the 300000 of a release, so it
    // stays in the same recording. Of two raw presses that agree, the first one's durations are
    // kept: 3000 against 3100 gives 3000, not a mean of 3050. A mark of 2000 against 1000 is too
    // far off, and the next presses decide.
    const struct {
        const char *what;
        Waveform played;
        std::string out;
    } cases[] = {
        {"held longer", presses({nec_power, held}), "Power: nec 04 FB 08 F7\n"},
        {"another button, then twice alike", presses({nec_power, nec_mute, nec_mute, nec_mute}),
         "Power: nec 04 FB 09 F6\n"},
        {"raw, alike within the receiver's margins",
         presses({odd, sequence({mark(3100), space(2900), mark(1080), space(950), mark(990)})}),
         "Power: raw +3000 -3000 +1000 -1000 +1000\n"},
        {"raw, not alike, then alike",
         presses({odd, sequence({mark(3000), space(3000), mark(2000), space(1000), mark(1000)}),
                  nec_power, nec_power}),
         "Power: nec 04 FB 08 F7\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, so Power is added and does not replace the one learned
        // by the case before.
        std::remove(file().c_str());
        const ProgramRun r = learn({"Power"}, c.played);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Learning, AddsAndReplacesWithTheRestOfTheFileAsItWas) {
    // A file of the database's own, comments and separators of its kind.
    const std::string before = HEADER +
                               "# \n# My TV\n#\nname: Power\ntype: parsed\n"
                               "protocol: Samsung32\naddress: 07 00 00 00\n"
                               "command: 02 00 00 00\n# \n" +
                               MUTE_SIGNAL.substr(2) + "# the end\n";
    write("remote.ir", before);
    // Input is learned first but is not in the file, so it goes to the end; Power is learned
    // second and takes the place of its namesake in the middle. The order of the names therefore
    // does not decide the order in the file.
    const ProgramRun r = learn({"Input", "Power"}, presses({odd, odd, nec_power, nec_power}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Separators and comments around the replaced signal stay byte for byte, including the blank
    // in "# ", so the new Power comes without a "#" line of its own. The appended Input does bring
    // one, after the closing comment.
    EXPECT_EQ(text(), HEADER + "# \n# My TV\n#\n" + POWER_SIGNAL.substr(2) + "# \n" +
                          MUTE_SIGNAL.substr(2) + "# the end\n" +
                          "#\nname: Input\ntype: raw\nfrequency: 38000\nduty_cycle: 0.500000\n"
                          "data: 3000 3000 1000 1000 1000\n");
    // Rewriting the file must leave no temporary file beside it.
    EXPECT_EQ(files(), std::vector<std::string>{"remote.ir"});
}

TEST_F(Learning, AButtonLikeAnotherIsLearnedAndWarnedAbout) {
    write("remote.ir", HEADER + MUTE_SIGNAL);
    ProgramRun r = learn({"Mute 2"}, presses({nec_mute, nec_mute}));
    EXPECT_EQ(r.status, 0);
    // The new name comes first and the one already in the file second. It is a warning and no
    // refusal: the status stays 0 and the button is learned.
    EXPECT_EQ(r.err, "Learn Warning, Mute 2 records the same as Mute\n");
    EXPECT_EQ(r.out, "Mute 2: nec 04 FB 09 F6\n");
    // Its own namesake, which it replaces, is no other button.
    write("remote.ir", HEADER + MUTE_SIGNAL);
    r = learn({"Mute"}, presses({nec_mute, nec_mute}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Replacing a signal with the same one gives the file back unchanged to the byte.
    EXPECT_EQ(text(), HEADER + MUTE_SIGNAL);
}

TEST_F(Learning, RawSignalsAtTheCarrierGivenOrTheirProtocols) {
    // Each of these presses holds two signals with a gap between them, so it is stored as raw even
    // though a protocol is recognized in it. That protocol can still set the carrier.
    const Waveform ac = sent({"18", "aeha 11 DA 27 00 C5 00 00 D7 gap 29600 aeha 11 DA 27 00 42"});
    const Waveform kaseikyo = sent({"18", "kaseikyo 02 20 80 00 3D BD gap 20000 raw 500 500 500"});
    // A carrier given on the command line wins over the protocol's, and the protocol's wins over
    // the default of 38000: the kaseikyo press gives 37000 by itself but 36000 with -c 36000.
    const struct {
        std::vector<std::string> options;
        Waveform press;
        const char *frequency;
    } cases[] = {
        {{}, odd, "frequency: 38000\n"},
        {{"--carrier", "40000"}, odd, "frequency: 40000\n"},
        {{}, ac, "frequency: 38000\n"},
        {{}, kaseikyo, "frequency: 37000\n"},
        {{"-c", "36000"}, kaseikyo, "frequency: 36000\n"},
    };
    for (const auto &c : cases) {
        std::remove(file().c_str());
        const ProgramRun r = learn({"Button"}, presses({c.press, c.press}), c.options);
        EXPECT_EQ(r.status, 0) << r.err;
        // The search joins the type line to the frequency line, so it also fails if the button was
        // stored as parsed.
        EXPECT_NE(text().find(std::string("type: raw\n") + c.frequency), std::string::npos)
            << text();
    }
}

// Without names on the command line, at a terminal, each name is asked for
// and an empty line ends; a name that does not fit is asked for again, the
// whole of its line passed over, never a part of it taken as a name.
TEST_F(Learning, AsksTheNamesAtATerminal) {
    // Built here and not through receive(), which ties standard input to /dev/null and would leave
    // no terminal to ask at.
    ProgramOptions o = standin_options(
        {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "TAVI_SIM_EXPORTED=18",
         "TAVI_SIM_WAVE=" + write_wave(presses({nec_power, nec_power, nec_mute, nec_mute})),
         "TAVI_SIM_MAX_SAMPLES=40000000"});
    o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
    o.argv0 = "tavirecv";
    o.stderr_on_terminal = true;
    // Past the limit by a few characters: a reader that took the line in pieces would be left with
    // some x's that look like a valid short name.
    const std::string too_long(IR_FORM_NAME_MAX + 6, 'x');
    // Five lines answer five prompts: Power is taken, the long name and " Mute" with its leading
    // blank are refused, Mute is taken, and the empty line ends the asking. That gives the five
    // prompts and two complaints counted below.
    o.terminal_input = "Power\n" + too_long + "\n Mute\nMute\n\n";
    const ProgramRun r = run_program(TAVIRECV_PATH, {"--learn", file(), "18"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Power: nec 04 FB 08 F7\nMute: nec 04 FB 09 F6\n");
    EXPECT_EQ(text(), HEADER + POWER_SIGNAL + MUTE_SIGNAL);
    const std::string asked = "tavirecv: name of the next button (an empty line ends): ";
    const std::string again = "tavirecv: a name of 1 to 63 characters without blanks at either "
                              "end, please\n";
    size_t asks = 0;
    size_t agains = 0;
    for (size_t at = r.err.find(asked); at != std::string::npos; at = r.err.find(asked, at + 1)) {
        ++asks;
    }
    for (size_t at = r.err.find(again); at != std::string::npos; at = r.err.find(again, at + 1)) {
        ++agains;
    }
    EXPECT_EQ(asks, 5U) << r.err;
    EXPECT_EQ(agains, 2U) << r.err;
}

TEST_F(Learning, RefusesWhatItCannotLearnAndLeavesTheFileAlone) {
    // The target of the symbolic link case. It is a valid file that could be learned into, so a
    // change in it would show that the link had been followed.
    const std::string victim = write("victim.ir", HEADER + MUTE_SIGNAL);
    // file_text is both what remote.ir holds before the run and what it must hold after it; an
    // empty one means that the file is not created beforehand.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string file_text; // "" for none
        bool link = false;
        std::string err;
    } cases[] = {
        {"no names, no terminal",
         {"--learn", file(), "18"},
         "",
         false,
         "Learn Error, no names of buttons to learn, and no terminal to ask them at\n"},
        {"a name that would not read back",
         {"--learn", file(), "18", "Power", " Mute"},
         "",
         false,
         "Learn Error, \" Mute\": a button's name has 1 to 63 characters, no blanks at either end "
         "and no control characters\n"},
        {"no port",
         {"--learn", file()},
         "",
         false,
         "usage: tavirecv [--carrier HZ] --learn FILE port NAME...\n"},
        {"a port of no input",
         {"--learn", file(), "5", "Power"},
         "",
         false,
         "Unsupported Port Error, 5\n"},
        {"a file of another form",
         {"--learn", file(), "18", "Power"},
         "nec 04 FB 08 F7\n",
         false,
         "Learn Error, " + file() +
             ": not a .ir file (no 'Filetype: IR signals file' and 'Version: 1' header): it is "
             "left as it is\n"},
        {"a symbolic link",
         {"--learn", file(), "18", "Power"},
         "",
         true,
         "Learn Error, " + file() + ": a symbolic link, not followed\n"},
        {"a directory",
         {"--learn", dir, "18", "Power"},
         "",
         false,
         "Learn Error, " + dir + ": not a regular file, left as it is\n"},
        {"a carrier out of range",
         {"--carrier", "5000", "--learn", file(), "18", "Power"},
         "",
         false,
         "Option Error, --carrier takes 10000 to 500000 Hz, not \"5000\"\n"},
        {"a carrier without --learn",
         {"--carrier", "38000", "--all", "18"},
         "",
         false,
         "Option Error, --carrier goes with --learn\n"},
        {"--learn and --watch",
         {"--watch", "--learn", file(), "18"},
         "",
         false,
         "Option Error, --learn, --watch, --all and --raw exclude each other\n"},
        {"--learn and --all",
         {"--all", "--learn", file(), "18", "Power"},
         "",
         false,
         "Option Error, --learn, --watch, --all and --raw exclude each other\n"},
        {"--learn without its file",
         {"--learn"},
         "",
         false,
         "Option Error, --learn needs a value\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself and not its target. It must happen before each case, since
        // symlink() fails if the name is already there.
        std::remove(file().c_str());
        if (c.link) {
            ASSERT_EQ(symlink(victim.c_str(), file().c_str()), 0);
        } else if (!c.file_text.empty()) {
            write("remote.ir", c.file_text);
        }
        // Good presses are played even though each run should refuse, so a run that went on by
        // mistake would have something to learn and would show it in the output or the file.
        const ProgramRun r = receive(c.args, presses({nec_power, nec_power}));
        EXPECT_EQ(r.out, "9\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(read_file(victim), HEADER + MUTE_SIGNAL);
        // In the link case text() would read through the link and return the target's text, which
        // is compared on its own above.
        if (!c.link) {
            EXPECT_EQ(text(), c.file_text);
        }
    }
}

// Shows that a button is written to the file as soon as it is learned and not at the end of the
// run, whichever way the run ends.
TEST_F(Learning, ARunEndedHalfwayKeepsEveryButtonLearned) {
    write("remote.ir", HEADER + MUTE_SIGNAL);
    // Power is pressed twice; Input never comes.
    const Waveform played = presses({nec_power, nec_power});
    for (const int ending : {0, SIGTERM, SIGINT}) {
        SCOPED_TRACE(ending);
        // Takes out the Power of the round before, which would otherwise satisfy the condition for
        // sending the signal before anything was learned.
        write("remote.ir", HEADER + MUTE_SIGNAL);
        // Without a signal the stand-in ends the run once the presses are over.
        ProgramOptions o = standin_options(
            {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "TAVI_SIM_EXPORTED=18",
             "TAVI_SIM_WAVE=" + write_wave(played),
             ending == 0 ? "TAVI_SIM_MAX_SAMPLES=200000" : "TAVI_SIM_MAX_SAMPLES=200000000"});
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.stdin_file = "/dev/null";
        if (ending != 0) {
            o.signal = ending;
            // The signal waits until Power can be read from the file, so it arrives while tavirecv
            // is waiting for Input, which never comes.
            o.signal_when = [this] { return text().find("name: Power") != std::string::npos; };
        }
        const ProgramRun r =
            run_program(TAVIRECV_PATH, {"--learn", file(), "18", "Power", "Input"}, o);
        EXPECT_EQ(r.status, ending == 0 ? 99 : 128 + ending);
        EXPECT_EQ(r.out, "Power: nec 04 FB 08 F7\n");
        // Power follows Mute as a whole signal, and nothing of the unfinished Input is written.
        EXPECT_EQ(text(), HEADER + MUTE_SIGNAL + POWER_SIGNAL);
        EXPECT_EQ(files(), std::vector<std::string>{"remote.ir"});
    }
}

// ---------------------------------------------------------------- the captures

class LearningCaptures : public Learning {
  protected:
    void SetUp() override {
        // Checked before the base's SetUp, so a skipped test does not run tavisend for waves it
        // will not use.
        if (!std::ifstream(CAPTURES)) {
            GTEST_SKIP() << "no captures at " << CAPTURES;
        }
        Learning::SetUp();
    }
};

// Returns its result through t because ASSERT_TRUE needs a function returning void.
void parse(const std::string &text, IrTransmission &t) {
    IrTextError error;
    ASSERT_TRUE(ir_parse_transmission_text(text.data(), text.size(), t, error))
        << text << ": " << error.reason;
}

TEST_F(LearningCaptures, AWholeRemoteIsLearnedSentBackByNameAndReadBack) {
    std::vector<Capture> captures;
    std::string error;
    ASSERT_TRUE(load_captures(CAPTURES, captures, error)) << error;
    Waveform played;
    std::vector<std::string> names;
    for (const Capture &c : captures) {
        const Waveform press = capture_recording(c);
        // Two presses of each capture with a pause after each, as presses() would lay them out;
        // the loop extends one long wave, and names grows in the same order, which is how learn()
        // pairs them.
        played = sequence({played, press, RELEASE, press, RELEASE});
        names.push_back(c.id);
    }
    // Under the sanitizers it takes a minute or so.
    const ProgramRun r = learn(names, played, {}, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    // Captures may resemble one another, so warnings are allowed here, but no other message is.
    for (const std::string &line : lines_of(r.err)) {
        EXPECT_EQ(line.rfind("Learn Warning, ", 0), 0U) << line;
    }
    const std::vector<std::string> learned = lines_of(r.out);
    ASSERT_EQ(learned.size(), captures.size());

    // The database's layout: the header, then a "#" line before each signal,
    // whose fields come in the database's order.
    const std::vector<std::string> lines = lines_of(text());
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], "Filetype: IR signals file");
    EXPECT_EQ(lines[1], "Version: 1");
    const std::vector<std::string> parsed = {"#",         "name:",    "type: parsed",
                                             "protocol:", "address:", "command:"};
    const std::vector<std::string> raw = {"#",          "name:",       "type: raw",
                                          "frequency:", "duty_cycle:", "data:"};
    size_t at = 2;
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        // The type stands two lines after the separator and must exist before it can choose which
        // list of fields to expect.
        ASSERT_LT(at + 2, lines.size());
        EXPECT_EQ(lines[at + 1], "name: " + c.id);
        const std::vector<std::string> &fields = lines[at + 2] == "type: raw" ? raw : parsed;
        for (const std::string &key : fields) {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(lines[at].rfind(key, 0), 0U) << lines[at];
            ++at;
        }
    }
    // Nothing may follow the last signal.
    EXPECT_EQ(at, lines.size());

    // tavisend lists every button and sends each by name; what it sends
    // records as the button did; the bench reads each signal as tavisend
    // reads it, before the protocol's repeat rule.
    ProgramOptions o = standin_options({});
    const ProgramRun list = run_program(TAVISEND_PATH, {"--file", file(), "--list"}, o);
    EXPECT_EQ(lines_of(list.out), names);
    auto expected = std::make_unique<IrTransmission>();
    auto received = std::make_unique<IrTransmission>();
    auto core = std::make_unique<IrTransmission>();
    auto from_file = std::make_unique<IrTransmission>();
    for (size_t i = 0; i < captures.size(); ++i) {
        const Capture &c = captures[i];
        SCOPED_TRACE(c.id);
        const std::string prefix = c.id + ": ";
        ASSERT_EQ(learned[i].rfind(prefix, 0), 0U) << learned[i];
        // The line tavirecv printed while learning is the reference; the signal sent back from the
        // file has to agree with it.
        parse(learned[i].substr(prefix.size()), *expected);
        const Waveform back = sent({"--file", file(), "--signal", c.id, "18"});
        const ProgramRun got = receive({"--all", "18", "1"}, back);
        ASSERT_EQ(got.status, 0) << got.err;
        parse(got.out, *received);
        // Sending by name may add the repeats that the protocol asks for, while a learned line
        // leaves them out, as the held press above shows. The received signal is reduced in the
        // same way before the two are compared.
        ASSERT_EQ(ir_press_core(*received, *core), IR_OK);
        // Raw marks within a cycle of the carrier and a sample.
        expect_alike(*core, *expected, 40);

        const ProgramRun bench =
            run_program(TAVIBENCH_PATH, {"convert", "--signal", c.id, file()}, o);
        ASSERT_EQ(bench.status, 0) << bench.err;
        IrFormRequest request;
        // The request keeps a pointer into c.id, which stays valid because captures is not changed
        // while the loop runs.
        request.signal_name = c.id.c_str();
        IrFormResult result;
        IrFormError form_error;
        const std::string ir = text();
        ASSERT_TRUE(ir_read_form(ir.data(), ir.size(), request, *from_file, result, form_error));
        uint32_t flat[IR_TRANSMISSION_MAX_DURATIONS];
        uint16_t count = 0;
        ASSERT_EQ(ir_flatten(*from_file, flat, IR_TRANSMISSION_MAX_DURATIONS, count), IR_OK);
        std::string mode2;
        // Flattened durations alternate from a first mark, so even positions are pulses: 3000 3000
        // 1000 gives "pulse 3000", "space 3000", "pulse 1000".
        for (uint16_t k = 0; k < count; ++k) {
            mode2 += (k % 2 == 0 ? "pulse " : "space ") + std::to_string(flat[k]) + "\n";
        }
        // A search and not an exact comparison: the durations must appear in one unbroken run,
        // whatever the bench prints around them.
        EXPECT_NE(bench.out.find(mode2), std::string::npos) << bench.out;
    }
}

} // namespace
