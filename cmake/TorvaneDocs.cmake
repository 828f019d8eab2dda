# `docs`: the HTML API reference from the public headers, warnings as errors
# (an undocumented public declaration fails the build).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  get_target_property(torvane_public_headers torvane HEADER_SET_HEADERS)
  list(JOIN torvane_public_headers " " TORVANE_DOCS_INPUT)
  set(TORVANE_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
    COMMENT "API reference in ${TORVANE_DOCS_DIR}/html/index.html"
    VERBATIM)
endif()
