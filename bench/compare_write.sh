#!/usr/bin/env bash
# In-process benchmark of writing a parsed KML document back as markup, against pugixml's save.
#
#   bench/compare_write.sh [SIZE...]      e.g. bench/compare_write.sh 100M
#
# For each size (default 100M) it generates a KML file with genkml.py (the same cache as
# bench/compare.sh), then runs bench/write_peer (quill's writeMarkup into a buffered file) and
# bench/peers/pugixml_save.cpp (pugixml's save, raw format, into a buffered file) in RUNS
# alternating processes per huge-page mode. Each parses (not timed), writes to /dev/null (timed)
# and reports how much its peak RSS grew while writing. The "-string" programs write into one
# string instead (quill's toString(), pugixml's save into a std::string). Prints the median and
# worst write time, throughput, the largest peak growth, and quill's times divided by pugixml's
# for the same destination.
#
# Environment: RUNS=5, SEED=1, THP_MODES="allowed disabled", STATE=fresh (see bench_lib.sh).
# Needs Debian packages libpugixml-dev and time; missing ones are installed with apt-get.
set -euo pipefail
export LC_ALL=C

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
# shellcheck source=bench/bench_lib.sh
source "$ROOT/bench/bench_lib.sh"

RUNS=${RUNS:-5}
SEED=${SEED:-1}
THP_MODES=${THP_MODES:-allowed disabled}
STATE=${STATE:-fresh}
PEER_DIR=$ROOT/build/bench-peers
DATA_DIR=$ROOT/build/bench-data
GEN_PY=$(command -v python3 || echo /usr/bin/python3)

[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive integer"
(( $# > 0 )) || set -- 100M

ensure_packages libpugixml-dev time g++
mkdir -p "$PEER_DIR" "$DATA_DIR"
build_bench_tools
build_if_stale "$PEER_DIR/pugixml_save" "$ROOT/bench/peers/pugixml_save.cpp" -lpugixml \
    g++ -O2 -std=c++17
build_quill_targets write_peer
CMD_quill=("$ROOT/build/release/bench/write_peer")
CMD_pugixml=("$PEER_DIR/pugixml_save")
CMD_quill_string=("$ROOT/build/release/bench/write_peer" -s)
CMD_pugixml_string=("$PEER_DIR/pugixml_save" -s)
PROGRAMS="quill pugixml quill_string pugixml_string"

machine_state_enter
gen_hash=$(sha256sum bench/genkml.py | cut -c1-8)
for size in "$@"; do
    [[ $size =~ ^[0-9]+(\.[0-9]+)?[KkMmGg]?$ ]] || die "bad size '$size'"
    file=$DATA_DIR/kml-$size-s$SEED-$gen_hash.kml
    if [[ ! -s $file ]]; then
        echo "generating $file"
        "$GEN_PY" bench/genkml.py --size "$size" --seed "$SEED" -o "$file.tmp.$$"
        mv -f "$file.tmp.$$" "$file"
    fi
    results=$DATA_DIR/write-times-$size.txt
    : >"$results"
    for mode in $THP_MODES; do
        wrap=$(thp_wrapper "$mode")
        for ((i = 0; i < RUNS; i++)); do
            for p in $PROGRAMS; do
                ref="CMD_$p[@]"
                line=$($wrap "${!ref}" "$file") || die "$p failed on $file"
                echo "$mode $p $line" >>"$results"
            done
        done
    done
    echo
    echo "== writing $size: $(basename "$file"), parse excluded, $RUNS runs each"
    machine_report
    for mode in $THP_MODES; do
        echo "-- huge pages $mode"
        printf '%-15s %10s %10s %9s %12s %14s %8s %8s\n' program "median ms" "worst ms" "MiB/s" \
            "bytes" "peak +KiB" "q/p med" "q/p wst"
        for p in $PROGRAMS; do
            q=${p/pugixml/quill}
            pp=${p/quill/pugixml}
            qm=$(awk -v m="$mode" -v p="$q" '$1 == m && $2 == p {print $3}' "$results" | median)
            qw=$(awk -v m="$mode" -v p="$q" '$1 == m && $2 == p {print $3}' "$results" | sort -g | tail -n 1)
            pm=$(awk -v m="$mode" -v p="$pp" '$1 == m && $2 == p {print $3}' "$results" | median)
            pw=$(awk -v m="$mode" -v p="$pp" '$1 == m && $2 == p {print $3}' "$results" | sort -g | tail -n 1)
            med=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $3}' "$results" | median)
            worst=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $3}' "$results" | sort -g | tail -n 1)
            bytes=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $4}' "$results" | tail -n 1)
            grow=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $5}' "$results" | sort -n | tail -n 1)
            awk -v p="$p" -v med="$med" -v w="$worst" -v b="$bytes" -v g="$grow" \
                -v qm="$qm" -v qw="$qw" -v pm="$pm" -v pw="$pw" 'BEGIN {
                    printf "%-15s %10.1f %10.1f %9.1f %12d %14d %8.2f %8.2f\n",
                        p, med, w, b / 1048576 / (med / 1000), b, g, qm / pm, qw / pw
                }'
        done
    done
    echo "(q/p: quill's write time divided by pugixml's; peak +KiB: growth of peak RSS while writing)"
done
