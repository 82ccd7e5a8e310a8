# Makes one packaged file from a source file, at build time:
#   cmake -DMODE=crlf|dos-manual|windows-manual|gzip -DINPUT=... -DOUTPUT=... -P make_text.cmake
# crlf: the text with CR LF line ends (for DOS and Windows readers);
# dos-manual, windows-manual: the manual page rendered for that platform's
# users (its own examples, files and notes) as plain text, no overstrike, CR LF;
# gzip: compressed as Debian wants it (best, no name or time stamp).
if(MODE STREQUAL "gzip")
  execute_process(COMMAND gzip -9nc ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${INPUT}: ${failed}")
  endif()
  return()
endif()
if(MODE MATCHES "^(dos|windows)-manual$")
  set(platform_register -rD1)
  if(MODE STREQUAL "windows-manual")
    set(platform_register -rW1)
  endif()
  execute_process(COMMAND groff -t -man -Tascii -P-cbou ${platform_register} ${INPUT}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed OR errors)
    message(FATAL_ERROR "groff ${INPUT}: ${failed} ${errors}")
  endif()
elseif(MODE STREQUAL "crlf")
  file(READ ${INPUT} text)
else()
  message(FATAL_ERROR "make_text.cmake: unknown MODE '${MODE}'")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
