// The GPIO character device of the stand-in, linked straight into the test:
// what the kernel's uAPI v2 answers (gpiolib-cdev.c), the events that a
// waveform makes, and the virtual clocks under them.
#include "linked_standin.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/gpio.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t BOTH_EDGES_INPUT =
    GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
constexpr int64_t NS_PER_US = 1000;

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class Chardev : public LinkedStandin {
  protected:
    // A waveform file: the elements as "pulse"/"space" lines.
    std::string wave(const std::string &text) const { return write("wave", text); }

    int open_chip(int number) {
        // The tests read errno after a failed opening, so nothing on the way back may change it.
        return keep(open(("/dev/gpiochip" + std::to_string(number)).c_str(), O_RDWR | O_CLOEXEC));
    }

    // A request of one line; the descriptor, or -errno.
    int request(int chip_fd, uint32_t offset, uint64_t flags, uint32_t buffer = 0) {
        // Zeroed first, because the device refuses nonzero padding or attributes with EINVAL,
        // which would hide the error a test is after.
        gpio_v2_line_request r{};
        r.offsets[0] = offset;
        r.num_lines = 1;
        r.config.flags = flags;
        r.event_buffer_size = buffer;
        if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &r) != 0) {
            return -errno;
        }
        return keep(r.fd);
    }

    static std::vector<gpio_v2_line_event> read_events(int fd, size_t most = 64) {
        // Room for most events, then cut to the number that came; an error or an empty read gives
        // an empty vector.
        std::vector<gpio_v2_line_event> events(most);
        const ssize_t got = read(fd, events.data(), most * sizeof events[0]);
        events.resize(got > 0 ? static_cast<size_t>(got) / sizeof events[0] : 0);
        return events;
    }
};

