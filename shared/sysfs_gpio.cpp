#include "sysfs_gpio.h"

FILE *fgpio = nullptr;

bool gpio_unexport(int32_t port) {
    fgpio = std::fopen(SYSFS_GPIO_UNEXPORT, SYSFS_GPIO_WRITE_MODE);
    if (fgpio == nullptr) {
        return false;
    }
    std::fprintf(fgpio, SYSFS_GPIO_PORT_FORMAT, port);
    std::fclose(fgpio);
    fgpio = nullptr;
    return true;
}
