# Included by the toolchain files: every tool a target needs must be on the
# PATH, or its configure fails with a line that names the tool and the Debian
# packages that bring it; the target's test suite reports that line as a skip.
# The emulator that runs the tests is not needed for a build without them.
function(briskel_require_tools)
  foreach(tool ${ARGN})
    find_program(found ${tool} NO_CACHE)
    if(NOT found)
      message(FATAL_ERROR "${tool} is not installed (apt-get install ${BRISKEL_BUILD_PACKAGES})")
    endif()
  endforeach()
endfunction()