TEST_F(Chardev, HasADeviceForEachChipOfTheLayout) {
    const struct {
        const char *layout;
        std::vector<std::pair<const char *, uint32_t>> chips;
    } cases[] = {
        {"legacy", {{"pinctrl-bcm2835", 54}, {"raspberrypi-exp-gpio", 8}}},
        {"pi4", {{"pinctrl-bcm2711", 58}, {"raspberrypi-exp-gpio", 8}}},
        {"pi5",
         {{"gpio-brcmstb@107d508500", 32},
          {"gpio-brcmstb@107d508520", 4},
          {"gpio-brcmstb@107d517c00", 17},
          {"gpio-brcmstb@107d517c20", 6},
          {"pinctrl-rp1", 54}}},
    };
    for (const auto &c : cases) {
        configure({{"TAVI_SIM_LAYOUT", c.layout}});
        for (size_t i = 0; i < c.chips.size(); ++i) {
            const int fd = open_chip(static_cast<int>(i));
            ASSERT_GE(fd, 0) << c.layout << " " << i;
            gpiochip_info info{};
            ASSERT_EQ(ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info), 0);
            EXPECT_EQ(std::string(info.name), "gpiochip" + std::to_string(i));
            EXPECT_EQ(std::string(info.label), c.chips[i].first);
            EXPECT_EQ(info.lines, c.chips[i].second);
        }
        // Chips are numbered from 0, so the count itself is the first number without a device.
        EXPECT_EQ(open_chip(static_cast<int>(c.chips.size())), -1);
        EXPECT_EQ(errno, ENOENT) << c.layout;
    }
    configure({{"TAVI_SIM_CHARDEV", "0"}});
    EXPECT_EQ(open_chip(0), -1) << "a kernel without the character device";
    // EACCES also shows that the setting before it is gone: with the character device still
    // switched off, the opening would end in ENOENT.
    configure({{"TAVI_SIM_FAIL", "chip"}});
    EXPECT_EQ(open_chip(0), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(Chardev, NamesTheHeaderChipsLinesAsTheBoardsDo) {
    const struct {
        const char *names;
        uint32_t offset;
        const char *name;
    } cases[] = {
        {"gpio", 17, "GPIO17"}, {"gpio", 2, "GPIO2"},     {"gpio", 0, "ID_SDA"},
        {"gpio", 40, ""},       {"functions", 2, "SDA1"}, {"functions", 17, "GPIO17"},
        {"none", 17, ""},
    };
    // Offset 0 keeps its function's name even under "gpio", offset 40 lies on the chip but past
    // the 28 names, and 17 has the same name in both styles.
    for (const auto &c : cases) {
        configure({{"TAVI_SIM_LINE_NAMES", c.names}});
        gpio_v2_line_info info{};
        info.offset = c.offset;
        ASSERT_EQ(ioctl(open_chip(0), GPIO_V2_GET_LINEINFO_IOCTL, &info), 0);
        EXPECT_EQ(std::string(info.name), c.name) << c.names << " " << c.offset;
        EXPECT_EQ(info.offset, c.offset);
    }
    gpio_v2_line_info info{};
    info.offset = 3;
    ASSERT_EQ(ioctl(open_chip(1), GPIO_V2_GET_LINEINFO_IOCTL, &info), 0);
    EXPECT_EQ(std::string(info.name), "") << "the expander's lines have no header names";

    info = gpio_v2_line_info{};
    // The chip has 54 lines, so 53 is the last offset.
    info.offset = 54;
    EXPECT_EQ(ioctl(open_chip(0), GPIO_V2_GET_LINEINFO_IOCTL, &info), -1) << "past the chip";
    EXPECT_EQ(errno, EINVAL);
    info = gpio_v2_line_info{};
    // The offset is 0 and valid, so the padding alone can be the reason for the refusal.
    info.padding[1] = 1;
    EXPECT_EQ(ioctl(open_chip(0), GPIO_V2_GET_LINEINFO_IOCTL, &info), -1) << "padding not zero";
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Chardev, RefusesRequestsAsTheKernelDoes) {
    const struct {
        const char *name;
        uint64_t flags;
        uint32_t offset;
        int error;
    } cases[] = {
        {"edges without input", GPIO_V2_LINE_FLAG_EDGE_RISING, 17, EINVAL},
        {"input and output", GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT, 17, EINVAL},
        {"two biases",
         BOTH_EDGES_INPUT | GPIO_V2_LINE_FLAG_BIAS_DISABLED | GPIO_V2_LINE_FLAG_BIAS_PULL_UP, 17,
         EINVAL},
        {"bias without direction", GPIO_V2_LINE_FLAG_BIAS_DISABLED, 17, EINVAL},
        {"unknown flag", GPIO_V2_LINE_FLAG_INPUT | (uint64_t{1} << 40), 17, EINVAL},
        {"hardware timestamps", BOTH_EDGES_INPUT | GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE, 17,
         EOPNOTSUPP},
        {"past the chip", BOTH_EDGES_INPUT, 54, EINVAL},
    };
    for (const auto &c : cases) {
        // A fresh start for each case: a request that was wrongly granted would otherwise make the
        // later ones fail as busy.
        configure({});
        EXPECT_EQ(request(open_chip(0), c.offset, c.flags), -c.error) << c.name;
    }
    configure({});
    // num_lines stays 0 while the flags are good, so the missing line is what gets refused.
    gpio_v2_line_request none{};
    none.config.flags = BOTH_EDGES_INPUT;
    EXPECT_EQ(ioctl(open_chip(0), GPIO_V2_GET_LINE_IOCTL, &none), -1) << "no line";
    EXPECT_EQ(errno, EINVAL);

    // Busy: requested already, exported through sysfs, or held by another
    // consumer.
    const int chip = open_chip(0);
    // The descriptor stays open, which keeps the line taken for the second request.
    ASSERT_GE(request(chip, 17, BOTH_EDGES_INPUT), 0);
    EXPECT_EQ(request(chip, 17, BOTH_EDGES_INPUT), -EBUSY);
    configure({{"TAVI_SIM_EXPORTED", "17"}});
    EXPECT_EQ(request(open_chip(0), 17, BOTH_EDGES_INPUT), -EBUSY);
    configure({{"TAVI_SIM_FAIL", "request"}});
    EXPECT_EQ(request(open_chip(0), 17, BOTH_EDGES_INPUT), -EBUSY);
}

TEST_F(Chardev, ShowsTheRequestInTheLineInformation) {
    configure({{"TAVI_SIM_EXPORTED", "18"}});
    const int chip = open_chip(0);
    ASSERT_GE(request(chip, 17, BOTH_EDGES_INPUT | GPIO_V2_LINE_FLAG_BIAS_DISABLED), 0);
    // A requested line shows the flags it was asked with, an exported one a plain input in use, a
    // free one a plain input. The uint64_t conversions give the pairs one type, without which the
    // braced list could not be deduced.
    for (const auto &[offset, flags] :
         {std::pair{17U,
                    BOTH_EDGES_INPUT | GPIO_V2_LINE_FLAG_BIAS_DISABLED | GPIO_V2_LINE_FLAG_USED},
          std::pair{18U, uint64_t{GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_USED}},
          std::pair{19U, uint64_t{GPIO_V2_LINE_FLAG_INPUT}}}) {
        gpio_v2_line_info info{};
        info.offset = offset;
        ASSERT_EQ(ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info), 0);
        EXPECT_EQ(info.flags, flags) << offset;
    }
}

