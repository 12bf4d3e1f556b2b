# What gets installed, and the Debian packages made from it (cpack -G DEB).
#
# Two packages come out of the same rules:
# - the board package "tavi" (armhf, arm64): the two programs, their manual
#   pages, the README, the copyright file and the changelog; tavisend takes
#   the board's libwiringPi.so, so the package depends on wiringpi and never
#   carries a stand-in;
# - the bench package "tavi-bench" (a build whose tavisend runs on the
#   stand-in): the same plus both stand-ins and tavibench with its manual
#   page, for a host without GPIO.
# Which one a build makes follows from the wiringPi that tavisend links.
# The install rules of the programs, the stand-ins and the bench sit in their
# directories, in the components programs, standins and bench; the
# documentation is installed here, in the component docs (tavibench's
# manual page in bench).

if(TAVI_WIRINGPI_IN_USE STREQUAL "STANDIN")
    set(TAVI_WIRINGPI_IS_STANDIN ON)
    set(TAVI_PACKAGE_NAME tavi-bench)
    set(TAVI_OTHER_PACKAGE_NAME tavi)
else()
    set(TAVI_WIRINGPI_IS_STANDIN OFF)
    set(TAVI_PACKAGE_NAME tavi)
    set(TAVI_OTHER_PACKAGE_NAME tavi-bench)
endif()
set(tavi_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TAVI_PACKAGE_NAME})

set(CPACK_PACKAGE_CONTACT "tavi maintainers <maintainers@tavi.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

# Compressed as Debian keeps manual pages and changelogs: without a name or
# a time stamp in the gzip header, so that a rebuild gives the same bytes.
function(tavi_gzip source compressed)
    get_filename_component(dir ${compressed} DIRECTORY)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${compressed}
                       DEPENDS ${source} VERBATIM)
endfunction()

# Manual pages; tavibench's goes with the bench, so only where it is installed.
set(tavi_man_pages)
foreach(page tavisend.1 tavirecv.1 tavibench.1)
    tavi_gzip(${PROJECT_SOURCE_DIR}/docs/man/${page} ${PROJECT_BINARY_DIR}/man/${page}.gz)
    list(APPEND tavi_man_pages ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
# The copyright file and the changelog that Debian expects of every package,
# under the package's own name.
set(tavi_package_docs ${PROJECT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/docs/package/copyright.in ${tavi_package_docs}/copyright
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/package/changelog.in ${tavi_package_docs}/changelog
               @ONLY)
tavi_gzip(${tavi_package_docs}/changelog ${tavi_package_docs}/changelog.gz)
add_custom_target(tavi_package_docs ALL DEPENDS ${tavi_man_pages} ${tavi_package_docs}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/tavisend.1.gz ${PROJECT_BINARY_DIR}/man/tavirecv.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT docs)
install(FILES ${PROJECT_BINARY_DIR}/man/tavibench.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT bench)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${tavi_package_docs}/copyright
              ${tavi_package_docs}/changelog.gz
        DESTINATION ${tavi_docdir} COMPONENT docs)
# The pages the README links to, with their pictures and the
# home-automation recipe's systemd units.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${tavi_docdir}/docs COMPONENT docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.svg" PATTERN "*.service" PATTERN "man" EXCLUDE
        PATTERN "package" EXCLUDE)
if(TAVI_WIRINGPI_IS_STANDIN)
    install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${tavi_docdir}
            RENAME README.stand-ins.md COMPONENT docs)
endif()

# Debian architecture of the target. A build on the board asks dpkg: a
# 32-bit Raspberry Pi OS runs a 64-bit kernel on many boards, where the
# processor name says aarch64 of an armhf system.
if(NOT CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE tavi_deb_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT tavi_deb_arch)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        set(tavi_deb_arch arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
        set(tavi_deb_arch armhf)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(tavi_deb_arch amd64)
    endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAVI_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tavi")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${tavi_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONFLICTS ${TAVI_OTHER_PACKAGE_NAME})
# Written out rather than found by dpkg-shlibdeps, which knows no libraries
# of a foreign architecture on the build host; the cross stage checks them
# against what the packaged binaries need.
set(tavi_runtime_depends "libc6 (>= 2.34), libgcc-s1 (>= 3.0)")
if(TAVI_WIRINGPI_IS_STANDIN)
    set(CPACK_COMPONENTS_ALL programs standins bench docs)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${tavi_runtime_depends}, libstdc++6 (>= 12)")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
        "infrared remote-control codes over GPIO, on simulated hardware")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "tavisend sends and tavirecv receives consumer infrared remote-control codes
(AEHA, NEC, SIRC) through the GPIO pins of a Raspberry Pi.

This is the bench package for a host without GPIO: it simulates the hardware.
The programs run on stand-ins for the wiringPi library and for the kernel's
sysfs GPIO files, which record what is sent and play recorded waveforms to the
receiver; tavibench drives them. Nothing here drives a real pin. On a
Raspberry Pi install the package tavi instead.")
else()
    set(CPACK_COMPONENTS_ALL programs docs)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${tavi_runtime_depends}, wiringpi")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "infrared remote-control codes over Raspberry Pi GPIO")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "tavirecv records one infrared remote-control code from a receiver module on a
GPIO input and prints its bytes; tavisend sends a code through an infrared LED
on a GPIO output, with a carrier of about 38 kHz that it makes itself. The
bytes that tavirecv prints paste straight into tavisend's command line.
Formats: AEHA (air conditioners), NEC (many TVs and fans) and SIRC.")
endif()

include(CPack)
