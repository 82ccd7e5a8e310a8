# Every tool a target needs must be on the PATH, or its configure fails with a
# line that names the tool and the Debian packages that bring it, ready to
# paste; the target's test suite reports that line as a skip. The toolchain
# files require the compilers; the emulator that runs the tests is required
# by the project itself, only where it builds the tests (CMake reads a
# toolchain file again in its compiler checks, which know no cache variable).
function(briskel_require_tools)
  list(JOIN BRISKEL_BUILD_PACKAGES " " packages)
  foreach(tool ${ARGN})
    find_program(found ${tool} NO_CACHE)
    if(NOT found)
      message(FATAL_ERROR "${tool} is not installed (apt-get install ${packages})")
    endif()
  endforeach()
endfunction()
