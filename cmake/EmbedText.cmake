# Converts a UTF-8 text file into the form the program embeds: code page 932
# (Shift-JIS as Windows has it) with CR LF line ends.
#
#   cmake -DINPUT=<UTF-8 file> -DOUTPUT=<file to write> -P EmbedText.cmake
#
# Optional: -DENCODING=<iconv name of the target code page> (default CP932).
#
# CMake reads and writes bytes but cannot convert to CP932 itself, so the line
# ends are changed here and the code page by iconv (libc-bin). A character
# that has no form in the code page stops the build with iconv's message.
# The output is replaced only when the conversion succeeded.

foreach(var INPUT OUTPUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "EmbedText.cmake: -D${var}=... is required")
  endif()
endforeach()
if(NOT DEFINED ENCODING OR ENCODING STREQUAL "")
  set(ENCODING CP932)
endif()

find_program(EMBED_ICONV iconv)
if(NOT EMBED_ICONV)
  message(FATAL_ERROR "EmbedText.cmake: iconv not found (Debian: libc-bin)")
endif()

# A byte-order mark would end up inside the first line.
file(READ "${INPUT}" head LIMIT 3 HEX)
if(head STREQUAL "efbbbf")
  message(FATAL_ERROR "EmbedText.cmake: ${INPUT} starts with a byte-order mark; save it without one")
endif()
file(READ "${INPUT}" text)
# LF everywhere first (the checkout may have CR LF), then CR LF.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")

get_filename_component(outdir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${outdir}")
set(crlf "${OUTPUT}.crlf.tmp")
set(converted "${OUTPUT}.tmp")
file(WRITE "${crlf}" "${text}")
execute_process(
  COMMAND "${EMBED_ICONV}" -f UTF-8 -t "${ENCODING}" "${crlf}"
  OUTPUT_FILE "${converted}"
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
file(REMOVE "${crlf}")
if(NOT rc EQUAL 0)
  file(REMOVE "${converted}")
  message(FATAL_ERROR "EmbedText.cmake: converting ${INPUT} to ${ENCODING} failed: ${err}")
endif()
file(RENAME "${converted}" "${OUTPUT}")
