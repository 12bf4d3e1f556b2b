#include "run_program.h"

#include "policy_note.h"

#include "standin_settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace {

constexpr const char *RUNTIME_DIR_VARIABLE = "XDG_RUNTIME_DIR";
constexpr const char *NO_RUNTIME_DIR = "/nonexistent/tavi-tests-keep-no-state";

std::vector<std::string> child_environment(const ProgramOptions &options) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string &entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto &u : options.unset) {
            if (u == name) {
                return true;
            }
        }
        for (const auto &e : options.env) {
            if (e.substr(0, e.find('=')) == name) {
                return true;
            }
        }
        return false;
    };
    const std::string runtime_dir = std::string(RUNTIME_DIR_VARIABLE) + "=";
    const bool runtime_dir_chosen = overridden(runtime_dir);
    for (char **p = environ; *p != nullptr; ++p) {
        if (!overridden(*p) && (runtime_dir_chosen || std::string(*p).rfind(runtime_dir, 0) != 0)) {
            env.emplace_back(*p);
        }
    }
    for (const auto &e : options.env) {
        env.push_back(e);
    }
    // No state of the user's is kept across runs (tavisend's toggle) unless
    // a test names the directory or asks for the user's own.
    if (!runtime_dir_chosen) {
        env.push_back(runtime_dir + NO_RUNTIME_DIR);
    }
    return env;
}

std::vector<char *> c_strings(std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (auto &s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// In a cross build the programs are for the target: they run under the
// emulator that CMake names, as the test executables themselves do.
#ifdef TAVI_TEST_EMULATOR
constexpr const char *emulator_command = TAVI_TEST_EMULATOR;
#else
constexpr const char *emulator_command = "";
#endif

std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// The dynamic loader's variables belong to the emulated program only: in the
// emulator's own environment the host loader would try to preload a library
// for the target and complain on standard error.
bool is_loader_variable(const std::string &entry) {
    return entry.rfind("LD_", 0) == 0;
}

// Builds the emulator's command line and its environment from the child's
// own. Loader variables go to the guest alone, through -E; the emulator
// splits -E at commas, so a loader value with a comma cannot be passed.
bool wrap_in_emulator(const std::vector<std::string> &emulator, const std::string &path,
                      std::vector<std::string> &argv_strings, std::vector<std::string> &env_strings,
                      std::string &error) {
    std::vector<std::string> wrapped = emulator;
    wrapped.push_back("-0");
    wrapped.push_back(argv_strings.front());
    std::vector<std::string> host_env;
    for (const auto &entry : env_strings) {
        if (!is_loader_variable(entry)) {
            host_env.push_back(entry);
            continue;
        }
        if (entry.find(',') != std::string::npos) {
            error =
                "run_program: cannot pass a loader variable with a comma to the emulator: " + entry;
            return false;
        }
        wrapped.push_back("-E");
        wrapped.push_back(entry);
    }
    wrapped.push_back(path);
    wrapped.insert(wrapped.end(), argv_strings.begin() + 1, argv_strings.end());
    argv_strings = std::move(wrapped);
    env_strings = std::move(host_env);
    return true;
}

bool is_normal_policy(int policy) {
    return policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE;
}

// The calling process's policy and priority (a nice value for the normal
// policies); async-signal-safe, for a child.
bool set_policy(int policy, int priority) {
    sched_param param{};
    const bool normal = is_normal_policy(policy);
    param.sched_priority = normal ? 0 : priority;
    return sched_setscheduler(0, policy, &param) == 0 &&
           (!normal || setpriority(PRIO_PROCESS, 0, priority) == 0);
}

// In the child, before it runs the program. A failure ends the child with
// status 126, which no program under test uses.
void set_scheduling(const ProgramOptions &options) {
    constexpr int SET_UP_FAILED = 126;
    if (options.start_policy >= 0 && !set_policy(options.start_policy, options.start_priority)) {
        _exit(SET_UP_FAILED);
    }
    if (options.refuse_realtime) {
        // Out of the bounding set, the capability is gone after the exec
        // even for root; without it the limit decides, and 0 allows nothing.
        const rlimit none{0, 0};
        if ((prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0) != 0 && errno != EPERM) ||
            setrlimit(RLIMIT_RTPRIO, &none) != 0) {
            _exit(SET_UP_FAILED);
        }
    }
}

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A pseudo-terminal pair: the parent's side and the child's, raw, so that
// the child's text arrives as written. False, with both -1, when none opens.
bool open_terminal(int &parent_fd, int &child_fd) {
    parent_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    child_fd = -1;
    char name[128];
    if (parent_fd >= 0 && grantpt(parent_fd) == 0 && unlockpt(parent_fd) == 0 &&
        ptsname_r(parent_fd, name, sizeof name) == 0) {
        child_fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    termios mode{};
    if (child_fd >= 0 && tcgetattr(child_fd, &mode) == 0) {
        cfmakeraw(&mode);
        if (tcsetattr(child_fd, TCSANOW, &mode) == 0) {
            return true;
        }
    }
    if (child_fd >= 0) {
        close(child_fd);
    }
    if (parent_fd >= 0) {
        close(parent_fd);
    }
    parent_fd = child_fd = -1;
    return false;
}

void close_pipes(const int out_pipe[2], const int err_pipe[2]) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
}

} // namespace

