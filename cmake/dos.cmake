# BRISKEL.COM: the same core sources, compiled by the host g++ for 16-bit real
# mode and linked by GNU ld into a flat .COM image. No other toolchain is needed.

set(BRISKEL_DOS_FLAGS
  -std=c++17 -m16 -march=i386 -Os -fomit-frame-pointer -ffreestanding -nostdinc++
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic -fno-pie -fno-stack-protector
  -fcf-protection=none -fno-asynchronous-unwind-tables -fno-unwind-tables
  -mpreferred-stack-boundary=2 -mregparm=3 -malign-data=abi -ffunction-sections -fdata-sections
  -Wall -Wextra -Werror -DBRISKEL_PLATFORM_DOS -I${CMAKE_SOURCE_DIR})
set(BRISKEL_DOS_LINK_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
set(BRISKEL_DOS_SOURCES ${BRISKEL_CORE_SOURCES} main.cpp platform/dos.cpp)

# briskel_dos_image(TARGET FILE.COM [DEFINES...]) builds one .COM with its link map.
function(briskel_dos_image target image)
  set(dir ${CMAKE_BINARY_DIR}/dos/${target})
  set(defines)
  foreach(d ${ARGN})
    list(APPEND defines -D${d})
  endforeach()
  set(objects)
  foreach(source ${BRISKEL_DOS_SOURCES})
    string(REPLACE "/" "_" stem ${source})
    set(object ${dir}/${stem}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_CXX_COMPILER} ${BRISKEL_DOS_FLAGS} ${defines} -MD -MF ${object}.d
              -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${source} for ${image}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${image} ${dir}/${target}.map
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -nostdlib -static -no-pie
            -Wl,-T,${BRISKEL_DOS_LINK_SCRIPT} -Wl,--gc-sections -Wl,--no-warn-rwx-segments
            -Wl,--build-id=none -Wl,-Map=${dir}/${target}.map ${objects} -o ${dir}/${target}.elf
    COMMAND ${CMAKE_OBJCOPY} -O binary ${dir}/${target}.elf ${CMAKE_BINARY_DIR}/${image}
    DEPENDS ${objects} ${BRISKEL_DOS_LINK_SCRIPT}
    COMMENT "DOS: linking ${image}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${CMAKE_BINARY_DIR}/${image})
endfunction()

briskel_dos_image(briskel_com BRISKEL.COM)
# A test build that moves 128-byte blocks, so that the shared cases and the
# random scenarios cross many block edges on DOS too.
briskel_dos_image(briskel_com_128 BRK128.COM BRISKEL_FILE_BUFFER_SIZE=128)
# Test builds that raise the user interrupt and a disk fault by software.
briskel_dos_image(briskel_com_int23 BRK23.COM BRISKEL_DOS_RAISE_INT23)
briskel_dos_image(briskel_com_int24 BRK24.COM BRISKEL_DOS_RAISE_INT24)
