# systemd-analyze verify on the station's unit, its program taken from the
# build: everything else as installed.
#   cmake -DUNIT=... -DPROGRAM=... -DOUT=... -DANALYZE=... -P verify_unit.cmake
file(READ ${UNIT} text)
string(REPLACE "/usr/bin/veltra-station" "${PROGRAM}" text "${text}")
file(MAKE_DIRECTORY ${OUT})
get_filename_component(name ${UNIT} NAME)
file(WRITE ${OUT}/${name} "${text}")
execute_process(COMMAND ${ANALYZE} verify --man=no ${OUT}/${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify ${name}: exit ${status}\n${said}")
endif()
