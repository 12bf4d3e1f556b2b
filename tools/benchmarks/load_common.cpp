/*
 * Sets up the scheduling conditions a measured program runs under, reads clocks and turns results
 * into text. The scheduling calls act on the calling process, so they belong in a forked child
 * before exec: affinity, policy and resource limits carry over to the program started there.
 * Processes forked as load are killed and reaped through end_process when the object holding them
 * is destroyed.
 */
#include "load_common.h"

#include "realtime.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

const NominalCode NOMINAL_CODES[FORMATS] = {
    {AEHA, "0", {"12", "34", "04", "80"}},
    {NEC, "1", {"04", "FB", "08", "F7"}},
    {SIRC, "2", {"15", "01"}},
};

// The space after the last byte stays: 12 and 34 give "12 34 \n", and no bytes give a bare
// newline.
std::string printed_line(const std::vector<uint8_t> &bytes) {
    std::string line;
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        line += hex;
    }
    return line + "\n";
}

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t cpu_time_ns(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    long long ns = -1;
    if (std::fscanf(f, "%lld", &ns) != 1) {
        ns = -1;
    }
    std::fclose(f);
    return ns;
}

void pin_to(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    (void)sched_setaffinity(0, sizeof set, &set);
}

bool set_fifo(int priority) {
    sched_param p{};
    p.sched_priority = priority;
    return sched_setscheduler(0, SCHED_FIFO, &p) == 0;
}

// The capability drop limits what a later exec can grant, and a hard limit of 0 can't be raised
// again without privilege.
void refuse_realtime() {
    const rlimit none{0, 0};
    (void)prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    (void)setrlimit(RLIMIT_RTPRIO, &none);
}

void prepare_program_child(int core, Priority priority) {
    pin_to(core);
    if (priority == Priority::Refused) {
        refuse_realtime();
    } else if (priority == Priority::WholeRun) {
        (void)set_fifo(REALTIME_PRIORITY);
    }
}

void end_process(pid_t pid) {
    // A failed fork leaves -1 in pids_, and kill with -1 would signal every process the caller may
    // signal. The wait reaps the child, so that no zombie stays.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

BusyProcesses::BusyProcesses(int count, int core) {
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            pin_to(core);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execlp("yes", "yes", static_cast<char *>(nullptr));
            for (;;) {
                // No yes: spin instead.
            }
        }
        pids_.push_back(pid);
    }
}

BusyProcesses::~BusyProcesses() {
    for (pid_t pid : pids_) {
        end_process(pid);
    }
}

std::string rate(int decoded, int played) {
    return std::to_string(decoded) + "/" + std::to_string(played);
}

std::string microseconds(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(ns) / 1000.0);
    return text;
}
