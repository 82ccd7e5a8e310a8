# Fails when IMAGE is larger than LIMIT bytes.
file(SIZE ${IMAGE} size)
message(STATUS "${IMAGE}: ${size} bytes (limit ${LIMIT})")
if(size GREATER LIMIT)
  message(FATAL_ERROR "${IMAGE} is ${size} bytes, more than ${LIMIT}")
endif()
