// Between two level timings the decoder does arithmetic only: every time
// spent there is taken from the level that follows. The program is linked
// with ir_sens and micros_0 wrapped, so that the log marks where each level
// timing begins and ends among the C library calls made while ir_read runs.
// Outside the timings the log must hold nothing but the one reset of the
// clock's seconds, and nothing may reach standard output or standard error.

#include "call_log.h"
#include "ir_decoder.h"
#include "ir_format.h"
#include "simulated_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// Marks of the wrapped calls in the log.
constexpr char TIMING_BEGINS = '<';
constexpr char TIMING_ENDS = '>';
constexpr char CLOCK_RESET = '0';

// Declared by the types of the wrapped functions, so that a change of
// their signatures fails to build here.
extern "C" {
decltype(ir_sens) __real_ir_sens, __wrap_ir_sens;
decltype(micros_0) __real_micros_0, __wrap_micros_0;
}

int32_t __wrap_ir_sens(int32_t level) {
    call_log_note(TIMING_BEGINS);
    const int32_t length = __real_ir_sens(level);
    call_log_note(TIMING_ENDS);
    return length;
}

void __wrap_micros_0() {
    call_log_note(CLOCK_RESET);
    __real_micros_0();
}

namespace {

// What the log shows outside the level timings, each timing as "<>"; and
// whether inside them there was anything but samples (open, read, close)
// and clock readings.
struct Outline {
    std::string outside;
    std::string foreign_inside;
};

Outline outline(const std::string &log) {
    Outline o;
    bool inside = false;
    for (const char call : log) {
        if (call == TIMING_BEGINS || call == TIMING_ENDS) {
            inside = call == TIMING_BEGINS;
            o.outside += call;
        } else if (!inside) {
            o.outside += call;
        } else if (call != CALL_OPEN && call != CALL_READ && call != CALL_CLOSE &&
                   call != CALL_CLOCK) {
            o.foreign_inside += call;
        }
    }
    return o;
}

// A decoder that does nothing between its timings but reset the clock once
// when it has got past the leader, which it always follows with a timing.
std::string expected_outline(size_t timings) {
    std::string o;
    for (size_t i = 0; i < timings; ++i) {
        if (i == 2) {
            o += CLOCK_RESET;
        }
        o += TIMING_BEGINS;
        o += TIMING_ENDS;
    }
    return o;
}

// Sends standard output and standard error to a file while it watches, and
// tells afterwards whether anything arrived.
class OutputWatch {
  public:
    explicit OutputWatch(const std::string &path) : path_(path) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = dup(STDOUT_FILENO);
        saved_err_ = dup(STDERR_FILENO);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    // Bytes written while watching.
    off_t stop() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_err_, STDERR_FILENO);
        close(saved_out_);
        close(saved_err_);
        struct stat info {};
        return stat(path_.c_str(), &info) == 0 ? info.st_size : -1;
    }

  private:
    std::string path_;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

struct CallCase {
    const char *name;
    uint8_t mode;
    Waveform wave;
    int32_t result;
    // Leader, each bit's mark and space, the stop mark, and the timing of
    // the space that ended the frame (or broke it).
    size_t timings;
};

const std::vector<uint8_t> AEHA_CODE = {0x12, 0x34, 0x04, 0x80};
const std::vector<uint8_t> NEC_CODE = {0x00, 0xFF, 0x5A, 0xA5};
const std::vector<uint8_t> NEC_BROKEN = {0x00, 0xFF, 0x5A, 0xA4};
const std::vector<uint8_t> SIRC_CODE = {0x15, 0x01};

Waveform leader_mark_only() {
    return mark(NEC_US.leader_mark);
}

Waveform endless_mark() {
    return mark(2 * IR_SENS_LIMIT_US);
}

