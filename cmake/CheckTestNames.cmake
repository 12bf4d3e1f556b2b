# Fails when a discovered test's name holds a printed value (GoogleTest's
# "# GetParam() = ...", an object's bytes) or only a case's index: such names
# change from build to build, or say nothing, and ctest -R cannot find them.
# The names are ctest's own list of the build's tests, so that files left
# behind by an earlier layout of the build do not count.
#   cmake -DBUILD_DIR=DIR -DCTEST=PATH -P CheckTestNames.cmake
execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" -N OUTPUT_VARIABLE listing
                RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
    message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" tests "${listing}")
if(NOT tests)
    message(FATAL_ERROR "no tests under ${BUILD_DIR}")
endif()
set(bad "")
foreach(test IN LISTS tests)
    string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${test}")
    if(name MATCHES "#|GetParam|object <| 0x|/[0-9]+$")
        string(APPEND bad "\n  ${name}")
    endif()
endforeach()
if(bad)
    message(FATAL_ERROR "test names that are no names of their own:${bad}")
endif()
