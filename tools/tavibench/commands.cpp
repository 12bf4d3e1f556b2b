/*
 * Holds tavibench's command line, from raw arguments to exit status. bench_main secures the
 * standard streams; run_command finds the command in a static table, builds its accepted options
 * from the table's flags, parses the arguments and calls the command's function. The commands
 * check arguments and options before they read a waveform or run a program, so a usage mistake
 * ends early with status 2, while later trouble gives 3. Last, checked_stdout can still turn a
 * success into trouble when the output did not arrive.
 */
#include "commands.h"

#include "annotate.h"
#include "bench_options.h"
#include "bench_run.h"
#include "distort.h"
#include "ir_format.h"
#include "programs.h"
#include "svg_plot.h"
#include "transmission_loop.h"
#include "transmission_text.h"
#include "wave_export.h"
#include "wave_import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The list of commands is written by hand: a row added to the table in commands() must be added
// here too.
constexpr const char *GENERAL_USAGE = R"(usage: tavibench COMMAND [options] [arguments]

Runs the real tavisend and tavirecv on the hardware stand-ins, a simulated
GPIO line, so that codes can be sent, received and looked at on a machine
without infrared hardware.

commands:
  send      run tavisend and write the waveform that it sends
  receive   play a waveform into tavirecv
  loop      send a code or a transmission with tavisend and receive it back with tavirecv
  plot      draw a waveform as an SVG picture
  convert   write a waveform in another form: mode2, Pronto hex or a .ir file
  demo      send one AEHA, one NEC and one SIRC code and a transmission round the loop
  help      show the usage of a command

'tavibench help COMMAND' or 'tavibench COMMAND --help' shows its options.
Options go anywhere before "--", which ends them; "-" and a digit is an
argument (a negative number), not an option.
)";

// Shown under the same flag, program_options, that makes run_command accept PROGRAM_OPTION_DEFS,
// so text and definitions must be changed together.
constexpr const char *PROGRAM_OPTIONS_HELP =
    R"(  --tavisend PATH       the tavisend to run (default: beside tavibench, or in its build tree)
  --tavirecv PATH       the tavirecv to run (default: likewise)
  --sysfs-standin PATH  the sysfs stand-in library preloaded under both programs
)";

// Goes with PLAY_OPTION_DEFS under the play_options flag. The defaults are plain text and do not
// follow the constants if those change.
constexpr const char *PLAY_OPTIONS_HELP =
    R"(  --sample-us N         the sampling period of the simulated line, in us (default 10)
  --jitter PCT          change each mark and space by a random amount of up to PCT %
  --seed N              the seed of that randomness (default 1): the same seed, the same run
  --stretch D           make marks D us longer and spaces D us shorter, as receiver modules
                        do (a negative D does the opposite)
)";

// Placed between a command's synopsis and its options by usage_text, which adds the blank line
// before it. The limits quoted are plain text as well.
constexpr const char *WAVEFORM_FORMS_HELP =
    R"(WAVEFORM is a file ('-': standard input) of at most 1 MiB in one of the forms
that IR tools write: mode2 text ("pulse N", "space N", "timeout N" and
ir-ctl's "carrier N" lines), a list of durations in us, mark first, signs
optional ("9000 -4500 560 -560 ..." or "9000 4500 560 560 ..."), a Pronto
hex learned code ("0000 006D 0022 0002 ..."), a .ir file ("Filetype: IR
signals file") or an IRDB CSV file ("functionname,protocol,device,
subdevice,function"), of which one signal is read, or the transmission text
that tavirecv --all prints ("nec 04 FB 08 F7 gap 40120 nec-repeat"). At
most 4096 marks and spaces, each 1 us to 10 s.
)";

constexpr const char *SIGNAL_OPTION_HELP =
    R"(  --signal NAME         the signal of a .ir file, or the functionname of an IRDB
                        file's row, to read (default: the first)
)";

constexpr const char *FORMAT_OPTION_HELP =
    R"(  --format FORM         mode2 (the default: "pulse N" / "space N" lines), pronto
                        (a Pronto hex learned code) or ir (a .ir file with one raw signal)
)";

// Printed alone after a usage mistake, and as the head of the full help.
constexpr const char *SEND_USAGE = R"(usage: tavibench send [options] PORT MODE DATA...
       tavibench send [options] PORT PROTOCOL|raw|carrier|duty ...
       tavibench send [options] --file FILE PORT

Runs "tavisend PORT MODE DATA..." (or any other command line of tavisend's,
its options included) on the stand-ins and writes the waveform
that it sends, as "pulse N" / "space N" lines (N in us) unless --format
asks for another form; Pronto and .ir record tavisend's carrier (38462 Hz,
half lit). tavisend's own output and exit status are passed through; while
the waveform goes to standard output, tavisend's standard output goes to
standard error, so that the waveform can be piped.
)";

constexpr const char *SEND_OPTIONS_HELP =
    R"(  -o, --output FILE     write the waveform to FILE ('-', the default: standard output)
  --name NAME           the signal's name in a .ir file (default: the format and the
                        bytes that tavisend sent, e.g. NEC_00_FF_5A_A5)
  -c, --carrier HZ, -d, --duty PERCENT, -f, --file FILE, -s, --signal NAME
                        tavisend's own options, passed on to it
)";

// These are the rows of TAVIRECV_OPTION_DEFS. They take no value, so in "--all WAVEFORM PORT" the
// word after --all is still the bench's own first argument.
constexpr const char *RECEIVE_OPTIONS_HELP =
    R"(  -a, --all, -r, --raw, --chardev
                        tavirecv's own options, passed on to it: --all PORT [WAIT]
                        records the whole transmission
)";

