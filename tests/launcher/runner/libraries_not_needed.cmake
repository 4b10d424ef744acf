# Fails when the program names one of a module's libraries among the ones it
# needs at start: those are the module's alone, mapped only by a run that
# asks for what the module does.
# cmake -DPROGRAM=<file> -DMODULE=<whose> -DLIBRARIES=<regex of names> -P libraries_not_needed.cmake
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} needs no library at all: not a program readelf understood")
endif()
foreach(line IN LISTS needed)
  if(line MATCHES "\\[(lib(${LIBRARIES})[^]]*)\\]")
    message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1} at start, which only the ${MODULE} may map")
  endif()
endforeach()
