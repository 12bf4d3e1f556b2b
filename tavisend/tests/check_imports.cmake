# tavisend imports the four wiringPi calls dynamically from libwiringPi.so,
# and the stand-in (when it is the one linked) carries that library name.
#   cmake -DREADELF=... -DBINARY=tavisend [-DSTANDIN=libwiringPi.so] -P check_imports.cmake
if(NOT READELF)
    find_program(READELF readelf REQUIRED)
endif()

function(readelf out)
    execute_process(COMMAND ${READELF} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE text
                    ERROR_VARIABLE text)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "readelf ${ARGN} failed: ${text}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

readelf(symbols --wide --dyn-syms ${BINARY})
foreach(call wiringPiSetup pinMode digitalWrite delayMicroseconds)
    # Num: Value Size Type Bind Vis Ndx Name
    if(NOT symbols MATCHES "FUNC +GLOBAL +DEFAULT +UND +${call}\n")
        message(FATAL_ERROR "${call} is not an undefined dynamic symbol of ${BINARY}:\n${symbols}")
    endif()
endforeach()

readelf(dynamic --dynamic ${BINARY})
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libwiringPi\\.so\\]")
    message(FATAL_ERROR "${BINARY} does not need libwiringPi.so:\n${dynamic}")
endif()

if(STANDIN)
    readelf(standin --dynamic ${STANDIN})
    if(NOT standin MATCHES "\\(SONAME\\)[^\n]*\\[libwiringPi\\.so\\]")
        message(FATAL_ERROR "${STANDIN} is not named libwiringPi.so:\n${standin}")
    endif()
    readelf(exported --wide --dyn-syms ${STANDIN})
    foreach(call wiringPiSetup pinMode digitalWrite delayMicroseconds)
        if(NOT exported MATCHES "FUNC +GLOBAL +DEFAULT +[0-9]+ +${call}\n")
            message(FATAL_ERROR "${STANDIN} does not export ${call}:\n${exported}")
        endif()
    endforeach()
endif()