constexpr const char *RECEIVE_USAGE =
    R"(usage: tavibench receive [options] WAVEFORM PORT [MODE [WAIT]]
       tavibench receive [options] --all WAVEFORM PORT [WAIT]

Plays WAVEFORM on the simulated line and runs "tavirecv PORT [MODE [WAIT]]"
on it (with tavirecv's options: "tavirecv --all PORT [WAIT]"); tavirecv's
output and exit status are passed through. Should tavirecv still be
waiting, without a WAIT, long after the waveform is over, the bench stops it
and says so (status 4).
)";

// The 36 us quoted is one cycle at 38 kHz, about 26 us, plus one sampling period of 10 us.
constexpr const char *LOOP_USAGE = R"(usage: tavibench loop [options] PORT MODE DATA...
       tavibench loop [options] PORT PROTOCOL|raw ...
       tavibench loop [options] --from WAVEFORM PORT

Sends a code or a whole transmission with tavisend on the stand-ins, plays
the waveform into tavirecv and says whether it came back: exit status 0
when it did, 1 when it did not.

A classic code (MODE 0 AEHA, 1 NEC, 2 SIRC) is received by "tavirecv PORT
MODE WAIT", and its bytes must come back. SIRC never sends bit 7 of byte 0,
so that bit is expected back clear; of the three SIRC frames tavirecv takes
the first that it decodes.

A transmission is what tavisend takes after its port and tavirecv --all
prints ("nec 04 FB 08 F7 gap 40000 nec-repeat", "raw +9000 -4500 +560");
it is received by "tavirecv --all PORT WAIT", and what tavisend echoed
must come back frame by frame: each protocol frame with its bytes (or
written another way with the same marks and spaces: sirc 15 01 comes back
as sirc15 15 01), each raw mark and space and every gap within one cycle
of the carrier and one sampling period (36 us at 38 kHz, sampled every
10 us), as the report says. With --from, WAVEFORM is first played into
"tavirecv --all PORT WAIT", and what it printed is the transmission
sent.
)";

// The ranges and defaults repeat what read_loop_setup, read_carrier_options and LoopSetup enforce
// or preset; a change there needs one here.
constexpr const char *LOOP_OPTIONS_HELP =
    R"(  --from WAVEFORM       record WAVEFORM with tavirecv --all and loop the recording
  --carrier HZ          tavisend's carrier for raw frames, 10000 to 500000 (default 38000)
  --duty PERCENT        the lit share of its cycles, 1 to 99 (default 50)
  --wait S              tavirecv's wait time in seconds, 0 to 2147 (default 1)
  --recv-mode M         a classic code's mode given to tavirecv (default: MODE; 255
                        recognises the format)
  --recv-port P         the port given to tavirecv (default: PORT)
)";

constexpr const char *PLOT_USAGE = R"(usage: tavibench plot [options] WAVEFORM

Draws WAVEFORM as an SVG picture: marks and spaces to scale on a time axis,
and for every frame of a known format its leader, the value of each bit and
the byte boundaries. Long spaces are drawn cut (over 5 ms at either end,
over 50 ms inside, broken); a picture wider than 200000 px is refused, with
the --scale that fits.
)";

// The distortion options are listed here and not through PLAY_OPTIONS_HELP, because a plot has no
// sampled line and takes no --sample-us.
constexpr const char *PLOT_OPTIONS_HELP =
    R"(  -o, --output FILE     write the picture to FILE ('-', the default: standard output)
  --scale PX            pixels per millisecond, 0.1 to 1000 (default 20)
  --title TEXT          the heading's first words (default: the file's name)
  --jitter PCT, --seed N, --stretch D   distort the waveform first, as for receive
)";

constexpr const char *CONVERT_USAGE = R"(usage: tavibench convert [options] WAVEFORM

Writes WAVEFORM in another form, for other IR tools: mode2 text, a Pronto
hex learned code or a .ir file with one raw signal. Each reads back to the
same waveform, but Pronto counts whole carrier periods: its times come back
within half a period, and it closes a last mark with 40 ms of dark; an
element shorter than half a period or longer than 65535 periods is refused.
The carrier is the one that WAVEFORM records (Pronto, .ir, a mode2 carrier
line), else 38000 Hz.
)";

constexpr const char *CONVERT_OPTIONS_HELP =
    R"(  -o, --output FILE     write to FILE ('-', the default: standard output)
  --name NAME           the signal's name in a .ir file (default: the name of the signal
                        read, else the file's name without its extension)
)";

constexpr const char *DEMO_USAGE = R"(usage: tavibench demo [options]

Sends one AEHA, one NEC and one SIRC code round the loop (see 'tavibench
help loop'), then a whole transmission: an air conditioner's two AEHA frames
of other bytes, received by tavirecv --all. It prints what was sent and what
came back, then draws what was sent as SVG pictures (aeha.svg, nec.svg,
sirc.svg and transmission.svg) and says where they are. Exit status 0 when
all four came back.
)";

constexpr const char *DEMO_OPTIONS_HELP =
    R"(  --port P              the port for both programs (default 18)
  --svg DIR             where the pictures go (default: a new directory
                        tavibench-demo-XXXXXX in $TMPDIR or /tmp)
)";

