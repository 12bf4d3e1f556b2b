/*
 * Gives a fuzz harness what it needs to run a command-line program in-process and judge the
 * result. Input bytes become an ArgumentVector, which read_command_line interprets by its own
 * rules while capture_entry passes the same words to the program and collects its status and
 * output. When the reading ends in a refusal, is_option_refusal compares the program's error text
 * with it. The environment and the simulator are process-wide state, so reset_standin has to come
 * before a run that must not inherit earlier settings.
 */
#include "fuzz_support.h"

#include "tavisim.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Flushes by hand because abort need not write out buffered streams. The message goes to whatever
// stderr currently is, so during a captured run it would land in the memory buffer.
void fuzz_fail(const char *file, int line, const std::string &reason) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, reason.c_str());
    std::fflush(stderr);
    std::abort();
}

// Splits the bytes at NULs: "a\0b" gives "a" and "b", and "a\0" gives "a" and an empty word, since
// the added terminator closes a last word too. That terminator is pushed before any pointer is
// taken, because growing text_ later could move the storage. Empty input yields no words, and
// words past MAX_ARGUMENTS are dropped.
ArgumentVector::ArgumentVector(const uint8_t *data, size_t size) : text_(data, data + size) {
    text_.push_back('\0');
    if (size > 0) {
        size_t start = 0;
        for (size_t i = 0; i <= size && pointers_.size() < MAX_ARGUMENTS; ++i) {
            if (text_[i] == '\0') {
                pointers_.push_back(&text_[start]);
                copies_.emplace_back(&text_[start]);
                start = i + 1;
            }
        }
    }
    pointers_.push_back(nullptr);
}

std::string ArgumentVector::describe() const {
    std::string text = "argc " + std::to_string(argc()) + ":";
    for (const std::string &a : copies_) {
        text += " \"" + a + "\"";
    }
    return text;
}

namespace {

// The buffer and its size are final only once the stream is closed.
std::string take_stream(FILE *stream, char *const *buffer, const size_t *size) {
    std::fclose(stream);
    std::string text(*buffer, *size);
    std::free(*buffer);
    return text;
}

// A stream on which every write fails as on a full disk.
ssize_t refuse_write(void * /*cookie*/, const char * /*buf*/, size_t /*size*/) {
    errno = ENOSPC;
    return -1;
}

// The stream is buffered, so a small write may appear to succeed and fail only when flushed or
// closed.
FILE *open_full_stream() {
    cookie_io_functions_t functions{};
    functions.write = refuse_write;
    return fopencookie(nullptr, "w", functions);
}

} // namespace

namespace {

// A lone "-" and a negative number such as "-5" count as operands, while "-x" and "--5" count as
// options.
bool looks_like_option(const std::string &a) {
    return a.size() >= 2 && a[0] == '-' &&
           (a[1] == '-' ? a.size() > 2 : std::isalpha(static_cast<unsigned char>(a[1])) != 0);
}

} // namespace

// Stops at the first refusal, leaving operands and values filled only up to that word. Options may
// follow operands until "--", after which every word is an operand.
CommandLineReading read_command_line(const ArgumentVector &args,
                                     const std::vector<OptionSpelling> &options) {
    CommandLineReading r;
    r.given.assign(options.size(), false);
    r.values.assign(options.size(), "");
    int i = 1;
    for (; i < args.argc(); ++i) {
        const std::string &a = args.arg(i);
        if (a == "--") {
            ++i;
            break;
        }
        if (!looks_like_option(a)) {
            r.operands.push_back(a);
            continue;
        }
        size_t found = options.size();
        bool inline_value = false;
        bool value_not_taken = false;
        for (size_t k = 0; k < options.size() && found == options.size(); ++k) {
            const std::string name = options[k].long_name;
            if (a == name || (options[k].short_name != nullptr && a == options[k].short_name)) {
                found = k;
            } else if (a.rfind(name + "=", 0) == 0) {
                // The "=" is part of the prefix, so "--outer" is not taken for "--out". Only long
                // names accept an attached value.
                found = k;
                inline_value = options[k].takes_value;
                value_not_taken = !options[k].takes_value;
            }
        }
        r.refused_arg = a;
        if (found == options.size()) {
            r.refused = true;
            r.why = CommandLineReading::UNKNOWN;
            return r;
        }
        // The order of these checks decides the reason reported: a flag given once and then again
        // as "--flag=x" is refused for its value, not as a repeat.
        if (value_not_taken) {
            r.refused = true;
            r.why = CommandLineReading::VALUE_NOT_TAKEN;
            return r;
        }
        if (r.given[found]) {
            r.refused = true;
            r.why = CommandLineReading::TWICE;
            return r;
        }
        r.given[found] = true;
        if (inline_value) {
            // Cuts at the first "=", so "--out=a=b" gives "a=b" and "--out=" gives an empty value
            // that still counts as given.
            r.values[found] = a.substr(a.find('=') + 1);
        } else if (options[found].takes_value) {
            // The next word is the value whatever it looks like, even "--" or another option's
            // name.
            if (++i >= args.argc()) {
                r.refused = true;
                r.why = CommandLineReading::NO_VALUE;
                return r;
            }
            r.values[found] = args.arg(i);
        }
    }
    for (; i < args.argc(); ++i) {
        r.operands.push_back(args.arg(i));
    }
    return r;
}

