# Replays a fuzz target's seed corpus in an empty folder of its own and fails
# when the target leaves anything there: a target writes only to folders it
# made itself. The folder is <folder>-XXXXXX, new for each run, so that copies
# of the suite may run side by side.
#   cmake -DFOLDER=<folder> -DTARGET=<program> -DCORPUS=<folder> -P FuzzReplayInEmptyFolder.cmake
execute_process(COMMAND mktemp -d "${FOLDER}-XXXXXX" OUTPUT_VARIABLE FOLDER OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${FOLDER}")
  message(FATAL_ERROR "cannot make a folder to replay in")
endif()
execute_process(COMMAND "${TARGET}" "${CORPUS}" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE "${FOLDER}")
  message(FATAL_ERROR "the replay failed: ${result}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*")
if(left)
  file(REMOVE_RECURSE "${FOLDER}")
  message(FATAL_ERROR "the replay left files in the folder it ran in: ${left}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