// One row of the command table. The four flags are read twice, by run_command to accept the shared
// options and by usage_text to describe them, so one flag keeps both in step. defs holds only the
// options that no flag brings in.
struct Command {
    const char *name;
    const char *usage;       // synopsis and what the command does
    const char *own_options; // the help lines of its own options
    bool reads_waveform;     // the forms of WAVEFORM and --signal
    bool writes_waveform;    // --format
    bool program_options;
    bool play_options;
    // Called with options already parsed and --help already dealt with; what it returns becomes
    // the exit status unless checked_stdout overrules it.
    int (*run)(const ParsedOptions &);
    std::vector<OptionDef> defs;
};

// given_paths looks these up by the same spelling. A name changed only here would be accepted and
// then ignored.
constexpr OptionDef PROGRAM_OPTION_DEFS[] = {
    {"tavisend", 0, true}, {"tavirecv", 0, true}, {"sysfs-standin", 0, true}};
// Read by read_play, under the same names. Plot lists three of them in its own row instead.
constexpr OptionDef PLAY_OPTION_DEFS[] = {
    {"sample-us", 0, true}, {"jitter", 0, true}, {"seed", 0, true}, {"stretch", 0, true}};
constexpr OptionDef SIGNAL_OPTION_DEF = {"signal", 0, true};
// The programs' own options, which send and receive pass on.
constexpr bool PASSED_ON = true;
// For send, --signal is tavisend's option and is passed on. The reads_waveform flag would add the
// bench's own "signal" after it, and find_def takes the first match. commands() copies these rows
// one by one, so a new row must be named there too.
constexpr OptionDef TAVISEND_OPTION_DEFS[] = {{"carrier", 'c', true, PASSED_ON},
                                              {"duty", 'd', true, PASSED_ON},
                                              {"file", 'f', true, PASSED_ON},
                                              {"signal", 's', true, PASSED_ON}};
constexpr OptionDef TAVIRECV_OPTION_DEFS[] = {{"all", 'a', false, PASSED_ON},
                                              {"raw", 'r', false, PASSED_ON},
                                              {"chardev", 0, false, PASSED_ON}};
constexpr OptionDef FORMAT_OPTION_DEF = {"format", 0, true};

// Assembles the help in a fixed order: synopsis, waveform forms, the command's own options, then
// the shared ones. For convert, which both reads and writes, that is own options, --format,
// --signal and --help.
std::string usage_text(const Command &c) {
    std::string text = c.usage;
    if (c.reads_waveform) {
        text += std::string("\n") + WAVEFORM_FORMS_HELP;
    }
    text += "\noptions:\n";
    text += c.own_options;
    if (c.writes_waveform) {
        text += FORMAT_OPTION_HELP;
    }
    if (c.reads_waveform) {
        text += SIGNAL_OPTION_HELP;
    }
    if (c.play_options) {
        text += PLAY_OPTIONS_HELP;
    }
    if (c.program_options) {
        text += PROGRAM_OPTIONS_HELP;
    }
    text += "  -h, --help            show this text\n";
    return text;
}

// For trouble after the command line was accepted. Usage mistakes are printed by the commands
// themselves and return BENCH_STATUS_USAGE.
int fail(const char *command, const std::string &message) {
    std::fprintf(stderr, "tavibench %s: %s\n", command, message.c_str());
    return BENCH_STATUS_TROUBLE;
}

// Options that were not given leave their field in play at its default, and one that the command
// does not accept is simply absent from o. After a failure, play may already hold the options read
// before the bad one.
bool read_play(const ParsedOptions &o, PlaySettings &play, std::string &error) {
    int64_t v = 0;
    if (o.has("sample-us")) {
        // Read as 64 bits and narrowed afterwards; the range of 1 to 1,000,000 makes the cast
        // lossless.
        if (!option_int("sample-us", o.values.at("sample-us"), 1, BENCH_SAMPLE_US_MAX, v, error)) {
            return false;
        }
        play.sample_us = static_cast<uint32_t>(v);
    }
    // The reader writes its result only on success, so it may store straight into play.
    if (o.has("jitter") && !option_double("jitter", o.values.at("jitter"), 0, JITTER_PERCENT_MAX,
                                          play.distortion.jitter_percent, error)) {
        return false;
    }
    if (o.has("seed") && !option_uint64("seed", o.values.at("seed"), play.distortion.seed, error)) {
        return false;
    }
    if (o.has("stretch")) {
        if (!option_int("stretch", o.values.at("stretch"), -STRETCH_MAX_US, STRETCH_MAX_US, v,
                        error)) {
            return false;
        }
        play.distortion.stretch_us = static_cast<int32_t>(v);
    }
    return true;
}

// A path that was not given stays empty, and locate_programs receives it like that.
ProgramPaths given_paths(const ParsedOptions &o) {
    ProgramPaths paths;
    auto get = [&](const char *name) { return o.has(name) ? o.values.at(name) : std::string(); };
    paths.tavisend = get("tavisend");
    paths.tavirecv = get("tavirecv");
    paths.sysfs_standin = get("sysfs-standin");
    return paths;
}

