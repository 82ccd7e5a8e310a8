# The libFuzzer targets (the fuzz preset), each checked against a simple model
# of its rule. The fuzz preset makes the file buffer 640 bytes, so that inputs
# of a few KiB cross it.
set(BRISKEL_FUZZ_SECONDS 60 CACHE STRING "How long ctest runs each fuzz target")
foreach(target fuzz_read_line fuzz_key_field fuzz_numeric_value fuzz_split fuzz_list_scan)
  add_executable(${target} fuzz/${target}.cpp)
  target_link_libraries(${target} PRIVATE briskel_test_support)
  target_compile_options(${target} PRIVATE ${BRISKEL_WARNINGS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_BINARY_DIR}/corpus/${target})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${target}
    COMMAND ${target} -max_total_time=${BRISKEL_FUZZ_SECONDS} -print_final_stats=1
            -max_len=4096 ${corpus})
endforeach()
