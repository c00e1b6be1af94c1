#!/usr/bin/env bash
# Builds and runs small outside projects against quill, the four ways users take it in: an
# installed CMake package (with a version request; static and shared), pkg-config,
# add_subdirectory from a stricter parent, and FetchContent from this source tree. Work happens
# in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
consumers=$source_dir/tests/consumers
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=${QUILL_JOBS:-$(nproc)}

# Runs a command with its output kept back, and shows the output when the command fails.
quiet() {
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "consumers: failed: $*" >&2
    exit 1
  fi
}

expected=$(printf 'Alps\nchar 10 (line 1): mismatched tag: </a> != <b> (opened on line 1)\nquill %s\n' \
  "$(sed -n 's/^project(quill VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)")

# Runs the programs of one consumer build and compares what they print.
check() {
  local how=$1 dir=$2 got
  got=$("$dir/app")
  if [ "$got" != "$expected" ]; then
    printf 'consumers: %s: the program printed\n%s\ninstead of\n%s\n' "$how" "$got" "$expected" >&2
    exit 1
  fi
  if [ -e "$dir/encodings_app" ] && [ "$("$dir/encodings_app")" != "$(printf 'caf\303\251')" ]; then
    echo "consumers: $how: the encodings program printed the wrong text" >&2
    exit 1
  fi
  echo "consumers: $how: built and ran"
}

# A plain top-level configure, as a user would run it, then an install into a temporary prefix.
prefix=$work/prefix
quiet cmake -S . -B "$work/quill" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQUILL_BUILD_TESTS=OFF -DQUILL_BUILD_BENCHMARKS=OFF
quiet cmake --build "$work/quill" -j "$jobs"
quiet cmake --install "$work/quill"
for installed in include/quill/dom.hpp include/quill/version.hpp include/quill/export.hpp \
  lib/pkgconfig/quill.pc lib/cmake/quill/quillConfigVersion.cmake share/man/man1/kmlfolders.1 \
  share/doc/quill/LICENSE bin/kmlfolders; do
  [ -e "$prefix/$installed" ] || { echo "consumers: $installed was not installed" >&2; exit 1; }
done

quiet cmake -S "$consumers/find_package" -B "$work/find_package" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/find_package"
check "find_package(quill 0.1)" "$work/find_package"

# The same against shared libraries: what the program uses must be exported.
shared_prefix=$work/shared-prefix
quiet cmake -S . -B "$work/quill-shared" -G Ninja -DCMAKE_INSTALL_PREFIX="$shared_prefix" \
  -DBUILD_SHARED_LIBS=ON -DQUILL_BUILD_TESTS=OFF -DQUILL_BUILD_BENCHMARKS=OFF \
  -DQUILL_BUILD_TOOLS=ON
quiet cmake --build "$work/quill-shared" -j "$jobs"
quiet cmake --install "$work/quill-shared"
[ -e "$shared_prefix/lib/libquill.so.0" ] || { echo "consumers: no libquill.so.0" >&2; exit 1; }
# The installed tool runs from its prefix without a library path.
[ "$("$shared_prefix/bin/kmlfolders" examples/sample.kml)" = "$(cat tests/data/sample.expected)" ] ||
  { echo "consumers: the installed shared kmlfolders did not list the sample" >&2; exit 1; }
quiet cmake -S "$consumers/find_package" -B "$work/find_package_shared" -G Ninja \
  -DCMAKE_PREFIX_PATH="$shared_prefix"
quiet cmake --build "$work/find_package_shared"
check "find_package(quill 0.1), shared libraries" "$work/find_package_shared"

# A version the package does not offer must be refused.
if cmake -S "$consumers/find_package" -B "$work/find_package_v1" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DQUILL_REQUEST_VERSION=1 >/dev/null 2>&1; then
  echo "consumers: find_package(quill 1) accepted version 0.x" >&2
  exit 1
fi

PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exists 'quill >= 0.1'
# shellcheck disable=SC2046
${CXX:-c++} -std=c++20 -o "$work/pkg_config_app" "$consumers/app.cpp" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs quill)
mkdir -p "$work/pkg_config"
mv "$work/pkg_config_app" "$work/pkg_config/app"
check "pkg-config" "$work/pkg_config"

quiet cmake -S "$consumers/subproject" -B "$work/subproject" -G Ninja \
  -DQUILL_SOURCE_DIR="$source_dir"
quiet cmake --build "$work/subproject" -j "$jobs"
check "add_subdirectory" "$work/subproject"

quiet cmake -S "$consumers/fetchcontent" -B "$work/fetchcontent" -G Ninja \
  -DQUILL_SOURCE_DIR="$source_dir"
quiet cmake --build "$work/fetchcontent" -j "$jobs"
check "FetchContent" "$work/fetchcontent"
