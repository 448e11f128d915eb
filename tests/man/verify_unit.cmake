# The station's unit, its program taken from the build: everything else as installed.
#   cmake -DUNIT=... -DMAN=... -P verify_unit.cmake
#       every man: page of Documentation= is one that the build made in MAN
#   cmake -DUNIT=... -DPROGRAM=... -DOUT=... -DANALYZE=... -P verify_unit.cmake
#       systemd-analyze verify says nothing, and security rates the exposure 2.0 at most
file(READ ${UNIT} text)
get_filename_component(name ${UNIT} NAME)

if(DEFINED MAN)
    string(REGEX MATCH "\nDocumentation=[^\n]*" documentation "${text}")
    string(REGEX MATCHALL "man:[^ \n]+" references "${documentation}")
    if(NOT references)
        message(FATAL_ERROR "${name}: Documentation= names no manual page")
    endif()
    foreach(reference IN LISTS references)
        if(NOT reference MATCHES "^man:([^()]+)\\(([0-9])\\)$")
            message(FATAL_ERROR "${name}: ${reference} is not of the form man:NAME(SECTION)")
        endif()
        if(NOT EXISTS ${MAN}/${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.gz)
            message(FATAL_ERROR "${name}: Documentation= names ${reference}, a page that the build does not make")
        endif()
    endforeach()
    return()
endif()

string(REPLACE "/usr/bin/veltra-station" "${PROGRAM}" text "${text}")
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/${name} "${text}")
execute_process(COMMAND ${ANALYZE} verify --man=no ${OUT}/${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify ${name}: exit ${status}\n${said}")
endif()
# The threshold is in tenths of the rating that the last line shows.
execute_process(COMMAND ${ANALYZE} security --offline=true --threshold=20 ${OUT}/${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
    # The lines with a figure: each setting that leaves something open, and the rating.
    string(REGEX MATCHALL "[^\n]* [0-9]+\\.[0-9][^\n]*" open "${said}")
    list(JOIN open "\n" open)
    message(FATAL_ERROR "systemd-analyze security ${name}: exposure over 2.0 (exit ${status})\n${open}")
endif()
