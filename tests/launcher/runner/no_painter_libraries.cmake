# Fails when the program names a library of the painter's among the ones it
# needs at start (OpenGL, EGL, the shader compiler's): those are the painter
# module's alone, mapped only by a run that asks for a picture.
# cmake -DPROGRAM=<file> -P no_painter_libraries.cmake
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
  if(line MATCHES "\\[(lib(EGL|OpenGL|GL|GLX|GLdispatch|spirv-cross)[^]]*)\\]")
    message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1} at start")
  endif()
endforeach()
