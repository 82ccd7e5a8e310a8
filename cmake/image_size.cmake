# The size of a DOS image against its budget, and the memory it needs (its
# link map's __paragraphs_needed: image, data and stack) against what the
# manual says: the build reports both (REPORT), the test fails an image over
# its budget or a need over the manual's figure.
#   cmake -DIMAGE=X.COM -DBUDGET=BYTES -DMAP=X.map -DMANUAL=briskel.1 -DSAYS=REGEX
#         [-DREPORT=ON] -P cmake/image_size.cmake
# SAYS matches the manual's sentence, its first group the KiB it names.
file(SIZE ${IMAGE} size)
math(EXPR headroom "${BUDGET} - ${size}")
get_filename_component(name ${IMAGE} NAME)
message(STATUS "${name}: ${size} bytes, ${headroom} under its budget of ${BUDGET}")
if(NOT REPORT AND size GREATER BUDGET)
  message(FATAL_ERROR "${name} is ${size} bytes, more than its budget of ${BUDGET}")
endif()
if(DEFINED MAP)
  file(STRINGS ${MAP} lines REGEX "__paragraphs_needed =")
  string(REGEX MATCH "0x[0-9a-f]+" paragraphs "${lines}")
  math(EXPR need "${paragraphs} * 16")
  file(READ ${MANUAL} manual)
  string(REGEX MATCH "${SAYS}" said "${manual}")
  set(kib ${CMAKE_MATCH_1})
  if(NOT kib)
    message(FATAL_ERROR "the manual does not say how much memory ${name} needs")
  endif()
  math(EXPR room "${kib} * 1024 - ${need}")
  message(STATUS "${name}: needs ${need} bytes of memory, ${room} under the ${kib} KiB the manual says")
  if(NOT REPORT AND room LESS 0)
    message(FATAL_ERROR "${name} needs ${need} bytes, more than the ${kib} KiB the manual says")
  endif()
endif()
