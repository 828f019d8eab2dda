# Installs the library, its public headers under include/torvane, the program,
# a CMake package (find_package(Torvane) gives Torvane::torvane), a pkg-config
# file and the licence.
include(CMakePackageConfigHelpers)

set(TORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Torvane)

install(TARGETS torvane EXPORT TorvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS torvane_driver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT TorvaneTargets
  NAMESPACE Torvane::
  DESTINATION ${TORVANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake
  INSTALL_DESTINATION ${TORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
  DESTINATION ${TORVANE_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so an install with
# `cmake --install --prefix` elsewhere still points at the right tree.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TORVANE_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(TORVANE_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH TORVANE_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" TORVANE_PC_UP "${TORVANE_PC_UP}")
  set(TORVANE_PC_PREFIX "\${pcfiledir}/${TORVANE_PC_UP}")
  set(TORVANE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TORVANE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/torvane.pc.in ${PROJECT_BINARY_DIR}/torvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/torvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