TEST_F(Chardev, TimestampsEachEdgeOnTheMonotonicClock) {
    configure({{"TAVI_SIM_WAVE", wave("pulse 500\nspace 700\npulse 100\n")},
               {"TAVI_SIM_WAVE_START_US", "1000"},
               {"TAVI_SIM_SAMPLE_US", "3"}});
    // Taken before the request, which costs no time itself, so the offsets below count from the
    // start of the virtual clock.
    const int64_t start_ns = monotonic_ns();
    const int fd = request(open_chip(0), 17, BOTH_EDGES_INPUT);
    ASSERT_GE(fd, 0);
    // The fields are bits and mask, in this order: mask 1 asks for the request's first line.
    gpio_v2_line_values values{0, 1};
    ASSERT_EQ(ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values), 0);
    EXPECT_EQ(values.bits, 1U) << "high before the waveform";

    pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing yet";
    const timespec quarter_ms = {0, 250000};
    EXPECT_EQ(ppoll(&p, 1, &quarter_ms, nullptr), 0);
    // Three looks so far, the level query and two polls, at 3 us each, and the 250 us that the
    // second poll waited: 259 us.
    EXPECT_EQ(monotonic_ns() - start_ns, (3 + 3 + 3 + 250) * NS_PER_US)
        << "each look costs a sample, a timeout passes on the clock";
    // A null timeout waits for ever. The look brings the clock to 262 us, then it jumps to the
    // edge at 1000 us instead of passing it.
    ASSERT_EQ(ppoll(&p, 1, nullptr, nullptr), 1);
    EXPECT_EQ(p.revents, POLLIN);
    EXPECT_EQ(monotonic_ns() - start_ns, 1000 * NS_PER_US) << "woken at the first edge";

    // Goes well past the last edge at 2300 us, so that one read finds the four events together.
    // The poll above reported the first without removing it.
    usleep(5000);
    const std::vector<gpio_v2_line_event> events = read_events(fd);
    // A pulse is low and a space high: the fall at 1000, then 500, 700 and 100 us further on. The
    // last rise belongs to no element; the line goes back to high when the waveform ends.
    const struct {
        int64_t at_us;
        uint32_t id;
    } expected[] = {{1000, GPIO_V2_LINE_EVENT_FALLING_EDGE},
                    {1500, GPIO_V2_LINE_EVENT_RISING_EDGE},
                    {2200, GPIO_V2_LINE_EVENT_FALLING_EDGE},
                    {2300, GPIO_V2_LINE_EVENT_RISING_EDGE}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(static_cast<int64_t>(events[i].timestamp_ns) - start_ns,
                  expected[i].at_us * NS_PER_US)
            << i;
        EXPECT_EQ(events[i].id, expected[i].id) << i;
        EXPECT_EQ(events[i].offset, 17U);
        EXPECT_EQ(events[i].seqno, i + 1);
        EXPECT_EQ(events[i].line_seqno, i + 1);
    }
    // The buffer is empty and no edge is left, so this also shows that the size is checked before
    // waiting: a wait here would end the whole process.
    gpio_v2_line_event small{};
    EXPECT_EQ(read(fd, &small, sizeof small - 1), -1) << "less than one event";
    EXPECT_EQ(errno, EINVAL);
}

