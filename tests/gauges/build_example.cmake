# Configures and builds examples/gauge-plugin in a fresh folder with only
# the interface header's folder given, and checks that both plugins exist.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DGAUGELAB_INCLUDE_DIR=${INCLUDE}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the example failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the example failed: ${status}")
endif()
foreach(plugin coulomb_counter builtin_gauge)
  if(NOT EXISTS ${BINARY}/${plugin}.so)
    message(FATAL_ERROR "not built: ${plugin}.so")
  endif()
endforeach()
file(REMOVE_RECURSE ${BINARY})
