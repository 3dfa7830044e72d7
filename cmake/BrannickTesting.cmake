find_package(GTest REQUIRED)
include(GoogleTest)

# brannick_test_suite(<name> DIR <folder> [LIBS ...] [LABELS ...] [ENVIRONMENT ...] [PROPERTIES ...])
# The folder's own *.cpp files (not its subfolders) make the suite.
# One GoogleTest executable per test folder; every TEST is its own CTest case, with the
# further test PROPERTIES (name value ...) given.
function(brannick_test_suite name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS;ENVIRONMENT;PROPERTIES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main brannick_warnings)
  set(_labels ${ARG_LABELS})
  if(NOT _labels)
    set(_labels unit)
  endif()
  # An empty value would be lost from the property list and shift the pairs after it.
  set(_properties LABELS "${_labels}")
  if(ARG_ENVIRONMENT)
    list(APPEND _properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ${_properties} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()
