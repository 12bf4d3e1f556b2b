#include "sysfs_gpio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

FILE *fgpio = nullptr;

namespace {

// The controllers of the header's lines: Pi 0 to 3, Pi 4, Pi 5.
constexpr const char *HEADER_CHIP_LABELS[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};
constexpr char CHIP_ENTRY_PREFIX[] = "gpiochip";
// Longer entry names are no chip's.
constexpr size_t CHIP_NAME_MAX_CHARS = 31;
// SYSFS_GPIO_DIR "/" entry "/" attribute, the longest attribute "label".
constexpr size_t CHIP_FILE_PATH_CAPACITY =
    sizeof SYSFS_GPIO_DIR + CHIP_NAME_MAX_CHARS + sizeof "/label";
// A label or a number, one line.
constexpr size_t CHIP_TEXT_CAPACITY = 64;

// The first line of the chip's attribute file, without its newline. Bare
// open/read/close: a stream would be allocated for it.
bool read_chip_text(const char *chip, const char *attribute, char (&text)[CHIP_TEXT_CAPACITY]) {
    char path[CHIP_FILE_PATH_CAPACITY];
    const int length = std::snprintf(path, sizeof path, SYSFS_GPIO_DIR "/%s/%s", chip, attribute);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        return false;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    text[static_cast<size_t>(got)] = '\0';
    text[std::strcspn(text, "\n")] = '\0';
    return true;
}

// A decimal number from 0 to INT32_MAX, and nothing else on the line.
bool read_chip_number(const char *chip, const char *attribute, int32_t *value) {
    char text[CHIP_TEXT_CAPACITY];
    if (!read_chip_text(chip, attribute, text) || text[0] == '\0') {
        return false;
    }
    int64_t number = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        number = number * 10 + (*p - '0');
        if (number > INT32_MAX) {
            return false;
        }
    }
    *value = static_cast<int32_t>(number);
    return true;
}

bool is_header_chip_label(const char *label) {
    return std::ranges::any_of(HEADER_CHIP_LABELS, [label](const char *header) {
        return std::strcmp(label, header) == 0;
    });
}

bool is_chip_entry(const char *name) {
    return std::strncmp(name, CHIP_ENTRY_PREFIX, sizeof CHIP_ENTRY_PREFIX - 1) == 0 &&
           std::strlen(name) <= CHIP_NAME_MAX_CHARS;
}

// The chip's base when it drives the header and the port is one of its lines.
bool header_chip_base(const char *chip, int32_t port, int32_t *base) {
    char label[CHIP_TEXT_CAPACITY];
    int32_t lines = 0;
    return read_chip_text(chip, "label", label) && is_header_chip_label(label) &&
           read_chip_number(chip, "ngpio", &lines) && port < lines &&
           read_chip_number(chip, "base", base);
}

} // namespace

int32_t gpio_line(int32_t port) {
    if (port < 0) {
        return port;
    }
    // The entries are links into /sys/devices on a real kernel: judged by
    // name, whatever type the listing gives.
    DIR *listing = opendir(SYSFS_GPIO_DIR);
    if (listing == nullptr) {
        return port;
    }
    int32_t base = 0;
    bool found = false;
    while (!found) {
        const dirent *entry = readdir(listing);
        if (entry == nullptr) {
            break;
        }
        found = is_chip_entry(entry->d_name) && header_chip_base(entry->d_name, port, &base);
    }
    closedir(listing);
    if (!found || base > INT32_MAX - port) {
        return port;
    }
    return base + port;
}

bool sysfs_gpio_export_exists() {
    return access(SYSFS_GPIO_EXPORT, F_OK) == 0;
}

bool sysfs_gpio_unexport_missing() {
    return access(SYSFS_GPIO_UNEXPORT, F_OK) != 0 && errno == ENOENT;
}

bool gpio_unexport(int32_t port) {
    const int32_t line = gpio_line(port);
    fgpio = std::fopen(SYSFS_GPIO_UNEXPORT, SYSFS_GPIO_WRITE_MODE);
    if (fgpio == nullptr) {
        return false;
    }
    std::fprintf(fgpio, SYSFS_GPIO_PORT_FORMAT, line);
    std::fclose(fgpio);
    fgpio = nullptr;
    return true;
}
