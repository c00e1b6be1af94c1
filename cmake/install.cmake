# Install rules: the libraries, the public and generated headers, a CMake package with a version
# file, a pkg-config file, the man page and the licence.
include(CMakePackageConfigHelpers)

set(QUILL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quill)

install(TARGETS quill_dom quill_characterencodings EXPORT quillTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/ ${QUILL_GENERATED_INCLUDE}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT quillTargets NAMESPACE quill:: DESTINATION ${QUILL_CMAKE_DIR})

configure_package_config_file(cmake/quillConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quillConfig.cmake INSTALL_DESTINATION ${QUILL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quillConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quillConfig.cmake ${PROJECT_BINARY_DIR}/quillConfigVersion.cmake
  DESTINATION ${QUILL_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so an installed tree can be moved.
set(QUILL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "quill's pkg-config file needs CMAKE_INSTALL_LIBDIR and "
                      "CMAKE_INSTALL_INCLUDEDIR relative to the install prefix")
endif()
file(RELATIVE_PATH QUILL_PC_PREFIX /prefix/${QUILL_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" QUILL_PC_PREFIX "${QUILL_PC_PREFIX}")
# A static library built with zlib (or a separate iconv) passes -lz (-liconv) on to every program;
# a shared one only to static links.
set(QUILL_PC_EXTRA "")
if(QUILL_NEEDS_ZLIB)
  string(APPEND QUILL_PC_EXTRA " -lz")
endif()
if(QUILL_NEEDS_ICONV)
  string(APPEND QUILL_PC_EXTRA " -liconv")
endif()
string(STRIP "${QUILL_PC_EXTRA}" QUILL_PC_EXTRA)
set(QUILL_PC_LIBS "")
set(QUILL_PC_LIBS_PRIVATE "")
if(BUILD_SHARED_LIBS)
  set(QUILL_PC_LIBS_PRIVATE "${QUILL_PC_EXTRA}")
else()
  set(QUILL_PC_LIBS "${QUILL_PC_EXTRA}")
endif()
configure_file(cmake/quill.pc.in ${PROJECT_BINARY_DIR}/quill.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quill.pc DESTINATION ${QUILL_PC_DIR})

install(FILES LICENSE README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/kmlfolders.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
