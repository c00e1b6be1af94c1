#!/usr/bin/env bash
# Whole-process benchmark of kmlfolders against other XML parsers.
#
#   bench/compare.sh [SIZE...]        e.g. bench/compare.sh 10M 100M 400M
#
# For each size (default 100M) it generates a KML file with genkml.py
# (cached under build/bench-data/), checks that every peer prints exactly
# what kmlfolders prints (xmlstarlet modulo line ending), then times the
# programs in alternation and prints median wall time, throughput and peak
# RSS, with ratios relative to kmlfolders. `wc -l` is the I/O floor.
# Exits non-zero if any output differs or any program fails.
#
# Environment:
#   RUNS=5          timed runs per program (at least 1)
#   WARMUP=1        untimed runs per program before timing
#   SEED=1          generator seed
#   PROGS="..."     subset of: kmlfolders pugixml tinyxml2 xmlstarlet lxml wc
#   KMLFOLDERS=PATH use this binary instead of building build/release
#   SKIP_OURS=1     leave kmlfolders out; pugixml becomes the reference
#
# Needs Debian packages libpugixml-dev libtinyxml2-dev xmlstarlet
# python3-lxml time; missing ones are installed with apt-get.
set -euo pipefail
export LC_ALL=C

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD

RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
SEED=${SEED:-1}
SKIP_OURS=${SKIP_OURS:-0}
PEER_SRC=$ROOT/bench/peers
PEER_DIR=$ROOT/build/bench-peers
DATA_DIR=$ROOT/build/bench-data
# lxml comes from Debian; a pyenv python3 on PATH would not see it.
SYS_PY=/usr/bin/python3
GEN_PY=$(command -v python3 || echo "$SYS_PY")

die() { echo "compare.sh: $*" >&2; exit 1; }

[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive integer"
[[ $WARMUP =~ ^[0-9]+$ ]] || die "WARMUP must be a non-negative integer"
(( $# > 0 )) || set -- 100M

# --- packages -------------------------------------------------------------
missing=()
for pkg in libpugixml-dev libtinyxml2-dev xmlstarlet python3-lxml time g++; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if (( ${#missing[@]} )); then
    echo "installing: ${missing[*]}"
    SUDO=
    (( EUID == 0 )) || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# --- peers ----------------------------------------------------------------
mkdir -p "$PEER_DIR" "$DATA_DIR"
build_peer() {  # name lib
    local src=$PEER_SRC/$1.cpp bin=$PEER_DIR/$1
    if [[ ! -x $bin || $src -nt $bin ]]; then
        echo "building $1"
        g++ -O2 -std=c++17 -o "$bin.tmp.$$" "$src" "-l$2"
        mv -f "$bin.tmp.$$" "$bin"
    fi
}
build_peer pugixml_folders pugixml
build_peer tinyxml2_folders tinyxml2

# --- kmlfolders -----------------------------------------------------------
if [[ $SKIP_OURS == 1 ]]; then
    REF=pugixml
else
    REF=kmlfolders
    if [[ -z ${KMLFOLDERS:-} ]]; then
        KMLFOLDERS=$ROOT/build/release/tools/kmlfolders/kmlfolders
        log=$DATA_DIR/kmlfolders-build.log
        : >"$log"
        # A failed configure leaves a cache but no build system behind.
        if [[ ! -f build/release/build.ninja && ! -f build/release/Makefile ]]; then
            cmake --preset release >>"$log" 2>&1 \
                || { tail -n 20 "$log" >&2; die "cmake --preset release failed"; }
        fi
        # Incremental, so a stale binary is never measured.
        cmake --build build/release --target kmlfolders >>"$log" 2>&1 \
            || { tail -n 20 "$log" >&2; die "building kmlfolders failed (SKIP_OURS=1 benchmarks the peers only)"; }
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
CMD_tinyxml2=("$PEER_DIR/tinyxml2_folders")
CMD_xmlstarlet=(xmlstarlet sel -T -N "k=$KML_NS" -t -m "$XPATH_FOLDER" -m "$XPATH_NAME" -o $'\t' -v . -n)
CMD_lxml=("$SYS_PY" "$PEER_SRC/lxml_folders.py")
CMD_wc=(wc -l)

ALL_PROGS="kmlfolders pugixml tinyxml2 xmlstarlet lxml wc"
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

label() { [[ $1 == wc ]] && echo "wc -l" || echo "$1"; }

run() {  # prog file  (stdout is the program's)
    local -n cmd="CMD_$1"
    "${cmd[@]}" "$2"
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# --- per size ---------------------------------------------------------------
gen_hash=$(sha256sum bench/genkml.py | cut -c1-8)
status=0

for size in "$@"; do
    [[ $size =~ ^[0-9]+(\.[0-9]+)?[KkMmGg]?$ ]] || die "bad size '$size'"
    file=$DATA_DIR/kml-$size-s$SEED-$gen_hash.kml
    if [[ ! -s $file ]]; then
        echo "generating $file"
        "$GEN_PY" bench/genkml.py --size "$size" --seed "$SEED" -o "$file.tmp.$$"
        mv -f "$file.tmp.$$" "$file"
    fi
    bytes=$(stat -c %s "$file")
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

    for ((w = 0; w < WARMUP; w++)); do
        for p in "${progs[@]}"; do run "$p" "$file" >/dev/null; done
    done

    results=$outdir/times.txt
    : >"$results"
    tf=$outdir/time.$$
    for ((i = 0; i < RUNS; i++)); do
        for p in "${progs[@]}"; do
            local_cmd="CMD_$p[@]"
            t0=$EPOCHREALTIME
            /usr/bin/time -f '%e %M' -o "$tf" "${!local_cmd}" "$file" >/dev/null \
                || die "$p failed during timing"
            t1=$EPOCHREALTIME
            read -r _ rss_kb <"$tf"
            awk -v p="$p" -v a="$t0" -v b="$t1" -v r="$rss_kb" \
                'BEGIN {printf "%s %.6f %d\n", p, b - a, r}' >>"$results"
        done
    done
    rm -f "$tf"

    mib=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1048576}')
    echo
    echo "== $size: $mib MiB, $lines folder names, $RUNS runs each (seed $SEED)"
    ref_wall=$(awk -v p="$REF" '$1 == p {print $2}' "$results" | median)
    ref_rss=$(awk -v p="$REF" '$1 == p {print $3}' "$results" | sort -n | tail -n 1)
    printf '%-11s %10s %10s %9s %9s %8s %8s\n' program "median s" "min s" "MiB/s" "RSS MiB" "wall x" "RSS x"
    for p in "${progs[@]}"; do
        wall=$(awk -v p="$p" '$1 == p {print $2}' "$results" | median)
        min=$(awk -v p="$p" '$1 == p {print $2}' "$results" | sort -g | head -n 1)
        rss=$(awk -v p="$p" '$1 == p {print $3}' "$results" | sort -n | tail -n 1)
        awk -v p="$(label "$p")" -v w="$wall" -v m="$min" -v r="$rss" -v b="$bytes" \
            -v rw="$ref_wall" -v rr="$ref_rss" 'BEGIN {
                printf "%-11s %10.3f %10.3f %9.1f %9.1f %8.2f %8.2f\n",
                    p, w, m, b / 1048576 / w, r / 1024, w / rw, r / rr
            }'
    done
    echo "(ratios relative to $REF; RSS is the largest peak over the runs)"
done

exit "$status"
