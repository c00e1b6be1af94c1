# Shared by the whole-process comparison scripts in bench/; sourced, not run.
#
# Callers set ROOT, RUNS, WARMUP, THP_MODES, STATE, PEER_DIR and DATA_DIR, and for
# each program NAME an array CMD_NAME (the input file is appended).
#
# Huge-page modes (THP_MODES, default "allowed disabled"): "allowed" runs the
# programs as they are; "disabled" runs every program under bench/tools/thp_off,
# which sets PR_SET_THP_DISABLE, so no process gets transparent huge pages.
#
# Machine states (STATE, default "fresh"):
#   fresh       as the machine is
#   fragmented  bench/tools/fragment touches FRAG_MB of memory (default: what is
#               available less 3 GiB, never more than all but 2 GiB of it) for a few
#               seconds and then holds one small page in every 2 MiB of it
#               while the timing runs, so huge pages need compaction; the page
#               cache is then filled with CACHE_MB (default 2048) of file data.

die() { echo "$(basename "$0"): $*" >&2; exit 1; }

ensure_packages() {  # pkg...
    local missing=() pkg
    for pkg in "$@"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    (( ${#missing[@]} )) || return 0
    echo "installing: ${missing[*]}"
    local sudo=
    (( EUID == 0 )) || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Rebuilds OUT from SRC when SRC is newer; LIBS (words) go after the source.
build_if_stale() {  # out src libs compiler flags...
    local out=$1 src=$2 libs
    read -r -a libs <<<"$3"
    shift 3
    if [[ ! -x $out || $src -nt $out ]]; then
        echo "building $(basename "$out")"
        "$@" -o "$out.tmp.$$" "$src" "${libs[@]}" || die "building $(basename "$out") failed"
        mv -f "$out.tmp.$$" "$out"
    fi
}

build_bench_tools() {
    mkdir -p "$PEER_DIR"
    build_if_stale "$PEER_DIR/thp_off" "$ROOT/bench/tools/thp_off.c" "" cc -O2
    build_if_stale "$PEER_DIR/fragment" "$ROOT/bench/tools/fragment.c" "" cc -O2
}

# Builds quill's release preset targets incrementally, so a stale binary is never measured.
build_quill_targets() {  # target...
    local log=$DATA_DIR/quill-build.log
    : >"$log"
    # A failed configure leaves a cache but no build system behind.
    if [[ ! -f $ROOT/build/release/build.ninja && ! -f $ROOT/build/release/Makefile ]]; then
        cmake --preset release >>"$log" 2>&1 \
            || { tail -n 20 "$log" >&2; die "cmake --preset release failed"; }
    fi
    local t
    for t in "$@"; do
        cmake --build "$ROOT/build/release" --target "$t" >>"$log" 2>&1 \
            || { tail -n 20 "$log" >&2; die "building $t failed"; }
    done
}

thp_wrapper() {  # mode -> prints the wrapper command, if any
    case $1 in
        allowed) ;;
        disabled) echo "$PEER_DIR/thp_off" ;;
        *) die "unknown huge-page mode '$1' (allowed, disabled)" ;;
    esac
}

FRAG_FIFO=
FRAG_PID=
machine_state_enter() {
    case $STATE in
        fresh) ;;
        fragmented)
            local avail_mb frag_mb cache_mb=${CACHE_MB:-2048} fill
            avail_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
            frag_mb=${FRAG_MB:-$((avail_mb - 3072))}
            # Others share the machine: never take the last 2 GiB, whatever FRAG_MB says.
            if (( frag_mb > avail_mb - 2048 )); then
                frag_mb=$((avail_mb - 2048))
                echo "FRAG_MB lowered to $frag_mb MiB: $avail_mb MiB available" >&2
            fi
            (( frag_mb > 0 )) || die "too little memory available to fragment ($avail_mb MiB)"
            FRAG_FIFO=$(mktemp -u "$DATA_DIR/fragment.XXXXXX")
            mkfifo "$FRAG_FIFO"
            "$PEER_DIR/fragment" "$frag_mb" <"$FRAG_FIFO" >"$FRAG_FIFO.out" &
            FRAG_PID=$!
            exec {FRAG_FD}>"$FRAG_FIFO"
            trap machine_state_leave EXIT
            until grep -q ready "$FRAG_FIFO.out" 2>/dev/null; do
                kill -0 "$FRAG_PID" 2>/dev/null || die "fragment failed"
                sleep 0.5
            done
            fill=$DATA_DIR/cache-fill-${cache_mb}M.bin
            [[ -s $fill ]] || head -c "${cache_mb}M" /dev/urandom >"$fill"
            cat "$fill" >/dev/null
            echo "machine state: fragmented ($frag_mb MiB touched, $(cut -d' ' -f2- "$FRAG_FIFO.out"));" \
                "page cache filled with $cache_mb MiB"
            ;;
        *) die "unknown STATE '$STATE' (fresh, fragmented)" ;;
    esac
}

