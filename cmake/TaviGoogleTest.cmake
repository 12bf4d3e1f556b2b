# GoogleTest for the test suite. A native build uses the installed package; a
# cross build compiles Debian's GoogleTest sources for the target, since the
# prebuilt libraries are for the host only.

if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
    return()
endif()

set(TAVI_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources compiled for the target in a cross build")
if(NOT EXISTS ${TAVI_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR
        "A cross build compiles GoogleTest from source, but there is none in "
        "${TAVI_GTEST_SOURCE_DIR}. Install Debian's googletest package "
        "(scripts/cross-test does), set TAVI_GTEST_SOURCE_DIR, or configure "
        "with -DTAVI_BUILD_TESTS=OFF.")
endif()

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING
        "No emulator for the target was found (qemu-user): the tests will run only where the "
        "host runs the target's binaries itself (binfmt_misc).")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# GoogleTest's own code is not held to this project's -Werror.
get_directory_property(tavi_saved_options COMPILE_OPTIONS)
set(tavi_gtest_options ${tavi_saved_options})
list(REMOVE_ITEM tavi_gtest_options -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tavi_gtest_options}")
add_subdirectory(${TAVI_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tavi_saved_options}")

# Test code compiles at -O1 without debug information in a cross build: the
# cross compiler spends most of its time on GoogleTest's templates, and the
# time the stage takes is what counts there. Only targets that link
# GoogleTest get this; the programs and stand-ins under test keep the flags
# of the configuration.
foreach(name gtest gtest_main gmock gmock_main)
    target_compile_options(${name} PRIVATE -O1 -g0)
endforeach()
target_compile_options(gtest INTERFACE -O1 -g0)

# The names FindGTest gives, so the tests link the same way in both builds.
foreach(name gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${name})
        add_library(GTest::${name} ALIAS ${name})
    endif()
endforeach()
if(NOT TARGET GTest::GTest)
    add_library(GTest::GTest ALIAS gtest)
endif()
if(NOT TARGET GTest::Main)
    add_library(GTest::Main ALIAS gtest_main)
endif()
