# The native build, kind by kind: each file's tests take its label (a test of
# two kinds, the DOS zip, takes the second in its file).
briskel_kind(cases cases)
briskel_kind(reliability reliability)
if(BRISKEL_DOS)
  briskel_kind(dos dos)
endif()
# Every other target in a tree of its own: wine or qemu, by target.
include(${CMAKE_CURRENT_SOURCE_DIR}/kinds/targets.cmake)
briskel_kind(netshare netshare)
briskel_kind(fuzz fuzz_suite)
briskel_kind(style style)
briskel_kind(packages packages)

# Every test has a limit of its own that a hang meets at once, not ctest's
# default of 1500 s.
get_directory_property(every_test TESTS)
foreach(name ${every_test})
  get_test_property(${name} TIMEOUT limit)
  if(NOT limit)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endforeach()
