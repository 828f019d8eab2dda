# Writes a 200,000-byte sample input to INPUT unless the file exists.
if(NOT EXISTS "${INPUT}")
  set(line "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGH\n")
  string(REPEAT "${line}" 3125 content)
  file(WRITE "${INPUT}" "${content}")
endif()
