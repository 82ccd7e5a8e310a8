# Packs the files that LIST names, one a line (paths under DIR, in that
# order), into the zip OUTPUT so that
# two builds of one commit give the same bytes: every time is EPOCH (as
# SOURCE_DATE_EPOCH gives it), every file 0644, whatever the checkout's umask,
# and no entries for folders, whose modes would vary as well.
#   cmake -DDIR=... -DOUTPUT=... -DEPOCH=... -DLIST=files.txt -P cmake/zip_tree.cmake
file(STRINGS ${LIST} FILES)
set(stage ${OUTPUT}.stage)
file(REMOVE_RECURSE ${stage})
foreach(f ${FILES})
  get_filename_component(folder ${f} DIRECTORY)
  file(COPY ${DIR}/${f} DESTINATION ${stage}/${folder} NO_SOURCE_PERMISSIONS)
endforeach()
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH}
                        ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip ${FILES}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage})
if(failed)
  message(FATAL_ERROR "zip ${OUTPUT}: ${failed}")
endif()
