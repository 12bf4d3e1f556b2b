/*
 * Turns a tavibench command line into one run of a subcommand and an exit status. bench_main looks
 * the first word up in the table from commands(), joins the command's own options with the shared
 * groups that its flags ask for, parses the rest and calls the command's function. The functions
 * check arguments and option values first, answering BENCH_STATUS_USAGE, and only then look for
 * programs or read a waveform, where a failure goes through fail(). send and receive otherwise
 * hand back the status of the program they ran. The flags that admit a shared option group also
 * add its help text, so the two stay in step.
 */
#include "commands.h"

#include "annotate.h"
#include "bench_options.h"
#include "bench_run.h"
#include "distort.h"
#include "ir_format.h"
#include "programs.h"
#include "svg_plot.h"
#include "wave_import.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char *GENERAL_USAGE = R"(usage: tavibench COMMAND [options] [arguments]

Runs the real tavisend and tavirecv on the hardware stand-ins, a simulated
GPIO line, so that codes can be sent, received and looked at on a machine
without infrared hardware.

commands:
  send      run tavisend and write the waveform that it sends
  receive   play a waveform into tavirecv
  loop      send a code with tavisend and receive it back with tavirecv
  plot      draw a waveform as an SVG picture
  demo      send one AEHA, one NEC and one SIRC code round the loop
  help      show the usage of a command

'tavibench help COMMAND' or 'tavibench COMMAND --help' shows its options.
)";

// Kept apart from PROGRAM_OPTION_DEFS, which is what the parser goes by: an option added to one
// list has to be added to the other by hand.
constexpr const char *PROGRAM_OPTIONS_HELP =
    R"(  --tavisend PATH       the tavisend to run (default: beside tavibench, or in its build tree)
  --tavirecv PATH       the tavirecv to run (default: likewise)
  --sysfs-standin PATH  the sysfs stand-in library preloaded under both programs
)";

// Pairs with PLAY_OPTION_DEFS. plot does not use this text, because it takes no --sample-us; it
// lists the other three options in its own usage.
constexpr const char *PLAY_OPTIONS_HELP =
    R"(  --sample-us N         the sampling period of the simulated line, in us (default 10)
  --jitter PCT          change each mark and space by a random amount of up to PCT %
  --seed N              the seed of that randomness (default 1): the same seed, the same run
  --stretch D           make marks D us longer and spaces D us shorter, as receiver modules
                        do (a negative D does the opposite)
)";

// The option list comes last on purpose: usage_text appends the shared options straight after it.
// The same holds for the usage texts below.
constexpr const char *SEND_USAGE = R"(usage: tavibench send [options] PORT MODE DATA...

Runs "tavisend PORT MODE DATA..." on the stand-ins and writes the waveform
that it sends as "pulse N" / "space N" lines (N in us). tavisend's own
output and exit status are passed through; while the waveform goes to
standard output, tavisend's standard output goes to standard error, so that
the waveform can be piped.

options:
  -o, --output FILE     write the waveform to FILE ('-', the default: standard output)
)";

// Ends with a bare "options:" heading, since receive has no options of its own and the shared ones
// follow it.
constexpr const char *RECEIVE_USAGE =
    R"(usage: tavibench receive [options] WAVEFORM PORT [MODE [WAIT]]

Plays WAVEFORM on the simulated line and runs "tavirecv PORT [MODE [WAIT]]"
on it; tavirecv's output and exit status are passed through. WAVEFORM is a
file ('-': standard input) of "pulse N" / "space N" lines or a raw list of
durations in us, mark first, signs optional ("9000 -4500 560 -560 ..." or
"9000 4500 560 560 ..."). Should tavirecv still be waiting, without a WAIT,
long after the waveform is over, the bench stops it and says so (status 4).

options:
)";

constexpr const char *LOOP_USAGE = R"(usage: tavibench loop [options] PORT MODE DATA...

