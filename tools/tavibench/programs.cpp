/*
 * Finds the programs the bench needs and runs one of them at a time as a child process. A path is
 * either taken as given or searched for from the directory of the running executable. run_child
 * prepares arguments and environment before the fork, then follows the child through two pipes:
 * one brings its output, the other tells whether the exec worked. It returns only after the child
 * has ended and been reaped. Scratch directories are made here too and live as long as their
 * ScratchDir.
 */
#include "programs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string own_directory() {
    // Asks the kernel for the executable's real place, which holds whatever the working directory
    // or argv[0] is; when the link cannot be read, the search starts from the working directory.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool executable(const std::string &path) {
    return access(path.c_str(), X_OK) == 0;
}
bool readable(const std::string &path) {
    return access(path.c_str(), R_OK) == 0;
}

// Candidates relative to the bench's directory: installed beside it first,
// then the build tree.
bool find(std::string &path, const char *what, const char *option,
          const std::vector<std::string> &relative, bool (*usable)(const std::string &),
          std::string &error) {
    // A path given by the user is used or refused, never replaced by one that the search would
    // find.
    if (!path.empty()) {
        if (usable(path)) {
            return true;
        }
        // errno is still the one that access() set inside usable().
        error = std::string("cannot use ") + what + " '" + path + "' given with " + option + ": " +
                std::strerror(errno);
        return false;
    }
    const std::filesystem::path base = own_directory();
    std::string looked;
    for (const std::string &r : relative) {
        // An absolute r replaces base altogether; normalizing takes the ".." steps out, so the
        // error message shows plain paths.
        const std::string candidate = (base / r).lexically_normal().string();
        if (usable(candidate)) {
            path = candidate;
            return true;
        }
        if (!looked.empty()) {
            looked += ", ";
        }
        looked += candidate;
    }
    error = std::string("cannot find ") + what + " (looked for " + looked + "); give it with " +
            option + " PATH";
    return false;
}

std::vector<std::string> child_environment(const std::vector<std::string> &env) {
    std::vector<std::string> out;
    for (char **p = environ; *p != nullptr; ++p) {
        const std::string entry = *p;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Names are compared up to the '=', so an inherited entry gives way to one of env with the
        // same name and the child never sees both.
        for (const std::string &e : env) {
            replaced = replaced || e.substr(0, e.find('=')) == name;
        }
        if (!replaced) {
            out.push_back(entry);
        }
    }
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

// In the child, before it becomes the program: no real-time priority, as
// for a user who may not have it. On the stand-ins' clock it gains nothing,
// and at real-time priority tavirecv samples the simulated line otherwise
// than the bench's sampling period says (its wait every 160 us, and past its
// budget every 80 us). Out of the bounding set the capability is gone after
// the exec even for root; without it the limit of 0 allows no real-time
// policy. A policy the bench was started with is given up too.
void give_up_realtime() {
    (void)prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    const rlimit none{0, 0};
    (void)setrlimit(RLIMIT_RTPRIO, &none);
    const int policy = sched_getscheduler(0);
    // Only the two real-time policies are changed; SCHED_OTHER takes no priority but 0, which the
    // empty braces give.
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        const sched_param normal{};
        (void)sched_setscheduler(0, SCHED_OTHER, &normal);
    }
}

// The result points into strings, which must outlive it and stay unchanged until the exec. The
// closing null is what execve takes as the end of the list.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (std::string &s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

bool locate_programs(ProgramPaths &paths, bool need_send, bool need_recv, std::string &error) {
    if (need_send && !find(paths.tavisend, "tavisend", "--tavisend",
                           {"tavisend", BENCH_BUILD_TAVISEND}, executable, error)) {
        return false;
    }
    if (need_recv && !find(paths.tavirecv, "tavirecv", "--tavirecv",
                           {"tavirecv", BENCH_BUILD_TAVIRECV}, executable, error)) {
        return false;
    }
    return find(paths.sysfs_standin, "the sysfs stand-in", "--sysfs-standin",
                {BENCH_INSTALLED_STANDIN_DIR "/" BENCH_STANDIN_NAME, BENCH_BUILD_STANDIN}, readable,
                error);
}

ChildRun run_child(const std::string &path, const std::vector<std::string> &args,
                   const std::vector<std::string> &env, ChildOutput output) {
    ChildRun run;
    std::vector<std::string> argv_strings{path};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = child_environment(env);
    std::vector<char *> argv = pointers(argv_strings);
    std::vector<char *> envp = pointers(env_strings);

    int out_pipe[2] = {-1, -1};
    int exec_pipe[2] = {-1, -1}; // carries errno when execve fails
    if ((output == ChildOutput::Capture && pipe(out_pipe) != 0) ||
        pipe2(exec_pipe, O_CLOEXEC) != 0) {
        run.error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return run;
    }
    // Sends out what the bench has buffered, so that it stands before the child's output on a
    // shared stream.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        run.error = std::string("cannot start ") + path + ": " + std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        if (output == ChildOutput::Capture) {
            // The copy on standard output survives the exec; the pipe's own descriptors are closed
            // so that the program does not inherit them.
            dup2(out_pipe[1], STDOUT_FILENO);
            close(out_pipe[0]);
            close(out_pipe[1]);
        } else if (output == ChildOutput::ToStderr) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
        }
        close(exec_pipe[0]);
        give_up_realtime();
        // On success this does not return, and close-on-exec shuts the child's end of exec_pipe
        // without a byte written.
        execve(path.c_str(), argv.data(), envp.data());
        const int code = errno;
        // If this fails too the parent still sees status 127.
        [[maybe_unused]] const ssize_t told = write(exec_pipe[1], &code, sizeof code);
        // _exit skips the exit handlers and stream buffers copied from the bench.
        _exit(127);
    }
    // The parent must drop its own write ends, or the reads below would never meet the end of the
    // pipe.
    close(exec_pipe[1]);
    if (output == ChildOutput::Capture) {
        close(out_pipe[1]);
        char chunk[4096];
        ssize_t n = 0;
        // Reads to the end before waiting: a child that fills the pipe would block, and a parent
        // already in waitpid would then wait for ever.
        while ((n = read(out_pipe[0], chunk, sizeof chunk)) != 0) {
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            run.out.append(chunk, static_cast<size_t>(n));
        }
        close(out_pipe[0]);
    }
    int exec_errno = 0;
    // Blocks until the child has either become the program (end of pipe, 0 bytes) or sent the
    // errno of its failed exec.
    const bool exec_failed = read(exec_pipe[0], &exec_errno, sizeof exec_errno) > 0;
    close(exec_pipe[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Checked after waitpid, so that a child whose exec failed is reaped as well.
    if (exec_failed) {
        run.error = std::string("cannot run ") + path + ": " + std::strerror(exec_errno);
        return run;
    }
    run.started = true;
    // As shells report it: a child ended by signal 9 gives 128 + 9 = 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

std::string new_private_dir(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern then holds the finished
    // path.
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

ScratchDir::ScratchDir() : path_(new_private_dir("tavibench")) {}

ScratchDir::~ScratchDir() {
    if (!path_.empty()) {
        // With an error_code remove_all does not throw on a file it cannot remove, which in a
        // destructor would end the bench.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}
