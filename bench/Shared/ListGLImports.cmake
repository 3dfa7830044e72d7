# cmake -DNM=... -DLIBRARY=... -DOUTPUT=... -P ListGLImports.cmake
# Writes one BRANNICK_COUNTED_GL(name) line for every GL and EGL function the library
# imports, for the benchmarks' GL call counter.
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]U (e?gl[A-Z][A-Za-z0-9_]*)" _imports "${_symbols}")
set(_text "")
foreach(_import ${_imports})
  string(REGEX REPLACE "^[ \t]U " "" _name "${_import}")
  string(APPEND _text "BRANNICK_COUNTED_GL(${_name})\n")
endforeach()
# Rewritten only when the list changes, so that the counter is not rebuilt for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUTPUT} "${_text}")
endif()
