# Compiler flags shared by every target of the project.
add_library(brannick_warnings INTERFACE)
target_compile_options(brannick_warnings INTERFACE -Wall -Wextra)
if(BRANNICK_WERROR)
  target_compile_options(brannick_warnings INTERFACE -Werror)
endif()

if(BRANNICK_SANITIZE)
  string(REPLACE ";" "," _san "${BRANNICK_SANITIZE}")
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_san})
endif()

# brannick_platform_library(<target> [OUTPUT_NAME <name>] [LIBS ...] [PRIVATE_LIBS ...])
# A shared library built from Source/*.cpp with public headers in Include/, compiled with
# <TARGET>_BUILDING defined (the export macro's switch); LIBS are public, PRIVATE_LIBS not.
# It is installed with its headers (brannick_install_library).
function(brannick_platform_library name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp)
  add_library(${name} SHARED ${_src})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/Include>)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE brannick_warnings ${ARG_PRIVATE_LIBS})
  string(TOUPPER ${name} _up)
  target_compile_definitions(${name} PRIVATE ${_up}_BUILDING)
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  brannick_install_library(${name} ${CMAKE_CURRENT_SOURCE_DIR}/Include)
endfunction()