Sends "tavisend PORT MODE DATA..." on the stand-ins, plays the waveform into
"tavirecv PORT MODE WAIT" and says whether the bytes came back: exit status
0 when they did, 1 when they did not. SIRC never sends bit 7 of byte 0, so
that bit is expected back clear; of the three SIRC frames tavirecv takes the
first that it decodes.

options:
  --wait S              tavirecv's wait time in seconds, 0 to 2147 (default 1)
  --recv-mode M         the mode given to tavirecv (default: MODE; 255 recognises the format)
  --recv-port P         the port given to tavirecv (default: PORT)
)";

constexpr const char *PLOT_USAGE = R"(usage: tavibench plot [options] WAVEFORM

Draws WAVEFORM (as for 'tavibench receive') as an SVG picture: marks and
spaces to scale on a time axis, and for every frame of a known format its
leader, the value of each bit and the byte boundaries.

options:
  -o, --output FILE     write the picture to FILE ('-', the default: standard output)
  --scale PX            pixels per millisecond, 0.1 to 1000 (default 20)
  --title TEXT          the heading's first words (default: the file's name)
  --jitter PCT, --seed N, --stretch D   distort the waveform first, as for receive
)";

constexpr const char *DEMO_USAGE = R"(usage: tavibench demo [options]

Sends one AEHA, one NEC and one SIRC code round the loop (see 'tavibench
help loop') and prints what was sent and what came back. Exit status 0 when
all three came back.

options:
  --port P              the port for both programs (default 18)
)";

// One row of the command table. The rows are filled by position, so a new field or a changed order
// means touching each row.
struct Command {
    const char *name;
    const char *usage;
    // This flag and the next each do two things: bench_main accepts the option group, and
    // usage_text shows its help.
    bool program_options;
    bool play_options;
    int (*run)(const ParsedOptions &);
    std::vector<OptionDef> defs;
    // Handed to parse_options. False for send, receive and loop, which forward their arguments to
    // tavisend or tavirecv; true for plot and demo, which forward none.
    bool permute;
};

// Each entry gives the long name, the one-letter form (0 for none) and whether a value follows.
constexpr OptionDef PROGRAM_OPTION_DEFS[] = {
    {"tavisend", 0, true}, {"tavirecv", 0, true}, {"sysfs-standin", 0, true}};
constexpr OptionDef PLAY_OPTION_DEFS[] = {
    {"sample-us", 0, true}, {"jitter", 0, true}, {"seed", 0, true}, {"stretch", 0, true}};

// Builds the full help in the order own text, play options, program options, -h. Usage errors
// inside the command functions print only the command's own text.
std::string usage_text(const Command &c) {
    std::string text = c.usage;
    if (c.play_options) {
        text += PLAY_OPTIONS_HELP;
    }
    if (c.program_options) {
        text += PROGRAM_OPTIONS_HELP;
    }
    text += "  -h, --help            show this text\n";
    return text;
}

// For trouble after the command line has been accepted. It returns the status so that a caller can
// report and leave in one statement.
int fail(const char *command, const std::string &message) {
    std::fprintf(stderr, "tavibench %s: %s\n", command, message.c_str());
    return BENCH_STATUS_TROUBLE;
}

