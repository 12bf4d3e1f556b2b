#include "gpio_chardev.h"

#include "line_events.h"
#include "line_sampling.h"
#include "run_end.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The controllers of the header's lines: Pi 0 to 3, Pi 4, Pi 5.
constexpr const char *HEADER_CHIP_LABELS[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};
constexpr size_t CHIP_PATH_CAPACITY = sizeof GPIO_CHIP_PREFIX + 10;

// How well a chip's line fits the port; a lower rank wins.
enum class Fit : uint8_t {
    named_on_header_chip, // the header chip's line of the port's name
    header_offset,        // the header chip's line at the port's number
    named_elsewhere,      // another chip's line of the port's name
    none,
};

struct Found {
    Fit fit = Fit::none;
    int32_t chip = -1;
    uint32_t offset = 0;
    // The first chip that exists but would not open, and why.
    int32_t refused_chip = -1;
    int refused_errno = 0;
};

void chip_path(int32_t chip, char (&path)[CHIP_PATH_CAPACITY]) {
    std::snprintf(path, sizeof path, GPIO_CHIP_PREFIX "%d", chip);
}

bool is_header_label(const char *label) {
    return std::ranges::any_of(HEADER_CHIP_LABELS, [label](const char *header) {
        return std::strncmp(label, header, GPIO_MAX_NAME_SIZE) == 0;
    });
}

// The offset of the chip's line named `name`; false when it has none.
bool named_line(int fd, uint32_t lines, const char *name, uint32_t *offset) {
    for (uint32_t i = 0; i < lines; ++i) {
        gpio_v2_line_info info{};
        info.offset = i;
        if (ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0 &&
            std::strncmp(info.name, name, sizeof info.name) == 0) {
            *offset = i;
            return true;
        }
    }
    return false;
}

// Looks at one open chip for the port's line, keeping the better fit.
void look_at_chip(int fd, int32_t chip, int32_t port, const char *name, Found *found) {
    gpiochip_info info{};
    if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
        return;
    }
    const bool header = is_header_label(info.label);
    uint32_t offset = 0;
    Fit fit = Fit::none;
    if (named_line(fd, info.lines, name, &offset)) {
        fit = header ? Fit::named_on_header_chip : Fit::named_elsewhere;
    } else if (header && static_cast<uint32_t>(port) < info.lines) {
        fit = Fit::header_offset;
        offset = static_cast<uint32_t>(port);
    }
    if (fit < found->fit) {
        found->fit = fit;
        found->chip = chip;
        found->offset = offset;
    }
}

Found find_line(int32_t port) {
    char name[32];
    line_name_of(port, name);
    Found found;
    for (int32_t chip = 0; chip < GPIO_CHIPS_SCANNED && found.fit != Fit::named_on_header_chip;
         ++chip) {
        char path[CHIP_PATH_CAPACITY];
        chip_path(chip, path);
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT && found.refused_chip < 0) {
                found.refused_chip = chip;
                found.refused_errno = errno;
            }
            continue;
        }
        look_at_chip(fd, chip, port, name, &found);
        close(fd);
    }
    return found;
}

// An input with both edges, no bias, the kernel's largest buffer, and its
// default clock, CLOCK_MONOTONIC.
gpio_v2_line_request input_request(uint32_t offset) {
    gpio_v2_line_request request{};
    request.offsets[0] = offset;
    request.num_lines = 1;
    std::snprintf(request.consumer, sizeof request.consumer, "%s", LINE_CONSUMER);
    request.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING |
                           GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    request.event_buffer_size = GPIO_V2_LINES_MAX * 16;
    return request;
}

// The level of the requested line, and when it was read.
bool read_level(int request_fd, int32_t *level, int64_t *read_ns) {
    gpio_v2_line_values values{};
    values.mask = 1;
    if (ioctl(request_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) {
        return false;
    }
    *read_ns = monotonic_now_ns();
    *level = (values.bits & 1) != 0 ? LEVEL_HIGH : LEVEL_LOW;
    return true;
}

int refuse_line(const char *path, uint32_t offset, int error) {
    return refuse("IO Error %s line %u: %s\n", path, offset, std::strerror(error));
}

} // namespace

ChardevLine chardev_line;

void line_name_of(int32_t port, char (&name)[32]) {
    std::snprintf(name, sizeof name, "GPIO%d", port);
}

int open_line_events(int32_t port) {
    const Found found = find_line(port);
    if (found.fit == Fit::none) {
        if (found.refused_chip >= 0) {
            char path[CHIP_PATH_CAPACITY];
            chip_path(found.refused_chip, path);
            return refuse("IO Error %s: %s\n", path, std::strerror(found.refused_errno));
        }
        return refuse("IO Error " GPIO_CHIP_PREFIX "*: no chip has the line GPIO%d\n", port);
    }
    char path[CHIP_PATH_CAPACITY];
    chip_path(found.chip, path);
    const int chip_fd = open(path, O_RDWR | O_CLOEXEC);
    if (chip_fd < 0) {
        return refuse("IO Error %s: %s\n", path, std::strerror(errno));
    }
    gpio_v2_line_request request = input_request(found.offset);
    const int requested = ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request);
    const int request_errno = errno;
    close(chip_fd);
    if (requested != 0) {
        return refuse_line(path, found.offset, request_errno);
    }
    int32_t level = LEVEL_HIGH;
    int64_t read_ns = 0;
    if (!read_level(request.fd, &level, &read_ns)) {
        const int error = errno;
        close(request.fd);
        return refuse_line(path, found.offset, error);
    }
    start_line_events(request.fd, level, read_ns);
    line_source = LineSource::chardev_events;
    chardev_line = {found.chip, found.offset};
    return 0;
}
