#include "fuzz_support.h"

#include "tavisim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void fuzz_fail(const char *file, int line, const std::string &reason) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, reason.c_str());
    std::fflush(stderr);
    std::abort();
}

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

FILE *open_full_stream() {
    cookie_io_functions_t functions{};
    functions.write = refuse_write;
    return fopencookie(nullptr, "w", functions);
}

} // namespace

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
    const int result = entry(argc, argv);
    stdout = saved_out;
    stderr = saved_err;

    CapturedRun run;
    run.status = result & 0xFF;
    if (stdout_full) {
        std::fclose(out);
    } else {
        run.out = take_stream(out, &out_buffer, &out_size);
    }
    run.err = take_stream(err, &err_buffer, &err_size);
    return run;
}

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

FuzzOptionScan fuzz_scan_options(const ArgumentVector &args,
                                 const std::vector<FuzzOption> &options) {
    FuzzOptionScan scan;
    scan.given.assign(options.size(), false);
    int i = 1;
    for (; i < args.argc(); ++i) {
        const std::string &a = args.arg(i);
        if (a == "--") {
            ++i;
            break;
        }
        size_t found = options.size();
        bool inline_value = false;
        for (size_t k = 0; k < options.size() && found == options.size(); ++k) {
            const std::string name = options[k].long_name;
            if (a == name || (options[k].short_name[0] != '\0' && a == options[k].short_name)) {
                found = k;
            } else if (options[k].takes_value && a.rfind(name + "=", 0) == 0) {
                found = k;
                inline_value = true;
            }
        }
        if (found == options.size()) {
            break;
        }
        if (scan.given[found]) {
            scan.refused = true;
            scan.refusal = "Option Error, " + a + " is given twice\n";
            return scan;
        }
        scan.given[found] = true;
        if (options[found].takes_value && !inline_value && ++i >= args.argc()) {
            scan.refused = true;
            scan.refusal = "Option Error, " + a + " needs a value\n";
            return scan;
        }
    }
    scan.first = i;
    return scan;
}
