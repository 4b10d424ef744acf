# Runs gamedata OUT into an emptied folder and checks that a file of each
# family is there. Each run writes below OUT in a folder of its own, so that
# runs may overlap.
string(RANDOM LENGTH 12 run_id)
set(OUT ${OUT}/${run_id})
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${PROGRAM} ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE said)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gamedata failed: ${rc}")
endif()
if(NOT said STREQUAL "gamedata: wrote the demo game into ${OUT} (its start list data/start.txt; game/pebbledrivers.exe plays it)\n")
  message(FATAL_ERROR "gamedata does not say where it wrote: ${said}")
endif()
# --help explains each argument and writes nothing.
execute_process(COMMAND ${PROGRAM} ${OUT}-help --help RESULT_VARIABLE rc OUTPUT_VARIABLE help)
if(NOT rc EQUAL 0 OR EXISTS ${OUT}-help)
  message(FATAL_ERROR "gamedata --help: exit ${rc}")
endif()
foreach(said "usage: gamedata" "\n  OUT " "\n  --runner RUNNER " "\n  --help ")
  string(FIND "${help}" "${said}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "gamedata --help does not explain '${said}':\n${help}")
  endif()
endforeach()
foreach(f data/sounds/engine.wav data/music/menu.wav data/video/intro.avi data/video/logo.avi
        data/meshes/car.p3d data/animations/door.anm data/effects/simple.fx data/textures/stone.tga
          data/clouds/skyscape1.txt)
  if(NOT EXISTS ${OUT}/${f})
    message(FATAL_ERROR "missing ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
