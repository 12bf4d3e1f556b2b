// Pieces shared by the fuzz targets: a check that stops the run with the
// reason, an argument vector cut from the input, standard output and
// standard error captured around one call, and the sysfs stand-in's
// settings for one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A failed check is a finding: the reason goes to standard error and the
// process aborts, which libFuzzer reports with the input that caused it.
[[noreturn]] void fuzz_fail(const char *file, int line, const std::string &reason);
#define FUZZ_CHECK(condition, reason)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fuzz_fail(__FILE__, __LINE__, std::string(#condition ": ") + (reason));                \
        }                                                                                          \
    } while (false)

// The pieces of the input between NUL bytes, program name first; an empty
// input gives argc 0. argv[argc] is a null pointer, as for a program.
class ArgumentVector {
  public:
    static constexpr size_t MAX_ARGUMENTS = 64;

    ArgumentVector(const uint8_t *data, size_t size);
    ArgumentVector(const ArgumentVector &) = delete;
    ArgumentVector &operator=(const ArgumentVector &) = delete;

    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char **argv() { return pointers_.data(); }
    // Argument i as given (the program may not change it, but could).
    const std::string &arg(int i) const { return copies_.at(static_cast<size_t>(i)); }
    // The whole vector, quoted, for the reason of a failed check.
    std::string describe() const;

  private:
    std::vector<char> text_;
    std::vector<char *> pointers_;
    std::vector<std::string> copies_;
};

// The options of a program as its manual spells them, and what a command
// line makes of them: every argument before "--" that looks like an option
// ("--" and more, or '-' and a letter) must be one, spelt exactly, given
// once; the others, and all after "--", are the operands, in order.
struct OptionSpelling {
    const char *long_name;  // "--all"
    const char *short_name; // "-a", or nullptr
    bool takes_value;
};

struct CommandLineReading {
    bool refused = false;
    std::string refused_arg;
    enum { UNKNOWN, TWICE, NO_VALUE, VALUE_NOT_TAKEN } why = UNKNOWN;
    std::vector<bool> given;
    std::vector<std::string> values;
    std::vector<std::string> operands;
};

CommandLineReading read_command_line(const class ArgumentVector &args,
                                     const std::vector<OptionSpelling> &options);

// Whether `err` is the refusal of that reading: the argument as a message
// shows it (cut to 40 characters, '?' for what is not printable), and for
// an unknown one either spellings of the program's options or where they
// are listed.
bool is_option_refusal(const CommandLineReading &reading, const std::string &err,
                       const std::string &program, const std::vector<OptionSpelling> &options);

// A word from the command line as the programs' messages show it.
std::string shown_word(const std::string &word);

struct CapturedRun {
    std::string out;
    std::string err;
    int status = 0; // as the shell would see it: 0..255
};

// Runs entry(argc, argv) with stdout and stderr sent to memory; with
// stdout_full, every write to standard output fails as on a full disk (and
// `out` stays empty).
CapturedRun capture_entry(int (*entry)(int, char **), int argc, char **argv,
                          bool stdout_full = false);

// Sets the named TAVI_SIM_ variables (empty value: unset), clears all the
// others and starts the stand-in over.
struct StandinSetting {
    const char *name;
    std::string value;
};
void reset_standin(const std::vector<StandinSetting> &settings);

// A file name for this process's scratch waveform, under the temporary directory.
std::string scratch_file(const char *tag);
void write_file(const std::string &path, const std::string &text);
