# `docs`: the HTML API reference from the public headers, with docs/guide.md
# as its main page, warnings as errors (an undocumented public declaration
# fails the build). An install builds it first when Doxygen is there and
# installs it under the package's doc folder (component Documentation, the
# Debian package libtorvane-doc). Without Doxygen the target fails with one
# line that says why.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  get_target_property(torvane_public_headers torvane HEADER_SET_HEADERS)
  list(JOIN torvane_public_headers " " TORVANE_DOCS_INPUT)
  set(TORVANE_DOCS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/guide.md)
  set(TORVANE_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
    COMMENT "API reference in ${TORVANE_DOCS_DIR}/html/index.html"
    VERBATIM)
  if(TORVANE_INSTALL)
    install(CODE "
      execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\" --target docs
        RESULT_VARIABLE torvane_docs_result)
      if(NOT torvane_docs_result EQUAL 0)
        message(FATAL_ERROR \"the API reference did not build\")
      endif()"
      COMPONENT Documentation)
    install(DIRECTORY ${TORVANE_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html
      COMPONENT Documentation)
  endif()
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo
      "docs: the API reference needs Doxygen, which was not found when this build was configured"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
