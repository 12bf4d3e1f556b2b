#include "line_sampling.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

char gpio[GPIO_PATH_CAPACITY] = SYSFS_GPIO_PORT_PREFIX "00" SYSFS_GPIO_VALUE_NAME;
char buf[SAMPLE_TEXT_CAPACITY];

struct timeval micros_time;
int32_t micros_sec;
int32_t micros_prev;

int32_t micros() {
    gettimeofday(&micros_time, nullptr);
    const int32_t u = static_cast<int32_t>(micros_time.tv_usec);
    // Saturating, so that the count itself never overflows; it would take
    // 68 years of calls to get there.
    if (micros_prev > u && micros_sec < INT32_MAX) {
        ++micros_sec;
    }
    micros_prev = u;
    // In unsigned arithmetic, so that the wrap past 2147483647 is defined.
    const uint32_t value = static_cast<uint32_t>(u) + static_cast<uint32_t>(micros_sec) *
                                                          static_cast<uint32_t>(MICROS_PER_SECOND);
    return static_cast<int32_t>(value);
}

int64_t micros_wide() {
    micros();
    return static_cast<int64_t>(micros_sec) * MICROS_PER_SECOND + micros_prev;
}

void micros_0() {
    micros_sec = 0;
}

uint8_t digitalRead() {
    // Bare open/read/close rather than stdio: a FILE would be allocated on
    // every sample.
    const int fd = open(gpio, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return LEVEL_UNREADABLE;
    }
    const ssize_t got = read(fd, buf, SYSFS_GPIO_VALUE_MAX_CHARS);
    close(fd);
    if (got <= 0) {
        // No text: buf keeps the previous sample's, which says nothing of
        // the line now.
        return LEVEL_UNREADABLE;
    }
    // One line, as the kernel writes it: the newline ends the text.
    const void *newline = std::memchr(buf, '\n', static_cast<size_t>(got));
    const size_t length = newline == nullptr
                              ? static_cast<size_t>(got)
                              : static_cast<size_t>(static_cast<const char *>(newline) - buf) + 1;
    buf[length] = '\0';
    return static_cast<uint8_t>(std::strtol(buf, nullptr, 10));
}

namespace {

// Time from one clock reading to a later one. The clock never runs backwards
// between two readings inside one level (the decoder resets it only between
// levels), so the modular difference is the elapsed time, also across the
// wrap of the 32-bit scale.
uint32_t micros_since(int32_t earlier, int32_t later) {
    return static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier);
}

} // namespace

int32_t ir_sens(int32_t level) {
    return ir_sens_for(level, IR_SENS_LIMIT_US);
}

int32_t ir_sens_for(int32_t level, int32_t limit_us) {
    const auto limit = static_cast<uint32_t>(limit_us);
    const int32_t target = level == LEVEL_HIGH ? LEVEL_HIGH : LEVEL_LOW;
    const int32_t opposite = target == LEVEL_HIGH ? LEVEL_LOW : LEVEL_HIGH;

    const int32_t wait_from = micros();
    int32_t sample;
    do {
        sample = digitalRead();
    } while (sample == opposite && micros_since(wait_from, micros()) < limit);

    const int32_t start = micros();
    if (sample == opposite) {
        return IR_SENS_NOT_REACHED;
    }
    do {
        sample = digitalRead();
    } while (sample == target && micros_since(start, micros()) < limit);

    const int32_t end = micros();
    if (sample == target) {
        return IR_SENS_NOT_ENDED;
    }
    const uint32_t length = micros_since(start, end);
    if (length > limit) {
        return IR_SENS_TOO_LONG;
    }
    return static_cast<int32_t>(length);
}
