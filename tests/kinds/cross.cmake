# Linux on another processor, run under qemu-user: the unit tests above, the
# shared cases, random scenarios against the native build that
# BRISKEL_REFERENCE names, and the Debian package for that architecture.
set(arch ${CMAKE_SYSTEM_PROCESSOR})
string(JOIN " " emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
briskel_cases(end_to_end_${arch} run_native.py --binary $<TARGET_FILE:briskel>
              --explain $<TARGET_FILE:briskel-explain>)
set_tests_properties(end_to_end_${arch} PROPERTIES ENVIRONMENT "BRISKEL_EMULATOR=${emulator}")
if(BRISKEL_REFERENCE)
  briskel_differential(differential_${arch} ${arch} qemu ${BRISKEL_REFERENCE}
                       $<TARGET_FILE:briskel> --emulator ${emulator})
  set_tests_properties(differential_${arch} PROPERTIES TIMEOUT 1200)
  briskel_explain_agrees(explain_agrees_${arch} qemu $<TARGET_FILE:briskel>
                         $<TARGET_FILE:briskel-explain> --emulator ${emulator})
  set_tests_properties(explain_agrees_${arch} PROPERTIES TIMEOUT 1200)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_test(NAME large_list_${arch}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/large_list.py
            --binary $<TARGET_FILE:briskel>)
  set_tests_properties(large_list_${arch} PROPERTIES TIMEOUT 600
                       ENVIRONMENT "BRISKEL_EMULATOR=${emulator}")
endif()
# The reliability tests that need no root: every system call failed in turn
# and the calls that put a list in place, through an injector built for the target.
enable_language(C)
add_library(fault_injector SHARED reliability/fault_injector.c)
target_compile_options(fault_injector PRIVATE -Wall -Wextra -Werror)
target_link_libraries(fault_injector PRIVATE dl)
add_test(NAME fault_sweep_${arch}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/fault_sweep.py
          --binary $<TARGET_FILE:briskel> --injector $<TARGET_FILE:fault_injector>
          --scratch ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME call_order_${arch}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/call_order.py
          --binary $<TARGET_FILE:briskel> --injector $<TARGET_FILE:fault_injector>)
set_tests_properties(fault_sweep_${arch} call_order_${arch} PROPERTIES TIMEOUT 900
                     ENVIRONMENT "BRISKEL_EMULATOR=${emulator}")
add_test(NAME debian_package_${arch}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/package
          ${BRISKEL_PRESET})
set_tests_properties(debian_package_${arch} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
                     ENVIRONMENT "BRISKEL_EMULATOR=${emulator}")
