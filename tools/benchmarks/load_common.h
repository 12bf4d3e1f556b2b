// What both halves of the load benchmark share: the formats and their
// nominal codes, the processes it starts (pinned, with the real-time
// priority refused or not, busy beside the programs), and its statistics.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

enum Format { AEHA, NEC, SIRC, FORMATS };
inline constexpr const char *FORMAT_NAMES[FORMATS] = {"AEHA", "NEC", "SIRC"};

// The code each format's nominal frame carries, as tavisend is given it.
struct NominalCode {
    Format format;
    const char *mode;
    std::vector<std::string> bytes;
};
extern const NominalCode NOMINAL_CODES[FORMATS];

// How the programs are let use the real-time priority.
enum class Priority { Allowed, Refused, WholeRun };
inline constexpr const char *PRIORITY_NAMES[] = {"allowed", "refused", "whole run (chrt -f)"};

inline constexpr int64_t NS_PER_US = 1000;

// tavirecv's line for these bytes: "%02X " each, then a newline.
std::string printed_line(const std::vector<uint8_t> &bytes);

int64_t monotonic_ns();
void pin_to(int core);
bool set_fifo(int priority);
// As on a system that does not allow it: no CAP_SYS_NICE, RLIMIT_RTPRIO 0.
void refuse_realtime();
// For a child about to run a program: pinned, and given the priority rule.
void prepare_program_child(int core, Priority priority);
void end_process(pid_t pid);

// How the receiver reads its line.
enum class LinePath { Sysfs, Chardev };
inline constexpr const char *LINE_PATH_NAMES[] = {"sysfs", "character device"};

// The CPU time a process has had, in nanoseconds (its schedstat); -1 when
// it cannot be read.
int64_t cpu_time_ns(pid_t pid);

// Busy processes: yes, writing to /dev/null, pinned to the core, for the
// lifetime of the object.
class BusyProcesses {
  public:
    BusyProcesses(int count, int core);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;
    const std::vector<pid_t> &pids() const { return pids_; }

  private:
    std::vector<pid_t> pids_;
};

template <typename T> T percentile(std::vector<T> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    return v[at];
}

std::string rate(int decoded, int played);
// Nanoseconds as whole microseconds.
std::string microseconds(int64_t ns);