machine_state_leave() {
    if [[ -n $FRAG_PID ]]; then
        exec {FRAG_FD}>&-
        wait "$FRAG_PID" 2>/dev/null || true
        rm -f "$FRAG_FIFO" "$FRAG_FIFO.out"
        FRAG_PID=
    fi
}

machine_report() {
    echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
        "$(awk '/^MemAvailable:/ {printf "%.1f GiB available", $2 / 1048576}' /proc/meminfo)," \
        "THP enabled $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled)," \
        "defrag $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/defrag)," \
        "state $STATE"
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# Times each program on FILE RUNS times in alternation, under each huge-page mode,
# appending "mode prog wall user sys rss_kb" lines to RESULTS.
time_alternating() {  # results file prog...
    local results=$1 file=$2
    shift 2
    local tf=$results.time.$$ mode wrap i p ref t0 t1 user sys rss
    for mode in $THP_MODES; do
        wrap=$(thp_wrapper "$mode")
        for ((i = 0; i < WARMUP; i++)); do
            for p in "$@"; do
                ref="CMD_$p[@]"
                $wrap "${!ref}" "$file" >/dev/null || die "$p failed during warm-up"
            done
        done
        for ((i = 0; i < RUNS; i++)); do
            for p in "$@"; do
                ref="CMD_$p[@]"
                t0=$EPOCHREALTIME
                /usr/bin/time -f '%U %S %M' -o "$tf" $wrap "${!ref}" "$file" >/dev/null \
                    || die "$p failed during timing"
                t1=$EPOCHREALTIME
                read -r user sys rss <"$tf"
                awk -v m="$mode" -v p="$p" -v a="$t0" -v b="$t1" -v u="$user" -v s="$sys" -v r="$rss" \
                    'BEGIN {printf "%s %s %.6f %s %s %d\n", m, p, b - a, u, s, r}' >>"$results"
            done
        done
    done
    rm -f "$tf"
}

# One table per huge-page mode: median and worst wall time, median user and
# system time, largest peak RSS, and REF's median, worst run and peak RSS
# divided by each program's (below 1: REF is faster or smaller).
report_times() {  # results bytes ref prog...
    local results=$1 bytes=$2 ref=$3
    shift 3
    local mode p
    for mode in $THP_MODES; do
        echo "-- huge pages $mode"
        printf '%-11s %9s %9s %8s %8s %9s %9s %8s %8s %7s\n' program "median s" "worst s" \
            "user s" "sys s" "MiB/s" "RSS MiB" "ref/med" "ref/wst" "ref/RSS"
        local rw rx rr
        rw=$(awk -v m="$mode" -v p="$ref" '$1 == m && $2 == p {print $3}' "$results" | median)
        rx=$(awk -v m="$mode" -v p="$ref" '$1 == m && $2 == p {print $3}' "$results" | sort -g | tail -n 1)
        rr=$(awk -v m="$mode" -v p="$ref" '$1 == m && $2 == p {print $6}' "$results" | sort -n | tail -n 1)
        for p in "$@"; do
            local w x u s r
            w=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $3}' "$results" | median)
            x=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $3}' "$results" | sort -g | tail -n 1)
            u=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $4}' "$results" | median)
            s=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $5}' "$results" | median)
            r=$(awk -v m="$mode" -v p="$p" '$1 == m && $2 == p {print $6}' "$results" | sort -n | tail -n 1)
            awk -v p="$p" -v w="$w" -v x="$x" -v u="$u" -v s="$s" -v r="$r" -v b="$bytes" \
                -v rw="$rw" -v rx="$rx" -v rr="$rr" 'BEGIN {
                    printf "%-11s %9.3f %9.3f %8.2f %8.2f %9.1f %9.1f %8.2f %8.2f %7.2f\n",
                        p, w, x, u, s, b / 1048576 / w, r / 1024, rw / w, rx / x, rr / r
                }'
        done
    done
    echo "(ref/ columns: the median, worst run and peak RSS of $ref divided by the program's; RSS is the largest peak over the runs)"
}