ProgramRun run_program(const std::string &path, const std::vector<std::string> &args,
                       const ProgramOptions &options) {
    ProgramRun run;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        run.err = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    std::vector<std::string> argv_strings;
    argv_strings.push_back(options.empty_argv0     ? std::string()
                           : options.argv0.empty() ? path
                                                   : options.argv0);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = child_environment(options);
    std::string exec_path = path;
    const std::vector<std::string> emulator = split_words(emulator_command);
    if (!emulator.empty()) {
        // What a failed execve gives natively; the emulator would report it
        // in words of its own.
        if (access(path.c_str(), X_OK) != 0) {
            close_pipes(out_pipe, err_pipe);
            run.status = 127;
            return run;
        }
        if (!wrap_in_emulator(emulator, path, argv_strings, env_strings, run.err)) {
            close_pipes(out_pipe, err_pipe);
            return run;
        }
        exec_path = emulator.front();
    }
    std::vector<char *> argv = c_strings(argv_strings);
    std::vector<char *> envp = c_strings(env_strings);

    // Opened before the fork: the child may only make async-signal-safe calls.
    int terminal_fd = -1;
    int terminal_child_fd = -1;
    if (options.stderr_on_terminal && !open_terminal(terminal_fd, terminal_child_fd)) {
        close_pipes(out_pipe, err_pipe);
        run.err = std::string("pseudo-terminal: ") + std::strerror(errno);
        return run;
    }
    const bool typed = terminal_fd >= 0 && !options.terminal_input.empty();
    if (typed && write(terminal_fd, options.terminal_input.data(), options.terminal_input.size()) !=
                     static_cast<ssize_t>(options.terminal_input.size())) {
        close_pipes(out_pipe, err_pipe);
        close(terminal_fd);
        close(terminal_child_fd);
        run.err = std::string("typing at the pseudo-terminal: ") + std::strerror(errno);
        return run;
    }
    const int full_fd =
        options.child_stdout == ChildStdout::FULL ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    const int stdin_fd = typed ? fcntl(terminal_child_fd, F_DUPFD_CLOEXEC, 0)
                         : options.stdin_file.empty()
                             ? -1
                             : open(options.stdin_file.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        if (stdin_fd >= 0) {
            dup2(stdin_fd, STDIN_FILENO);
        }
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(options.merge_streams    ? out_pipe[1]
             : terminal_child_fd >= 0 ? terminal_child_fd
                                      : err_pipe[1],
             STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (options.child_stdout == ChildStdout::CLOSED) {
            close(STDOUT_FILENO);
        } else if (options.child_stdout == ChildStdout::FULL) {
            dup2(full_fd, STDOUT_FILENO);
        }
        // The kernel does not stop an orphaned process group at TSTP, TTIN
        // or TTOU; a group of the child's own, beside this process's in the
        // same session, is not orphaned.
        if (options.continue_stopped) {
            setpgid(0, 0);
        }
        set_scheduling(options);
        execve(exec_path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    // The terminal's side ends (reads fail with EIO) once the child and
    // everything it started have closed theirs.
    if (terminal_fd >= 0) {
        close(terminal_child_fd);
        close(err_pipe[0]);
        err_pipe[0] = terminal_fd;
    }
    if (full_fd >= 0) {
        close(full_fd);
    }
    if (stdin_fd >= 0) {
        close(stdin_fd);
    }

    const auto started = std::chrono::steady_clock::now();
    auto after = [&](double seconds) {
        return started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
    };
    const auto deadline = after(options.timeout_seconds);
    const auto signal_time = after(options.signal_after_seconds);
    bool signal_due = options.signal != 0;
    const bool timed_signal = signal_due && !options.signal_when;
    // What must be looked at while the child runs, not only when it writes.
    const bool watched = (signal_due && options.signal_when) || options.continue_stopped;
    constexpr int WATCH_MS = 1;
    // Set once waitpid has collected the child: its number is then free for
    // another process and must not be signalled.
    bool reaped = false;
    int wstatus = 0;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (signal_due && !reaped && (timed_signal ? now >= signal_time : options.signal_when())) {
            signal_due = false;
            kill(pid, options.signal);
            run.signalled_at_ns = monotonic_ns();
        }
        if (options.continue_stopped && !reaped &&
            waitpid(pid, &wstatus, WNOHANG | WUNTRACED) == pid) {
            if (WIFSTOPPED(wstatus)) {
                if (options.when_stopped) {
                    options.when_stopped();
                }
                ++run.stops;
                kill(pid, SIGCONT);
            } else {
                reaped = true;
            }
        }
        const bool timed_wait = signal_due && timed_signal;
        const auto until = timed_wait ? std::min(deadline, signal_time) : deadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (now >= deadline) {
            run.timed_out = true;
            if (!reaped) {
                kill(pid, SIGKILL);
            }
            break;
        }
        int timeout_ms = static_cast<int>(left.count()) + (timed_wait ? 0 : 1);
        if (watched) {
            timeout_ms = std::min(timeout_ms, WATCH_MS);
        }
        if (poll(fds, 2, timeout_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            (i == 0 ? run.out : run.err).append(chunk, static_cast<size_t>(n));
        }
    }
    for (auto &f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    if (!reaped) {
        waitpid(pid, &wstatus, 0);
    }
    if (WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        run.status = 128 + WTERMSIG(wstatus);
    }
    if (options.merge_streams) {
        run.combined = run.out;
    }
    return run;
}

void add_env_defaults(ProgramOptions &options, const std::vector<std::string> &defaults) {
    const size_t given = options.env.size();
    for (const std::string &entry : defaults) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool set = false;
        for (size_t i = 0; i < given && !set; ++i) {
            set = options.env[i].compare(0, name.size(), name) == 0;
        }
        if (!set) {
            options.env.push_back(entry);
        }
    }
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string make_temp_dir(const std::string &tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tavi-" + tag + "-XXXXXX"));
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

void remove_tree(const std::string &path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

bool scheduling_allowed(int policy, int priority) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(set_policy(policy, priority) ? 0 : 1);
    }
    int wstatus = 0;
    return pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
           WEXITSTATUS(wstatus) == 0;
}

bool realtime_allowed(int priority) {
    return scheduling_allowed(SCHED_FIFO, priority);
}

std::string own_policy_noted() {
    char line[POLICY_LINE_MAX];
    const std::string exit_line(line, policy_exit_line(line));
    const std::string prefix = "exit ";
    return exit_line.substr(prefix.size(), exit_line.size() - prefix.size() - 1);
}

ProgramOptions standin_options(const std::vector<std::string> &env, bool realtime) {
    ProgramOptions o;
    o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
    o.unset.insert(o.unset.end(), std::begin(WIRINGPI_SIM_SETTINGS),
                   std::end(WIRINGPI_SIM_SETTINGS));
    o.env = env;
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    o.refuse_realtime = !realtime;
    return o;
}
