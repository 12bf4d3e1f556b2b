# 64-bit Raspberry Pi OS (Debian arm64): cmake --preset arm64, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVI_CROSS_TRIPLE aarch64-linux-gnu)
set(TAVI_QEMU_ARCH aarch64)
set(TAVI_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
