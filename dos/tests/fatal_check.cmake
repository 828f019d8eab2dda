# Runs DOSFATAL.COM under DOSBox: status 255 and exactly the fatal message,
# with DOS's CR LF for each line break. The output is compared as bytes
# (execute_process would turn CR LF into LF in a variable).
set(output_file ${CMAKE_CURRENT_BINARY_DIR}/dos_fatal_output.txt)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} OUTPUT_FILE ${output_file} RESULT_VARIABLE status)
file(READ ${output_file} output HEX)
string(ASCII 13 cr)
string(HEX "${cr}\n${cr}\nFatal Error Encountered:  \"NOFILE.BIN missing\"" expected)
if(NOT status EQUAL 255)
  message(FATAL_ERROR "status ${status}, not 255; output (hex): ${output}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "output (hex) ${output}, not ${expected}")
endif()
message(STATUS "status 255 and the message, byte for byte: ${output}")
