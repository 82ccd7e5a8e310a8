# The targets of CMakePresets.json that another system builds: the presets
# that name a toolchain file. Read here once, for the test suites and for the
# list of packages the targets need.
#   briskel_cross_targets(NAMES TOOLCHAINS): the presets' names, and their
#   toolchain files with ${sourceDir} made a path
function(briskel_cross_targets names_var toolchains_var)
  get_filename_component(source_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  file(READ ${source_dir}/CMakePresets.json presets)
  string(JSON count LENGTH "${presets}" configurePresets)
  math(EXPR last "${count} - 1")
  set(names)
  set(toolchains)
  foreach(i RANGE ${last})
    string(JSON toolchain ERROR_VARIABLE none GET "${presets}" configurePresets ${i} toolchainFile)
    if(none)
      continue()
    endif()
    string(JSON name GET "${presets}" configurePresets ${i} name)
    string(REPLACE "\${sourceDir}" "${source_dir}" toolchain "${toolchain}")
    list(APPEND names ${name})
    list(APPEND toolchains ${toolchain})
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${toolchains_var} ${toolchains} PARENT_SCOPE)
endfunction()
