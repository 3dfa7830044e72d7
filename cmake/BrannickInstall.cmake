# What `cmake --install` puts under a prefix: the engine, its backend and platform layers with
# their public headers under one include root, the run-time data, and the package files a host
# builds against (BrannickConfig.cmake with the exported targets, brannick.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRANNICK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brannick)
set(BRANNICK_RESOURCE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/BrannickResources)

# The outside packages whose imported targets an installed library may name in its link
# interface, one entry each: target|CMake package|pkg-config flags. Private dependencies
# (FreeImage, FreeType, lib3ds, Assimp, GLU, EGL) stay out of the package.
set(BRANNICK_PUBLIC_DEPENDENCIES "Threads::Threads|Threads|-pthread")

# brannick_install_library(<target> <include folder>)
# Installs a shared library of the package, with its SONAME and version, and every header of
# the include folder (whose subfolder names the library, as in Brannick/GScene.h) under the one
# include root. New libraries and headers need no further list.
function(brannick_install_library name include_dir)
  # The classes are exported whole, so before 1.0 every minor version may change their layout:
  # it is part of the library's SONAME.
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The public headers are C++20.
  target_compile_features(${name} INTERFACE cxx_std_20)
  install(TARGETS ${name} EXPORT BrannickTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${include_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
  set_property(GLOBAL APPEND PROPERTY BRANNICK_INSTALLED_LIBRARIES ${name})
endfunction()

# The installed libraries that hosts of the targets link, in the order the walk of their link
# interfaces reaches them, and the entries of BRANNICK_PUBLIC_DEPENDENCIES it meets on the way.
# Fails on an item that is neither.
function(_brannick_link_closure libraries_out outside_out)
  get_property(_installed GLOBAL PROPERTY BRANNICK_INSTALLED_LIBRARIES)
  set(_seen "")
  set(_libraries "")
  set(_outside "")
  set(_pending ${ARGN})
  while(_pending)
    list(POP_FRONT _pending _item)
    if(_item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    if(_item IN_LIST _installed)
      list(APPEND _libraries ${_item})
      get_target_property(_interface ${_item} INTERFACE_LINK_LIBRARIES)
      if(_interface)
        list(PREPEND _pending ${_interface})
      endif()
      continue()
    endif()
    set(_entry "")
    foreach(_candidate IN LISTS BRANNICK_PUBLIC_DEPENDENCIES)
      if(_candidate MATCHES "^([^|]+)\\|" AND CMAKE_MATCH_1 STREQUAL _item)
        set(_entry ${_candidate})
      endif()
    endforeach()
    if(NOT _entry)
      message(FATAL_ERROR "An installed library's link interface names ${_item}: link it privately, install it with "
                          "brannick_install_library, or add it to BRANNICK_PUBLIC_DEPENDENCIES in "
                          "cmake/BrannickInstall.cmake")
    endif()
    list(APPEND _outside ${_entry})
  endwhile()
  set(${libraries_out} ${_libraries} PARENT_SCOPE)
  set(${outside_out} ${_outside} PARENT_SCOPE)
endfunction()

# brannick_install_package(ENGINE <target> BACKEND <target>)
# Installs the data, the exported targets (Brannick::Brannick, Brannick::OpenGL and the platform
# layers), BrannickConfig.cmake with its version file, and brannick.pc. Call once every library
# is defined.
function(brannick_install_package)
  cmake_parse_arguments(ARG "" "ENGINE;BACKEND" "" ${ARGN})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Share/BrannickResources DESTINATION ${CMAKE_INSTALL_DATADIR})
  install(EXPORT BrannickTargets NAMESPACE Brannick:: DESTINATION ${BRANNICK_PACKAGE_DIR})

  _brannick_link_closure(_libraries _outside ${ARG_BACKEND} ${ARG_ENGINE})
  set(_libs "")
  foreach(_library IN LISTS _libraries)
    string(APPEND _libs " -l$<TARGET_LINKER_FILE_BASE_NAME:${_library}>")
  endforeach()
  set(BRANNICK_FIND_DEPENDENCIES "")
  foreach(_entry IN LISTS _outside)
    string(REPLACE "|" ";" _fields "${_entry}")
    list(GET _fields 1 _package)
    list(GET _fields 2 _flags)
    string(APPEND BRANNICK_FIND_DEPENDENCIES "find_dependency(${_package})\n")
    string(APPEND _libs " ${_flags}")
  endforeach()

  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BrannickConfig.cmake.in
    ${PROJECT_BINARY_DIR}/BrannickConfig.cmake
    INSTALL_DESTINATION ${BRANNICK_PACKAGE_DIR}
    PATH_VARS BRANNICK_RESOURCE_INSTALL_DIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/BrannickConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/BrannickConfig.cmake ${PROJECT_BINARY_DIR}/BrannickConfigVersion.cmake
    DESTINATION ${BRANNICK_PACKAGE_DIR})

  # The pkg-config file names the prefix the install goes to, which `cmake --install --prefix`
  # chooses: it is written then, from the configured file.
  set(BRANNICK_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
  set(BRANNICK_PC_LIBS "${_libs}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/brannick.pc.in ${PROJECT_BINARY_DIR}/brannick.pc.configured @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/brannick.pc.in INPUT ${PROJECT_BINARY_DIR}/brannick.pc.configured)
  install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/brannick.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/brannick.pc\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/brannick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
