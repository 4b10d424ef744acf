# Runs gamedata OUT into an emptied folder and checks that a file of each
# family is there. Each run writes below OUT in a folder of its own, so that
# runs may overlap.
string(RANDOM LENGTH 12 run_id)
set(OUT ${OUT}/${run_id})
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${PROGRAM} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gamedata failed: ${rc}")
endif()
foreach(f data/sounds/engine.wav data/music/menu.wav data/video/intro.avi data/video/logo.avi
        data/meshes/car.p3d data/animations/door.anm data/effects/simple.fx data/textures/stone.tga
          data/clouds/skyscape1.txt)
  if(NOT EXISTS ${OUT}/${f})
    message(FATAL_ERROR "missing ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
