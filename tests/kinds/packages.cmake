# The manual page must render without a single groff warning.
add_test(NAME manual_page_has_no_warnings
  COMMAND sh -c "out=$(groff -ww -man -z \"$0\" 2>&1); [ -z \"$out\" ] || { echo \"$out\"; exit 1; }"
          ${CMAKE_SOURCE_DIR}/doc/briskel.1)
add_test(NAME debian_package
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/package)
set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77)