// The kernel's buffer keeps the newest events; sequence numbers show how
// many were dropped. A missed interrupt leaves no number.
TEST_F(Chardev, DropsTheOldestEventsOfAFullBufferAndMissesWhatItIsTold) {
    // 600 pulses and 600 spaces make 1200 edges, one at the start of each element. The last space
    // leaves the line high, so no closing edge is added.
    std::string pulses;
    for (int i = 0; i < 600; ++i) {
        pulses += "pulse 20\nspace 20\n";
    }
    // Nothing asked gives 16 events, 1000 is rounded up to the next power of two, and 5000 is
    // capped.
    const struct {
        uint32_t asked;
        size_t kept;
    } buffers[] = {{0, 16}, {1000, 1024}, {1024, 1024}, {5000, 1024}};
    for (const auto &b : buffers) {
        configure({{"TAVI_SIM_WAVE", wave(pulses)}, {"TAVI_SIM_WAVE_START_US", "100"}});
        const int fd = request(open_chip(0), 17, BOTH_EDGES_INPUT, b.asked);
        ASSERT_GE(fd, 0);
        // The waveform ends at 100 + 600 * 40 = 24100 us, so every edge has passed before the
        // read.
        usleep(30000);
        // Room for more events than the largest buffer holds, so the buffer and not the read sets
        // how many come.
        const std::vector<gpio_v2_line_event> events = read_events(fd, 2000);
        const size_t kept = std::min<size_t>(b.kept, 1200);
        ASSERT_EQ(events.size(), kept) << b.asked;
        // Numbers run to 1200 whatever was dropped: with 16 kept the first is 1185, with 1024 kept
        // it is 177.
        EXPECT_EQ(events.front().seqno, 1200 - kept + 1) << b.asked;
        EXPECT_EQ(events.back().seqno, 1200U) << b.asked;
    }

    // Four edges: fall, rise, fall, and the rise after the end. Without the second, three events
    // remain and the two falls meet.
    configure({{"TAVI_SIM_WAVE", wave("pulse 100\nspace 100\npulse 100\n")},
               {"TAVI_SIM_EVENT_MISS", "2"}});
    const int fd = request(open_chip(0), 17, BOTH_EDGES_INPUT);
    usleep(30000);
    const std::vector<gpio_v2_line_event> events = read_events(fd);
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].id, GPIO_V2_LINE_EVENT_FALLING_EDGE);
    EXPECT_EQ(events[1].id, GPIO_V2_LINE_EVENT_FALLING_EDGE) << "two of a kind in a row";
    // The next number follows at once, so a miss, unlike a drop, can be seen from the kinds of the
    // events but not from their numbers.
    EXPECT_EQ(events[1].seqno, 2U);
}

TEST_F(Chardev, GoesAwayAndStallsAsTold) {
    configure({{"TAVI_SIM_WAVE", wave("pulse 100\n")}, {"TAVI_SIM_CHIP_GONE_AFTER", "2"}});
    int fd = request(open_chip(0), 17, BOTH_EDGES_INPUT);
    pollfd p = {fd, POLLIN, 0};
    // The first look, still within the limit. The next poll is the second look and finds the chip
    // gone, so it returns at once although it may wait for ever.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    EXPECT_EQ(poll(&p, 1, -1), 1);
    EXPECT_EQ(p.revents, POLLHUP | POLLERR) << "the chip was unregistered";
    gpio_v2_line_event e{};
    EXPECT_EQ(read(fd, &e, sizeof e), -1);
    EXPECT_EQ(errno, ENODEV);

    configure({{"TAVI_SIM_EVENT_STALL_AT_US", "500"},
               {"TAVI_SIM_EVENT_STALL_US", "40000"},
               {"TAVI_SIM_SAMPLE_US", "1"}});
    fd = request(open_chip(0), 17, BOTH_EDGES_INPUT);
    const int64_t before = monotonic_ns();
    gpio_v2_line_values values{0, 1};
    ASSERT_EQ(ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values), 0);
    // One look of 1 us: the clock is still short of the 500 us at which the stall is due.
    EXPECT_EQ(monotonic_ns() - before, NS_PER_US) << "not yet";
    usleep(1000);
    ASSERT_EQ(ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values), 0);
    // The sleep passed the mark but is no look, so the stall waits for this query: 1 + 1000 + 1
    // us, then 40000 us held off.
    EXPECT_EQ(monotonic_ns() - before, (1 + 1000 + 1 + 40000) * NS_PER_US) << "held off once";
    ASSERT_EQ(ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values), 0);
    // A further look costs its 1 us again, as the stall is not repeated.
    EXPECT_EQ(monotonic_ns() - before, (1 + 1000 + 1 + 40000 + 1) * NS_PER_US);
}

