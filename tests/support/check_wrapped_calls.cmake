# Fails when an object of the file library refers to a C library function that
# syscall_count_test does not wrap and that is not known to stay out of the
# system; such a call would go uncounted.
#   cmake -DNM=<nm> -DLIBRARY=<libtorvane.a> -DWRAPPED=<name;...> -P check_wrapped_calls.cmake
cmake_minimum_required(VERSION 3.25)
# _GLOBAL_OFFSET_TABLE_ is the linker's table that position-independent code
# refers to, not a function.
set(no_system_call memcpy memmove memset memcmp memchr strlen free __errno_location __stack_chk_fail
  _GLOBAL_OFFSET_TABLE_)

execute_process(COMMAND ${NM} -A -u ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(checked 0)
set(unseen)
foreach(line IN LISTS lines)
  # <archive>:<member>: U <symbol>, for the members of torvane/filelib/
  if(NOT line MATCHES ":(platform_file[a-z_]*|block_[a-z_]+|buffered_file[a-z_]*|loss_record)\\.cpp\\.o:.* U ([^ ]+)$")
    continue()
  endif()
  set(symbol ${CMAKE_MATCH_2})
  math(EXPR checked "${checked} + 1")
  if(symbol MATCHES "^_ZNK?7torvane" OR symbol MATCHES "^__(asan|ubsan|sanitizer)_")
    continue()  # the library's own, or the sanitizers' checks
  endif()
  if(NOT symbol IN_LIST WRAPPED AND NOT symbol IN_LIST no_system_call)
    list(APPEND unseen ${symbol})
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no file library object found in ${LIBRARY}")
endif()
if(unseen)
  list(REMOVE_DUPLICATES unseen)
  message(FATAL_ERROR "the file library calls ${unseen}, which syscall_count_test does not wrap")
endif()
message(STATUS "${checked} references checked")
