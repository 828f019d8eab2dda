# Installs the library, its public headers under include/torvane, the program,
# a CMake package (find_package(Torvane) gives Torvane::torvane), a pkg-config
# file and the licence. A shared build installs the shared library, with its
# links, as Torvane::torvane and the static one as Torvane::torvane_static.
# The components: Runtime (the shared library's versioned files), Development
# (the rest of the library), Program (the program and the licence).
include(CMakePackageConfigHelpers)

set(TORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Torvane)

install(TARGETS ${TORVANE_LIBRARIES} EXPORT TorvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(TARGETS torvane_driver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Program)

install(EXPORT TorvaneTargets
  NAMESPACE Torvane::
  DESTINATION ${TORVANE_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake
  INSTALL_DESTINATION ${TORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
  DESTINATION ${TORVANE_CMAKE_DIR}
  COMPONENT Development)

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
install(FILES ${PROJECT_BINARY_DIR}/torvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Program)

if(BUILD_SHARED_LIBS AND PROJECT_IS_TOP_LEVEL)
  include(${CMAKE_CURRENT_LIST_DIR}/TorvaneDebian.cmake)
endif()
