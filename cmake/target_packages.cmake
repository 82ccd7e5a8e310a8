# Prints, on one line, the Debian packages that the targets of CMakePresets.json
# need to build and to run their tests, as their toolchain files name them:
#   cmake -P cmake/target_packages.cmake
set(BRISKEL_LISTING_PACKAGES ON)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
briskel_cross_targets(names toolchains)
set(packages)
foreach(toolchain ${toolchains})
  unset(BRISKEL_BUILD_PACKAGES)
  include(${toolchain})
  list(APPEND packages ${BRISKEL_BUILD_PACKAGES})
endforeach()
list(REMOVE_DUPLICATES packages)
list(JOIN packages " " line)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
