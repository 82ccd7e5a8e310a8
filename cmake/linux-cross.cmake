# Cross build for Linux on another processor; programs and tests run under
# qemu-user. Included by the toolchain file of each target, which names its
# processor, its GNU triplet, its emulator, its Debian architecture and the
# Debian packages that build and run it, outright: Debian's triplets do not
# follow one rule (arm-linux-gnueabihf, aarch64-linux-gnu).
if(BRISKEL_LISTING_PACKAGES)  # cmake/target_packages.cmake wants the packages alone
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/require_tools.cmake)
briskel_require_tools(${BRISKEL_TRIPLET}-g++)
set(BRISKEL_TEST_TOOLS ${BRISKEL_EMULATOR})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BRISKEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${BRISKEL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${BRISKEL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRISKEL_EMULATOR} -L /usr/${BRISKEL_TRIPLET})
