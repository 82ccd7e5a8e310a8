# 32-bit ARM Linux with hardware floating point (Raspberry Pi OS 32-bit, which
# the Pi Zero, 1 and 2 run).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BRISKEL_TRIPLET arm-linux-gnueabihf)
set(BRISKEL_EMULATOR qemu-arm)
set(BRISKEL_DEBIAN_ARCHITECTURE armhf)
set(BRISKEL_RPM_ARCHITECTURE armv7hl)
set(BRISKEL_BUILD_PACKAGES g++-arm-linux-gnueabihf qemu-user)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
