#!/usr/bin/env bash
# The checks CI runs beside the tests. Each failure names the file and the command that fixes it.
#   format  every tracked C++ file is laid out as the pinned clang-format (16) lays it out
#   tidy    the checks in .clang-tidy pass on the library, the tool and the example
#   tables  each generated table matches what its generator in tools/ writes
#   links   each layer's objects call only the layers it links, or stay inside the one link unit
#           (builds the layers in the release preset first)
# Usage: scripts/check.sh [format] [tidy] [tables] [links]    (no argument: all four)
set -uo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=clang-format-16
CLANG_TIDY=clang-tidy-16
RUN_CLANG_TIDY=run-clang-tidy-16

checks=("$@")
[ ${#checks[@]} -eq 0 ] && checks=(format tidy tables links)
failed=()

check_format() {
    local bad=0 file
    while IFS= read -r file; do
        if ! "$CLANG_FORMAT" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - ; then
            bad=1
        fi
    done < <(git ls-files '*.cpp' '*.hpp' '*.h')
    if [ $bad -ne 0 ]; then
        echo "check format: the files above differ from their formatted form; fix with" >&2
        echo "  $CLANG_FORMAT -i FILE..." >&2
        return 1
    fi
}

check_tidy() {
    # The clang preset's compile commands, so the analyser sees the flags clang builds with.
    cmake --preset clang >/dev/null || return 1
    local log
    log=$(mktemp)
    "$RUN_CLANG_TIDY" -clang-tidy-binary "$(command -v "$CLANG_TIDY")" -p build/clang -j "$(nproc)" \
        -quiet "$PWD/(src|tools|examples)/" >"$log" 2>&1
    local status=$?
    # Only the findings, without the per-file command lines the runner prints.
    grep -E '(warning|error|note):' "$log" | sed 's/\x1b\[[0-9;]*m//g' | awk '!seen[$0]++' >&2
    rm -f "$log"
    if [ $status -ne 0 ]; then
        echo "check tidy: fix the findings above (the check name is in brackets; .clang-tidy says" >&2
        echo "  which checks are on and why some are off); rerun with scripts/check.sh tidy" >&2
        return 1
    fi
}

check_tables() {
    local status=0
    python3 tools/gen_single_byte_tables.py --check || status=1
    python3 tools/gen_lower_case_table.py --check || status=1
    python3 tools/gen_web_encodings.py --check || status=1
    python3 tools/gen_html5_references.py --check || status=1
    if [ $status -ne 0 ]; then
        echo "check tables: a generated table differs from its generator's output; run the" >&2
        echo "  generator named above without --check and commit what it writes" >&2
    fi
    return $status
}

check_links() {
    local layers
    layers=$(sed -n 's/^quill_layer(\([a-z_]*\) .*/\1/p' CMakeLists.txt)
    cmake --preset release >/dev/null || return 1
    # shellcheck disable=SC2086
    cmake --build --preset release -j "${QUILL_JOBS:-$(nproc)}" --target $layers >/dev/null || return 1
    if ! python3 scripts/link_direction.py build/release; then
        echo "check links: a layer calls into one it does not link (see above); rerun with" >&2
        echo "  scripts/check.sh links" >&2
        return 1
    fi
}

for c in "${checks[@]}"; do
    case "$c" in
    format | tidy | tables | links) "check_$c" || failed+=("$c") ;;
    *)
        echo "check: unknown check \"$c\" (format, tidy, tables, links)" >&2
        exit 2
        ;;
    esac
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "check: FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "check: passed: ${checks[*]}"
