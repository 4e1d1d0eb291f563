#!/usr/bin/env bash
# The performance goals that the end-to-end table (run.sh) does not show, measured as
# paired runs of this build (NOW) and an earlier build (BASE), and printed as one table
# with the goal each figure is held against and whether it holds.
#
# usage: bench/targets.sh --base PATH [options]
#   --base PATH      the earlier build the ratios are taken against (env WG_BASE); required
#   --tool PATH      this build (env WG_TOOL; default build/bench/wordgrist, then
#                    build/release/wordgrist, relative to the repository)
#   --work DIR       the full-size workloads (env WG_WORK; /tmp/wg-bench); the missing ones
#                    are generated, the 20 MB sparse10 into DIR/quick
#   --pairs N        runs of each side, taken in turn, ABBA (5; env WG_PAIRS); medians
#   --only "a b"     some of the parts: convert compiled random threads dd cat (all)
#   -h, --help       this text
#
# Parts, in this order:
#   convert   dict100k and dict1m on --threads 1, output to /dev/null: the conversion
#             rate that --stats prints (load left out), BASE against NOW; goal 2x
#   compiled  dict1m compiled once by NOW (--compile); a one-byte input to /dev/null,
#             the whole process: NOW from the compiled file against BASE from the text
#             files (goal at most 0.05x), and against NOW from the text files; peak RSS
#             of the compiled load and of converting all of dict1m.in from it on one
#             thread and on the default threads, against the file's size plus 16 MiB a
#             thread (the threads --stats names)
#   random    100,000 keys of 255 random bytes 0x01-0xFF (seeded), compiled: the peak
#             RSS of the one-byte load per key byte, goal at most 24
#   threads   every workload, NOW's default threads against --threads 1, output to a
#             file, reading the file and reading a pipe (cat IN | wordgrist ... -); goal
#             a ratio of at most 1 (the medians' ratio; the two outputs are compared)
#   dd        sparse10, NOW's default against dd bs=2M conv=fsync into a temporary that
#             is then renamed over the output (what a careful copy costs), once writing a
#             new output and once replacing one; goal at most 1.1x
#   cat       the 20 MB sparse10, NOW's default against cat IN > OUT; goal at most 1.5x
#
# Where a run writes a new output, the previous one is renamed aside before it (untimed)
# and the files set aside are removed between parts, so that no run pays for freeing
# another's blocks. Outputs and compiled files go to WORK/targets/; the table also goes
# to WORK/out/targets.txt. Exits 1 when two outputs that must be equal differ (both kept
# in WORK/targets/), 2 on a usage or setup error or a failed run; a goal missed is a row
# marked MISSED, not a failure.
set -u -o pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
ALL_WORKLOADS="sparse10 words1k dict100k dict1m bytes128 binary adversarial restart"
ALL_PARTS="convert compiled random threads dd cat"

BASE=${WG_BASE:-}
TOOL=${WG_TOOL:-}
WORK=${WG_WORK:-/tmp/wg-bench}
PAIRS=${WG_PAIRS:-5}
PARTS=$ALL_PARTS

# shellcheck source=bench/script_args.sh
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"

while [ $# -gt 0 ]; do
    case $1 in
        --base) need_arg "$@"; BASE=$2; shift ;;
        --tool) need_arg "$@"; TOOL=$2; shift ;;
        --work) need_arg "$@"; WORK=$2; shift ;;
        --pairs) need_arg "$@"; PAIRS=$2; shift ;;
        --only) need_arg "$@"; PARTS=${2//,/ }; shift ;;
        -h|--help) show_help; exit 0 ;;
        *) die "unknown argument '$1' (see --help)" ;;
    esac
    shift
done

[[ $PAIRS =~ ^[1-9][0-9]*$ ]] || die "--pairs wants a positive number, got '$PAIRS'"
for p in $PARTS; do
    [[ " $ALL_PARTS " == *" $p "* ]] || die "unknown part '$p' (known: $ALL_PARTS)"
done
if [ -z "$TOOL" ]; then
    TOOL=$REPO/build/bench/wordgrist
    [ -x "$TOOL" ] || TOOL=$REPO/build/release/wordgrist
fi
[ -x "$TOOL" ] || die "no wordgrist at $TOOL (build it, or give --tool)"
[ -n "$BASE" ] || die "--base PATH is required: the earlier build to compare with"
[ -x "$BASE" ] || die "no program at $BASE"
[ -x /usr/bin/time ] || die "/usr/bin/time is missing: apt-get install time"
PYTHON=${WG_PYTHON:-python3}
command -v "$PYTHON" >/dev/null || die "$PYTHON is missing"
want() { [[ " $PARTS " == *" $1 "* ]]; }

