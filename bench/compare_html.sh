#!/usr/bin/env bash
# Whole-process benchmark of quill's loose HTML parser against other HTML
# parsers, and an in-process comparison of selector queries.
#
#   bench/compare_html.sh [SIZE...]       e.g. bench/compare_html.sh 100M
#
# Parse: for each size (default 100M) it writes a page made of the body of
# SOURCE repeated (bench/genhtml.py, cached under build/bench-data/), prints
# each program's element count, then times the programs in alternation, once
# with transparent huge pages allowed and once with them disabled for every
# process, and prints per mode the median and worst wall time, user and system
# time and peak RSS, with quill's figures divided by each program's.
#
# Queries: for each of the three largest pages in the HTML data folder, each
# selector is run 20 times on the parsed page (parse excluded) by quill and by
# lexbor, in QRUNS alternating processes per huge-page mode; it prints the
# median, best and worst of the per-process mean times and their ratios. The match
# counts must agree. The class selector of a page is its most frequent class.
#
# Peers: lexbor (built from its source snapshot with the snapshot's own build
# script into build/bench-peers/lexbor; never part of quill), libxml2's
# htmlReadFile in recovery mode and gumbo (Debian packages libxml2-dev and
# libgumbo-dev, installed with apt-get when missing).
#
# Environment:
#   RUNS=5          timed parse runs per program and huge-page mode
#   QRUNS=RUNS      query processes per program and huge-page mode
#   WARMUP=1        untimed parse runs per program and mode before timing
#   PROGS="..."     parse programs, a subset of: quill lexbor libxml2 gumbo
#   SKIP_PARSE=1 / SKIP_QUERIES=1   leave out one of the two comparisons
#   THP_MODES="allowed disabled"    huge-page modes to measure
#   STATE=fresh     machine state: fresh or fragmented (see bench/bench_lib.sh)
#   DATA=DIR        HTML pages (default ../shared/data/html beside the checkout)
#   SOURCE=PAGE     page whose body is repeated (default DATA/aria-index.html)
#   LEXBOR_SRC=DIR  lexbor snapshot (default ../shared/peers/lexbor)
#   SELECTORS="..." ';'-separated selectors instead of the default set
#   QUILL_CSS=1     quill answers the queries with its standard CSS engine, not the dialect
set -euo pipefail
export LC_ALL=C

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
# shellcheck source=bench/bench_lib.sh
source "$ROOT/bench/bench_lib.sh"

