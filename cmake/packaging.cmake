# What the packages hold and how they are made, from the one version above:
#   Linux:   cpack -G DEB and -G RPM (briskel and briskel-explain, their gzipped
#                             manual pages, copyright, changelog.gz, the examples)
#   Windows: cpack -G ZIP    (briskel.exe, briskel-explain.exe, briskel.txt,
#                             LICENSE.txt, examples)
#   DOS:     the dos_package target, BRISKEL.ZIP in the FreeDOS package layout
# Each platform's users read the manual page, rendered for them; the README is
# the developers'.
include(GNUInstallDirs)
# Modes that do not depend on the umask of the checkout or of the build.
set(briskel_folder_modes OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${briskel_folder_modes})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${briskel_folder_modes})
set(briskel_file_modes OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(package_files ${CMAKE_BINARY_DIR}/package-files)
set(make_text ${CMAKE_SOURCE_DIR}/cmake/make_text.cmake)
find_program(BRISKEL_GROFF groff)

# A file of a package, made at build time by make_text.cmake.
function(briskel_package_text mode input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DINPUT=${input} -DOUTPUT=${output} -P ${make_text}
    DEPENDS ${input} ${make_text}
    VERBATIM)
endfunction()

# The licence as a machine-readable Debian copyright file.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${package_files}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: briskel
Upstream-Contact: briskel developers <briskel@briskel.invalid>

Files: *
Copyright: 2026 the briskel developers
License: Expat
 ${licence}
")

# The changelog's date is the release date, not the build's, in the form
# Debian wants (RFC 2822), made by CMake alone: string(TIMESTAMP) tells the time
# that SOURCE_DATE_EPOCH gives, here midnight UTC of the release day.
if(NOT BRISKEL_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "BRISKEL_RELEASE_DATE '${BRISKEL_RELEASE_DATE}' is not YYYY-MM-DD")
endif()
# Days since 1970-01-01 of a day of the proleptic Gregorian calendar (the
# year taken from March, so that a leap day ends it).
set(year ${CMAKE_MATCH_1})
math(EXPR month "1${CMAKE_MATCH_2} - 100")
math(EXPR day "1${CMAKE_MATCH_3} - 100")
if(month LESS_EQUAL 2)
  math(EXPR year "${year} - 1")
endif()
math(EXPR era "${year} / 400")
math(EXPR year_of_era "${year} - ${era} * 400")
math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
math(EXPR release_epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})
string(TIMESTAMP BRISKEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP BRISKEL_RPM_CHANGELOG_DATE "%a %b %d %Y" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${package_files}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/rpm-changelog.in ${package_files}/rpm-changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/BRISKEL.LSM.in ${package_files}/BRISKEL.LSM.lf @ONLY)

if(WIN32)
  set(texts ${package_files}/LICENSE.txt)
  briskel_package_text(crlf ${CMAKE_SOURCE_DIR}/LICENSE ${package_files}/LICENSE.txt)
  if(BRISKEL_GROFF)
    briskel_package_text(windows-manual ${CMAKE_SOURCE_DIR}/doc/briskel.1 ${package_files}/briskel.txt)
    list(APPEND texts ${package_files}/briskel.txt)
  else()
    message(STATUS "groff not found: the Windows zip has no manual page (apt-get install groff-base)")
  endif()
  add_custom_target(package_files ALL DEPENDS ${texts})
  install(TARGETS briskel briskel-explain RUNTIME DESTINATION .)
  install(FILES ${texts} DESTINATION .)
  install(DIRECTORY examples/ DESTINATION examples FILE_PERMISSIONS ${briskel_file_modes})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME briskel-${PROJECT_VERSION}-win64)
