# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): a
# .deb's ar members are written again in deterministic mode (mode 0644, owner
# 0, time 0), since cpack takes their modes from its temporary files, that is
# from the umask it runs under. The members' bytes and order stay.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(work ${package}.members)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  execute_process(COMMAND ${CPACK_BRISKEL_AR} x ${package} WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE failed)
  if(NOT failed)
    file(REMOVE ${package})
    execute_process(COMMAND ${CPACK_BRISKEL_AR} rcD ${package} debian-binary control.tar.gz
                            data.tar.gz
                    WORKING_DIRECTORY ${work} RESULT_VARIABLE failed)
  endif()
  file(REMOVE_RECURSE ${work})
  if(failed)
    message(FATAL_ERROR "rewriting the members of ${package}: ${failed}")
  endif()
endforeach()