mkdir -p "$WORK/out" "$WORK/targets" || die "cannot create $WORK/out and $WORK/targets"
WORK=$(cd "$WORK" && pwd)
T=$WORK/targets
TRASH=$T/aside
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/wg-targets.XXXXXX") || die "mktemp failed"
CHILD=
cleanup() {
    if [ -n "$CHILD" ]; then kill -TERM "$CHILD" 2>/dev/null; wait "$CHILD" 2>/dev/null; fi
    rm -rf "$SCRATCH" "$TRASH"
}
trap cleanup EXIT
trap 'echo "targets.sh: interrupted" >&2; exit 130' INT TERM HUP

# The full-size workloads the chosen parts read, and the 20 MB sparse10.
needed=
want convert && needed+=" dict100k dict1m"
want compiled && needed+=" dict1m"
want threads && needed+=" $ALL_WORKLOADS"
want dd && needed+=" sparse10"
absent=()
for w in $needed; do
    [ -f "$WORK/$w.in" ] && [ -f "$WORK/$w.keys" ] && [ -f "$WORK/$w.repl" ] || absent+=("$w")
done
missing=$(printf '%s\n' "${absent[@]}" | sort -u | paste -sd, -)
if [ -n "$missing" ]; then
    echo "generating $missing into $WORK" >&2
    "$PYTHON" "$HERE/gen_workloads.py" --only "$missing" "$WORK" >&2 || die "workload generation failed"
fi
if want cat && [ ! -f "$WORK/quick/sparse10.in" ]; then
    echo "generating the 20 MB sparse10 into $WORK/quick" >&2
    "$PYTHON" "$HERE/gen_workloads.py" --quick --only sparse10 "$WORK/quick" >&2 ||
        die "workload generation failed"
fi

# ---------------------------------------------------------------- measuring
# run_timed CMD...: runs CMD once under /usr/bin/time, its standard error into
# $SCRATCH/err; sets SEC (wall seconds) and KB (peak RSS, KiB). A failure ends the script.
run_timed() {
    local t0 t1 rc
    t0=${EPOCHREALTIME/./}
    # In the background and waited for, so that a signal reaches the trap at once.
    /usr/bin/time -f '%M' -o "$SCRATCH/rss" "$@" >/dev/null 2>"$SCRATCH/err" &
    CHILD=$!
    wait "$CHILD"
    rc=$?
    CHILD=
    t1=${EPOCHREALTIME/./}
    if [ $rc != 0 ]; then
        echo "targets.sh: failed (exit $rc): $*" >&2
        tail -n 5 "$SCRATCH/err" >&2
        exit 2
    fi
    SEC=$(awk -v d=$((t1 - t0)) 'BEGIN {printf "%.6f", d / 1e6}')
    KB=$(tail -n 1 "$SCRATCH/rss")
}

# aside FILE: moves FILE out of the way of the next run, to be removed later.
aside() {
    [ -e "$1" ] || return 0
    mkdir -p "$TRASH"
    mv -f "$1" "$TRASH/$RANDOM.$RANDOM"
}
drop_aside() { rm -rf "$TRASH"; }

