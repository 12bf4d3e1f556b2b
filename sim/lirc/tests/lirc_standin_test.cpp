// The LIRC device of the stand-in, linked straight into the test: what
// lirc_dev answers for each driver, the samples that a waveform makes as
// gpio-ir-recv hands them over, the checks of a write and its trace, the
// files under /sys/class/rc, and a driver that goes away.
#include "linked_standin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/lirc.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class LircDevice : public LinkedStandin {
  protected:
    // The path of a scratch file, written first when given a text.
    std::string file(const std::string &name, const std::string &text = "") const {
        return text.empty() ? path(name) : write(name, text);
    }

    int open_device(int flags) { return keep(open("/dev/lirc0", flags | O_CLOEXEC)); }

    // Every sample up to the second timeout, each with the virtual time at
    // which the reader had it.
    std::vector<std::pair<int64_t, uint32_t>> samples_until_quiet(int fd) {
        std::vector<std::pair<int64_t, uint32_t>> got;
        int timeouts = 0;
        while (timeouts < 2) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) {
                break;
            }
            uint32_t buffer[1024];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n / 4; ++i) {
                got.emplace_back(tavisim_now_us(), buffer[i]);
                timeouts += LIRC_IS_TIMEOUT(buffer[i]) ? 1 : 0;
            }
        }
        return got;
    }
};

constexpr int64_t CLOCK_START_US = TAVI_SIM_CLOCK_US_DEFAULT;
constexpr int64_t WAVE_START_US = CLOCK_START_US + TAVI_SIM_WAVE_START_US_DEFAULT;