// Copies the play options that were given into play and leaves the other fields as they were, so
// the defaults of PlaySettings stand. It stops at the first bad value with error set; fields
// stored before that keep their new values, so callers must give up on false.
bool read_play(const ParsedOptions &o, PlaySettings &play, std::string &error) {
    int64_t v = 0;
    if (o.has("sample-us")) {
        // The value is read as 64 bits and checked against its bounds before it is narrowed. The
        // lower bound of 1 rules out a sampling period of zero.
        if (!option_int("sample-us", o.values.at("sample-us"), 1, BENCH_SAMPLE_US_MAX, v, error)) {
            return false;
        }
        play.sample_us = static_cast<uint32_t>(v);
    }
    if (o.has("jitter") && !option_double("jitter", o.values.at("jitter"), 0, JITTER_PERCENT_MAX,
                                          play.distortion.jitter_percent, error)) {
        return false;
    }
    if (o.has("seed") && !option_uint64("seed", o.values.at("seed"), play.distortion.seed, error)) {
        return false;
    }
    if (o.has("stretch")) {
        // The limits are symmetric because the sign carries meaning: with 50, a mark of 560 us
        // becomes 610 and a space of 560 becomes 510; with -50 it is the other way round.
        if (!option_int("stretch", o.values.at("stretch"), -STRETCH_MAX_US, STRETCH_MAX_US, v,
                        error)) {
            return false;
        }
        play.distortion.stretch_us = static_cast<int32_t>(v);
    }
    return true;
}

// An option that was not given leaves its path empty. The command functions pass the result to
// locate_programs before they use it.
ProgramPaths given_paths(const ParsedOptions &o) {
    ProgramPaths paths;
    auto get = [&](const char *name) { return o.has(name) ? o.values.at(name) : std::string(); };
    paths.tavisend = get("tavisend");
    paths.tavirecv = get("tavirecv");
    paths.sysfs_standin = get("sysfs-standin");
    return paths;
}

bool write_output(const std::string &path, const std::string &text, std::string &error) {
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    // Binary mode keeps the line ends as they are in text. An existing file is replaced.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closed before the check, because buffered data may reach the disk only now: a full disk then
    // shows up in the stream state instead of going unnoticed in the destructor.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Runs tavisend with the arguments untouched, lets it record into a scratch trace file, then
// copies that trace to the chosen output. The result is tavisend's own status unless the bench
// itself fails.
int cmd_send(const ParsedOptions &o) {
    if (o.args.empty()) {
        std::fprintf(stderr, "tavibench send: give tavisend's PORT MODE DATA...\n%s", SEND_USAGE);
        return BENCH_STATUS_USAGE;
    }
    ProgramPaths paths = given_paths(o);
    std::string error;
    // The two flags say which programs are needed, tavisend and then tavirecv; here only the
    // sender is.
    if (!locate_programs(paths, true, false, error)) {
        return fail("send", error);
    }
    ScratchDir scratch;
    if (!scratch.ok()) {
        return fail("send", "cannot create a temporary directory");
    }
    const std::string output = o.has("output") ? o.values.at("output") : "-";
    const std::string trace_path = scratch.file("sent.trace");
    const ChildRun run = send_through(paths, o.args, trace_path);
    if (!run.started) {
        return fail("send", run.error);
    }
    // When the waveform takes standard output, tavisend's text must go elsewhere, or a pipe into
    // "tavibench receive - 18" would carry lines that are neither pulse nor space.
    std::fputs(run.out.c_str(), output == "-" ? stderr : stdout);
    // Asked separately because a missing trace and an empty one both read as empty text, and only
    // the missing one can mean that nothing was recorded at all.
    const bool traced = std::filesystem::exists(trace_path);
    std::ifstream trace(trace_path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(trace)),
                           std::istreambuf_iterator<char>());
    const SendEcho echo = parse_send_echo(run.out);
    // A missing trace counts as trouble only if tavisend succeeded and echoed enough bytes for a
    // frame. In other cases, such as refused arguments, there may be nothing to record: an empty
    // waveform is written and tavisend's status is returned.
    if (!traced && run.status == 0 && echo.found && echo.bytes.size() >= IR_MIN_FRAME_BYTES) {
        return fail("send", "tavisend left no waveform: is it linked against the wiringPi "
                            "stand-in?");
    }
    if (!write_output(output, text, error)) {
        return fail("send", error);
    }
    return run.status;
}