std::vector<CallCase> call_cases() {
    return {
        {"aeha", IR_AUTO, pulse_distance_frame(AEHA_US, AEHA_CODE, 32), 32, 2 + 2 * 32 + 2},
        {"nec", IR_NEC, pulse_distance_frame(NEC_US, NEC_CODE, 32), 32, 2 + 2 * 32 + 2},
        // The checks come after the last measurement.
        {"nec_check_fails", IR_AUTO, pulse_distance_frame(NEC_US, NEC_BROKEN, 32),
         IR_READ_NEC_CHECK, 2 + 2 * 32 + 2},
        // Too few bits: the dark after the stop mark shows it.
        {"aeha_too_few_bits", IR_AEHA, pulse_distance_frame(AEHA_US, AEHA_CODE, 12),
         IR_READ_BAD_FRAME, 2 + 2 * 12 + 2},
        // The end: the dark after the last mark lasts.
        // SIRC: the first frame and the second that confirms it.
        {"sirc", IR_AUTO, sirc_press(sirc_frame(SIRC_CODE, 15)), 16, 2 * (2 + 2 * 15)},
        {"sirc_command_cut_short", IR_SIRC, sirc_frame(SIRC_CODE, 4), IR_READ_BAD_FRAME, 2 + 2 * 4},
        {"no_leader_space", IR_AUTO, leader_mark_only(), IR_READ_BAD_FRAME, 2},
        {"no_leader_mark", IR_AUTO, endless_mark(), IR_READ_NO_LEADER, 1},
    };
}

void PrintTo(const CallCase &c, std::ostream *os) {
    *os << c.name;
}

class DecoderCalls : public SimulatedLine, public ::testing::WithParamInterface<CallCase> {};

TEST_P(DecoderCalls, AreLevelTimingsBackToBack) {
    const CallCase &c = GetParam();
    play(c.wave);
    start();
    call_log_prepare();
    uint8_t code[IR_CODE_BUFFER_BYTES] = {};

    OutputWatch output(testing::TempDir() + "decoder-output");
    call_log_start();
    const int32_t result = ir_read(code, IR_CODE_BUFFER_BYTES, c.mode);
    const std::string log = call_log_stop();
    const off_t printed = output.stop();

    ASSERT_EQ(result, c.result) << "the frame did not decode as the case means it to";
    const Outline o = outline(log);
    EXPECT_EQ(o.outside, expected_outline(c.timings));
    EXPECT_EQ(o.foreign_inside, "") << "level timings made other calls than samples and clock";
    EXPECT_EQ(printed, 0) << "the decoder printed";
}

INSTANTIATE_TEST_SUITE_P(Frames, DecoderCalls, ::testing::ValuesIn(call_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The log's silence means something only if it hears each kind of call.
struct Heard {
    const char *name;
    char call;
    void (*make)();
};

const Heard HEARD[] = {
    {"open", CALL_OPEN, [] { (void)open("/dev/null", O_RDONLY | O_CLOEXEC); }},
    {"read", CALL_READ, [] { (void)read(-1, nullptr, 0); }},
    {"pread", CALL_READ, [] { (void)pread(-1, nullptr, 0, 0); }},
    {"close", CALL_CLOSE, [] { (void)close(-1); }},
    {"gettimeofday", CALL_WALL,
     [] {
         struct timeval now {};
         (void)gettimeofday(&now, nullptr);
     }},
    {"clock_gettime", CALL_CLOCK,
     [] {
         struct timespec now {};
         (void)clock_gettime(CLOCK_MONOTONIC, &now);
     }},
    {"time", CALL_CLOCK, [] { (void)time(nullptr); }},
    {"write", CALL_WRITE, [] { (void)write(-1, "", 0); }},
    {"fopen", CALL_STREAM, [] { (void)fopen("/nonexistent/call-log", "r"); }},
    {"lseek", CALL_SEEK, [] { (void)lseek(-1, 0, SEEK_SET); }},
    {"usleep", CALL_SLEEP, [] { (void)usleep(0); }},
    {"clock_nanosleep", CALL_SLEEP,
     [] {
         const struct timespec none {};
         (void)clock_nanosleep(CLOCK_MONOTONIC, 0, &none, nullptr);
     }},
    {"allocation", CALL_ALLOC,
     [] {
         void *volatile block = std::malloc(16);
         std::free(block);
     }},
    {"new", CALL_ALLOC,
     [] {
         int *volatile block = new int(1);
         delete block;
     }},
};

TEST(CallLog, HearsEveryKindOfCall) {
    call_log_prepare();
    for (const Heard &h : HEARD) {
        if (h.call == CALL_ALLOC && !call_log_sees_allocations()) {
            continue;
        }
        call_log_start();
        h.make();
        const std::string log = call_log_stop();
        EXPECT_NE(log.find(h.call), std::string::npos) << h.name << " went unheard: " << log;
    }
}

} // namespace
