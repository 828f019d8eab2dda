# `docs`: the HTML API reference from the public headers, with the README as
# its main page, warnings as errors (an undocumented public declaration fails
# the build).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  get_target_property(torvane_public_headers torvane HEADER_SET_HEADERS)
  list(JOIN torvane_public_headers " " TORVANE_DOCS_INPUT)
  # Doxygen resolves neither links to a heading's name nor links to other
  # files of the tree: on the main page the README's links become plain text
  # (its images and links to addresses stay).
  file(READ ${PROJECT_SOURCE_DIR}/README.md torvane_readme)
  string(REPLACE "![" "@torvane_image@" torvane_readme "${torvane_readme}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\(([^):]*)\\)" "\\1" torvane_readme "${torvane_readme}")
  string(REPLACE "@torvane_image@" "![" torvane_readme "${torvane_readme}")
  set(TORVANE_DOCS_MAINPAGE ${PROJECT_BINARY_DIR}/docs/README.md)
  file(WRITE ${TORVANE_DOCS_MAINPAGE} "${torvane_readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  set(TORVANE_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
    COMMENT "API reference in ${TORVANE_DOCS_DIR}/html/index.html"
    VERBATIM)
endif()
