# Which libwiringPi.so tavisend is linked against: the system's (a board with
# wiringPi installed) or the project's stand-in. Always a shared library, so
# that the one under a built binary can be swapped.
# INTERFACE links against a library that has only wiringPi's name and the
# four calls, so that the board's own library serves them at run time.
#
# Included by the top directory after sim/. Leaves the choice in
# TAVI_WIRINGPI_IN_USE (SYSTEM, STANDIN or INTERFACE) and the tests' preload
# in TAVI_TEST_WIRINGPI_PRELOAD for every directory added after it;
# tavi_link_wiringpi(tavisend) links the program to it.
set(TAVI_WIRINGPI AUTO CACHE STRING "wiringPi for tavisend: AUTO, SYSTEM, STANDIN or INTERFACE")
set_property(CACHE TAVI_WIRINGPI PROPERTY STRINGS AUTO SYSTEM STANDIN INTERFACE)
if(NOT TAVI_WIRINGPI MATCHES "^(AUTO|SYSTEM|STANDIN|INTERFACE)$")
    message(FATAL_ERROR
            "TAVI_WIRINGPI must be AUTO, SYSTEM, STANDIN or INTERFACE, not '${TAVI_WIRINGPI}'")
endif()

# A Raspberry Pi target, native or cross.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
    set(tavi_board_target ON)
else()
    set(tavi_board_target OFF)
endif()

# A tavisend on the stand-in reports success and drives nothing; on a board
# nobody gets that without asking for it.
function(tavi_stop_without_wiringpi)
    message(FATAL_ERROR
        "No wiringPi was found for this ARM target (${CMAKE_SYSTEM_PROCESSOR}), and tavisend "
        "needs it to drive the LED.\n"
        "On a Raspberry Pi, install the 3.x release package of wiringPi's maintained fork "
        "(docs/board.md, \"Installing wiringPi\") and configure again.\n"
        "Otherwise ask for one of these explicitly:\n"
        "  -DTAVI_WIRINGPI=INTERFACE  link against wiringPi's interface only; the board's "
        "libwiringPi.so serves tavisend at run time (as the board packages are built);\n"
        "  -DTAVI_WIRINGPI=STANDIN    link against the simulated pin of the hardware stand-in, "
        "which drives no GPIO at all.")
endfunction()

set(TAVI_WIRINGPI_IN_USE ${TAVI_WIRINGPI})
if(TAVI_WIRINGPI MATCHES "^(AUTO|SYSTEM)$")
    # The header only shows that wiringPi is installed; the program uses its
    # own declarations of the four calls.
    find_path(TAVI_SYSTEM_WIRINGPI_INCLUDE_DIR wiringPi.h)
    find_library(TAVI_SYSTEM_WIRINGPI_LIBRARY NAMES libwiringPi.so)
    if(TAVI_SYSTEM_WIRINGPI_INCLUDE_DIR AND TAVI_SYSTEM_WIRINGPI_LIBRARY)
        set(TAVI_WIRINGPI_IN_USE SYSTEM)
    elseif(TAVI_WIRINGPI STREQUAL "SYSTEM")
        message(FATAL_ERROR "TAVI_WIRINGPI=SYSTEM, but no wiringPi.h and libwiringPi.so were found")
    elseif(tavi_board_target)
        tavi_stop_without_wiringpi()
    else()
        set(TAVI_WIRINGPI_IN_USE STANDIN)
    endif()
endif()

if(TAVI_WIRINGPI_IN_USE STREQUAL "SYSTEM")
    add_library(tavi_system_wiringpi SHARED IMPORTED)
    set_target_properties(tavi_system_wiringpi PROPERTIES
                          IMPORTED_LOCATION ${TAVI_SYSTEM_WIRINGPI_LIBRARY})
    set(tavi_wiringpi_target tavi_system_wiringpi)
    message(STATUS "tavisend: using the system wiringPi (${TAVI_SYSTEM_WIRINGPI_LIBRARY})")
elseif(TAVI_WIRINGPI_IN_USE STREQUAL "INTERFACE")
    # libwiringPi.so with the four calls, for the link only. Kept in a
    # directory of its own, apart from the stand-in of the same name, and
    # never installed.
    add_library(wiringpi_interface SHARED
                ${PROJECT_SOURCE_DIR}/cmake/wiringpi_interface/wiringpi_interface.c)
    set_target_properties(wiringpi_interface PROPERTIES
        OUTPUT_NAME wiringPi
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/wiringpi-interface)
    set(tavi_wiringpi_target wiringpi_interface)
    message(STATUS "tavisend: linked against the wiringPi interface; the board's library runs it")
else()
    set(tavi_wiringpi_target wiringpi_standin)
    message(STATUS "tavisend: using the wiringPi stand-in")
endif()

# What the tests preload under tavisend, so that no test drives a real pin:
# the stand-in, unless tavisend is linked against it already.
if(TAVI_WIRINGPI_IN_USE STREQUAL "STANDIN")
    set(TAVI_TEST_WIRINGPI_PRELOAD "")
else()
    set(TAVI_TEST_WIRINGPI_PRELOAD "$<TARGET_FILE:wiringpi_standin>")
endif()

# Links `program` against the chosen wiringPi and installs what it needs to
# find it there.
function(tavi_link_wiringpi program)
    target_link_libraries(${program} PRIVATE ${tavi_wiringpi_target})
    if(TAVI_WIRINGPI_IN_USE STREQUAL "INTERFACE")
        # Not even the build tree's tavisend may find the link-only library.
        set_target_properties(${program} PROPERTIES SKIP_BUILD_RPATH ON)
    elseif(TAVI_WIRINGPI_IN_USE STREQUAL "STANDIN")
        # Kept out of the system library path, so that only tavisend finds it.
        set_target_properties(${program} PROPERTIES
                              INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}/tavi")
        install(TARGETS wiringpi_standin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tavi
                COMPONENT standins)
    endif()
endfunction()
