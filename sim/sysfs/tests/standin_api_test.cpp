// The stand-in linked straight into the test: its C API, and the intercepted
// calls as a unit test of the receiver's sampling code meets them.
#include "heap_count.h"
#include "sample_level.h"
#include "tavisim.h"

#include "run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char *const VALUE17 = "/sys/class/gpio/gpio17/value";

// Each case calls configure with just the settings it needs. TearDown resets with none, so that no
// setting or open file of one case reaches the next.
class StandinApi : public ::testing::Test {
  protected:
    void TearDown() override { configure({}); }

    // Clears every known name before setting the given ones, so anything not listed is at its
    // default. The reset comes last because it is what rereads the environment.
    static void configure(const std::vector<std::pair<const char *, std::string>> &settings) {
        for (const char *name : TAVISIM_SETTINGS) {
            unsetenv(name);
        }
        for (const auto &[name, value] : settings) {
            setenv(name, value.c_str(), 1);
        }
        tavisim_reset();
    }
};

TEST_F(StandinApi, ResetRereadsTheSettingsAndStartsOver) {
    configure(
        {{"TAVI_SIM_CLOCK_US", "5000"}, {"TAVI_SIM_SAMPLE_US", "7"}, {"TAVI_SIM_EXPORTED", "17"}});
    EXPECT_EQ(tavisim_now_us(), 5000);
    EXPECT_EQ(sample_level(VALUE17), '1');
    EXPECT_EQ(sample_level(VALUE17), '1');
    EXPECT_EQ(tavisim_sample_count(), 2);
    usleep(100);
    // 5000 at the start, two samples of 7 and a sleep of 100: 5000 + 14 + 100 = 5114.
    EXPECT_EQ(tavisim_now_us(), 5114);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 5114);

    configure({{"TAVI_SIM_CLOCK_US", "2500000"}});
    EXPECT_EQ(tavisim_now_us(), 2500000);
    EXPECT_EQ(tavisim_sample_count(), 0);
    // The port of the previous settings is gone; the refused attempt is a sample.
    EXPECT_EQ(sample_level(VALUE17), 'x');
    EXPECT_EQ(tavisim_sample_count(), 1);
    // The refused sample costs 10, not 7: the sample time is back at its default because configure
    // removed the earlier value.
    EXPECT_EQ(tavisim_now_us(), 2500010);
}

TEST_F(StandinApi, SamplingByDescriptorAllocatesNothing) {
    if (!heap_counting_available()) {
        GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
    }
    const std::string dir = make_temp_dir("sysfs-api");
    const std::string wave = dir + "/wave";
    std::ofstream(wave) << "pulse 100\nspace 100\n";
    configure({{"TAVI_SIM_EXPORTED", "17"},
               {"TAVI_SIM_WAVE", wave},
               {"TAVI_SIM_WAVE_START_US", "0"},
               {"TAVI_SIM_VANISH_AFTER", "30"},
               {"TAVI_SIM_LOG", dir + "/log"}});
    // The count must see an allocation, or its silence below proves nothing.
    const long unused = heap_allocation_count();
    // The volatile pointer keeps the compiler from dropping the malloc and free as a pair without
    // effect.
    void *volatile block = std::malloc(16);
    std::free(block);
    ASSERT_GT(heap_allocation_count(), unused);

    const long before = heap_allocation_count();
    std::string levels;
    // A plain array, since a string growing to 30 characters could allocate inside the counted
    // stretch. The last two bytes stay zero and end the text.
    char kept[32] = {};
    for (int i = 0; i < 30; ++i) {
        kept[i] = sample_level(VALUE17);
    }
    // A refused opening goes by the same path, logged.
    const char refused = sample_level(VALUE17);
    // Must stay ahead of the assignment to levels, which may allocate.
    EXPECT_EQ(heap_allocation_count(), before);
    levels = kept;
    // At 10 us a sample, the nine samples at 10 to 90 us fall in the pulse and read 0; the tenth,
    // at 100 us, is in the space and reads 1, as do the rest.
    EXPECT_EQ(levels, "000000000111111111111111111111");
    // TAVI_SIM_VANISH_AFTER is 30, so the thirty samples of the loop succeed and the next opening
    // is refused.
    EXPECT_EQ(refused, 'x');
    remove_tree(dir);
}

TEST_F(StandinApi, ADescriptorClosedTwiceIsRefusedTheSecondTime) {
    configure({{"TAVI_SIM_EXPORTED", "17"}});
    const int fd = open(VALUE17, O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(close(fd), 0);
    // Cleared so that the EBADF below can only come from the second close.
    errno = 0;
    EXPECT_EQ(close(fd), -1);
    EXPECT_EQ(errno, EBADF);
    // The number is free for anything the process opens next.
    const int other = open("/dev/null", O_RDONLY);
    ASSERT_GE(other, 0);
    char c = 0;
    // End of file at once is what the real /dev/null gives; a number still tied to the value file
    // would give its text.
    EXPECT_EQ(read(other, &c, 1), 0);
    EXPECT_EQ(close(other), 0);
    EXPECT_EQ(sample_level(VALUE17), '1');
}

TEST_F(StandinApi, AStreamLeftOpenAcrossAResetIsCutOff) {
    configure({{"TAVI_SIM_EXPORTED", "17"}});
    FILE *stale = std::fopen(VALUE17, "r");
    ASSERT_NE(stale, nullptr);
    configure({{"TAVI_SIM_EXPORTED", "17"}});
    FILE *fresh = std::fopen(VALUE17, "r");
    ASSERT_NE(fresh, nullptr);
    char line[8];
    // Read only after fresh is open, when the stale stream's old slot may be in use again. It must
    // get nothing instead of fresh's text.
    EXPECT_EQ(std::fgets(line, sizeof line, stale), nullptr);
    std::fclose(stale);
    ASSERT_NE(std::fgets(line, sizeof line, fresh), nullptr);
    EXPECT_STREQ(line, "1\n");
    std::fclose(fresh);
    // The one sample is fresh's; the attempt through the stale stream adds none.
    EXPECT_EQ(tavisim_sample_count(), 1);
}

TEST_F(StandinApi, ResetStopsOnAWaveformThatCannotBeRead) {
    const std::string dir = make_temp_dir("sysfs-api");
    const std::string wave = dir + "/wave";
    std::ofstream(wave) << "pulse 100\nspace\n";
    EXPECT_EXIT(configure({{"TAVI_SIM_WAVE", wave}}), ::testing::ExitedWithCode(98),
                "tavisim: .*/wave:2: missing duration");
    remove_tree(dir);
}

} // namespace
