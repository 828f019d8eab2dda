# Debian packages by `cpack -G DEB` from a shared build installed under /usr
# (-DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr), named as Debian names
# library packages: libtorvane<major> holds the shared library, libtorvane-dev
# the headers, the static library, the link to the shared one, the CMake
# package and the pkg-config file. The program stays out of both: a runtime
# package holds nothing that another major version's package would hold too.
# With Doxygen there, libtorvane-doc holds the HTML API reference.
set(torvane_runtime_package libtorvane${PROJECT_VERSION_MAJOR})
set(torvane_dev_package libtorvane-dev)
set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VENDOR "the Torvane developers")
set(CPACK_PACKAGE_CONTACT "Torvane developers <torvane@example.org>")
set(CPACK_GENERATOR DEB)
# CPack's own default, which it does not put before each package's
# description: the first line of each is its summary.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(torvane_packages ${torvane_runtime_package} ${torvane_dev_package})
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  list(APPEND CPACK_COMPONENTS_ALL Documentation)
  list(APPEND torvane_packages libtorvane-doc)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(torvane_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime package's shlibs file, for the packages built against it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Each description: its summary, then paragraphs that CPack indents as
# Debian's control files want them.
set(torvane_deb_about "Torvane reads and writes files through a buffer of up to 32 KiB, with
positioning, positional reads and write-back of a changed buffer.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${torvane_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION} (shared library)
${torvane_deb_about}

This package holds the shared library.")
# ldconfig runs from a trigger, as Debian asks; with maintainer scripts of
# its own the package gets none of CPack's, which would call it directly.
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
foreach(script postinst postrm)
  file(WRITE ${PROJECT_BINARY_DIR}/debian/${script} "#!/bin/sh\nset -e\n")
  file(CHMOD ${PROJECT_BINARY_DIR}/debian/${script} FILE_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers
  ${PROJECT_BINARY_DIR}/debian/postinst ${PROJECT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${torvane_dev_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${torvane_runtime_package} (= ${torvane_deb_version})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${PROJECT_DESCRIPTION} (development files)
${torvane_deb_about}

This package holds the headers, the static library, the CMake package
(find_package(Torvane)) and the pkg-config file.")

set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_NAME libtorvane-doc)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DOCUMENTATION_DESCRIPTION "${PROJECT_DESCRIPTION} (API reference)
${torvane_deb_about}

This package holds the API reference in HTML, under
/usr/share/doc/Torvane/html/, opening on a guide to the buffer.")

# Each package's copyright and changelog.Debian.gz, installed by cpack only.
string(TIMESTAMP torvane_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog.Debian
  "torvane (${torvane_deb_version}) unstable; urgency=medium\n\n"
  "  * Version ${PROJECT_VERSION}.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${torvane_deb_date}\n")
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog.Debian
  RESULT_VARIABLE torvane_gzip_status)
if(NOT torvane_gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog")
endif()
foreach(component package IN ZIP_LISTS CPACK_COMPONENTS_ALL torvane_packages)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc} RENAME copyright
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${doc}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