// Writes text to path ("-": standard output); a failed or short write, or
// one that the flush or the close finds (a full disk, a closed output), is
// an error.
bool write_output(const std::string &path, const std::string &text, std::string &error) {
    const bool to_stdout = path == "-";
    // Opening for writing empties an existing file at once, so callers prepare the whole text
    // first. Standard output is flushed but never closed, because more may be printed to it later.
    FILE *out = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
    const std::string name = to_stdout ? "standard output" : path;
    if (out == nullptr) {
        error = "cannot write " + name + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // errno is saved after each step, since the next call may change it; the message then names
    // the first failure.
    const int write_errno = errno;
    const bool flushed = std::fflush(out) == 0;
    const int flush_errno = errno;
    // The file is closed even after a failed write, so the stream is not leaked. For standard
    // output the test stops before fclose.
    const bool closed = to_stdout || std::fclose(out) == 0;
    if (!written || !flushed || !closed) {
        error = "cannot write " + name + ": " +
                std::strerror(!written ? write_errno : (!flushed ? flush_errno : errno));
        return false;
    }
    return true;
}

// An option given with an empty value counts as given: "--title=" yields an empty title, not the
// fallback.
std::string option_or(const ParsedOptions &o, const char *name, const std::string &fallback) {
    return o.has(name) ? o.values.at(name) : fallback;
}

// --format and --name, checked before any program runs.
bool read_export(const ParsedOptions &o, ExportForm &form, std::string &error) {
    const std::string name = option_or(o, "format", "mode2");
    // The message lists the names from EXPORT_FORM_NAMES, so this function needs no list of its
    // own.
    if (!export_form_named(name, form)) {
        error = std::string("--format takes ") + EXPORT_FORM_NAMES + ", not '" + name + "'";
        return false;
    }
    // Checked whatever the form, so an empty name or one with a line break is refused even for
    // mode2.
    if (o.has("name") && (o.values.at("name").empty() ||
                          o.values.at("name").find_first_of("\r\n") != std::string::npos)) {
        error = "--name takes a signal name of one line, not '" + o.values.at("name") + "'";
        return false;
    }
    return true;
}

// What the bench reads: WAVEFORM in any form, with --signal.
bool read_signal(const ParsedOptions &o, const std::string &path, IrSignal &signal,
                 std::string &error) {
    return load_signal(path, option_or(o, "signal", ""), signal, error);
}

// "remotes/tv.ir" gives "tv". Only the last extension goes, so "tv.old.ir" gives "tv.old"; a path
// that ends in a slash has no stem and falls back to "signal".
std::string file_stem(const std::string &path) {
    if (path == "-") {
        return "signal";
    }
    const std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "signal" : stem;
}

// A .ir name for a sent code: "NEC_00_FF_5A_A5".
std::string sent_signal_name(const SendEcho &echo) {
    // Without an echo the mode is -1, which the cast turns into 255, and no bytes follow.
    std::string name = format_name(static_cast<uint8_t>(echo.mode));
    for (uint8_t byte : echo.bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "_%02X", byte);
        name += hex;
    }
    return name;
}

