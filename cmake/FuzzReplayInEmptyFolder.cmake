# Replays a fuzz target's seed corpus in an empty folder of its own and fails
# when the target leaves anything there: a target writes only to folders it
# made itself.
#   cmake -DFOLDER=<folder> -DTARGET=<program> -DCORPUS=<folder> -P FuzzReplayInEmptyFolder.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${TARGET}" "${CORPUS}" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the replay failed: ${result}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*")
if(left)
  message(FATAL_ERROR "the replay left files in the folder it ran in: ${left}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
