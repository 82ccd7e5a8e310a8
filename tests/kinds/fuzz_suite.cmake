# The fuzz targets for about a minute each, in a clang build of their own.
# Exit code 77: clang or its libFuzzer runtime is not installed.
add_test(NAME fuzz_suite
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_suite ${CMAKE_SOURCE_DIR} 60 ${CMAKE_BINARY_DIR}/fuzz)
set_tests_properties(fuzz_suite PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800 COST 250)