median() {
    sort -g | awk '{v[NR] = $1}
        END {if (NR) printf "%.6f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
maxof() { sort -g | tail -n 1; }
# calc FORMAT EXPRESSION: the expression's value by awk, printed with FORMAT.
calc() { awk "BEGIN {printf \"$1\", $2}"; }

# pairs A B: runs the functions side_A and side_B PAIRS times each, in the order
# ABBA ABBA..., each run's SEC and KB appended to $SCRATCH/NAME.sec and NAME.kb.
pairs() {
    local a=$1 b=$2 i
    : >"$SCRATCH/$a.sec"; : >"$SCRATCH/$a.kb"; : >"$SCRATCH/$b.sec"; : >"$SCRATCH/$b.kb"
    for ((i = 0; i < PAIRS; i++)); do
        if ((i % 2 == 0)); then one "$a"; one "$b"; else one "$b"; one "$a"; fi
    done
}
one() {
    "side_$1"
    echo "$SEC" >>"$SCRATCH/$1.sec"
    echo "$KB" >>"$SCRATCH/$1.kb"
}
med() { median <"$SCRATCH/$1.sec"; }
peak_mib() { calc '%.1f' "$(maxof <"$SCRATCH/$1.kb") / 1024"; }

FMT='%-50s %12s %12s %9s %8s  %s\n'
ROWS=$SCRATCH/rows
MISMATCHES=()
# row WHAT BEFORE AFTER MEASURE GOAL: one line of the table; MEASURE is held against
# GOAL (">=X" or "<=X") for the verdict.
row() {
    local verdict=-
    case $5 in
        '>='*) verdict=$(awk -v m="$4" -v g="${5#>=}" 'BEGIN {print (m >= g) ? "holds" : "MISSED"}') ;;
        '<='*) verdict=$(awk -v m="$4" -v g="${5#<=}" 'BEGIN {print (m <= g) ? "holds" : "MISSED"}') ;;
    esac
    printf "$FMT" "$1" "$2" "$3" "$4" "$5" "$verdict" | tee -a "$ROWS"
}
# time_row WHAT A B DIGITS GOAL: the row of two sides paired: B's and A's median seconds
# (printed with DIGITS decimals) and A's time as a multiple of B's.
time_row() {
    row "$1" "$(calc "%.$4f" "$(med "$3")")" "$(calc "%.$4f" "$(med "$2")")" \
        "$(calc '%.3f' "$(med "$2") / $(med "$3")")" "$5"
}
# same A B WHAT: notes a mismatch, and keeps both files, when A and B differ.
same() {
    if ! cmp -s "$1" "$2"; then
        local n=$((${#MISMATCHES[@]} + 1))
        cp -f "$1" "$T/mismatch.$n.a" && cp -f "$2" "$T/mismatch.$n.b"
        MISMATCHES+=("MISMATCH $3: $(cmp "$1" "$2" 2>&1 | head -n 1) (kept as $T/mismatch.$n.a and .b)")
    fi
}
stats_rate() { sed -n 's/.*converted in [0-9.]* s (\([0-9.]*\) MiB\/s).*/\1/p' "$SCRATCH/err" | tail -n 1; }
stats_threads() {
    local n
    n=$(sed -n 's/.*, on \([0-9]*\) threads$/\1/p' "$SCRATCH/err" | head -n 1)
    echo "${n:-1}"
}

{
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "# now: $TOOL"
    echo "# base: $BASE"
    echo "# $PAIRS runs of each side in turn (ABBA), medians; measure: after / before unless named"
} | tee "$SCRATCH/head"
printf "$FMT" target before after measure goal verdict | tee "$ROWS"

ONE=$T/one.in
printf x >"$ONE"

# ---------------------------------------------------------------- convert
if want convert; then
    side_base() {
        run_timed "$BASE" --stats --threads 1 -I "$K" -O "$R" -o /dev/null "$IN"
        stats_rate >>"$SCRATCH/base.rate"
    }
    side_now() {
        run_timed "$TOOL" --stats --threads 1 -I "$K" -O "$R" -o /dev/null "$IN"
        stats_rate >>"$SCRATCH/now.rate"
    }
    for w in dict100k dict1m; do
        K=$WORK/$w.keys R=$WORK/$w.repl IN=$WORK/$w.in
        cat "$IN" "$K" "$R" >/dev/null
        : >"$SCRATCH/base.rate"; : >"$SCRATCH/now.rate"
        echo "convert: $w, --threads 1" >&2
        pairs base now
        b=$(median <"$SCRATCH/base.rate") a=$(median <"$SCRATCH/now.rate")
        if [ -z "$a" ] || [ -z "$b" ]; then die "no rate in the --stats output of $w"; fi
        row "$w -j1 conversion MiB/s (--stats)" "$(calc '%.1f' "$b")" "$(calc '%.1f' "$a")" \
            "$(calc '%.2f' "$a / $b")" '>=2'
        row "$w -j1 whole run s (measure: speed-up)" "$(calc '%.3f' "$(med base)")" \
            "$(calc '%.3f' "$(med now)")" "$(calc '%.2f' "$(med base) / $(med now)")" -
    done
fi

# ---------------------------------------------------------------- compiled
if want compiled; then
    K=$WORK/dict1m.keys R=$WORK/dict1m.repl IN=$WORK/dict1m.in D=$T/dict1m.wgd
    cat "$K" "$R" >/dev/null
    echo "compiled: compiling dict1m" >&2
    rm -f "$D"
    run_timed "$TOOL" --compile "$D" -I "$K" -O "$R"
    compile_s=$SEC
    DSIZE=$(stat -c %s "$D")
    DMIB=$(calc '%.1f' "$DSIZE / 1048576")
    cat "$D" >/dev/null
    side_basetext() { run_timed "$BASE" -I "$K" -O "$R" -o /dev/null "$ONE"; }
    side_nowtext() { run_timed "$TOOL" -I "$K" -O "$R" -o /dev/null "$ONE"; }
    side_compiled() { run_timed "$TOOL" -D "$D" -o /dev/null "$ONE"; }
    side_compiled2() { side_compiled; }
    echo "compiled: load to the first byte" >&2
    pairs basetext compiled
    pairs nowtext compiled2
    row "dict1m to 1st byte s: text (base), -D" "$(calc '%.3f' "$(med basetext)")" \
        "$(calc '%.4f' "$(med compiled)")" "$(calc '%.4f' "$(med compiled) / $(med basetext)")" '<=0.05'
    row "dict1m to 1st byte s: text (now), -D" "$(calc '%.3f' "$(med nowtext)")" \
        "$(calc '%.4f' "$(med compiled2)")" "$(calc '%.4f' "$(med compiled2) / $(med nowtext)")" -
    row "dict1m to 1st byte peak MiB: text (base), -D" "$(peak_mib basetext)" "$(peak_mib compiled)" \
        "$(calc '%.3f' "$(peak_mib compiled) / $(peak_mib basetext)")" -
    row "dict1m compiled: file MiB, compile s" "$DMIB" "$(calc '%.2f' "$compile_s")" - -
    # The bound is the mapped file and 16 MiB a thread; the load runs on one.
    row "dict1m -D 1st byte peak MiB: bound, peak" "$(calc '%.1f' "$DMIB + 16")" "$(peak_mib compiled)" \
        "$(calc '%.3f' "$(peak_mib compiled) / ($DMIB + 16)")" '<=1'
    echo "compiled: converting dict1m from the file" >&2
    for j in 1 default; do
        jargs=()
        [ $j = 1 ] && jargs=(--threads 1)
        run_timed "$TOOL" --stats "${jargs[@]}" -D "$D" -o /dev/null "$IN"
        n=$(stats_threads)
        peak=$(calc '%.1f' "$KB / 1024")
        bound=$(calc '%.1f' "$DMIB + 16 * $n")
        row "dict1m -D, -j $j ($n thr) peak MiB: bound, peak" "$bound" "$peak" \
            "$(calc '%.3f' "$peak / $bound")" '<=1'
    done
    rm -f "$D"
fi

# ---------------------------------------------------------------- random
if want random; then
    RK=$T/random.keys RR=$T/random.repl RD=$T/random.wgd
    if [ ! -f "$RK" ] || [ ! -f "$RR" ]; then
        echo "random: writing 100,000 random 255-byte keys" >&2
        "$PYTHON" - "$RK" "$RR" <<'EOF' || die "cannot write the random keys"
import random, sys
rnd = random.Random(1)
no_nul = bytes(b % 255 + 1 for b in range(256))
with open(sys.argv[1], "wb") as k:
    for _ in range(100_000):
        k.write(rnd.randbytes(255).translate(no_nul) + b"\0")
with open(sys.argv[2], "wb") as r:
    r.write(b"x\0" * 100_000)
EOF
    fi
    keybytes=$(($(stat -c %s "$RK") - 100000))
    echo "random: compiling" >&2
    rm -f "$RD"
    run_timed "$TOOL" --compile "$RD" -I "$RK" -O "$RR"
    compile_s=$SEC
    cat "$RD" >/dev/null
    side_random() { run_timed "$TOOL" -D "$RD" -o /dev/null "$ONE"; }
    : >"$SCRATCH/random.sec"; : >"$SCRATCH/random.kb"
    for ((i = 0; i < PAIRS; i++)); do one random; done
    row "100k x 255 B keys -D: file, peak MiB; B/key B" "$(calc '%.1f' "$(stat -c %s "$RD") / 1048576")" \
        "$(peak_mib random)" "$(calc '%.2f' "$(maxof <"$SCRATCH/random.kb") * 1024 / $keybytes")" '<=24'
    row "100k x 255 B keys: compile s, -D load s" "$(calc '%.2f' "$compile_s")" "$(calc '%.3f' "$(med random)")" - -
    rm -f "$RD"
fi

# ---------------------------------------------------------------- threads
if want threads; then
    side_default() { aside "$T/out.default"; run_timed "$TOOL" --stats -I "$K" -O "$R" -o "$T/out.default" "$IN"; NTHR=$(stats_threads); }
    side_t1() { aside "$T/out.t1"; run_timed "$TOOL" --threads 1 -I "$K" -O "$R" -o "$T/out.t1" "$IN"; }
    # shellcheck disable=SC2016  # expanded by the inner shell
    side_pdefault() {
        aside "$T/out.default"
        run_timed bash -c 'cat "$1" | "${@:2}"' - "$IN" "$TOOL" --stats -I "$K" -O "$R" -o "$T/out.default" -
        NTHR=$(stats_threads)
    }
    # shellcheck disable=SC2016
    side_pt1() {
        aside "$T/out.t1"
        run_timed bash -c 'cat "$1" | "${@:2}"' - "$IN" "$TOOL" --threads 1 -I "$K" -O "$R" -o "$T/out.t1" -
    }
    for w in $ALL_WORKLOADS; do
        K=$WORK/$w.keys R=$WORK/$w.repl IN=$WORK/$w.in
        cat "$IN" "$K" "$R" >/dev/null
        echo "threads: $w, file" >&2
        pairs default t1
        same "$T/out.default" "$T/out.t1" "$w: default threads against --threads 1"
        time_row "$w file: s -j1, default ($NTHR thr)" default t1 3 '<=1'
        drop_aside
        echo "threads: $w, pipe" >&2
        pairs pdefault pt1
        same "$T/out.default" "$T/out.t1" "$w through a pipe: default threads against --threads 1"
        time_row "$w pipe: s -j1, default ($NTHR thr)" pdefault pt1 3 '<=1'
        rm -f "$T/out.default" "$T/out.t1"
        drop_aside
    done
fi

# ---------------------------------------------------------------- dd
if want dd; then
    K=$WORK/sparse10.keys R=$WORK/sparse10.repl IN=$WORK/sparse10.in
    cat "$IN" >/dev/null
    OUTF=$T/out.sparse10
    # shellcheck disable=SC2016
    DD='dd if="$1" of="$2.tmp" bs=2M conv=fsync status=none && mv -f "$2.tmp" "$2"'
    side_wg() { aside "$OUTF"; run_timed "$TOOL" -I "$K" -O "$R" -o "$OUTF" "$IN"; }
    side_dd() { aside "$OUTF"; run_timed sh -c "$DD" - "$IN" "$OUTF"; }
    echo "dd: sparse10, a new output" >&2
    pairs wg dd
    time_row "sparse10 new output: s dd+rename, wordgrist" wg dd 3 '<=1.1'
    drop_aside
    # The output there before each run, as a rerun finds it: both free its blocks.
    side_wgr() { [ -e "$OUTF" ] || cp "$IN" "$OUTF"; run_timed "$TOOL" -I "$K" -O "$R" -o "$OUTF" "$IN"; }
    side_ddr() { [ -e "$OUTF" ] || cp "$IN" "$OUTF"; run_timed sh -c "$DD" - "$IN" "$OUTF"; }
    echo "dd: sparse10, replacing the output" >&2
    pairs wgr ddr
    time_row "sparse10 replacing: s dd+rename, wordgrist" wgr ddr 3 '<=1.1'
    rm -f "$OUTF" "$OUTF.tmp"
    drop_aside
fi

# ---------------------------------------------------------------- cat
if want cat; then
    K=$WORK/quick/sparse10.keys R=$WORK/quick/sparse10.repl IN=$WORK/quick/sparse10.in
    cat "$IN" >/dev/null
    OUTF=$T/out.quick
    side_qwg() { aside "$OUTF"; run_timed "$TOOL" -I "$K" -O "$R" -o "$OUTF" "$IN"; }
    # shellcheck disable=SC2016
    side_qcat() { aside "$OUTF"; run_timed sh -c 'cat "$1" >"$2"' - "$IN" "$OUTF"; }
    echo "cat: the 20 MB sparse10" >&2
    pairs qwg qcat
    time_row "sparse10 20 MB: s cat, wordgrist" qwg qcat 4 '<=1.5'
    rm -f "$OUTF"
    drop_aside
fi

END="# load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
{
    cat "$SCRATCH/head" "$ROWS"
    echo "$END"
    if [ ${#MISMATCHES[@]} -gt 0 ]; then printf '%s\n' "${MISMATCHES[@]}"; fi
} >"$WORK/out/targets.txt"
echo "$END"
if [ ${#MISMATCHES[@]} -gt 0 ]; then
    printf '%s\n' "${MISMATCHES[@]}"
    echo "targets.sh: ${#MISMATCHES[@]} mismatch(es), the files kept in $T" >&2
    exit 1
fi
echo "# all compared outputs identical"