RUNS=${RUNS:-5}
QRUNS=${QRUNS:-$RUNS}
WARMUP=${WARMUP:-1}
THP_MODES=${THP_MODES:-allowed disabled}
STATE=${STATE:-fresh}
# shared/ sits beside the checkout; for a linked worktree, beside the main one.
SHARED=$ROOT/../shared
if [[ ! -d $SHARED ]] && common=$(git -C "$ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
    SHARED=$(dirname "$common")/../shared
fi
DATA=${DATA:-$SHARED/data/html}
SOURCE=${SOURCE:-$DATA/aria-index.html}
LEXBOR_SRC=${LEXBOR_SRC:-$SHARED/peers/lexbor}
PEER_SRC=$ROOT/bench/peers
PEER_DIR=$ROOT/build/bench-peers
DATA_DIR=$ROOT/build/bench-data
GEN_PY=$(command -v python3 || echo /usr/bin/python3)

[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive integer"
[[ $QRUNS =~ ^[1-9][0-9]*$ ]] || die "QRUNS must be a positive integer"
[[ $WARMUP =~ ^[0-9]+$ ]] || die "WARMUP must be a non-negative integer"
[[ -d $DATA ]] || die "no HTML data folder at $DATA"
[[ -f $LEXBOR_SRC/build.sh ]] || die "no lexbor snapshot at $LEXBOR_SRC"
(( $# > 0 )) || set -- 100M

# --- peers ----------------------------------------------------------------
ensure_packages libxml2-dev libgumbo-dev time gcc g++
mkdir -p "$PEER_DIR" "$DATA_DIR"
build_bench_tools
build_if_stale "$PEER_DIR/libxml2_html" "$PEER_SRC/libxml2_html.c" -lxml2 \
    cc -O2 -I/usr/include/libxml2
build_if_stale "$PEER_DIR/gumbo_html" "$PEER_SRC/gumbo_html.c" -lgumbo cc -O2
# The snapshot's script rebuilds only what changed.
sh "$LEXBOR_SRC/build.sh" "$PEER_DIR/lexbor" >"$DATA_DIR/lexbor-build.log" 2>&1 \
    || { tail -n 20 "$DATA_DIR/lexbor-build.log" >&2; die "building lexbor failed"; }
build_quill_targets html_peer

CMD_quill=("$ROOT/build/release/bench/html_peer")
CMD_lexbor=("$PEER_DIR/lexbor/lexbor_html")
CMD_libxml2=("$PEER_DIR/libxml2_html")
CMD_gumbo=("$PEER_DIR/gumbo_html")

ALL_PROGS="quill lexbor libxml2 gumbo"
read -r -a PROGS <<<"${PROGS:-$ALL_PROGS}"
progs=(quill)
for p in "${PROGS[@]}"; do
    [[ " $ALL_PROGS " == *" $p "* ]] || die "unknown program '$p'"
    [[ $p == quill ]] || progs+=("$p")
done

machine_state_enter

# --- parse ------------------------------------------------------------------
if [[ ${SKIP_PARSE:-0} != 1 ]]; then
    gen_hash=$(cat bench/genhtml.py "$SOURCE" | sha256sum | cut -c1-8)
    for size in "$@"; do
        [[ $size =~ ^[0-9]+(\.[0-9]+)?[KkMmGg]?$ ]] || die "bad size '$size'"
        file=$DATA_DIR/html-$size-$(basename "$SOURCE" .html)-$gen_hash.html
        if [[ ! -s $file ]]; then
            echo "generating $file"
            "$GEN_PY" bench/genhtml.py --source "$SOURCE" --size "$size" -o "$file.tmp.$$"
            mv -f "$file.tmp.$$" "$file"
        fi
        bytes=$(stat -c %s "$file")
        outdir=$DATA_DIR/html-out-$size
        mkdir -p "$outdir"
        # Tree construction differs between parsers, so counts are shown, not compared.
        counts=
        for p in "${progs[@]}"; do
            ref="CMD_$p[@]"
            c=$("${!ref}" "$file") || die "$p failed on $file"
            counts+=" $p $c"
        done
        results=$outdir/times.txt
        : >"$results"
        time_alternating "$results" "$file" "${progs[@]}"
        echo
        echo "== loose HTML parse, $size: $(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1048576}') MiB" \
            "($(basename "$SOURCE") body repeated), $RUNS runs each; elements:$counts"
        machine_report
        report_times "$results" "$bytes" quill "${progs[@]}"
    done
fi

# --- queries ----------------------------------------------------------------
most_frequent_class() {  # page
    grep -o 'class="[^" ]*' "$1" | cut -c8- | sort | uniq -c | sort -k1,1nr -k2 | awk 'NR == 1 {print $2}'
}

if [[ ${SKIP_QUERIES:-0} != 1 ]]; then
    mapfile -t pages < <(find "$DATA" -maxdepth 1 -name '*.html' -printf '%s %p\n' | sort -k1,1nr | head -n 3 | cut -d' ' -f2-)
    for page in "${pages[@]}"; do
        if [[ -n ${SELECTORS:-} ]]; then
            IFS=';' read -r -a sels <<<"$SELECTORS"
        else
            sels=(div ".$(most_frequent_class "$page")" "[href]" "div p" "ul > li" "div a span")
        fi
        results=$DATA_DIR/query-times.txt
        : >"$results"
        for mode in $THP_MODES; do
            wrap=$(thp_wrapper "$mode")
            for ((i = 0; i < QRUNS; i++)); do
                for p in quill lexbor; do
                    ref="CMD_$p[@]"
                    $wrap "${!ref}" "$page" "${sels[@]}" | awk -F'\t' -v m="$mode" -v p="$p" \
                        '{sub(/ ms$/, "", $3); printf "%s\t%s\t%s\t%s\t%s\n", m, p, $1, $2, $3}' >>"$results" \
                        || die "$p failed on $page"
                done
            done
        done
        echo
        echo "== queries on $(basename "$page") ($(stat -c %s "$page") bytes), parse excluded," \
            "mean of 20 per process, $QRUNS processes each"
        machine_report
        for mode in $THP_MODES; do
            echo "-- huge pages $mode"
            printf '%-16s %7s %8s %8s %8s %9s %8s %8s %7s %7s %7s\n' selector matches "quill ms" \
                "best" "worst" "lexbor ms" "best" "worst" "q/l med" "q/l bst" "q/l wst"
            for sel in "${sels[@]}"; do
                counts=$(awk -F'\t' -v m="$mode" -v s="$sel" '$1 == m && $3 == s {print $4}' "$results" | sort -u)
                if [[ $(wc -l <<<"$counts") != 1 ]]; then
                    echo "FAIL $sel: match counts differ: $(tr '\n' ' ' <<<"$counts")" >&2
                    exit 1
                fi
                stat_of() {  # prog median|best|worst
                    local vals
                    vals=$(awk -F'\t' -v m="$mode" -v p="$1" -v s="$sel" '$1 == m && $2 == p && $3 == s {print $5}' "$results")
                    case $2 in
                        median) median <<<"$vals" ;;
                        best) sort -g <<<"$vals" | head -n 1 ;;
                        *) sort -g <<<"$vals" | tail -n 1 ;;
                    esac
                }
                awk -v s="$sel" -v c="$counts" -v qm="$(stat_of quill median)" -v qb="$(stat_of quill best)" \
                    -v qw="$(stat_of quill worst)" -v lm="$(stat_of lexbor median)" \
                    -v lb="$(stat_of lexbor best)" -v lw="$(stat_of lexbor worst)" 'BEGIN {
                        printf "%-16s %7d %8.3f %8.3f %8.3f %9.3f %8.3f %8.3f %7.2f %7.2f %7.2f\n",
                            s, c, qm, qb, qw, lm, lb, lw, qm / lm, qb / lb, qw / lw
                    }'
            done
        done
        echo "(q/l: quill's time divided by lexbor's, of the medians, the best and the worst processes;" \
            "below 1 quill is faster; the best is the least disturbed by other load)"
    done
fi
