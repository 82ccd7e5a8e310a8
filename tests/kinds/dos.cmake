# DOS under DOSBox: the shared cases (also in 128-byte blocks), random scenarios,
# briskel-explain held to briskel, several nodes, the image's budget and the zip.
# Exit code 77 means dosbox is not installed: ctest shows the test as skipped.
briskel_cases(end_to_end_dos run_dos.py --build-dir ${CMAKE_BINARY_DIR})
set_tests_properties(end_to_end_dos PROPERTIES SKIP_RETURN_CODE 77)
briskel_cases(end_to_end_dos_128_byte_blocks run_dos.py --build-dir ${CMAKE_BINARY_DIR}
              --image BRK128.COM)
set_tests_properties(end_to_end_dos_128_byte_blocks PROPERTIES SKIP_RETURN_CODE 77)
briskel_differential(differential_dos_128_byte_blocks dos128 dos $<TARGET_FILE:briskel>
                     ${CMAKE_BINARY_DIR}/BRK128.COM)
set_tests_properties(differential_dos_128_byte_blocks PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
briskel_explain_agrees(explain_agrees_dos dos ${CMAKE_BINARY_DIR}/BRISKEL.COM
                       ${CMAKE_BINARY_DIR}/BRKEXPLN.COM)
set_tests_properties(explain_agrees_dos PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# Two DOSBox nodes on one board folder, with readers on the host.
add_test(NAME dos_nodes
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reliability/dos_nodes.py
          --image ${CMAKE_BINARY_DIR}/BRISKEL.COM --native $<TARGET_FILE:briskel>)
set_tests_properties(dos_nodes PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
add_test(NAME dos_image_BRISKEL_within_its_budget
  COMMAND ${CMAKE_COMMAND} ${BRISKEL_COM_SIZE_ARGS} -P ${CMAKE_SOURCE_DIR}/cmake/image_size.cmake)
# BRKEXPLN.COM is bound by its segment alone; what it needs, by what the manual says.
add_test(NAME dos_image_BRKEXPLN_needs_what_the_manual_says
  COMMAND ${CMAKE_COMMAND} -DIMAGE=${CMAKE_BINARY_DIR}/BRKEXPLN.COM -DBUDGET=65280
          -DMAP=${CMAKE_BINARY_DIR}/dos/briskel_explain_com/briskel_explain_com.map
          -DMANUAL=${CMAKE_SOURCE_DIR}/doc/briskel.1 "-DSAYS=BRKEXPLN.COM\n+about ([0-9]+) KiB"
          -P ${CMAKE_SOURCE_DIR}/cmake/image_size.cmake)
briskel_differential(differential_dos dos dos $<TARGET_FILE:briskel>
                     ${CMAKE_BINARY_DIR}/BRISKEL.COM)
set_tests_properties(differential_dos PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
if(TARGET dos_package)
  # BRISKEL.ZIP made from this build, unpacked and run under DOSBox.
  add_test(NAME dos_package_made
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target dos_package)
  add_test(NAME dos_package
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/packages/check_dos_zip.py
            --zip ${CMAKE_BINARY_DIR}/BRISKEL.ZIP --com ${CMAKE_BINARY_DIR}/BRISKEL.COM
            --explain ${CMAKE_BINARY_DIR}/BRKEXPLN.COM --source-dir ${CMAKE_SOURCE_DIR}
            --version ${PROJECT_VERSION} --expect ${CMAKE_CURRENT_SOURCE_DIR}/packages/SEC100.DAT)
  set_tests_properties(dos_package_made PROPERTIES FIXTURES_SETUP dos_zip)
  set_tests_properties(dos_package PROPERTIES FIXTURES_REQUIRED dos_zip)
endif()
briskel_label(packages dos_package_made dos_package)
