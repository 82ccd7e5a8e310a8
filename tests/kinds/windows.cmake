# Windows, under Wine: the unit tests as one test, the shared cases against
# briskel.exe, interrupts, packages, replacement and call order.
add_test(NAME wine_start COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/start)
add_test(NAME wine_stop COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
add_executable(briskel_launch wine/launch.cpp)
add_test(NAME unit_tests_windows COMMAND briskel_unit_tests)
briskel_cases(end_to_end_windows run_wine.py --binary $<TARGET_FILE:briskel>
              --launcher $<TARGET_FILE:briskel_launch> --explain $<TARGET_FILE:briskel-explain>)
add_test(NAME user_interrupt_windows
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/native_interrupt.py
          --binary $<TARGET_FILE:briskel> --runner ${CMAKE_CURRENT_SOURCE_DIR}/wine/run)
# The zip made from this build, unpacked and run.
add_test(NAME windows_package_made
  COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP -B ${CMAKE_BINARY_DIR}/package
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows_package_made PROPERTIES FIXTURES_SETUP windows_zip)
add_test(NAME windows_package
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/packages/check_windows_zip.py
          --zip ${CMAKE_BINARY_DIR}/package/briskel-${PROJECT_VERSION}-win64.zip
          --runner ${CMAKE_CURRENT_SOURCE_DIR}/wine/run
          --expect ${CMAKE_CURRENT_SOURCE_DIR}/packages/SEC100.DAT)
set_tests_properties(windows_package PROPERTIES FIXTURES_REQUIRED "wine;windows_zip")
add_test(NAME windows_version_resource
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/packages/check_version_resource.py
          --exe $<TARGET_FILE:briskel> --version ${PROJECT_VERSION})
# A host's reader beside nodes that rewrite the list, and two nodes at once.
add_executable(list_reader wine/list_reader.cpp)
add_executable(hold_open wine/hold_open.cpp)
add_test(NAME replace_whole_windows
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/reliability/replace_whole.py
          --binary $<TARGET_FILE:briskel> --runner ${CMAKE_CURRENT_SOURCE_DIR}/wine/run
          --reader $<TARGET_FILE:list_reader> --holder $<TARGET_FILE:hold_open>
          --runs 6 --pairs 6 --interrupts 200 --in-place 12)
set_tests_properties(replace_whole_windows PROPERTIES TIMEOUT 900)
# What the run asks of the system, read from Wine's relay trace.
add_test(NAME call_order_windows
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/reliability/windows_call_order.py
          --binary $<TARGET_FILE:briskel>)
set(wine_tests unit_tests_windows end_to_end_windows user_interrupt_windows replace_whole_windows
    call_order_windows)
if(BRISKEL_REFERENCE)
  briskel_explain_agrees(explain_agrees_windows windows $<TARGET_FILE:briskel>
                         $<TARGET_FILE:briskel-explain> --launcher $<TARGET_FILE:briskel_launch>)
  set_tests_properties(explain_agrees_windows PROPERTIES TIMEOUT 1200)
  list(APPEND wine_tests explain_agrees_windows)
  # Random scenarios against the native build that BRISKEL_REFERENCE names.
  briskel_differential(differential_windows windows windows ${BRISKEL_REFERENCE}
                       $<TARGET_FILE:briskel> --launcher $<TARGET_FILE:briskel_launch> --wine-started)
  set_tests_properties(differential_windows PROPERTIES TIMEOUT 1200)
  list(APPEND wine_tests differential_windows)
endif()
# One Wine prefix: its tests run one at a time, whatever -j says.
set_tests_properties(${wine_tests} PROPERTIES FIXTURES_REQUIRED wine RUN_SERIAL ON)
# The Wine prefix lives in this build tree.
set_tests_properties(wine_start wine_stop windows_package ${wine_tests}
                     PROPERTIES ENVIRONMENT BRISKEL_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine)
