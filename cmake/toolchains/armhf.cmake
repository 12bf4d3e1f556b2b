# 32-bit Raspberry Pi OS (Debian armhf): cmake --preset armhf, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAVI_CROSS_TRIPLE arm-linux-gnueabihf)
set(TAVI_QEMU_ARCH arm)
set(TAVI_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
