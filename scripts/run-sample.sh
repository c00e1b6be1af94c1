#!/usr/bin/env bash
# Builds kmlfolders in the release preset and lists the folders of the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target kmlfolders -j "$(nproc)" >/dev/null
exec build/release/tools/kmlfolders/kmlfolders "${1:-examples/sample.kml}"
