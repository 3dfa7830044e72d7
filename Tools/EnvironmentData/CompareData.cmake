# Runs the generator into the empty folder OUTPUT and fails unless every file it writes equals
# the file of the same path below COMMITTED.
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the generator failed (${_result})")
endif()
file(GLOB_RECURSE _written RELATIVE ${OUTPUT} ${OUTPUT}/*)
if(NOT _written)
  message(FATAL_ERROR "the generator wrote nothing")
endif()
set(_stale "")
foreach(_file ${_written})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${_file} ${COMMITTED}/${_file}
    RESULT_VARIABLE _different OUTPUT_QUIET ERROR_QUIET)
  if(NOT _different EQUAL 0)
    list(APPEND _stale ${_file})
  endif()
endforeach()
if(_stale)
  message(FATAL_ERROR "not what the generator writes (run EnvironmentData Share/BrannickResources from the "
                      "repository's root): ${_stale}")
endif()
