#!/usr/bin/env bash
# Whole-process benchmark of kmlfolders against other XML parsers.
#
#   bench/compare.sh [SIZE...]        e.g. bench/compare.sh 10M 100M 400M
#
# For each size (default 100M) it generates a KML file with genkml.py
# (cached under build/bench-data/), checks that every peer prints exactly
# what kmlfolders prints (xmlstarlet modulo line ending), then times the
# programs in alternation, once with transparent huge pages allowed and once
# with them disabled for every process, and prints per mode the median and
# worst wall time, user and system time, throughput and peak RSS, with ratios
# relative to kmlfolders. `wc -l` is the I/O floor. Exits non-zero if any
# output differs or any program fails. bench/compare_html.sh does the same
# for HTML parsing and selector queries.
#
# Environment:
#   RUNS=5          timed runs per program and huge-page mode (at least 1)
#   WARMUP=1        untimed runs per program and mode before timing
#   SEED=1          generator seed
#   PROGS="..."     subset of: kmlfolders pugixml rapidxml tinyxml2 xmlstarlet lxml wc
#   THP_MODES="allowed disabled"   huge-page modes to measure
#   STATE=fresh     machine state: fresh or fragmented (see bench/bench_lib.sh)
#   KMLFOLDERS=PATH use this binary instead of building build/release
#   SKIP_OURS=1     leave kmlfolders out; pugixml becomes the reference
#
# Needs Debian packages libpugixml-dev librapidxml-dev libtinyxml2-dev
# xmlstarlet python3-lxml time; missing ones are installed with apt-get.
set -euo pipefail
export LC_ALL=C

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
# shellcheck source=bench/bench_lib.sh
source "$ROOT/bench/bench_lib.sh"

RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
SEED=${SEED:-1}
SKIP_OURS=${SKIP_OURS:-0}
THP_MODES=${THP_MODES:-allowed disabled}
STATE=${STATE:-fresh}
PEER_SRC=$ROOT/bench/peers
PEER_DIR=$ROOT/build/bench-peers
DATA_DIR=$ROOT/build/bench-data
# lxml comes from Debian; a pyenv python3 on PATH would not see it.
SYS_PY=/usr/bin/python3
GEN_PY=$(command -v python3 || echo "$SYS_PY")

