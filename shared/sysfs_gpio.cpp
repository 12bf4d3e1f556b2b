#include "sysfs_gpio.h"

FILE *fgpio = nullptr;
