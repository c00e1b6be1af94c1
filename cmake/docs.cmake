# The `docs` target: the API reference of the public headers, built by Doxygen into
# build/.../docs/html. Any Doxygen warning fails it. As a subproject the target is quill_docs, so it cannot clash with a parent's own.
if(QUILL_TOP_LEVEL)
  set(QUILL_DOCS_TARGET docs)
else()
  set(QUILL_DOCS_TARGET quill_docs)
endif()
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(QUILL_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${QUILL_DOCS_DIR}/Doxyfile @ONLY)
  file(GLOB_RECURSE QUILL_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.hpp)
  add_custom_command(OUTPUT ${QUILL_DOCS_DIR}/html/index.html
    COMMAND ${DOXYGEN_EXECUTABLE} ${QUILL_DOCS_DIR}/Doxyfile
    DEPENDS ${QUILL_PUBLIC_HEADERS} ${QUILL_DOCS_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/README.md
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building the API reference with Doxygen")
  add_custom_target(${QUILL_DOCS_TARGET} DEPENDS ${QUILL_DOCS_DIR}/html/index.html)
else()
  add_custom_target(${QUILL_DOCS_TARGET}
    COMMAND ${CMAKE_COMMAND} -E echo "The docs target needs Doxygen (Debian: apt-get install doxygen)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
