#!/usr/bin/env bash
# Installs the build and test tools quill needs when they are missing (Debian/Ubuntu).
# Does nothing on a machine that already has them.
#   scripts/bootstrap.sh          what building and testing with g++ needs
#   scripts/bootstrap.sh checks   also clang, and the pinned clang-format and clang-tidy that
#                                 scripts/check.sh runs
#   scripts/bootstrap.sh ci       all of that, and what CI adds: Doxygen, pkg-config, MinGW-w64,
#                                 Wine, g++'s ThreadSanitizer runtime, and for the Python module
#                                 pybind11, the Python headers, venv, pytest and the libraries its
#                                 benchmark compares with
#   scripts/bootstrap.sh bench    what building and testing needs, and the peers that the
#                                 whole-process comparisons in bench/ build and run
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
missing=()
need() { dpkg -s "$1" >/dev/null 2>&1 || missing+=("$1"); }
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
need libgtest-dev
need libgmock-dev
need libbenchmark-dev
# Optional: with it quill reads KMZ archives (QUILL_WITH_ZLIB).
need zlib1g-dev
if [ "${1:-}" = checks ] || [ "${1:-}" = ci ]; then
  command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  command -v python3 >/dev/null 2>&1 || missing+=(python3)
  # The formatter is pinned: another version lays out the same code differently.
  need clang-format-16
  need clang-tidy-16
fi
if [ "${1:-}" = ci ]; then
  need doxygen
  command -v pkg-config >/dev/null 2>&1 || missing+=(pkgconf)
  need g++-mingw-w64-x86-64
  need wine64
  need wine
  for p in pybind11-dev python3-pybind11 python3-dev python3-venv python3-pytest python3-lxml \
    python3-cssselect python3-bs4 python3-html5-parser python3-html5lib; do
    need "$p"
  done
fi

if [ "${1:-}" = bench ]; then
  need libpugixml-dev
  need librapidxml-dev
  need libtinyxml2-dev
  need xmlstarlet
  need python3-lxml
  need time
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# The fuzz harnesses (scripts/fuzz.sh) link libFuzzer, which comes with clang's runtime
# libraries; a fresh install of clang may lack them.
fuzzer_links() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -fsanitize=fuzzer -x c++ - -o /dev/null >/dev/null 2>&1
}
if { [ "${1:-}" = checks ] || [ "${1:-}" = ci ]; } && ! fuzzer_links; then
  echo "bootstrap: installing libclang-rt-dev" >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libclang-rt-dev >/dev/null || true
  fuzzer_links || { echo "bootstrap: clang++ cannot link libFuzzer programs" >&2; exit 1; }
fi
# The tsan preset links g++'s ThreadSanitizer runtime, which a minimal g++ install may lack.
tsan_links() {
  echo 'int main() { return 0; }' | g++ -fsanitize=thread -x c++ - -o /dev/null >/dev/null 2>&1
}
if [ "${1:-}" = ci ] && ! tsan_links; then
  echo "bootstrap: installing libtsan2" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libtsan2 >/dev/null || true
  tsan_links || { echo "bootstrap: g++ cannot link ThreadSanitizer programs" >&2; exit 1; }
fi
