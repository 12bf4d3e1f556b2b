// The release through the sysfs unexport file, on the sysfs stand-in.

#include "sysfs_gpio.h"
#include "tavisim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Each test logs to its own temporary file. A test sets its variables first and calls
// tavisim_reset() after them, before it touches the port.
class Unexport : public testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkstemp puts the chosen name over the X's; the file then
        // exists, and its name is kept for the log.
        char pattern[] = "/tmp/tavi-unexport-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        log_ = pattern;
        setenv("TAVI_SIM_LOG", log_.c_str(), 1);
        unsetenv("TAVI_SIM_FAIL");
        unsetenv("TAVI_SIM_EXPORTED");
    }
    void TearDown() override {
        unsetenv("TAVI_SIM_LOG");
        unsetenv("TAVI_SIM_FAIL");
        unsetenv("TAVI_SIM_EXPORTED");
        // Reset after the variables are gone, so that nothing set here carries over into the next
        // test.
        tavisim_reset();
        std::remove(log_.c_str());
    }
    std::string log() const {
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string log_;
};

TEST_F(Unexport, WritesThePortAndANewline) {
    setenv("TAVI_SIM_EXPORTED", "18", 1);
    tavisim_reset();
    EXPECT_TRUE(gpio_unexport(18));
    // The log shows the written newline as a backslash and an n; the real newline after them ends
    // the log's own line.
    EXPECT_NE(log().find("write /sys/class/gpio/unexport 18\\n\n"), std::string::npos) << log();
}

TEST_F(Unexport, SucceedsForAPortNeverExported) {
    tavisim_reset();
    EXPECT_TRUE(gpio_unexport(7));
    EXPECT_NE(log().find("write /sys/class/gpio/unexport 7\\n\n"), std::string::npos) << log();
}

TEST_F(Unexport, FailsWhenTheFileDoesNotOpen) {
    setenv("TAVI_SIM_FAIL", "unexport", 1);
    tavisim_reset();
    EXPECT_FALSE(gpio_unexport(18));
    EXPECT_EQ(log().find("write "), std::string::npos) << log();
}

} // namespace
