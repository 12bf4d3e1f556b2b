# Settings that follow from the target rather than from a preset.

# A 32-bit target (armhf) gets the 64-bit time_t and off_t variants of the C
# library. With the 32-bit ones gettimeofday fails with EOVERFLOW from
# January 2038 on, and the receiver's clock would stand still.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()

# GCC's note that the ARM argument passing of some types changed in GCC 7.1
# concerns linking with objects built before it, never the case here.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-psabi)
endif()

if(CMAKE_CROSSCOMPILING AND TAVI_SANITIZE)
    message(FATAL_ERROR
        "TAVI_SANITIZE is for native builds only: the sanitizer runtimes do not "
        "run under user-mode emulation. Cross builds use the ci configuration.")
endif()