else()
  # briskel-explain has its section in briskel's page.
  briskel_package_text(gzip ${CMAKE_SOURCE_DIR}/doc/briskel-explain.1
                       ${package_files}/briskel-explain.1.gz)
  briskel_package_text(gzip ${package_files}/changelog ${package_files}/changelog.gz)
  add_custom_target(package_files ALL
    DEPENDS ${package_files}/briskel-explain.1.gz ${package_files}/changelog.gz)
  install(TARGETS briskel briskel-explain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${package_files}/briskel-explain.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The page names the folder of the examples as installed: it is made when the
  # prefix is known, at install time (cpack installs under /usr, a user may
  # choose /usr/local).
  install(CODE "
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_DOCDIR}\")
      set(docdir \"${CMAKE_INSTALL_DOCDIR}\")
    else()
      set(docdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    endif()
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -DMODE=gzip -DINPUT=${CMAKE_SOURCE_DIR}/doc/briskel.1
                            -DOUTPUT=${package_files}/briskel.1.gz -DDOCDIR=\${docdir} -P ${make_text}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"the manual page for \${docdir}: \${failed}\")
    endif()
    file(INSTALL ${package_files}/briskel.1.gz
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")")
  install(FILES ${package_files}/copyright ${package_files}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          FILE_PERMISSIONS ${briskel_file_modes})
  set(CPACK_GENERATOR DEB)
endif()

if(BRISKEL_DOS AND BRISKEL_GROFF)
  # BRISKEL.ZIP: every name 8.3 and upper case, every text CR LF; the sources,
  # whose names are long, in SOURCE\BRISKEL\SOURCES.ZIP, as FreeDOS packages
  # carry them.
  set(stage ${CMAKE_BINARY_DIR}/dos-package)
  set(doc ${stage}/DOC/BRISKEL)
  file(GLOB_RECURSE briskel_sources RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/textfile/* ${CMAKE_SOURCE_DIR}/run/* ${CMAKE_SOURCE_DIR}/explain/*
       ${CMAKE_SOURCE_DIR}/platform/*
       ${CMAKE_SOURCE_DIR}/tests/* ${CMAKE_SOURCE_DIR}/bench/* ${CMAKE_SOURCE_DIR}/cmake/*
       ${CMAKE_SOURCE_DIR}/doc/* ${CMAKE_SOURCE_DIR}/packaging/* ${CMAKE_SOURCE_DIR}/examples/*)
  list(FILTER briskel_sources EXCLUDE REGEX "(^|/)(__pycache__|\\.)")
  file(GLOB program_entries RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*.cpp)
  list(APPEND briskel_sources ${program_entries} CMakeLists.txt CMakePresets.json LICENSE README.md
       .clang-format .clang-tidy)
  set(source_zip ${package_files}/SOURCES.ZIP)
  list(SORT briskel_sources)
  list(TRANSFORM briskel_sources PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE source_paths)
  list(JOIN briskel_sources "\n" source_list)
  file(WRITE ${package_files}/SOURCES.lst "${source_list}\n")
  add_custom_command(OUTPUT ${source_zip}
    COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${source_zip}
            -DEPOCH=${release_epoch} -DLIST=${package_files}/SOURCES.lst
            -P ${CMAKE_SOURCE_DIR}/cmake/zip_tree.cmake
    DEPENDS ${source_paths} ${CMAKE_SOURCE_DIR}/cmake/zip_tree.cmake
    COMMENT "DOS: packing the sources into SOURCES.ZIP"
    VERBATIM)
  briskel_package_text(crlf ${package_files}/BRISKEL.LSM.lf ${package_files}/BRISKEL.LSM)
  briskel_package_text(dos-manual ${CMAKE_SOURCE_DIR}/doc/briskel.1 ${package_files}/BRISKEL.TXT)
  briskel_package_text(crlf ${CMAKE_SOURCE_DIR}/LICENSE ${package_files}/LICENSE.TXT)
  # What the zip holds, in this order.
  set(dos_package_list APPINFO/BRISKEL.LSM BIN/BRISKEL.COM BIN/BRKEXPLN.COM DOC/BRISKEL/BRISKEL.TXT
      DOC/BRISKEL/LICENSE.TXT DOC/BRISKEL/USERS.LST DOC/BRISKEL/LISTS/AREAS.CFG
      DOC/BRISKEL/LISTS/AREAS.SEL SOURCE/BRISKEL/SOURCES.ZIP)
  list(JOIN dos_package_list "\n" dos_package_list)
  file(WRITE ${package_files}/BRISKEL.lst "${dos_package_list}\n")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/BRISKEL.ZIP
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/APPINFO ${stage}/BIN ${doc}/LISTS
            ${stage}/SOURCE/BRISKEL
    COMMAND ${CMAKE_COMMAND} -E copy ${source_zip} ${stage}/SOURCE/BRISKEL/
    COMMAND ${CMAKE_COMMAND} -E copy ${package_files}/BRISKEL.LSM ${stage}/APPINFO/
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/BRISKEL.COM ${CMAKE_BINARY_DIR}/BRKEXPLN.COM
            ${stage}/BIN/
    COMMAND ${CMAKE_COMMAND} -E copy ${package_files}/BRISKEL.TXT
            ${package_files}/LICENSE.TXT ${CMAKE_SOURCE_DIR}/examples/USERS.LST ${doc}/
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/examples/LISTS/AREAS.CFG
            ${CMAKE_SOURCE_DIR}/examples/LISTS/AREAS.SEL ${doc}/LISTS/
    COMMAND ${CMAKE_COMMAND} -DDIR=${stage} -DOUTPUT=${CMAKE_BINARY_DIR}/BRISKEL.ZIP
            -DEPOCH=${release_epoch} -DLIST=${package_files}/BRISKEL.lst
            -P ${CMAKE_SOURCE_DIR}/cmake/zip_tree.cmake
    DEPENDS briskel_com briskel_explain_com ${CMAKE_BINARY_DIR}/BRISKEL.COM
            ${CMAKE_BINARY_DIR}/BRKEXPLN.COM ${package_files}/BRISKEL.LSM ${source_zip}
            ${package_files}/BRISKEL.TXT ${package_files}/LICENSE.TXT
            ${CMAKE_SOURCE_DIR}/examples/USERS.LST ${CMAKE_SOURCE_DIR}/examples/LISTS/AREAS.CFG
            ${CMAKE_SOURCE_DIR}/examples/LISTS/AREAS.SEL
    COMMENT "DOS: packing BRISKEL.ZIP"
    VERBATIM)
  add_custom_target(dos_package DEPENDS ${CMAKE_BINARY_DIR}/BRISKEL.ZIP)
endif()

set(CPACK_PACKAGE_NAME briskel)
set(CPACK_PACKAGE_VENDOR "the briskel developers")
set(CPACK_PACKAGE_CONTACT "briskel developers <briskel@briskel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the conference list file of one key")
set(CPACK_PACKAGE_DESCRIPTION "briskel is a batch tool for BBS hosts. It scans a comma-separated list file
for one key and, for every matching line, writes a conference list file: one
line per conference, its name or @!@, decided by the conference's level, the
key's threshold and a selection string. Hosts test its exit code.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(BRISKEL_DEBIAN_ARCHITECTURE)
  # A cross build: the host's dpkg knows neither the architecture nor its libc.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BRISKEL_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The RPM for Fedora, openSUSE and RHEL, from the same files.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_SUMMARY "Write the conference list file of one key")
# Its build time and host from the release day, as the .deb's times, and no
# build-id links, which the .deb does not carry either.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}"
       "%define _build_id_links none" "%define use_source_date_epoch_as_buildtime 1"
       "%define clamp_mtime_to_source_date_epoch 1" "%define _buildhost reproducible")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Communications")
set(CPACK_RPM_PACKAGE_URL "https://briskel.invalid/")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${package_files}/rpm-changelog)
if(BRISKEL_RPM_ARCHITECTURE)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${BRISKEL_RPM_ARCHITECTURE})
endif()
# The folders the system owns already are not the package's.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
    /usr/share/doc)
set(CPACK_STRIP_FILES ON)
# cpack reads this first: the packages take the release day for every time
# (unless SOURCE_DATE_EPOCH says otherwise), so that two builds of one commit
# give the same bytes; and the silent half minute of building gets a line.
configure_file(${CMAKE_SOURCE_DIR}/packaging/cpack_config.cmake.in ${package_files}/cpack_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${package_files}/cpack_config.cmake)
set(CPACK_BRISKEL_AR ${CMAKE_AR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_members.cmake)
include(CPack)
