// The line number of a port and the release through the sysfs unexport
// file, on the sysfs stand-in linked into the test.

#include "sysfs_gpio.h"
#include "tavisim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class SysfsGpio : public testing::Test {
  protected:
    void SetUp() override {
        // mkstemp replaces the X characters in place, so this has to be a writable array. It also
        // creates the file; only the name is kept.
        char pattern[] = "/tmp/tavi-sysfs-gpio-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        log_ = pattern;
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a setting left here would reach the
        // next test.
        clear_settings();
        tavisim_reset();
        std::remove(log_.c_str());
    }
    static void clear_settings() {
        for (const char *name : TAVISIM_SETTINGS) {
            unsetenv(name);
        }
    }
    // The stand-in with these settings only, and the log.
    void configure(const std::vector<std::pair<const char *, std::string>> &settings) const {
        // Some tests call configure once for each case; without this, a setting that the next case
        // does not name would carry over.
        clear_settings();
        for (const auto &[name, value] : settings) {
            setenv(name, value.c_str(), 1);
        }
        setenv("TAVI_SIM_LOG", log_.c_str(), 1);
        tavisim_reset();
    }
    // Reads the file anew at each call, so the text is what has been logged up to then.
    std::string log() const {
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string log_;
};

TEST_F(SysfsGpio, LinesAreNumberedFromTheHeaderChipsBase) {
    struct Case {
        const char *layout;
        int32_t port;
        int32_t line;
    };
    // The expected line is the chip's base plus the port: 0 for legacy, 512 for pi0-3 and pi4 (512
    // + 18 = 530), 571 for pi5 (571 + 18 = 589).
    const Case cases[] = {
        {"legacy", 18, 18},
        {"legacy", 2, 2},
        {"legacy", 27, 27},
        {"pi0-3", 18, 530},
        {"pi0-3", 2, 514},
        {"pi4", 27, 539},
        {"pi4", 18, 530},
        {"pi5", 18, 589},
        {"pi5", 2, 573},
        {"pi5", 27, 598},
        {"pi5", 13, 584},
        // Beyond the header chip's lines: no chip of the header has it.
        {"pi5", 54, 54},
        {"pi4", 58, 58},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.port));
        configure({{"TAVI_SIM_LAYOUT", c.layout}});
        EXPECT_EQ(gpio_line(c.port), c.line);
    }
}

// Whatever cannot be read leaves the port as it is, the numbering of the
// kernels before 6.6.
TEST_F(SysfsGpio, TheChipsThatCannotBeReadGiveThePortItself) {
    for (const char *failing : {"listing", "label"}) {
        SCOPED_TRACE(failing);
        configure({{"TAVI_SIM_LAYOUT", "pi5"}, {"TAVI_SIM_FAIL", failing}});
        // With the chip readable this layout gives 589, so 18 can only come from the fallback.
        EXPECT_EQ(gpio_line(18), 18);
    }
}

TEST_F(SysfsGpio, ReleaseWritesTheLineNumberAndANewline) {
    struct Case {
        const char *layout;
        int32_t port;
        std::string written;
    };
    const Case cases[] = {
        {"legacy", 18, "18"}, {"legacy", 7, "7"}, {"pi4", 18, "530"}, {"pi5", 18, "589"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        configure({{"TAVI_SIM_LAYOUT", c.layout}});
        EXPECT_TRUE(gpio_unexport(c.port));
        // The log shows the written newline as a backslash and an n, then ends the entry with a
        // real newline. Matching both makes sure that nothing follows the number.
        EXPECT_NE(log().find("write /sys/class/gpio/unexport " + c.written + "\\n\n"),
                  std::string::npos)
            << log();
    }
}

TEST_F(SysfsGpio, ReleaseSucceedsForAPortNeverExported) {
    configure({});
    // gpio_unexport reports only whether the file opened, so a port that was never exported still
    // counts as released.
    EXPECT_TRUE(gpio_unexport(7));
    EXPECT_NE(log().find("write /sys/class/gpio/unexport 7\\n\n"), std::string::npos) << log();
}

TEST_F(SysfsGpio, ReleaseFailsWhenTheFileDoesNotOpen) {
    configure({{"TAVI_SIM_FAIL", "unexport"}});
    EXPECT_FALSE(gpio_unexport(18));
    // When fopen gives null, gpio_unexport returns before it prints anything, so the log may hold
    // no write at all.
    EXPECT_EQ(log().find("write "), std::string::npos) << log();
}

} // namespace
