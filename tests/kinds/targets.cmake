# Every other target of CMakePresets.json (Windows under Wine, Linux on other
# processors under qemu-user) in a build tree of its own, with this build's
# briskel as the reference: the list of targets is written once, there.
# Exit code 77: its compiler or emulator is not installed, and ctest says it skipped.
include(${CMAKE_SOURCE_DIR}/cmake/targets.cmake)
briskel_cross_targets(names toolchains)
foreach(name ${names})
  add_test(NAME ${name}_suite
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/target_suite ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/${name}
            ${name} $<TARGET_FILE:briskel>)
  # The longest start first.
  set_tests_properties(${name}_suite PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800 COST 300)
  if(name STREQUAL "windows")
    briskel_label(wine ${name}_suite)
  else()
    briskel_label(qemu ${name}_suite)
  endif()
endforeach()
