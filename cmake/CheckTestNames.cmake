# Fails when a discovered test's name holds a printed value (GoogleTest's
# "# GetParam() = ...", an object's bytes) or only a case's index: such names
# change from build to build, or say nothing, and ctest -R cannot find them.
#   cmake -DBUILD_DIR=DIR -P CheckTestNames.cmake
file(GLOB_RECURSE lists "${BUILD_DIR}/*_tests.cmake")
if(NOT lists)
    message(FATAL_ERROR "no discovered tests under ${BUILD_DIR}")
endif()
set(bad "")
foreach(list IN LISTS lists)
    file(STRINGS "${list}" lines REGEX "^add_test\\(")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^add_test\\(\\[=\\[(.*)\\]=\\].*" "\\1" name "${line}")
        if(name MATCHES "#|GetParam|object <| 0x|/[0-9]+$")
            string(APPEND bad "\n  ${name}")
        endif()
    endforeach()
endforeach()
if(bad)
    message(FATAL_ERROR "test names that are no names of their own:${bad}")
endif()
