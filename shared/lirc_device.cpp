#include "lirc_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t SYSFS_PATH_CAPACITY = 96;
// A node's compatible list or gpios property, as far as it is read.
constexpr size_t PROPERTY_CAPACITY = 128;
// Each cell of a device-tree property: a big-endian 32-bit word.
constexpr size_t CELL_BYTES = 4;
constexpr size_t GPIO_PIN_CELL = 1;

// The whole of a small sysfs file (its length), or -1 with errno set.
ssize_t read_small_file(const char *path, char *text, size_t capacity) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const ssize_t got = read(fd, text, capacity);
    const int error = errno;
    close(fd);
    errno = error;
    return got;
}

// Whether `wanted` is one of the NUL-separated strings of the list.
bool lists(const char *list, size_t length, const char *wanted) {
    for (size_t at = 0; at < length;) {
        const size_t n = strnlen(list + at, length - at);
        if (n == std::strlen(wanted) && std::memcmp(list + at, wanted, n) == 0) {
            return true;
        }
        at += n + 1;
    }
    return false;
}

uint32_t big_endian_cell(const unsigned char *bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24U | static_cast<uint32_t>(bytes[1]) << 16U |
           static_cast<uint32_t>(bytes[2]) << 8U | bytes[3];
}

// Whether the rc device's node is the driver's and names the port.
bool holds_port(int32_t rc, int32_t port, const char *compatible) {
    char path[SYSFS_PATH_CAPACITY];
    char property[PROPERTY_CAPACITY];
    std::snprintf(path, sizeof path, RC_CLASS_DIR "/rc%d/device/of_node/compatible", rc);
    const ssize_t listed = read_small_file(path, property, sizeof property);
    if (listed <= 0 || !lists(property, static_cast<size_t>(listed), compatible)) {
        return false;
    }
    std::snprintf(path, sizeof path, RC_CLASS_DIR "/rc%d/device/of_node/gpios", rc);
    const ssize_t cells = read_small_file(path, property, sizeof property);
    if (cells < static_cast<ssize_t>((GPIO_PIN_CELL + 1) * CELL_BYTES)) {
        return false;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(property);
    return big_endian_cell(bytes + GPIO_PIN_CELL * CELL_BYTES) == static_cast<uint32_t>(port);
}

// The rc device's LIRC device, named by its uevent's DEVNAME line.
bool lirc_child(int32_t rc, char (&device)[LIRC_PATH_CAPACITY]) {
    constexpr char DEVNAME[] = "DEVNAME=";
    for (int32_t lirc = 0; lirc < RC_DEVICES_SCANNED; ++lirc) {
        char path[SYSFS_PATH_CAPACITY];
        std::snprintf(path, sizeof path, RC_CLASS_DIR "/rc%d/lirc%d/uevent", rc, lirc);
        char text[PROPERTY_CAPACITY];
        const ssize_t got = read_small_file(path, text, sizeof text - 1);
        if (got <= 0) {
            continue;
        }
        text[got] = '\0';
        const char *name = std::strstr(text, DEVNAME);
        if (name == nullptr) {
            continue;
        }
        name += sizeof DEVNAME - 1;
        std::snprintf(device, sizeof device, "/dev/%.*s",
                      static_cast<int>(std::strcspn(name, "\n")), name);
        return true;
    }
    return false;
}

} // namespace

bool lirc_device_holding_port(int32_t port, const char *compatible,
                              char (&path)[LIRC_PATH_CAPACITY]) {
    // Numbers free up as drivers go: every one is looked at.
    for (int32_t rc = 0; rc < RC_DEVICES_SCANNED; ++rc) {
        if (holds_port(rc, port, compatible) && lirc_child(rc, path)) {
            return true;
        }
    }
    return false;
}
