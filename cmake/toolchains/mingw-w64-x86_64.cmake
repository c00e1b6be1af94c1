# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64). Programs link
# statically, so they run without the toolchain's DLLs; with Wine installed (Debian: wine64) the
# tests run under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILL_MINGW_PREFIX x86_64-w64-mingw32)

# The posix thread model: std::thread and std::mutex need it with this toolchain.
find_program(CMAKE_CXX_COMPILER NAMES ${QUILL_MINGW_PREFIX}-g++-posix ${QUILL_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QUILL_MINGW_PREFIX}-gcc-posix ${QUILL_MINGW_PREFIX}-gcc
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QUILL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# No GoogleTest is installed for the target: build it from Debian's source package.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(QUILL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build")
endif()

find_program(QUILL_WINE NAMES wine64 wine)
if(QUILL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILL_WINE})
endif()
