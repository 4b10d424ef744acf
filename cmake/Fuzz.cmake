# pd_add_fuzz_target(name SOURCES a.cpp ... LIBS lib ... [IN_EMPTY_FOLDER])
# With PD_FUZZ the target links libFuzzer. Otherwise it links a small driver that
# replays every file of fuzz/corpus/<name>/, registered as a ctest test. With
# IN_EMPTY_FOLDER the replay runs in an empty folder and fails when the target
# leaves anything there.
function(pd_add_fuzz_target name)
  cmake_parse_arguments(ARG "IN_EMPTY_FOLDER" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} pd_options)
  if(PD_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(fuzz_${name} PRIVATE pd_fuzz_replay)
    if(PD_BUILD_TESTS)
      if(ARG_IN_EMPTY_FOLDER)
        add_test(NAME fuzz_${name}_corpus
                 COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}_folder
                         -DTARGET=$<TARGET_FILE:fuzz_${name}> -DCORPUS=${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}
                         -P ${PROJECT_SOURCE_DIR}/cmake/FuzzReplayInEmptyFolder.cmake)
      else()
        add_test(NAME fuzz_${name}_corpus
                 COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      endif()
      set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz)
    endif()
  endif()
endfunction()
