# quill_optional_package(OPTION WHAT PACKAGE DEBIAN_PACKAGE)
#
# Defines OPTION for a part of the build that needs PACKAGE. Left unset, it is on when quill is
# the top-level project and PACKAGE is installed, and off with a notice otherwise, so a plain
# configure works on a machine without it. Set on, a missing PACKAGE stops the configure with a
# message that says what to install.
macro(quill_optional_package option what package debian_package)
  if(DEFINED ${option})
    option(${option} "Build ${what}" ${${option}})
    if(${option})
      cmake_language(CALL quill_find_${package})
      if(NOT ${package}_FOUND)
        message(FATAL_ERROR "${option} is on, but ${package} was not found: install it (Debian: "
                            "apt-get install ${debian_package}), point CMAKE_PREFIX_PATH at it, or "
                            "configure with -D${option}=OFF")
      endif()
    endif()
  elseif(QUILL_TOP_LEVEL)
    cmake_language(CALL quill_find_${package})
    if(${package}_FOUND)
      option(${option} "Build ${what}" ON)
    else()
      message(NOTICE "quill: ${package} not found, so ${what} are not built (install "
                     "${debian_package}, or configure with -D${option}=ON to require them)")
      option(${option} "Build ${what}" OFF)
    endif()
  else()
    option(${option} "Build ${what}" OFF)
  endif()
endmacro()

macro(quill_find_benchmark)
  find_package(benchmark QUIET)
endmacro()

# GoogleTest from an installed package, or built from its sources (QUILL_GTEST_SOURCE_DIR, set by
# cross toolchains whose target has no installed GoogleTest).
macro(quill_find_GTest)
  if(QUILL_GTEST_SOURCE_DIR AND NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${QUILL_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  if(TARGET GTest::gtest)
    set(GTest_FOUND TRUE)
  else()
    find_package(GTest QUIET)
  endif()
endmacro()
