# Runs the generator into OUTPUT and fails unless the result equals the COMMITTED atlas.
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the generator failed (${_result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE _different)
if(NOT _different EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what the generator draws: run MarkerAtlas ${COMMITTED}")
endif()
