# Runs a DOS program under DOSBox and compares its status and its standard
# output, byte for byte, with STATUS and EXPECTED (a line break in EXPECTED is
# DOS's CR LF). VERSION ("2 11") sets the version DOS reports. The output is
# compared as bytes (execute_process would turn CR LF into LF in a variable).
string(RANDOM LENGTH 8 tag)
set(output_file ${CMAKE_CURRENT_BINARY_DIR}/dos_output_${tag}.txt)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TORVANE_DOS_VERSION=${VERSION} ${EMULATOR} ${PROGRAM}
  OUTPUT_FILE ${output_file} RESULT_VARIABLE status)
file(READ ${output_file} output HEX)
file(REMOVE ${output_file})
string(ASCII 13 cr)
string(REPLACE "\n" "${cr}\n" expected "${EXPECTED}")
string(HEX "${expected}" expected)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "status ${status}, not ${STATUS}; output (hex): ${output}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "output (hex) ${output}, not ${expected}")
endif()
message(STATUS "status ${status} and the output, byte for byte: ${output}")
