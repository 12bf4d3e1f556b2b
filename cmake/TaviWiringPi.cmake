# The wiringPi side of a board build: a stop when a board target has no
# wiringPi, and the link-only interface that a board package is linked
# against.

# A Raspberry Pi target, native or cross.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
    set(TAVI_BOARD_TARGET ON)
else()
    set(TAVI_BOARD_TARGET OFF)
endif()

# A tavisend on the stand-in reports success and drives nothing; on a board
# nobody gets that without asking for it.
function(tavi_stop_without_wiringpi)
    message(FATAL_ERROR
        "No wiringPi was found for this ARM target (${CMAKE_SYSTEM_PROCESSOR}), and tavisend "
        "needs it to drive the LED.\n"
        "On a Raspberry Pi, install the 3.x release package of wiringPi's maintained fork "
        "(README.md, \"Installing wiringPi\") and configure again.\n"
        "Otherwise ask for one of these explicitly:\n"
        "  -DTAVI_WIRINGPI=INTERFACE  link against wiringPi's interface only; the board's "
        "libwiringPi.so serves tavisend at run time (as the board packages are built);\n"
        "  -DTAVI_WIRINGPI=STANDIN    link against the simulated pin of the hardware stand-in, "
        "which drives no GPIO at all.")
endfunction()

# libwiringPi.so with the four calls, for the link only. Kept in a directory
# of its own, apart from the stand-in of the same name, and never installed.
function(tavi_add_wiringpi_interface)
    add_library(wiringpi_interface SHARED
                ${PROJECT_SOURCE_DIR}/cmake/wiringpi_interface/wiringpi_interface.c)
    set_target_properties(wiringpi_interface PROPERTIES
        OUTPUT_NAME wiringPi
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/wiringpi-interface)
endfunction()
