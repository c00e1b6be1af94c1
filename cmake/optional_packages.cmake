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
      find_package(${package} QUIET)
      if(NOT ${package}_FOUND)
        message(FATAL_ERROR "${option} is on, but ${package} was not found: install it (Debian: "
                            "apt-get install ${debian_package}), point CMAKE_PREFIX_PATH at it, or "
                            "configure with -D${option}=OFF")
      endif()
    endif()
  elseif(QUILL_TOP_LEVEL)
    find_package(${package} QUIET)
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
