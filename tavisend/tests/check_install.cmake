# Installs the build into a scratch prefix and checks where tavisend finds
# its wiringPi: the stand-in beside it (under LIBDIR/tavi, through its
# RUNPATH), or the system's, with no RUNPATH at all.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=lib -DREADELF=... -DUSE=STANDIN|SYSTEM|INTERFACE
#         [-DEMULATOR=the cross build's emulator command] -P check_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TaviInstallToScratch.cmake)

set(program ${PREFIX}/bin/tavisend)
if(NOT EXISTS ${program})
    message(FATAL_ERROR "tavisend was not installed to ${program}")
endif()
if(EXISTS ${PREFIX}/${LIBDIR}/libwiringPi.so)
    message(FATAL_ERROR "a libwiringPi.so was installed into the library path")
endif()
execute_process(COMMAND ${READELF} --dynamic ${program} OUTPUT_VARIABLE dynamic)
# The pages go where docs/board.md says: under the name of the package that
# the build makes.
if(USE STREQUAL "STANDIN")
    set(docdir ${PREFIX}/share/doc/tavi-bench)
else()
    set(docdir ${PREFIX}/share/doc/tavi)
endif()
if(NOT EXISTS ${docdir}/README.md OR NOT EXISTS ${docdir}/docs/board.md)
    message(FATAL_ERROR "the README and the pages were not installed to ${docdir}")
endif()

if(USE MATCHES "^(SYSTEM|INTERFACE)$")
    if(dynamic MATCHES "R(UN)?PATH")
        message(FATAL_ERROR "tavisend on the system wiringPi carries a library path:\n${dynamic}")
    endif()
    if(EXISTS ${PREFIX}/${LIBDIR}/tavi/libwiringPi.so)
        message(FATAL_ERROR "the stand-in was installed beside the system wiringPi")
    endif()
    return()
endif()

if(NOT EXISTS ${PREFIX}/${LIBDIR}/tavi/libwiringPi.so)
    message(FATAL_ERROR "the stand-in was not installed to ${PREFIX}/${LIBDIR}/tavi")
endif()
if(NOT dynamic MATCHES "R(UN)?PATH\\)[^\n]*\\[\\$ORIGIN/\\.\\./${LIBDIR}/tavi\\]")
    message(FATAL_ERROR "tavisend's library path is not $ORIGIN/../${LIBDIR}/tavi:\n${dynamic}")
endif()
# The installed program runs on the installed stand-in.
set(trace ${PREFIX}/trace)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LD_PRELOAD
                        TAVI_SIM_TRACE=${trace} ${EMULATOR} ${program} 18 1 00 FF
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "Pin = 12, Port(BCM) = 18 Port(wPi) = 1\nmode = 1\ndata[2] = 00 FF \n")
    message(FATAL_ERROR "installed tavisend failed (${status}):\n${out}${err}")
endif()
file(READ ${trace} wave)
if(NOT wave MATCHES "^pulse 8736\nspace 4368\n")
    message(FATAL_ERROR "installed tavisend sent no NEC leader:\n${wave}")
endif()
file(REMOVE_RECURSE ${PREFIX})
