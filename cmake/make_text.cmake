# Makes one packaged file from a source file, at build time:
#   cmake -DMODE=crlf|dos-manual|windows-manual|gzip -DINPUT=... -DOUTPUT=... -P make_text.cmake
# crlf: the text with CR LF line ends (for DOS and Windows readers);
# dos-manual, windows-manual: the manual page rendered for that platform's
# users (its own examples, files and notes) as plain text, no overstrike, CR LF;
# gzip: compressed as Debian wants it (best, no name or time stamp); with
# -DDOCDIR=..., the manual page's folder of the examples is that one, the
# installed one, in place of /usr/share/doc/briskel.
if(MODE STREQUAL "gzip")
  set(source ${INPUT})
  if(DOCDIR)
    file(READ ${INPUT} page)
    string(REPLACE "/usr/share/doc/briskel" "${DOCDIR}" page "${page}")
    set(source ${OUTPUT}.page)
    file(WRITE ${source} "${page}")
  endif()
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE failed)
  if(DOCDIR)
    file(REMOVE ${source})
  endif()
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
