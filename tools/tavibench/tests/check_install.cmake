# Installs the build into a scratch prefix and runs the installed tavibench:
# it must find the installed tavisend and tavirecv beside it and the sysfs
# stand-in under LIBDIR/tavi, and get a code round the loop.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/TaviInstallToScratch.cmake)
set(bench ${PREFIX}/bin/tavibench)
if(NOT EXISTS ${bench})
    message(FATAL_ERROR "tavibench was not installed to ${bench}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LD_PRELOAD
                        ASAN_OPTIONS=verify_asan_link_order=0
                        ${bench} loop 18 1 00 FF 5A A5
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "\nthe bytes came back\n$")
    message(FATAL_ERROR "the installed bench failed (${status}):\n${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