// A word of 41 bytes or more becomes its first 37 plus "...", 40 in all. Each byte outside
// printable ASCII turns into "?".
std::string shown_word(const std::string &word) {
    constexpr size_t SHOWN = 40;
    std::string shown;
    for (const char c : word.size() > SHOWN ? word.substr(0, SHOWN - 3) : word) {
        const auto u = static_cast<unsigned char>(c);
        shown += u >= 0x20 && u < 0x7F ? c : '?';
    }
    return word.size() > SHOWN ? shown + "..." : shown;
}

bool is_option_refusal(const CommandLineReading &reading, const std::string &err,
                       const std::string &program, const std::vector<OptionSpelling> &options) {
    const std::string head = "Option Error, " + shown_word(reading.refused_arg);
    switch (reading.why) {
    case CommandLineReading::TWICE:
        return err == head + " is given twice\n";
    case CommandLineReading::NO_VALUE:
        return err == head + " needs a value\n";
    case CommandLineReading::VALUE_NOT_TAKEN:
        return err == head + ": the option takes no value\n";
    case CommandLineReading::UNKNOWN:
        break;
    }
    const std::string lead = head + " is not an option (";
    if (err == lead + "see " + program + " --help)\n") {
        return true;
    }
    // The length test keeps the closing "?)\n" from overlapping the lead, so the subtraction below
    // cannot wrap.
    if (err.rfind(lead, 0) != 0 || err.size() < lead.size() + 3 ||
        err.compare(err.size() - 3, 3, "?)\n") != 0) {
        return false;
    }
    // Each spelling offered is one of the program's.
    std::string list = err.substr(lead.size(), err.size() - lead.size() - 3);
    // Turns "--a, --b or --c" into "--a|--b|--c".
    for (const char *separator : {", ", " or "}) {
        for (size_t at = list.find(separator); at != std::string::npos; at = list.find(separator)) {
            list.replace(at, std::strlen(separator), "|");
        }
    }
    size_t start = 0;
    // Running while start equals the size checks an empty last piece too, so an empty list or a
    // trailing separator is refused.
    while (start <= list.size()) {
        const size_t end = std::min(list.find('|', start), list.size());
        const std::string spelling = list.substr(start, end - start);
        bool known = false;
        for (const OptionSpelling &o : options) {
            known = known || spelling == o.long_name ||
                    (o.short_name != nullptr && spelling == o.short_name);
        }
        if (!known) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The entry must return for the standard streams to be restored. With stdout_full its output is
// discarded and run.out stays empty.
CapturedRun capture_entry(int (*entry)(int, char **), int argc, char **argv, bool stdout_full) {
    char *out_buffer = nullptr;
    size_t out_size = 0;
    char *err_buffer = nullptr;
    size_t err_size = 0;
    FILE *out = stdout_full ? open_full_stream() : open_memstream(&out_buffer, &out_size);
    FILE *err = open_memstream(&err_buffer, &err_size);
    if (out == nullptr || err == nullptr) {
        fuzz_fail(__FILE__, __LINE__, "open_memstream failed");
    }
    // glibc's standard streams are plain variables, made to be reassigned.
    FILE *const saved_out = stdout;
    FILE *const saved_err = stderr;
    stdout = out;
    stderr = err;
    // The program may move its arguments about: each run starts from them
    // as given.
    std::vector<char *> arguments(argv, argv + argc + 1);
    const int result = entry(argc, arguments.data());
    stdout = saved_out;
    stderr = saved_err;

    CapturedRun run;
    // Keeps the low eight bits, as a process exit status does: -1 becomes 255.
    run.status = result & 0xFF;
    if (stdout_full) {
        std::fclose(out);
    } else {
        run.out = take_stream(out, &out_buffer, &out_size);
    }
    run.err = take_stream(err, &err_buffer, &err_size);
    return run;
}

// Clears every known setting first so none survives from the previous run. An empty value means
// the variable stays unset.
void reset_standin(const std::vector<StandinSetting> &settings) {
    for (const char *name : TAVISIM_SETTINGS) {
        unsetenv(name);
    }
    for (const StandinSetting &s : settings) {
        if (!s.value.empty()) {
            setenv(s.name, s.value.c_str(), 1);
        }
    }
    tavisim_reset();
}

// The process id keeps parallel fuzzers apart, but the same tag within one process names the same
// file again.
std::string scratch_file(const char *tag) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tavi-fuzz-" + tag + "-" +
           std::to_string(getpid());
}

void write_file(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        fuzz_fail(__FILE__, __LINE__, "cannot write " + path);
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}
