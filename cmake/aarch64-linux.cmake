# 64-bit ARM Linux (a Raspberry Pi 3 or later with a 64-bit system).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BRISKEL_TRIPLET aarch64-linux-gnu)
set(BRISKEL_EMULATOR qemu-aarch64)
set(BRISKEL_DEBIAN_ARCHITECTURE arm64)
set(BRISKEL_RPM_ARCHITECTURE aarch64)
set(BRISKEL_BUILD_PACKAGES g++-aarch64-linux-gnu qemu-user)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
