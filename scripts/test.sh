#!/usr/bin/env bash
# Builds quill in the release preset and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUILL_JOBS:-$(nproc)}
scripts/bootstrap.sh
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" --timeout 600
