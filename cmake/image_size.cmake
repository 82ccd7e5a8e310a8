# The size of a DOS image against its budget: the build reports the headroom
# (REPORT), the test fails an image over its budget.
#   cmake -DIMAGE=X.COM -DBUDGET=BYTES [-DREPORT=ON] -P cmake/image_size.cmake
file(SIZE ${IMAGE} size)
math(EXPR headroom "${BUDGET} - ${size}")
get_filename_component(name ${IMAGE} NAME)
message(STATUS "${name}: ${size} bytes, ${headroom} under its budget of ${BUDGET}")
if(NOT REPORT AND size GREATER BUDGET)
  message(FATAL_ERROR "${name} is ${size} bytes, more than its budget of ${BUDGET}")
endif()
