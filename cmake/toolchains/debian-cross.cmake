# Common part of the cross toolchains: Debian's cross compilers for the
# triple named by TAVI_CROSS_TRIPLE, their target libraries under
# /usr/<triple>, and qemu-user to run what was built.
#
# Test executables run through CMAKE_CROSSCOMPILING_EMULATOR; that does not
# need binfmt_misc, which containers often lack.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TAVI_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVI_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVI_CROSS_TRIPLE})

# Libraries and headers come from the target's tree only, so that a host
# library (a wiringPi built for x86-64, say) is never taken for the target's.
set(TAVI_CROSS_ROOT /usr/${TAVI_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${TAVI_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TAVI_QEMU qemu-${TAVI_QEMU_ARCH} NO_CMAKE_FIND_ROOT_PATH)
if(TAVI_QEMU)
    # -L: where the emulated loader finds the target's ld.so and libraries.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVI_QEMU} -L ${TAVI_CROSS_ROOT})
endif()
