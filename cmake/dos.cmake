# BRISKEL.COM: the same core sources, compiled by the host g++ for 16-bit real
# mode and linked by GNU ld into a flat .COM image. No other toolchain is needed.

set(BRISKEL_DOS_FLAGS
  -std=c++17 -m16 -march=i386 -Os -fomit-frame-pointer -ffreestanding -nostdinc++
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic -fno-pie -fno-stack-protector
  -fcf-protection=none -fno-asynchronous-unwind-tables -fno-unwind-tables
  -mpreferred-stack-boundary=2 -mregparm=3 -malign-data=abi -fno-inline-small-functions -ffunction-sections -fdata-sections
  -Wall -Wextra -Werror -DBRISKEL_PLATFORM_DOS -DBRISKEL_VERSION="${PROJECT_VERSION}"
  -DBRISKEL_EXPLAIN_NAME="BRKEXPLN" -DBRISKEL_MANUAL="BRISKEL.TXT"
  -I${CMAKE_SOURCE_DIR})
# Every flag that decides the code is above: the build type's own (-O3, -g) come
# first on the command line, and -Os and the rest override them.
# What clang-tidy needs of them to read platform/dos.cpp as the DOS build does
# (tests/style_check): the language, the mode, the definitions and the folder.
set(dos_check_flags ${BRISKEL_DOS_FLAGS})
list(FILTER dos_check_flags INCLUDE REGEX "^(-std=|-m16$|-ffreestanding$|-nostdinc\\+\\+$|-D|-I)")
list(JOIN dos_check_flags "\n" dos_check_flags)
file(WRITE ${CMAKE_BINARY_DIR}/dos/check_flags.txt "--target=i386-unknown-none\n${dos_check_flags}\n")
set(BRISKEL_DOS_LINK_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/com.ld)
set(BRISKEL_DOS_SOURCES ${BRISKEL_CORE_SOURCES} platform/dos.cpp)

# briskel_dos_image(TARGET FILE.COM SOURCES [DEFINES...]) builds one .COM with
# its link map: an ELF linked by the script, then its loaded bytes. The
# directory's own options (the sanitizers of a test tree) are not the DOS
# build's, and its 16-bit compile commands stay out of those that clang-tidy
# reads.
# Link-time optimisation across the core keeps the image within its budget; the
# platform file, whose entry code calls main from assembly, stays out of it so
# that the linker sees that call.
set_source_files_properties(platform/dos.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
function(briskel_dos_image target image sources)
  add_executable(${target} ${sources} ${BRISKEL_DOS_SOURCES})
  set(dir ${CMAKE_BINARY_DIR}/dos/${target})
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS ""
    INTERPROCEDURAL_OPTIMIZATION OFF SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${dir}
    EXPORT_COMPILE_COMMANDS OFF
    LINK_DEPENDS ${BRISKEL_DOS_LINK_SCRIPT})
  target_compile_options(${target} PRIVATE ${BRISKEL_DOS_FLAGS} -flto)
  target_compile_definitions(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE ${BRISKEL_DOS_FLAGS} -flto -nostdlib -static -no-pie
    -Wl,-T,${BRISKEL_DOS_LINK_SCRIPT} -Wl,--gc-sections -Wl,--no-warn-rwx-segments
    -Wl,--build-id=none -Wl,-Map=${dir}/${target}.map)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/${image}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${image})
endfunction()

briskel_dos_image(briskel_com BRISKEL.COM main.cpp)
# BRISKEL.COM is loaded whole at every login. What several nodes on one folder
# need of the replacement, and leaving an equal list alone, took it past 8 KiB;
# proving an old list unchanged, never opening a name that find-first shows
# empty, the removal of killed runs' folders and a Ctrl-Break held while the
# list changes hands, past 11 KiB; ages and the proof of an unchanged list by
# the file system's clock, not the DOS clock, and folder names no neighbour
# can compute from the host's clock, past 11.5 KiB. This budget is the one the
# build reports against and a test holds.
set(BRISKEL_COM_BUDGET 12288)
# What the manual says each image needs, for the build's report and the test.
set(BRISKEL_COM_SIZE_ARGS -DIMAGE=${CMAKE_BINARY_DIR}/BRISKEL.COM -DBUDGET=${BRISKEL_COM_BUDGET}
    -DMAP=${CMAKE_BINARY_DIR}/dos/briskel_com/briskel_com.map -DMANUAL=${CMAKE_SOURCE_DIR}/doc/briskel.1
    "-DSAYS=needs about ([0-9]+) KiB of conventional memory")
add_custom_command(TARGET briskel_com POST_BUILD
  COMMAND ${CMAKE_COMMAND} ${BRISKEL_COM_SIZE_ARGS} -DREPORT=ON
          -P ${CMAKE_SOURCE_DIR}/cmake/image_size.cmake VERBATIM)
# briskel-explain, in an 8.3 name that says what it is. A diagnostic run by
# hand: it is bound by its segment alone, which the link script checks.
briskel_dos_image(briskel_explain_com BRKEXPLN.COM "${BRISKEL_EXPLAIN_SOURCES}"
                  BRISKEL_DOS_PROGRAM="briskel-explain")
# A test build that moves 128-byte blocks, so that the shared cases and the
# random scenarios cross many block edges on DOS too.
briskel_dos_image(briskel_com_128 BRK128.COM main.cpp BRISKEL_FILE_BUFFER_SIZE=128)
# Test builds that raise the user interrupt and a disk fault by software.
briskel_dos_image(briskel_com_int23 BRK23.COM main.cpp BRISKEL_DOS_RAISE_INT23)
briskel_dos_image(briskel_com_int24 BRK24.COM main.cpp BRISKEL_DOS_RAISE_INT24)
# And one that raises it once the old list is deleted, before the new one takes its name.
briskel_dos_image(briskel_com_int23_in_place BRK23R.COM main.cpp BRISKEL_DOS_RAISE_INT23_IN_PLACE)
# Twice: there, and again while the run clears up after it.
briskel_dos_image(briskel_com_int23_twice BRK23T.COM main.cpp BRISKEL_DOS_RAISE_INT23_IN_PLACE
                  BRISKEL_DOS_RAISE_INT23_IN_CLEAN_UP)
# Between the run's own folder and the file in it.
briskel_dos_image(briskel_com_int23_after_folder BRK23F.COM main.cpp BRISKEL_DOS_RAISE_INT23_AFTER_FOLDER)
