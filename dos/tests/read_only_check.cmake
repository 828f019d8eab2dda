# Runs DOSRO.COM on a read-only LOCKED.BIN of 100 bytes, "0123456789" ten
# times. DOSBox's DOS keeps no read-only attribute of its own, so the host
# file is made read-only and DOSBox runs as a user that it binds: `nobody`
# when this runs as root (through runuser), otherwise the user itself. The
# program, the runner and the folder are copied where that user reaches them.
string(RANDOM LENGTH 8 tag)
set(work /tmp/torvane-dos-ro-${tag})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/drive)
file(COPY ${EMULATOR} ${PROGRAM} DESTINATION ${work})
get_filename_component(runner ${EMULATOR} NAME)
get_filename_component(program ${PROGRAM} NAME)
string(REPEAT "0123456789" 10 content)
file(WRITE ${work}/drive/LOCKED.BIN "${content}")
file(SHA256 ${work}/drive/LOCKED.BIN before)
execute_process(COMMAND chmod 0777 ${work} ${work}/drive)
execute_process(COMMAND chmod 0444 ${work}/drive/LOCKED.BIN)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_user "")
if(uid STREQUAL "0")
  find_program(RUNUSER runuser)
  if(NOT RUNUSER)
    file(REMOVE_RECURSE ${work})
    # ctest reports the test skipped (SKIP_REGULAR_EXPRESSION).
    message("skip: no runuser, and root writes any host file, so DOSBox cannot be refused")
    return()
  endif()
  set(as_user ${RUNUSER} -u nobody --)
endif()
execute_process(
  COMMAND ${as_user} env TORVANE_DOS_DIR=${work}/drive TMPDIR=${work} sh ${work}/${runner} ${work}/${program}
  OUTPUT_VARIABLE output RESULT_VARIABLE status)
message("${output}")
file(SHA256 ${work}/drive/LOCKED.BIN after)
file(REMOVE_RECURSE ${work})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "status ${status}")
endif()
if(NOT before STREQUAL after)
  message(FATAL_ERROR "LOCKED.BIN changed")
endif()
