#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz preset, clang) and runs each for a bounded time, starting
# from its seed corpus in fuzz/corpus/NAME, which every run replays first. A crash, a failed
# check, a leak or an input slower than the timeout is a finding: the script then exits with
# status 1, and the input is kept under build/fuzz/findings/ to become a seed and a test.
#   FUZZ_SECONDS  time per harness (default 60)
#   FUZZ_JOBS     build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-$(nproc)}"

findings=build/fuzz/findings
mkdir -p "$findings"
status=0
for harness in build/fuzz/fuzz/*_fuzz; do
  name="$(basename "$harness" _fuzz)"
  # Inputs large enough for the shapes that turn a careless loop quadratic, taken at full
  # length from the start (libFuzzer otherwise grows them slowly), and a timeout that such an
  # input exceeds while any linear one stays far below it.
  options=(-max_total_time="$seconds" -max_len=524288 -len_control=0 -timeout=10
           -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/$name-")
  case "$name" in
    markup | selector) options+=(-dict="fuzz/$name.dict") ;;
    # Programs of calls: short ones reach every operation, and grown slowly they run many
    # more; long ones mostly repeat the checks after each call.
    tree_ops)
      options=("${options[@]/-max_len=524288/-max_len=4096}")
      options=("${options[@]/-len_control=0/-len_control=100}")
      ;;
  esac
  scratch="build/fuzz/corpus/$name"
  mkdir -p "$scratch"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s" >&2
  if ! "$harness" "${options[@]}" "$scratch" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz: $name found something; see build/fuzz/$name.log and $findings/" >&2
    tail -n 40 "build/fuzz/$name.log" >&2
    status=1
  fi
done
exit "$status"