[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive integer"
[[ $WARMUP =~ ^[0-9]+$ ]] || die "WARMUP must be a non-negative integer"
(( $# > 0 )) || set -- 100M

# --- packages -------------------------------------------------------------
ensure_packages libpugixml-dev librapidxml-dev libtinyxml2-dev xmlstarlet python3-lxml time g++

# --- peers ----------------------------------------------------------------
mkdir -p "$PEER_DIR" "$DATA_DIR"
build_if_stale "$PEER_DIR/pugixml_folders" "$PEER_SRC/pugixml_folders.cpp" -lpugixml g++ -O2 -std=c++17
build_if_stale "$PEER_DIR/rapidxml_folders" "$PEER_SRC/rapidxml_folders.cpp" "" g++ -O2 -std=c++17
build_if_stale "$PEER_DIR/tinyxml2_folders" "$PEER_SRC/tinyxml2_folders.cpp" -ltinyxml2 g++ -O2 -std=c++17
build_bench_tools

# --- kmlfolders -----------------------------------------------------------
if [[ $SKIP_OURS == 1 ]]; then
    REF=pugixml
else
    REF=kmlfolders
    if [[ -z ${KMLFOLDERS:-} ]]; then
        KMLFOLDERS=$ROOT/build/release/tools/kmlfolders/kmlfolders
        build_quill_targets kmlfolders
    fi
    [[ -x $KMLFOLDERS ]] || die "no kmlfolders binary at $KMLFOLDERS"
fi

# --- programs ---------------------------------------------------------------
# Plain name tests: a '//*[...]' filter makes libxml2 build a node set of
# every element, which passes its 10M node limit on the 400M input.
KML_NS=http://www.opengis.net/kml/2.2
XPATH_FOLDER='//k:Folder | //Folder'
XPATH_NAME='k:name | name'
CMD_kmlfolders=("${KMLFOLDERS:-}")
CMD_pugixml=("$PEER_DIR/pugixml_folders")
CMD_rapidxml=("$PEER_DIR/rapidxml_folders")
CMD_tinyxml2=("$PEER_DIR/tinyxml2_folders")
CMD_xmlstarlet=(xmlstarlet sel -T -N "k=$KML_NS" -t -m "$XPATH_FOLDER" -m "$XPATH_NAME" -o $'\t' -v . -n)
CMD_lxml=("$SYS_PY" "$PEER_SRC/lxml_folders.py")
CMD_wc=(wc -l)

ALL_PROGS="kmlfolders pugixml rapidxml tinyxml2 xmlstarlet lxml wc"
read -r -a PROGS <<<"${PROGS:-$ALL_PROGS}"
progs=()
for p in "${PROGS[@]}"; do
    [[ " $ALL_PROGS " == *" $p "* ]] || die "unknown program '$p'"
    [[ $p == kmlfolders && $SKIP_OURS == 1 ]] && continue
    progs+=("$p")
done
# The reference always runs, first, so ratios have a base.
others=()
for p in "${progs[@]}"; do [[ $p == "$REF" ]] || others+=("$p"); done
progs=("$REF" "${others[@]}")

run() {  # prog file  (stdout is the program's)
    local -n cmd="CMD_$1"
    "${cmd[@]}" "$2"
}

# --- per size ---------------------------------------------------------------
gen_hash=$(sha256sum bench/genkml.py | cut -c1-8)
status=0
machine_state_enter

for size in "$@"; do
    [[ $size =~ ^[0-9]+(\.[0-9]+)?[KkMmGg]?$ ]] || die "bad size '$size'"
    file=$DATA_DIR/kml-$size-s$SEED-$gen_hash.kml
    if [[ ! -s $file ]]; then
        echo "generating $file"
        "$GEN_PY" bench/genkml.py --size "$size" --seed "$SEED" -o "$file.tmp.$$"
        mv -f "$file.tmp.$$" "$file"
    fi
    bytes=$(stat -L -c %s "$file")
    outdir=$DATA_DIR/out-$size-s$SEED
    mkdir -p "$outdir"

    # Output check; also the first warm-up of the page cache.
    run "$REF" "$file" >"$outdir/$REF.txt" || die "$REF failed on $file"
    lines=$(grep -c $'\r$' "$outdir/$REF.txt" || true)
    sed 's/\r$//' "$outdir/$REF.txt" >"$outdir/$REF.lf.txt"
    failed=0
    for p in "${progs[@]}"; do
        [[ $p == "$REF" || $p == wc ]] && continue
        if ! run "$p" "$file" >"$outdir/$p.txt"; then
            echo "FAIL $p: exit status non-zero on $file" >&2
            failed=1
            continue
        fi
        expect=$outdir/$REF.txt
        [[ $p == xmlstarlet ]] && expect=$outdir/$REF.lf.txt
        if cmp -s "$expect" "$outdir/$p.txt"; then
            echo "ok   $p output matches $REF ($lines lines)"
        else
            echo "FAIL $p output differs from $REF:" >&2
            diff <(cat -A "$expect") <(cat -A "$outdir/$p.txt") | head -n 10 >&2 || true
            failed=1
        fi
    done
    if (( failed )); then
        echo "output check failed for $size; outputs kept in $outdir" >&2
        status=1
        continue
    fi

    results=$outdir/times.txt
    : >"$results"
    time_alternating "$results" "$file" "${progs[@]}"

    mib=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1048576}')
    echo
    echo "== $size: $mib MiB, $lines folder names, $RUNS runs each (seed $SEED)"
    machine_report
    report_times "$results" "$bytes" "$REF" "${progs[@]}"
done

exit "$status"
