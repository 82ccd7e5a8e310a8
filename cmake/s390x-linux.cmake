# Big-endian IBM Z Linux.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BRISKEL_TRIPLET s390x-linux-gnu)
set(BRISKEL_EMULATOR qemu-s390x)
set(BRISKEL_DEBIAN_ARCHITECTURE s390x)
set(BRISKEL_BUILD_PACKAGES g++-s390x-linux-gnu qemu-user)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