TEST_F(LircDevice, AnswersAsEachDriversDeviceDoes) {
    const struct {
        const char *kind;
        uint32_t features;
        int read_error; // of a read with nothing to take
        int write_error;
    } cases[] = {
        {"loopback",
         LIRC_CAN_REC_MODE2 | LIRC_CAN_SET_REC_TIMEOUT | LIRC_CAN_SEND_PULSE |
             LIRC_CAN_SET_SEND_CARRIER | LIRC_CAN_SET_SEND_DUTY_CYCLE,
         EAGAIN, 0},
        {"gpio-ir", LIRC_CAN_REC_MODE2 | LIRC_CAN_SET_REC_TIMEOUT, EAGAIN, EINVAL},
        {"gpio-ir-tx",
         LIRC_CAN_SEND_PULSE | LIRC_CAN_SET_SEND_CARRIER | LIRC_CAN_SET_SEND_DUTY_CYCLE, EINVAL, 0},
    };
    for (const auto &c : cases) {
        configure({{TAVI_SIM_LIRC, c.kind}});
        const int fd = open_device(O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0) << c.kind;
        uint32_t features = 0;
        EXPECT_EQ(ioctl(fd, LIRC_GET_FEATURES, &features), 0);
        EXPECT_EQ(features, c.features) << c.kind;
        uint32_t sample = 0;
        errno = 0;
        EXPECT_EQ(read(fd, &sample, sizeof sample), -1) << c.kind;
        EXPECT_EQ(errno, c.read_error) << c.kind;
        const uint32_t pulse = 100;
        errno = 0;
        EXPECT_EQ(::write(fd, &pulse, sizeof pulse), c.write_error == 0 ? 4 : -1) << c.kind;
        EXPECT_EQ(errno, c.write_error) << c.kind;
    }
    configure({});
    errno = 0;
    EXPECT_EQ(open_device(O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT) << "no driver, no device";
}

// Each level's length when it ends; a timeout once the line has been quiet
// that long, then at the next edge the space since the timeout before the
// edge's own sample; the driver's batches; the timeout that the reader set.
TEST_F(LircDevice, TurnsTheWaveformIntoTheDriversSamples) {
    const std::string wave = file("wave", "pulse 500\nspace 500\npulse 600\nspace 30000\n"
                                          "pulse 700\nspace 100\n");
    for (const int64_t batch : {0, 15000}) {
        configure({{TAVI_SIM_LIRC, "gpio-ir"},
                   {TAVI_SIM_WAVE, wave},
                   {TAVI_SIM_LIRC_BATCH_US, std::to_string(batch)}});
        const int fd = open_device(O_RDONLY | O_NONBLOCK);
        uint32_t timeout = 10000;
        ASSERT_EQ(ioctl(fd, LIRC_SET_REC_TIMEOUT, &timeout), 0);
        const auto got = samples_until_quiet(fd);
        // The first two: the quiet before the waveform (the time since a
        // timeout before the opening, then the whole space).
        ASSERT_EQ(got.size(), 10U) << batch;
        EXPECT_TRUE(LIRC_IS_SPACE(got[0].second) && LIRC_IS_SPACE(got[1].second));
        const std::vector<uint32_t> rest = {
            LIRC_PULSE(500),   LIRC_SPACE(500),   LIRC_PULSE(600), LIRC_TIMEOUT(10000),
            LIRC_SPACE(20000), LIRC_SPACE(30000), LIRC_PULSE(700), LIRC_TIMEOUT(10000)};
        for (size_t i = 0; i < rest.size(); ++i) {
            EXPECT_EQ(got[i + 2].second, rest[i]) << batch << " sample " << i + 2;
        }
        // When the reader had them: the first edge's batch, the timeout
        // when due (the driver's timer looks at the end of a batch), the
        // next edge's batch.
        EXPECT_EQ(got[0].first, WAVE_START_US + batch) << batch;
        EXPECT_EQ(got[5].first, WAVE_START_US + std::max<int64_t>(1600 + 10000, batch)) << batch;
        EXPECT_EQ(got[6].first, WAVE_START_US + 31600 + batch) << batch;
    }
}

// The reader's buffer holds 512 samples; the kernel drops what does not fit.
TEST_F(LircDevice, DropsWhatTheReadersBufferCannotHold) {
    std::string wave;
    for (int i = 0; i < 400; ++i) {
        wave += "pulse 100\nspace 100\n";
    }
    configure({{TAVI_SIM_LIRC, "gpio-ir"},
               {TAVI_SIM_WAVE, file("wave", wave)},
               {TAVI_SIM_LIRC_BATCH_US, "100000"},
               {TAVI_SIM_LOG, file("log")}});
    const int fd = open_device(O_RDONLY | O_NONBLOCK);
    pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    uint32_t buffer[1024];
    EXPECT_EQ(read(fd, buffer, sizeof buffer), 512 * 4);
    EXPECT_NE(read_file(file("log")).find("lirc dropped a sample"), std::string::npos);
}

// A write the kernel takes: an odd count of at most 1024 marks and spaces,
// none zero, a second at most in all; it returns once sent, and the trace
// has the time between two writes as a space.
TEST_F(LircDevice, ChecksEachWriteAndTracesWhatItSends) {
    const struct {
        std::vector<uint32_t> values;
        bool taken;
    } cases[] = {
        {{500, 500, 500}, true},
        {{500, 500}, false},
        {{500, 0, 500}, false},
        {{600000, 300000, 100000}, true},
        {{600000, 300000, 100001}, false},
        {std::vector<uint32_t>(1025, 10), false},
    };
    for (const auto &c : cases) {
        configure({{TAVI_SIM_LIRC, "gpio-ir-tx"}});
        const int fd = open_device(O_WRONLY);
        const int64_t before = tavisim_now_us();
        const ssize_t n = ::write(fd, c.values.data(), c.values.size() * 4);
        EXPECT_EQ(n, c.taken ? static_cast<ssize_t>(c.values.size() * 4) : -1) << c.values.size();
        int64_t length = 0;
        for (const uint32_t v : c.values) {
            length += v;
        }
        EXPECT_EQ(tavisim_now_us() - before, c.taken ? length : 0) << "blocks while it sends";
    }
    const std::string trace = file("trace");
    configure({{TAVI_SIM_LIRC, "loopback"}, {TAVI_SIM_LIRC_TRACE, trace}});
    const int fd = open_device(O_WRONLY);
    const uint32_t frame[] = {900, 450, 60};
    uint32_t carrier = 36000;
    ASSERT_EQ(::write(fd, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    ASSERT_EQ(ioctl(fd, LIRC_SET_SEND_CARRIER, &carrier), 0);
    usleep(25000);
    ASSERT_EQ(::write(fd, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    EXPECT_EQ(read_file(trace), "# carrier 38000\n# duty 50\npulse 900\nspace 450\npulse 60\n"
                                "space 25000\n"
                                "# carrier 36000\n# duty 50\npulse 900\nspace 450\npulse 60\n");
}

TEST_F(LircDevice, ShowsTheDriversNodeUnderTheRcClass) {
    const auto text = [](const char *path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::string("missing");
        }
        char buffer[128];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
    };
    const char *compatible = "/sys/class/rc/rc0/device/of_node/compatible";
    const char *gpios = "/sys/class/rc/rc0/device/of_node/gpios";
    const char *uevent = "/sys/class/rc/rc0/lirc0/uevent";
    configure({{TAVI_SIM_LIRC, "gpio-ir"}, {TAVI_SIM_LIRC_PIN, "23"}});
    EXPECT_EQ(text(compatible), std::string("gpio-ir-receiver", 17));
    EXPECT_EQ(text(gpios), std::string("\0\0\0\x12\0\0\0\x17\0\0\0\x01", 12));
    EXPECT_EQ(text(uevent), "MAJOR=244\nMINOR=0\nDEVNAME=lirc0\n");
    configure({{TAVI_SIM_LIRC, "pwm-ir-tx"}});
    EXPECT_EQ(text(compatible), std::string("pwm-ir-tx", 10));
    EXPECT_EQ(text(gpios), "missing") << "the PWM's pin is no GPIO of the node";
    configure({{TAVI_SIM_LIRC, "loopback"}});
    EXPECT_EQ(text(compatible), "missing") << "no device-tree node";
    EXPECT_EQ(text(uevent), "MAJOR=244\nMINOR=0\nDEVNAME=lirc0\n");
    configure({});
    EXPECT_EQ(text(uevent), "missing");
}

TEST_F(LircDevice, GoesAwayWhenTheDriverIsUnbound) {
    configure({{TAVI_SIM_LIRC, "loopback"}, {TAVI_SIM_LIRC_GONE_AFTER, "1"}});
    const int fd = open_device(O_RDWR | O_NONBLOCK);
    const uint32_t pulse = 100;
    ASSERT_EQ(::write(fd, &pulse, sizeof pulse), 4);
    errno = 0;
    EXPECT_EQ(::write(fd, &pulse, sizeof pulse), -1);
    EXPECT_EQ(errno, ENODEV);
    pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 1);
    EXPECT_EQ(p.revents, POLLHUP | POLLERR);
    uint32_t features = 0;
    EXPECT_EQ(ioctl(fd, LIRC_GET_FEATURES, &features), -1);
    EXPECT_EQ(errno, ENODEV);
}

} // namespace
