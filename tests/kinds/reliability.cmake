# Reliability: the user interrupt, every system call made to fail, real faults,
# interrupts at random, planted names, hostile input, the replacement whole.
add_test(NAME user_interrupt_native
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native_interrupt.py
          --binary $<TARGET_FILE:briskel>)
enable_language(C)
add_library(fault_injector SHARED reliability/fault_injector.c)
target_compile_options(fault_injector PRIVATE -Wall -Wextra -Werror -fno-sanitize=all)
target_link_options(fault_injector PRIVATE -fno-sanitize=all)
target_link_libraries(fault_injector PRIVATE dl)
add_test(NAME fault_sweep
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/fault_sweep.py
          --binary $<TARGET_FILE:briskel> --injector $<TARGET_FILE:fault_injector>
          --scratch ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME planted_names
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/planted_names.py
          --binary $<TARGET_FILE:briskel> --injector $<TARGET_FILE:fault_injector>
          --explain $<TARGET_FILE:briskel-explain>)
set_tests_properties(planted_names PROPERTIES TIMEOUT 900)
add_test(NAME call_order
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/call_order.py
          --binary $<TARGET_FILE:briskel> --injector $<TARGET_FILE:fault_injector>)
foreach(name real_faults random_interrupts hostile)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/${name}.py
            --binary $<TARGET_FILE:briskel>)
endforeach()
set_tests_properties(hostile PROPERTIES TIMEOUT 900)
set_tests_properties(random_interrupts PROPERTIES TIMEOUT 600)
add_test(NAME replace_whole
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/replace_whole.py
          --binary $<TARGET_FILE:briskel> --injector $<TARGET_FILE:fault_injector>)
