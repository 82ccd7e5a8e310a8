# Nodes on network shares, with real servers and clients: FUSE clients on
# this machine (Samba with smbnetfs, sshfs), and the kernel's NFS server and
# NFS and SMB clients in a qemu guest (its pinned kernel fetched by .ci/run).
# Exit code 77: a server, a client or the kernel is missing (.ci/run installs them).
# A DOSBox node and a Wine node on an SMB mount too, with the images the DOS
# build and the Windows suite make (each skipped where it is missing).
add_test(NAME network_shares_fuse
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/netshare/run_fuse.py
          --binary $<TARGET_FILE:briskel> --dos-image ${CMAKE_BINARY_DIR}/BRISKEL.COM
          --windows-binary ${CMAKE_BINARY_DIR}/windows/briskel.exe
          --wine-prefix ${CMAKE_BINARY_DIR}/netshare-wine)
# The guest's image is built once; each setup boots it in a test of its own,
# side by side.
set(guest ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/netshare/run_guest.py
    --binary $<TARGET_FILE:briskel> --cache ${CMAKE_BINARY_DIR}/netshare-guest)
add_test(NAME network_guest_image COMMAND ${guest} --build-only)
set_tests_properties(network_guest_image PROPERTIES FIXTURES_SETUP guest_image)
set(guest_tests network_guest_image)
foreach(setup nfs3 nfs4 smb)
  add_test(NAME network_shares_guest_${setup} COMMAND ${guest} --boot-only --setups ${setup})
  set_tests_properties(network_shares_guest_${setup} PROPERTIES FIXTURES_REQUIRED guest_image
                       COST 200)
  list(APPEND guest_tests network_shares_guest_${setup})
endforeach()
set_tests_properties(network_shares_fuse ${guest_tests} PROPERTIES
                     SKIP_RETURN_CODE 77 TIMEOUT 1800)
if(TEST windows_suite)
  set_tests_properties(network_shares_fuse PROPERTIES DEPENDS windows_suite)
endif()