// The wall clock can be stepped; the monotonic clock, which starts with the
// same fraction of a second, goes on unmoved.
TEST_F(Chardev, StepsTheWallClockAlone) {
    configure({{"TAVI_SIM_CLOCK_US", "1767225600123456"},
               {"TAVI_SIM_WALL_STEP_US", "-2500"},
               {"TAVI_SIM_WALL_STEP_AT_US", "1000"}});
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    // The start value ends in 123456 us, which is the fraction of a second that both clocks begin
    // with.
    EXPECT_EQ(mono.tv_nsec, 123456000);
    usleep(999);
    timeval wall{};
    gettimeofday(&wall, nullptr);
    // 123456 + 999: one microsecond before the step is due.
    EXPECT_EQ(wall.tv_usec, 124455);
    usleep(1);
    gettimeofday(&wall, nullptr);
    // 124456 less the 2500 of the step. The monotonic clock below shows the same moment without
    // it.
    EXPECT_EQ(wall.tv_usec, 121956) << "stepped back";
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_EQ(mono.tv_nsec, 124456000) << "not stepped";

    // Sleeps until a time move the clock there, or nowhere once it passed.
    timespec at = mono;
    // Stays below a full second at 124956000 ns, so tv_sec needs no carry.
    at.tv_nsec += 500000;
    ASSERT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr), 0);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_EQ(mono.tv_nsec, at.tv_nsec);
    // The same target again: it has been reached, so the call succeeds and the clock stays where
    // it is.
    ASSERT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr), 0);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_EQ(mono.tv_nsec, at.tv_nsec);
    // Without TIMER_ABSTIME the time is a length, added to the present one.
    const timespec tenth_ms = {0, 100000};
    ASSERT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &tenth_ms, nullptr), 0);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_EQ(mono.tv_nsec, at.tv_nsec + 100000);
}

TEST_F(Chardev, KernelWithoutTheLegacySysfsInterfaceHasNoExportFile) {
    configure({{"TAVI_SIM_EXPORTED", "17"}});
    EXPECT_EQ(access("/sys/class/gpio/export", F_OK), 0);
    EXPECT_EQ(access("/sys/class/gpio/gpio17/value", F_OK), 0);
    EXPECT_EQ(access("/sys/class/gpio/gpio18/value", F_OK), -1) << "not exported";
    configure({{"TAVI_SIM_SYSFS_LEGACY", "0"}});
    // The directory remains while the files in it are gone, so its presence alone does not tell a
    // program that ports can be exported.
    EXPECT_EQ(access("/sys/class/gpio", F_OK), 0);
    for (const char *path : {"/sys/class/gpio/export", "/sys/class/gpio/unexport",
                             "/sys/class/gpio/gpiochip0/label"}) {
        // Both ways of asking must agree, as a program may test for the file or simply try to open
        // it.
        EXPECT_EQ(access(path, F_OK), -1) << path;
        EXPECT_EQ(open(path, O_RDONLY), -1) << path;
    }
    EXPECT_GE(open_chip(0), 0) << "the character device stays";
}

} // namespace