// Runs tavisend once and writes two things, its own output and its waveform, to different places.
// The order matters: the export options are checked first, so a bad --format stops before anything
// is sent, and the waveform is written last, once the echo has supplied a default name.
int cmd_send(const ParsedOptions &o) {
    if (o.args.empty()) {
        std::fprintf(stderr, "tavibench send: give tavisend's PORT MODE DATA...\n%s", SEND_USAGE);
        return BENCH_STATUS_USAGE;
    }
    ExportForm form = ExportForm::Mode2;
    std::string error;
    if (!read_export(o, form, error)) {
        std::fprintf(stderr, "tavibench send: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    ProgramPaths paths = given_paths(o);
    if (!locate_programs(paths, true, false, error)) {
        return fail("send", error);
    }
    ScratchDir scratch;
    if (!scratch.ok()) {
        return fail("send", "cannot create a temporary directory");
    }
    const std::string output = option_or(o, "output", "-");
    const std::string trace_path = scratch.file("sent.trace");
    // From argument 0 on: unlike receive, send has no argument of its own among them.
    const ChildRun run = send_through(paths, o.program_args(0), trace_path);
    if (!run.started) {
        return fail("send", run.error);
    }
    // When the waveform goes to standard output, tavisend's text moves to standard error so that a
    // pipe carries the waveform alone. With "-o FILE" standard output is free for it.
    if (output == "-") {
        std::fputs(run.out.c_str(), stderr);
    } else if (!write_output("-", run.out, error)) {
        return fail("send", error);
    }
    const SendEcho echo = parse_send_echo(run.out);
    IrSignal sent;
    // A missing trace is not always trouble: tavisend may have refused its arguments, and its own
    // status then tells. Only when it succeeded and echoed enough bytes for a frame must a
    // waveform exist.
    if (std::filesystem::exists(trace_path)) {
        if (!load_waveform(trace_path, sent.wave, error)) {
            return fail("send", "tavisend's waveform: " + error);
        }
    } else if (run.status == 0 && echo.found && echo.bytes.size() >= IR_MIN_FRAME_BYTES) {
        return fail("send", "tavisend left no waveform: is it linked against the wiringPi "
                            "stand-in?");
    }
    sent.name = option_or(o, "name", sent_signal_name(echo));
    sent.carrier = TAVISEND_CARRIER;
    std::string text;
    // The output is opened only after the export succeeded, so a refused form leaves an existing
    // file as it was.
    if (!export_signal(sent, form, text, error) || !write_output(output, text, error)) {
        return fail("send", error);
    }
    // tavisend's status is handed on even when it failed, after its output and waveform were
    // written.
    return run.status;
}

// The first argument is the bench's, the rest are tavirecv's: "receive --all w.txt 18 5" plays
// w.txt and runs "tavirecv --all 18 5".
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
    IrSignal signal;
    if (!read_signal(o, o.args[0], signal, error)) {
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
    const std::vector<std::string> args = o.program_args(1);
    // tavirecv's answer passes through the bench, which sees whether it
    // could be written.
    const ChildRun run =
        receive_through(paths, distort(signal.wave, play.distortion), scratch.file("played.trace"),
                        args, play.sample_us, ChildOutput::Capture, error);
    if (!run.started) {
        return fail("receive", run.error.empty() ? error : run.error);
    }
    // Written before the status is judged, so what tavirecv printed is shown even when it failed
    // or was stopped.
    if (!write_output("-", run.out, error)) {
        return fail("receive", error);
    }
    if (run.status == TAVI_SIM_STATUS_SAMPLE_LIMIT) {
        std::fprintf(stderr,
                     "tavibench receive: tavirecv was still waiting long after the waveform "
                     "ended (no code that it accepts, and no wait time): stopped it; give it a "
                     "wait time to get its \"00 \" instead\n");
        return BENCH_STATUS_STILL_WAITING;
    }
    return run.status;
}

// tavisend's carrier options of a transmission, as its own spellings.
bool read_carrier_options(const ParsedOptions &o, std::vector<std::string> &send_options,
                          std::string &error) {
    // One row per option with its range, so both take the same path below.
    const struct {
        const char *name;
        int64_t min;
        int64_t max;
    } options[] = {{"carrier", IR_CARRIER_MIN_HZ, IR_CARRIER_MAX_HZ},
                   {"duty", IR_DUTY_MIN_PERCENT, IR_DUTY_MAX_PERCENT}};
    for (const auto &option : options) {
        int64_t value = 0;
        if (!o.has(option.name)) {
            continue;
        }
        if (!option_int(option.name, o.values.at(option.name), option.min, option.max, value,
                        error)) {
            return false;
        }
        // Rebuilt from the number read, so "+38000" or "038000" goes out as "--carrier=38000".
        // Carrier comes before duty, in whatever order they were given.
        send_options.push_back(std::string("--") + option.name + "=" + std::to_string(value));
    }
    return true;
}

// What the options and arguments of a loop ask for, checked before any
// program runs; transmission says which of the two loops it is.
bool read_loop_setup(const ParsedOptions &o, bool transmission, LoopSetup &setup,
                     std::string &error) {
    // With --from this is the PORT alone, because the transmission is not known until the waveform
    // has been recorded.
    setup.send_args = o.args;
    if (!read_play(o, setup.play, error)) {
        return false;
    }
    // Without --wait, wait_s keeps the 1 second preset in LoopSetup. A wait of 0 is allowed.
    if (o.has("wait")) {
        int64_t wait = 0;
        if (!option_int("wait", o.values.at("wait"), 0, BENCH_WAIT_MAX_S, wait, error)) {
            return false;
        }
        setup.wait_s = static_cast<int32_t>(wait);
    }
    // Refused instead of ignored, since a --signal without effect would let the user believe that
    // it chose something.
    if (o.has("signal") && !o.has("from")) {
        error = "--signal names a signal of the --from WAVEFORM: --from is missing";
        return false;
    }
    if (!transmission && (o.has("carrier") || o.has("duty"))) {
        error = "--carrier and --duty are for transmissions: a classic code goes out on "
                "tavisend's own carrier";
        return false;
    }
    if (transmission && o.has("recv-mode")) {
        error = "--recv-mode is for classic codes: a transmission is received by tavirecv --all";
        return false;
    }
    // Left empty when not given, which run_loop takes as "the same as was sent".
    setup.recv_mode = option_or(o, "recv-mode", "");
    setup.recv_port = option_or(o, "recv-port", "");
    // For a classic code both options were refused above, so send_options stays empty.
    return read_carrier_options(o, setup.send_options, error);
}

// Chooses among three loops: a waveform recorded first, a transmission, or a classic code. The
// choice is made before the options are read, because some options are valid for one kind only.
int cmd_loop(const ParsedOptions &o) {
    const bool from = o.has("from");
    // Exactly one argument with --from, at least two without. The test for a transmission reads
    // args[1], which exists only in the second case; there, from is tested first and keeps it from
    // being read otherwise.
    if (from ? o.args.size() != 1 : o.args.size() < 2) {
        std::fprintf(stderr, "tavibench loop: %s\n%s",
                     from ? "with --from give tavisend's PORT alone"
                          : "give tavisend's PORT MODE DATA...",
                     LOOP_USAGE);
        return BENCH_STATUS_USAGE;
    }
    // A protocol's name or "raw" where the mode stands, as tavisend tells
    // them apart.
    const bool transmission = from || ir_text_starts_transmission(o.args[1].c_str());
    LoopSetup setup;
    std::string error;
    if (!read_loop_setup(o, transmission, setup, error)) {
        std::fprintf(stderr, "tavibench loop: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    IrSignal recording;
    if (from && !read_signal(o, o.values.at("from"), recording, error)) {
        return fail("loop", error);
    }
    ProgramPaths paths = given_paths(o);
    if (!locate_programs(paths, true, true, error)) {
        return fail("loop", error);
    }
    if (from) {
        // The waveform read above is the input, and setup.send_args still has only the port.
        return run_recorded_loop(paths, setup, recording.wave).status;
    }
    return (transmission ? run_transmission_loop(paths, setup) : run_loop(paths, setup)).status;
}

// Shared by plot and demo. The frames are found in the same waveform that is drawn, so a distorted
// waveform is annotated as it stands after the distortion.
bool picture(const Waveform &wave, const std::string &title, double px_per_ms, std::string &svg,
             std::string &error) {
    PlotOptions plot;
    plot.px_per_ms = px_per_ms;
    plot.title = title;
    return render_svg(wave, annotate_frames(wave), plot, svg, error);
}

int cmd_plot(const ParsedOptions &o) {
    if (o.args.size() != 1) {
        std::fprintf(stderr, "tavibench plot: give one WAVEFORM\n%s", PLOT_USAGE);
        return BENCH_STATUS_USAGE;
    }
    PlaySettings play;
    double px_per_ms = PLOT_SCALE_DEFAULT_PX_PER_MS;
    std::string error;
    // The first failing option ends the test, so error tells about that one. Without --scale,
    // px_per_ms keeps its default.
    if (!read_play(o, play, error) ||
        (o.has("scale") && !option_double("scale", o.values.at("scale"), PLOT_SCALE_MIN_PX_PER_MS,
                                          PLOT_SCALE_MAX_PX_PER_MS, px_per_ms, error))) {
        std::fprintf(stderr, "tavibench plot: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    IrSignal signal;
    if (!read_signal(o, o.args[0], signal, error)) {
        return fail("plot", error);
    }
    // Used only for the heading; "-" would say little there.
    const std::string title =
        option_or(o, "title", o.args[0] == "-" ? "standard input" : o.args[0]);
    std::string svg;
    // The distortion goes through in any case, with default settings when no option asks for one.
    // The output is opened only after drawing succeeded, so a picture refused as too wide does not
    // empty an existing file.
    if (!picture(distort(signal.wave, play.distortion), title, px_per_ms, svg, error) ||
        !write_output(option_or(o, "output", "-"), svg, error)) {
        return fail("plot", error);
    }
    return 0;
}

// Only the form changes: the signal goes to the export as it was read, with its carrier, and just
// the name may be replaced.
int cmd_convert(const ParsedOptions &o) {
    if (o.args.size() != 1) {
        std::fprintf(stderr, "tavibench convert: give one WAVEFORM\n%s", CONVERT_USAGE);
        return BENCH_STATUS_USAGE;
    }
    ExportForm form = ExportForm::Mode2;
    std::string error;
    if (!read_export(o, form, error)) {
        std::fprintf(stderr, "tavibench convert: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    IrSignal signal;
    if (!read_signal(o, o.args[0], signal, error)) {
        return fail("convert", error);
    }
    // Three sources in order: --name, the name found in the input, the file's stem. A nameless
    // "remotes/tv.txt" becomes "tv", and standard input "signal".
    signal.name = option_or(o, "name", signal.name.empty() ? file_stem(o.args[0]) : signal.name);
    std::string text;
    if (!export_signal(signal, form, text, error) ||
        !write_output(option_or(o, "output", "-"), text, error)) {
        return fail("convert", error);
    }
    return 0;
}

// The longest row of DEMO_CODES sets this; a code with more bytes does not compile until it is
// raised.
constexpr size_t DEMO_CODE_MAX_BYTES = 4;

// The fields are text because they go onto tavisend's command line unchanged.
struct DemoCode {
    const char *mode;
    const char *bytes[DEMO_CODE_MAX_BYTES]; // null past the code's last byte
    const char *picture;
};

// One code per format that the receiver's integrity rules accept: the AEHA
// check nibble 4 is 1 ^ 2 ^ 3 ^ 4, NEC's byte 3 is the complement of byte 2.
const char *const DEMO_PORT = "18"; // header pin 12
// NEC's first pair complements too: 04 + FB = FF, as 08 + F7 = FF. SIRC's 15 has bit 7 clear, so
// expected_back leaves it alone and the demo shows no separate "expected" line.
constexpr DemoCode DEMO_CODES[] = {
    {"0", {"12", "34", "04", "80"}, "aeha.svg"},
    {"1", {"04", "FB", "08", "F7"}, "nec.svg"},
    {"2", {"15", "01"}, "sirc.svg"},
};

// Then a whole transmission: one press of an air conditioner's remote, two
// AEHA frames of other bytes 29.6 ms apart (check nibble 7 is 1 ^ 1 ^ D ^ A),
// which a receiver of single frames cannot tell from the first alone.
constexpr const char *DEMO_TRANSMISSION[] = {"aeha", "11", "DA",  "27",    "00",   "C5", "00",
                                             "00",   "D7", "gap", "29600", "aeha", "11", "DA",
                                             "27",   "00", "42",  "49",    "05",   "A2"};
const char *const DEMO_TRANSMISSION_PICTURE = "transmission.svg";
// Three codes and one transmission make 4, the total in the closing message.
constexpr int DEMO_ROUNDS = static_cast<int>(std::size(DEMO_CODES)) + 1;

// Kept in memory until all rounds are over, so no file is written for a demo that stops halfway.
struct DemoPicture {
    std::string file; // "nec.svg"
    std::string svg;
};

// The directory for the pictures: the one given, made if need be, or a new
// one in the temporary directory, which is kept.
bool picture_dir(const ParsedOptions &o, std::string &dir, std::string &error) {
    std::error_code failed;
    // A directory that already exists is no error. An empty name, as from "--svg=", is refused by
    // the test below.
    if (o.has("svg")) {
        dir = o.values.at("svg");
        std::filesystem::create_directories(dir, failed);
    } else {
        dir = new_private_dir("tavibench-demo");
    }
    // Each way of failing shows differently: an empty name when no new directory could be made, an
    // error code from create_directories, or a path that is no directory, such as an ordinary
    // file.
    if (dir.empty() || failed || !std::filesystem::is_directory(dir)) {
        error = "cannot make a directory for the pictures" + (dir.empty() ? "" : " at " + dir);
        return false;
    }
    return true;
}

// The directory is made here and not at the start, so a demo that breaks off leaves no empty one
// behind.
bool write_pictures(const ParsedOptions &o, const std::vector<DemoPicture> &pictures,
                    std::string &error) {
    std::string dir;
    if (!picture_dir(o, dir, error)) {
        return false;
    }
    std::printf("\nthe frames as sent, drawn:\n");
    for (const DemoPicture &p : pictures) {
        const std::string path = (std::filesystem::path(dir) / p.file).string();
        // The first failure ends the list; pictures already written stay, and their paths have
        // been printed.
        if (!write_output(path, p.svg, error)) {
            return false;
        }
        std::printf("  %s\n", path.c_str());
    }
    return true;
}

// What the rounds share: the paths and play settings stay the same, send_args is replaced for each
// round, and the count and the pictures build up.
struct DemoRun {
    ProgramPaths paths;
    LoopSetup setup;
    int not_back = 0;
    std::vector<DemoPicture> pictures;
};

// One round of the demo: the command lines, the loop's report, and the
// picture of what was sent. False when the bench could not go on.
bool demo_round(DemoRun &demo, const std::string &receiver, bool transmission,
                const char *picture_file) {
    // Serves twice, as the line that introduces the round and as the heading of its picture.
    std::string command = "tavisend";
    for (const std::string &a : demo.setup.send_args) {
        command += " " + a;
    }
    std::printf("== %s, then %s %d\n", command.c_str(), receiver.c_str(), demo.setup.wait_s);
    const LoopOutcome outcome = transmission ? run_transmission_loop(demo.paths, demo.setup)
                                             : run_loop(demo.paths, demo.setup);
    std::printf("\n");
    // The loop has already said why on standard error, so nothing is added here.
    if (outcome.status == BENCH_STATUS_TROUBLE) {
        return false;
    }
    // A failed round is counted and the demo goes on, so that one bad format does not hide the
    // others.
    if (outcome.status != 0) {
        ++demo.not_back;
    }
    // Nothing was sent, so there is nothing to draw; the round still counts as not back.
    if (outcome.sent.empty()) {
        return true;
    }
    DemoPicture drawn{picture_file, ""};
    std::string error;
    if (!picture(outcome.sent, command, PLOT_SCALE_DEFAULT_PX_PER_MS, drawn.svg, error)) {
        std::fprintf(stderr, "tavibench demo: %s\n", error.c_str());
        return false;
    }
    demo.pictures.push_back(drawn);
    return true;
}

// Plays the three codes one by one, then the transmission, and draws the pictures last. Rounds
// that did not come back change the final status but stop nothing; only trouble of the bench ends
// the demo early.
int cmd_demo(const ParsedOptions &o) {
    if (!o.args.empty()) {
        std::fprintf(stderr, "tavibench demo: takes no arguments, only options\n%s", DEMO_USAGE);
        return BENCH_STATUS_USAGE;
    }
    DemoRun demo;
    std::string error;
    if (!read_play(o, demo.setup.play, error)) {
        std::fprintf(stderr, "tavibench demo: %s\n", error.c_str());
        return BENCH_STATUS_USAGE;
    }
    demo.paths = given_paths(o);
    if (!locate_programs(demo.paths, true, true, error)) {
        return fail("demo", error);
    }
    const std::string port = option_or(o, "port", DEMO_PORT);
    for (const DemoCode &code : DEMO_CODES) {
        // Assigned afresh, so no byte of a longer code is left over: after NEC's four bytes,
        // SIRC's command line is "18 2 15 01".
        demo.setup.send_args = {port, code.mode};
        for (const char *byte : code.bytes) {
            // Rows shorter than the array are filled with null pointers, which must not become
            // arguments.
            if (byte != nullptr) {
                demo.setup.send_args.emplace_back(byte);
            }
        }
        // The receiver's words are only printed here; run_loop builds the real command from
        // send_args. Both must say the same, so a change to one needs the other.
        if (!demo_round(demo, "tavirecv " + port + " " + code.mode, false, code.picture)) {
            return BENCH_STATUS_TROUBLE;
        }
    }
    demo.setup.send_args = {port};
    // The transmission follows the port directly, with no mode between them.
    demo.setup.send_args.insert(demo.setup.send_args.end(), std::begin(DEMO_TRANSMISSION),
                                std::end(DEMO_TRANSMISSION));
    if (!demo_round(demo, "tavirecv --all " + port, true, DEMO_TRANSMISSION_PICTURE)) {
        return BENCH_STATUS_TROUBLE;
    }
    if (demo.not_back == 0) {
        // The words "three codes" are fixed text and must change with the rows of DEMO_CODES.
        std::printf("all three codes and the transmission came back\n");
    } else {
        std::printf("%d of the %d loops did not come back\n", demo.not_back, DEMO_ROUNDS);
    }
    // Reached even when some rounds failed, since a picture of what was sent helps to find out
    // why.
    if (!write_pictures(o, demo.pictures, error)) {
        return fail("demo", error);
    }
    return demo.not_back == 0 ? 0 : BENCH_STATUS_NOT_BACK;
}

// Built on first use and kept until the program ends, so pointers from find_command stay valid.
// The rows are positional: after the texts come the flags for reading, writing, program options
// and play options, and a swapped flag still compiles. loop defines carrier and duty itself, not
// as passed-on options, because read_carrier_options checks their ranges first.
const std::vector<Command> &commands() {
    // clang-format off
    static const std::vector<Command> table = {
        {"send", SEND_USAGE, SEND_OPTIONS_HELP,
         false, true, true, false,
         cmd_send, {{"output", 'o', true}, {"name", 0, true}, TAVISEND_OPTION_DEFS[0],
                    TAVISEND_OPTION_DEFS[1], TAVISEND_OPTION_DEFS[2], TAVISEND_OPTION_DEFS[3]}},
        {"receive", RECEIVE_USAGE, RECEIVE_OPTIONS_HELP, true, false, true, true, cmd_receive,
         {TAVIRECV_OPTION_DEFS[0], TAVIRECV_OPTION_DEFS[1], TAVIRECV_OPTION_DEFS[2]}},
        {"loop", LOOP_USAGE, LOOP_OPTIONS_HELP,
         true, false, true, true,
         cmd_loop,
         {{"from", 0, true}, {"carrier", 0, true}, {"duty", 0, true}, {"wait", 0, true},
          {"recv-mode", 0, true}, {"recv-port", 0, true}}},
        {"plot", PLOT_USAGE, PLOT_OPTIONS_HELP,
         true, false, false, false,
         cmd_plot,
         {{"output", 'o', true}, {"scale", 0, true}, {"title", 0, true}, {"jitter", 0, true},
          {"seed", 0, true}, {"stretch", 0, true}}},
        {"convert", CONVERT_USAGE, CONVERT_OPTIONS_HELP,
         true, true, false, false,
         cmd_convert, {{"output", 'o', true}, {"name", 0, true}}},
        {"demo", DEMO_USAGE, DEMO_OPTIONS_HELP,
         false, false, true, true,
         cmd_demo, {{"port", 0, true}, {"svg", 0, true}}},
    };
    // clang-format on
    return table;
}

// Names must match in full, so an abbreviation is an unknown command. Null means not found.
const Command *find_command(const std::string &name) {
    for (const Command &c : commands()) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// Help that was asked for goes to standard output with status 0; after a mistake the text goes to
// standard error with a usage status.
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

// A closed standard stream is given /dev/null, read-only: writing to it then
// fails as it would have, and no pipe or file of the bench's own takes its
// number for it.
void hold_standard_streams() {
    // open gives the lowest free number. Going upwards, that is normally the very one found
    // closed, and nothing needs moving; the dup2 covers the case where it is not.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // EBADF alone means that the descriptor is closed; after another error it is left as it
        // is.
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

// Whatever a command printed on standard output must have arrived (unless
// the command failed and said why already).
int checked_stdout(int status) {
    if (status == BENCH_STATUS_TROUBLE) {
        return status;
    }
    // The flush catches output still in the buffer, and ferror a failure in an earlier printf
    // whose result was not looked at. A full disk thus turns a status of 0 into 3.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "tavibench: cannot write standard output: %s\n", std::strerror(errno));
        return BENCH_STATUS_TROUBLE;
    }
    return status;
}

// Takes the arguments by value because the command's name is removed before the rest is parsed.
int run_command(std::vector<std::string> args) {
    if (args.empty()) {
        std::fputs(GENERAL_USAGE, stderr);
        return BENCH_STATUS_USAGE;
    }
    const std::string name = args[0];
    args.erase(args.begin());
    // Tested before the table, since help is not a row in it.
    if (name == "help" || name == "--help" || name == "-h") {
        return cmd_help(args);
    }
    const Command *c = find_command(name);
    if (c == nullptr) {
        std::fprintf(stderr, "tavibench: no command '%s'\n\n%s", name.c_str(), GENERAL_USAGE);
        return BENCH_STATUS_USAGE;
    }
    // A copy, because the table is shared and constant. It must outlive the parse, which works
    // with pointers into it.
    std::vector<OptionDef> defs = c->defs;
    if (c->program_options) {
        defs.insert(defs.end(), std::begin(PROGRAM_OPTION_DEFS), std::end(PROGRAM_OPTION_DEFS));
    }
    if (c->play_options) {
        defs.insert(defs.end(), std::begin(PLAY_OPTION_DEFS), std::end(PLAY_OPTION_DEFS));
    }
    if (c->reads_waveform) {
        defs.push_back(SIGNAL_OPTION_DEF);
    }
    if (c->writes_waveform) {
        defs.push_back(FORMAT_OPTION_DEF);
    }
    // Added for every command, after its own options, which is why usage_text ends with the same
    // line.
    defs.push_back({"help", 'h', false});
    ParsedOptions parsed;
    std::string error;
    // A mistake outranks a request for help: "send --bogus --help" reports the unknown option.
    // After "--", a "--help" is an ordinary argument and does not get here as an option.
    if (!parse_options(args, defs, parsed, error)) {
        std::fprintf(stderr, "tavibench %s: %s\n(see 'tavibench help %s')\n", c->name,
                     error.c_str(), c->name);
        return BENCH_STATUS_USAGE;
    }
    // Answered before the command runs, so help needs none of the arguments that the command would
    // demand.
    if (parsed.has("help")) {
        std::fputs(usage_text(*c).c_str(), stdout);
        return 0;
    }
    return c->run(parsed);
}

} // namespace

// The streams are secured first, before a file or pipe can be opened that would take a free
// standard number. argv must hold the program's name, since the arguments are taken from argv + 1.
int bench_main(int argc, char **argv) {
    hold_standard_streams();
    return checked_stdout(run_command(std::vector<std::string>(argv + 1, argv + argc)));
}