int cmd_receive(const ParsedOptions &o) {
    if (o.args.size() < 2) {
        std::fprintf(stderr, "tavibench receive: give a WAVEFORM and tavirecv's PORT\n%s",
                     RECEIVE_USAGE);
        return BENCH_STATUS_USAGE;
    }
    PlaySettings play;
    std::string error;
    if (!read_play(o, play, error)) {
        std::fprintf(stderr, "tavibench receive: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    Waveform wave;
    // Comes before the search for programs, so a bad waveform is reported even where tavirecv
    // cannot be found. With "-" this reads standard input to its end.
    if (!load_waveform(o.args[0], wave, error)) {
        return fail("receive", error);
    }
    ProgramPaths paths = given_paths(o);
    if (!locate_programs(paths, false, true, error)) {
        return fail("receive", error);
    }
    ScratchDir scratch;
    if (!scratch.ok()) {
        return fail("receive", "cannot create a temporary directory");
    }
    // Drops the waveform and keeps the rest for tavirecv: "nec.raw 18 1 5" becomes "18 1 5".
    const std::vector<std::string> args(o.args.begin() + 1, o.args.end());
    const ChildRun run =
        receive_through(paths, distort(wave, play.distortion), scratch.file("played.trace"), args,
                        play.sample_us, ChildOutput::Inherit, error);
    if (!run.started) {
        // A run can fail to start for two reasons, reported in different places: run.error if it
        // is set, otherwise error as filled in by receive_through.
        return fail("receive", run.error.empty() ? error : run.error);
    }
    if (run.status == STANDIN_SAMPLE_LIMIT_STATUS) {
        std::fprintf(stderr,
                     "tavibench receive: tavirecv was still waiting long after the waveform "
                     "ended (no code that it accepts, and no wait time): stopped it; give it a "
                     "wait time to get its \"00 \" instead\n");
        return BENCH_STATUS_STILL_WAITING;
    }
    return run.status;
}

// Only gathers settings; run_loop does the sending, receiving and comparing, and its status is
// returned as it is.
int cmd_loop(const ParsedOptions &o) {
    // PORT and MODE are the least that is needed here. Missing DATA is not checked at this point.
    if (o.args.size() < 2) {
        std::fprintf(stderr, "tavibench loop: give tavisend's PORT MODE DATA...\n%s", LOOP_USAGE);
        return BENCH_STATUS_USAGE;
    }
    LoopSetup setup;
    setup.send_args = o.args;
    std::string error;
    if (!read_play(o, setup.play, error)) {
        std::fprintf(stderr, "tavibench loop: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    if (o.has("wait")) {
        int64_t wait = 0;
        if (!option_int("wait", o.values.at("wait"), 0, BENCH_WAIT_MAX_S, wait, error)) {
            std::fprintf(stderr, "tavibench loop: %s\n", error.c_str());
            return BENCH_STATUS_USAGE;
        }
        setup.wait_s = static_cast<int32_t>(wait);
    }
    // The receiver's mode and port stay text and are not checked here. If they are absent, the
    // fields of setup keep their initial values.
    if (o.has("recv-mode")) {
        setup.recv_mode = o.values.at("recv-mode");
    }
    if (o.has("recv-port")) {
        setup.recv_port = o.values.at("recv-port");
    }
    ProgramPaths paths = given_paths(o);
    if (!locate_programs(paths, true, true, error)) {
        return fail("loop", error);
    }
    return run_loop(paths, setup);
}

// Needs neither program: the waveform is loaded, distorted, searched for frames and drawn within
// this process.
int cmd_plot(const ParsedOptions &o) {
    if (o.args.size() != 1) {
        std::fprintf(stderr, "tavibench plot: give one WAVEFORM\n%s", PLOT_USAGE);
        return BENCH_STATUS_USAGE;
    }
    PlaySettings play;
    PlotOptions plot;
    std::string error;
    // Evaluation stops at the first bad value, so error describes that one and is not overwritten
    // by a later check.
    if (!read_play(o, play, error) ||
        (o.has("scale") && !option_double("scale", o.values.at("scale"), PLOT_SCALE_MIN_PX_PER_MS,
                                          PLOT_SCALE_MAX_PX_PER_MS, plot.px_per_ms, error))) {
        std::fprintf(stderr, "tavibench plot: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    Waveform wave;
    if (!load_waveform(o.args[0], wave, error)) {
        return fail("plot", error);
    }
    // Must come before annotate_frames and render_svg, so that the frames are found in the same
    // waveform that is drawn. Annotating the undistorted one would put the marks of bits and bytes
    // in the wrong places.
    wave = distort(wave, play.distortion);
    plot.title =
        o.has("title") ? o.values.at("title") : (o.args[0] == "-" ? "standard input" : o.args[0]);
    const std::string svg = render_svg(wave, annotate_frames(wave), plot);
    if (!write_output(o.has("output") ? o.values.at("output") : "-", svg, error)) {
        return fail("plot", error);
    }
    return 0;
}

// Room for the longest demo code. A longer code in DEMO_CODES needs this raised first.
constexpr size_t DEMO_CODE_MAX_BYTES = 4;

// Holds the words just as they would be typed after PORT, which is why even the mode is text.
struct DemoCode {
    const char *mode;
    const char *bytes[DEMO_CODE_MAX_BYTES]; // null past the code's last byte
};

// One code per format that the receiver's integrity rules accept: the AEHA
// check nibble 4 is 1 ^ 2 ^ 3 ^ 4, NEC's byte 3 is the complement of byte 2.
const char *const DEMO_PORT = "18"; // header pin 12
// Worked out: 1 ^ 2 = 3, 3 ^ 3 = 0 and 0 ^ 4 = 4 for AEHA, while 08 + F7 = FF for NEC. The SIRC
// code starts with 15, whose bit 7 is already clear, so it can come back unchanged.
constexpr DemoCode DEMO_CODES[] = {
    {"0", {"12", "34", "04", "80"}},
    {"1", {"04", "FB", "08", "F7"}},
    {"2", {"15", "01"}},
};

// Sends the codes one after another with the same play settings and counts those that fail. A code
// that does not come back does not stop the others.
int cmd_demo(const ParsedOptions &o) {
    if (!o.args.empty()) {
        std::fprintf(stderr, "tavibench demo: takes no arguments, only options\n%s", DEMO_USAGE);
        return BENCH_STATUS_USAGE;
    }
    LoopSetup setup;
    std::string error;
    if (!read_play(o, setup.play, error)) {
        std::fprintf(stderr, "tavibench demo: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    ProgramPaths paths = given_paths(o);
    if (!locate_programs(paths, true, true, error)) {
        return fail("demo", error);
    }
    const std::string port = o.has("port") ? o.values.at("port") : DEMO_PORT;
    int not_back = 0;
    for (const DemoCode &code : DEMO_CODES) {
        // Assigning, not appending, clears the previous code's words, since setup is reused for
        // each round.
        setup.send_args = {port, code.mode};
        for (const char *byte : code.bytes) {
            // The two-byte SIRC code leaves two null entries, which must not become arguments.
            if (byte != nullptr) {
                setup.send_args.emplace_back(byte);
            }
        }
        std::string command = "tavisend";
        for (const std::string &a : setup.send_args) {
            command += " " + a;
        }
        std::printf("== %s, then tavirecv %s %s %d\n", command.c_str(), port.c_str(), code.mode,
                    setup.wait_s);
        const int status = run_loop(paths, setup);
        // Trouble means the bench could not do its work, which says nothing about the code, so the
        // demo ends here instead of counting it.
        if (status == BENCH_STATUS_TROUBLE) {
            return status;
        }
        if (status != 0) {
            ++not_back;
        }
        std::printf("\n");
    }
    if (not_back == 0) {
        std::printf("all three codes came back\n");
        return 0;
    }
    // The word "three" is fixed text here and in the success message; both need changing if
    // DEMO_CODES grows.
    std::printf("%d of the three codes did not come back\n", not_back);
    return BENCH_STATUS_NOT_BACK;
}

// Built on the first call and constant from then on, so pointers into it stay valid until the
// program ends. plot has play_options off and names jitter, seed and stretch itself, which keeps
// --sample-us out.
const std::vector<Command> &commands() {
    static const std::vector<Command> table = {
        {"send", SEND_USAGE, true, false, cmd_send, {{"output", 'o', true}}, false},
        {"receive", RECEIVE_USAGE, true, true, cmd_receive, {}, false},
        {"loop",
         LOOP_USAGE,
         true,
         true,
         cmd_loop,
         {{"wait", 0, true}, {"recv-mode", 0, true}, {"recv-port", 0, true}},
         false},
        {"plot",
         PLOT_USAGE,
         false,
         false,
         cmd_plot,
         {{"output", 'o', true},
          {"scale", 0, true},
          {"title", 0, true},
          {"jitter", 0, true},
          {"seed", 0, true},
          {"stretch", 0, true}},
         true},
        {"demo", DEMO_USAGE, true, true, cmd_demo, {{"port", 0, true}}, true},
    };
    return table;
}

// Wants the exact name, no abbreviations. The result points into the static table and must not be
// freed; null means there is no such command.
const Command *find_command(const std::string &name) {
    for (const Command &c : commands()) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// Help that was asked for goes to standard output with status 0; the same text after a mistake
// goes to standard error with BENCH_STATUS_USAGE.
int cmd_help(const std::vector<std::string> &args) {
    if (args.empty()) {
        std::fputs(GENERAL_USAGE, stdout);
        return 0;
    }
    const Command *c = find_command(args[0]);
    if (c == nullptr || args.size() > 1) {
        std::fprintf(stderr, "tavibench help: no command '%s'\n\n%s", args[0].c_str(),
                     GENERAL_USAGE);
        return BENCH_STATUS_USAGE;
    }
    std::fputs(usage_text(*c).c_str(), stdout);
    return 0;
}

} // namespace

// Entry point of the command line; returns the process's exit status.
int bench_main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(GENERAL_USAGE, stderr);
        return BENCH_STATUS_USAGE;
    }
    // Copied before the erase below, which would destroy the string that a reference points to.
    const std::string name = args[0];
    args.erase(args.begin());
    // Only the first word is tested here. "tavibench send --help" gets its help from the parsed
    // options further down.
    if (name == "help" || name == "--help" || name == "-h") {
        return cmd_help(args);
    }
    const Command *c = find_command(name);
    if (c == nullptr) {
        std::fprintf(stderr, "tavibench: no command '%s'\n\n%s", name.c_str(), GENERAL_USAGE);
        return BENCH_STATUS_USAGE;
    }
    // A copy, because the shared options are added to it and the static table must stay as it is.
    std::vector<OptionDef> defs = c->defs;
    if (c->program_options) {
        defs.insert(defs.end(), std::begin(PROGRAM_OPTION_DEFS), std::end(PROGRAM_OPTION_DEFS));
    }
    if (c->play_options) {
        defs.insert(defs.end(), std::begin(PLAY_OPTION_DEFS), std::end(PLAY_OPTION_DEFS));
    }
    defs.push_back({"help", 'h', false});
    ParsedOptions parsed;
    std::string error;
    if (!parse_options(args, defs, c->permute, parsed, error)) {
        std::fprintf(stderr, "tavibench %s: %s\n(see 'tavibench help %s')\n", c->name,
                     error.c_str(), c->name);
        return BENCH_STATUS_USAGE;
    }
    // Tested before the command runs, so that "send --help" prints its help instead of complaining
    // about a missing PORT.
    if (parsed.has("help")) {
        std::fputs(usage_text(*c).c_str(), stdout);
        return 0;
    }
    return c->run(parsed);
}
