#!/usr/bin/env bash
# End-to-end benchmark of wordgrist against the copy limit and peer replacers.
#
# usage: bench/run.sh [options]
#   --quick              inputs 10x smaller (work dir /tmp/wg-bench-quick, peer timeout 30 s)
#   --reps N             runs per tool and workload; the median is reported (3; env WG_REPS)
#   --once-over S        a run that took longer than S seconds is not repeated: its time is
#                        the figure, noted "1 run" (20; 0: always --reps; env WG_ONCE_OVER)
#   --workloads "a b"    workloads to run (all; env WG_WORKLOADS)
#   --tool PATH          wordgrist binary (env WG_TOOL; default build/bench/wordgrist,
#                        then build/release/wordgrist, relative to the repository)
#   --work DIR           workload dir (/tmp/wg-bench or /tmp/wg-bench-quick; env WG_WORK)
#   --peer NAME=COMMAND  an extra peer, run as COMMAND -I KEYS -O REPL -o OUT IN; repeatable
#   --hs-peer PATH       the Hyperscan-based replacer hs-peer (env WG_HS_PEER; default
#                        $WG_PEER_DIR/hs-peer, then ~/.cache/wordgrist-peers/hs-peer, then
#                        hs-peer on the PATH); a column of its own, skipped when not found
#   --tool-args "ARGS"   extra arguments for every wordgrist run, e.g. "--words" or
#                        "--threads 1" (env WG_TOOL_ARGS)
#   --threads "1 2 4 8 all"
#                        also run wordgrist at each number of threads ("all": one per
#                        processor), one row each (wordgrist-tN), for a thread-scaling
#                        table and bench/plot.sh
#   --timeout S          time limit of one perl/python run (120 s, 30 s with --quick;
#                        env WG_TIMEOUT)
#   --tool-timeout S     time limit of one run of anything else (600 s; env WG_TOOL_TIMEOUT)
#   --no-sed             leave GNU sed out
#   --try-all            also run a peer that timed out on a workload with as many keys
#                        and as large an input (by default skipped there)
#   -h, --help           this text
#
# For each workload: cat IN > OUT (the copy limit), wordgrist, perl_replace.pl,
# python_replace.py, GNU sed (only where one s///g after another gives the same
# output, see peers/sed_script.py), hs-peer and the extra peers. Prints one table: median
# wall time, MB/s of input, peak RSS (largest of the runs), the time as a multiple
# of wordgrist's and of cat's. Every output is compared byte for byte with
# wordgrist's (or, without wordgrist, with the first peer's); a difference prints
# a MISMATCH line and both files are kept in WORK/out/. The table also goes to
# WORK/out/results.txt, and as tab-separated fields (workload, keys, input bytes, tool,
# threads, median seconds, MB/s, peak RSS) to WORK/out/results.tsv, which
# bench/plot.sh draws. Missing workloads are generated first. Every output is removed
# before each timed run, so that no tool pays for replacing a file the run before wrote.
# wordgrist's figures include flushing its output to the disk before it takes its name,
# which the peers do not do.
set -u -o pipefail
export LC_ALL=C   # byte semantics for sed, and "." in the printed figures

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
ALL_WORKLOADS="sparse10 words1k dict100k dict1m bytes128 binary adversarial restart"

QUICK=0
REPS=${WG_REPS:-3}
ONCE_OVER=${WG_ONCE_OVER:-20}
WORKLOADS=${WG_WORKLOADS:-$ALL_WORKLOADS}
TOOL=${WG_TOOL:-}
WORK=${WG_WORK:-}
PEER_TMO=${WG_TIMEOUT:-}
TOOL_TMO=${WG_TOOL_TIMEOUT:-600}
USE_SED=1
TRY_ALL=0
PEER_NAMES=()
PEER_CMDS=()
TOOL_ARGS=${WG_TOOL_ARGS:-}
HS_PEER=${WG_HS_PEER:-}
THREADS_TABLE=

# shellcheck source=bench/script_args.sh
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"

while [ $# -gt 0 ]; do
    case $1 in
        --quick) QUICK=1 ;;
        --reps) need_arg "$@"; REPS=$2; shift ;;
        --reps=*) REPS=${1#*=} ;;
        --once-over) need_arg "$@"; ONCE_OVER=$2; shift ;;
        --once-over=*) ONCE_OVER=${1#*=} ;;
        --workloads) need_arg "$@"; WORKLOADS=$2; shift ;;
        --workloads=*) WORKLOADS=${1#*=} ;;
        --tool) need_arg "$@"; TOOL=$2; shift ;;
        --tool=*) TOOL=${1#*=} ;;
        --work) need_arg "$@"; WORK=$2; shift ;;
        --work=*) WORK=${1#*=} ;;
        --peer) need_arg "$@"; p=$2; shift
                [[ $p == *=* && -n ${p%%=*} && -n ${p#*=} ]] || die "--peer wants NAME=COMMAND, got '$p'"
                PEER_NAMES+=("${p%%=*}"); PEER_CMDS+=("${p#*=}") ;;
        --hs-peer) need_arg "$@"; HS_PEER=$2; shift ;;
        --hs-peer=*) HS_PEER=${1#*=} ;;
        --tool-args) need_arg "$@"; TOOL_ARGS=$2; shift ;;
        --tool-args=*) TOOL_ARGS=${1#*=} ;;
        --threads) need_arg "$@"; THREADS_TABLE=$2; shift ;;
        --threads=*) THREADS_TABLE=${1#*=} ;;
        --timeout) need_arg "$@"; PEER_TMO=$2; shift ;;
        --tool-timeout) need_arg "$@"; TOOL_TMO=$2; shift ;;
        --no-sed) USE_SED=0 ;;
        --try-all) TRY_ALL=1 ;;
        -h|--help) show_help; exit 0 ;;
        *) die "unknown argument '$1' (see --help)" ;;
    esac
    shift
done

WORKLOADS=${WORKLOADS//,/ }
[[ $REPS =~ ^[1-9][0-9]*$ ]] || die "--reps wants a positive number, got '$REPS'"
[[ $ONCE_OVER =~ ^[0-9]+$ ]] || die "--once-over wants a number of seconds, got '$ONCE_OVER'"
if [ -z "$WORK" ]; then
    if [ $QUICK = 1 ]; then WORK=/tmp/wg-bench-quick; else WORK=/tmp/wg-bench; fi
fi
if [ -z "$PEER_TMO" ]; then
    if [ $QUICK = 1 ]; then PEER_TMO=30; else PEER_TMO=120; fi
fi
for w in $WORKLOADS; do
    [[ " $ALL_WORKLOADS " == *" $w "* ]] || die "unknown workload '$w' (known: $ALL_WORKLOADS)"
done
for t in $THREADS_TABLE; do
    [[ $t == all || $t =~ ^[1-9][0-9]*$ ]] || die "--threads wants numbers or 'all', got '$t'"
done
read -r -a TOOL_ARGV <<<"$TOOL_ARGS"
[ -x /usr/bin/time ] || die "/usr/bin/time is missing: apt-get install time"
command -v timeout >/dev/null || die "timeout (coreutils) is missing"
command -v perl >/dev/null || die "perl is missing"
PYTHON=${WG_PYTHON:-python3}
command -v "$PYTHON" >/dev/null || die "$PYTHON is missing"

if [ -z "$TOOL" ]; then
    TOOL=$REPO/build/bench/wordgrist
    [ -x "$TOOL" ] || TOOL=$REPO/build/release/wordgrist
fi
HAVE_TOOL=0
[ -x "$TOOL" ] && HAVE_TOOL=1
# hs-peer is built apart from the repository (it needs Debian's libhyperscan-dev, on
# x86-64 only); where none is found its rows say so and the rest runs as ever.
if [ -z "$HS_PEER" ]; then
    for c in ${WG_PEER_DIR:+"$WG_PEER_DIR/hs-peer"} "$HOME/.cache/wordgrist-peers/hs-peer" \
             "$(command -v hs-peer 2>/dev/null)"; do
        if [ -n "$c" ] && [ -x "$c" ]; then HS_PEER=$c; break; fi
    done
fi

# ---------------------------------------------------------------- workloads
mkdir -p "$WORK" || die "cannot create $WORK"
WORK=$(cd "$WORK" && pwd)
missing=
for w in $WORKLOADS; do
    [ -f "$WORK/$w.in" ] && [ -f "$WORK/$w.keys" ] && [ -f "$WORK/$w.repl" ] || missing=$missing,$w
done
if [ -n "$missing" ]; then
    gen=("$PYTHON" "$HERE/gen_workloads.py" --only "${missing#,}")
    [ $QUICK = 1 ] && gen+=(--quick)
    echo "generating ${missing#,} into $WORK" >&2
    "${gen[@]}" "$WORK" >&2 || die "workload generation failed"
fi
OUT=$WORK/out
mkdir -p "$OUT" || die "cannot create $OUT"
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/wg-run.XXXXXX") || die "mktemp failed"

# ---------------------------------------------------------------- cleanup
CHILD=
cleanup() {
    if [ -n "$CHILD" ]; then
        kill -TERM "$CHILD" 2>/dev/null   # timeout passes it on to the measured command
        wait "$CHILD" 2>/dev/null
        CHILD=
    fi
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'echo "run.sh: interrupted" >&2; exit 130' INT TERM HUP

# ---------------------------------------------------------------- measuring
# measure TIMEOUT STDOUT_FILE OUTPUT_FILE CMD...: runs CMD REPS times, its standard
# output going to STDOUT_FILE (/dev/null for tools that write with -o), OUTPUT_FILE
# removed before each run. Sets STATUS (ok, TIMEOUT, FAIL), MED (median wall seconds),
# RSS (largest peak RSS, MiB) and RUNS (the runs made: one when the first took longer
# than ONCE_OVER seconds, where a run's own spread is small beside what repeats cost).
measure() {
    local tmo=$1 sout=$2 ofile=$3; shift 3
    local i rc t0 t1 m maxkb=0 times=()
    STATUS=ok MED= RSS= RUNS=0
    for ((i = 0; i < REPS; i++)); do
        [ "$sout" != /dev/null ] && rm -f "$sout"
        rm -f "$ofile"
        t0=${EPOCHREALTIME/./}
        # In the background and waited for, so that a signal reaches the trap at once.
        timeout -k 5 "$tmo" /usr/bin/time -f '%M' -o "$SCRATCH/time" "$@" >"$sout" 2>"$SCRATCH/err" &
        CHILD=$!
        wait "$CHILD"
        rc=$?
        CHILD=
        t1=${EPOCHREALTIME/./}
        if [ $rc = 124 ] || [ $rc = 137 ]; then STATUS="TIMEOUT(${tmo}s)"; return; fi
        if [ $rc != 0 ]; then
            STATUS="FAIL(exit $rc)"
            echo "  $(tail -c 400 "$SCRATCH/err" | tr '\n' ' ')" >>"$SCRATCH/notes"
            return
        fi
        times+=($((t1 - t0)))
        RUNS=$((RUNS + 1))
        m=$(tail -n 1 "$SCRATCH/time")
        [[ $m =~ ^[0-9]+$ ]] && [ "$m" -gt $maxkb ] && maxkb=$m
        if [ "$ONCE_OVER" -gt 0 ] && [ $((t1 - t0)) -gt $((ONCE_OVER * 1000000)) ]; then break; fi
    done
    MED=$(printf '%s\n' "${times[@]}" | sort -n |
          awk '{t[NR] = $1} END {m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.6f", m / 1e6}')
    RSS=$(awk -v k=$maxkb 'BEGIN {printf "%.1f", k / 1024}')
}

FMT='%-12s %-14s %13s %9s %9s %8s %8s  %s\n'
row() { printf "$FMT" "$@" | tee -a "$OUT/results.txt"; }
# A workload's rows wait in these until all its tools ran, for the ratio columns.
ROW_LABEL=() ROW_MED=() ROW_MBS=() ROW_RSS=() ROW_NOTE=()
add_row() { ROW_LABEL+=("$1"); ROW_MED+=("$2"); ROW_MBS+=("$3"); ROW_RSS+=("$4"); ROW_NOTE+=("$5"); }
progress() { [ -t 2 ] && printf '\r\033[K  %s ' "$*" >&2; return 0; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a != "" && b != "" && b > 0) printf "%.2f", a / b; else print "-"}'; }

{
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
    echo "# work $WORK, reps $REPS (one run where it took over ${ONCE_OVER}s; 0: never), peer timeout ${PEER_TMO}s, tool timeout ${TOOL_TMO}s"
    if [ $HAVE_TOOL = 1 ]; then echo "# wordgrist: $TOOL ${TOOL_ARGS}"; else echo "# wordgrist: $TOOL not found, skipped"; fi
    if [ -n "$HS_PEER" ] && [ -x "$HS_PEER" ]; then echo "# hs-peer: $HS_PEER"; else echo "# hs-peer: not found, skipped"; fi
    echo "# processors this run may use: $(nproc)"
} | tee "$OUT/results.txt"
row workload tool median_s MB/s RSS_MiB x_wg x_cat note
printf 'workload\tkeys\tinput_bytes\ttool\tthreads\tmedian_s\tMB_s\tRSS_MiB\n' >"$OUT/results.tsv"

MISMATCHES=()
# A tool that timed out is skipped on later workloads with at least as many keys and
# as large an input (dict1m after dict100k), unless --try-all.
declare -A TIMED_OUT=() TIMED_OUT_KEYS=() TIMED_OUT_SIZE=()
: >"$SCRATCH/notes"

for w in $WORKLOADS; do
    IN=$WORK/$w.in K=$WORK/$w.keys R=$WORK/$w.repl
    SIZE=$(stat -c %s "$IN")
    NKEYS=$(tr -cd '\000' <"$K" | wc -c)
    cat "$IN" "$K" "$R" >/dev/null   # into the page cache before anything is timed
    CAT_T= WG_T= REF= REF_NAME=

    # the tools of this workload: NAME|TIMEOUT|MODE|COMMAND-ARRAY-NAME
    names=(cat wordgrist)
    for t in $THREADS_TABLE; do names+=("threads:$t"); done
    names+=(perl python)
    [ $USE_SED = 1 ] && names+=(sed)
    names+=(hs)
    for ((p = 0; p < ${#PEER_NAMES[@]}; p++)); do names+=("peer:$p"); done

    for n in "${names[@]}"; do
        note=
        case $n in
            cat) label=cat; o=$OUT/$w.cat; tmo=$TOOL_TMO; sout=$o; cmd=(cat "$IN") ;;
            wordgrist)
                label=wordgrist; o=$OUT/$w.wordgrist; tmo=$TOOL_TMO; sout=/dev/null
                if [ $HAVE_TOOL = 0 ]; then add_row "$label" - - - "skipped: not found ($TOOL)"; continue; fi
                cmd=("$TOOL" "${TOOL_ARGV[@]}" -I "$K" -O "$R" -o "$o" "$IN") ;;
            threads:*)
                t=${n#threads:}; label=wordgrist-t$t; o=$OUT/$w.wordgrist-t$t; tmo=$TOOL_TMO; sout=/dev/null
                if [ $HAVE_TOOL = 0 ]; then add_row "$label" - - - "skipped: not found ($TOOL)"; continue; fi
                [ $t = all ] && t=$(nproc)
                cmd=("$TOOL" "${TOOL_ARGV[@]}" --threads "$t" -I "$K" -O "$R" -o "$o" "$IN") ;;
            perl) label=perl; o=$OUT/$w.perl; tmo=$PEER_TMO; sout=/dev/null
                  cmd=(perl "$HERE/peers/perl_replace.pl" -I "$K" -O "$R" -o "$o" "$IN") ;;
            python) label=python; o=$OUT/$w.python; tmo=$PEER_TMO; sout=/dev/null
                    cmd=("$PYTHON" "$HERE/peers/python_replace.py" -I "$K" -O "$R" -o "$o" "$IN") ;;
            sed)
                label=sed; o=$OUT/$w.sed; tmo=$TOOL_TMO; sout=$o
                if ! "$PYTHON" "$HERE/peers/sed_script.py" "$K" "$R" >"$SCRATCH/script.sed" 2>"$SCRATCH/sedwhy"; then
                    add_row "$label" - - - "skipped: not comparable, $(head -n 1 "$SCRATCH/sedwhy")"
                    continue
                fi
                cmd=(env LC_ALL=C sed -f "$SCRATCH/script.sed" "$IN") ;;
            hs)
                label=hs-peer; o=$OUT/$w.hs-peer; tmo=$TOOL_TMO; sout=/dev/null
                if [ -z "$HS_PEER" ] || [ ! -x "$HS_PEER" ]; then
                    add_row "$label" - - - "skipped: not found (${HS_PEER:-see --hs-peer})"; continue
                fi
                cmd=("$HS_PEER" -I "$K" -O "$R" -o "$o" "$IN") ;;
            peer:*)
                i=${n#peer:}; label=${PEER_NAMES[$i]}; o=$OUT/$w.peer-${label//[^A-Za-z0-9_.-]/_}; tmo=$TOOL_TMO; sout=/dev/null
                read -r -a words <<<"${PEER_CMDS[$i]}"
                if [ ${#words[@]} = 0 ] || ! command -v "${words[0]}" >/dev/null 2>&1; then
                    add_row "$label" - - - "skipped: not found (${words[0]:-})"; continue
                fi
                cmd=("${words[@]}" -I "$K" -O "$R" -o "$o" "$IN") ;;
        esac
        if [ $TRY_ALL = 0 ] && [ -n "${TIMED_OUT[$label]:-}" ] &&
           [ "$NKEYS" -ge "${TIMED_OUT_KEYS[$label]}" ] && [ "$SIZE" -ge "${TIMED_OUT_SIZE[$label]}" ]; then
            add_row "$label" - - - "skipped: timed out on ${TIMED_OUT[$label]}"; continue
        fi
        : >"$SCRATCH/notes"
        progress "$w: $label"
        measure "$tmo" "$sout" "$o" "${cmd[@]}"
        if [ "$STATUS" != ok ]; then
            if [[ $STATUS == TIMEOUT* ]] && [ $n != cat ] && [ $n != wordgrist ]; then
                TIMED_OUT[$label]=$w TIMED_OUT_KEYS[$label]=$NKEYS TIMED_OUT_SIZE[$label]=$SIZE
            fi
            add_row "$label" "$STATUS" - - "$(head -c 200 "$SCRATCH/notes" | tr -s ' ')"
            rm -f "$o"
            continue
        fi
        # cat's output is compared with nothing; left in place, its pages would still be
        # on their way to the disk while the next tool (wordgrist) runs and flushes.
        if [ $n = cat ]; then CAT_T=$MED; rm -f "$o"; fi
        [ $n = wordgrist ] && WG_T=$MED
        if [ $n != cat ]; then
            if [ -z "$REF" ]; then
                REF=$o REF_NAME=$label
            elif cmp -s "$o" "$REF"; then
                rm -f "$o"
            else
                note=MISMATCH
                MISMATCHES+=("MISMATCH $w: $label differs from $REF_NAME: $(cmp "$o" "$REF" 2>&1 | head -n 1) (kept $o and $REF)")
                KEEP_REF=1
            fi
        fi
        mbs=$(awk -v s="$SIZE" -v t="$MED" 'BEGIN {if (t > 0) printf "%.1f", s / 1e6 / t; else print "-"}')
        if [ "$RUNS" -lt "$REPS" ]; then note="${note:+$note, }$RUNS run"; [ "$RUNS" -gt 1 ] && note+=s; fi
        add_row "$label" "$MED" "$mbs" "$RSS" "$note"
        case $n in
            wordgrist) threads=default ;;
            threads:all) threads=$(nproc) ;;
            threads:*) threads=${n#threads:} ;;
            *) threads=- ;;
        esac
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$w" "$NKEYS" "$SIZE" "$label" "$threads" "$MED" "$mbs" "$RSS" \
            >>"$OUT/results.tsv"
    done
    progress
    [ -t 2 ] && printf '\r\033[K' >&2
    for ((r = 0; r < ${#ROW_LABEL[@]}; r++)); do
        m=${ROW_MED[$r]}; x_wg=- x_cat=-
        if [[ $m =~ ^[0-9.]+$ ]]; then x_wg=$(ratio "$m" "$WG_T"); x_cat=$(ratio "$m" "$CAT_T"); fi
        [[ $m =~ ^[0-9.]+$ ]] && m=$(printf '%.3f' "$m")
        row "$w" "${ROW_LABEL[$r]}" "$m" "${ROW_MBS[$r]}" "${ROW_RSS[$r]}" "$x_wg" "$x_cat" "${ROW_NOTE[$r]}"
    done
    ROW_LABEL=() ROW_MED=() ROW_MBS=() ROW_RSS=() ROW_NOTE=()
    rm -f "$OUT/$w.cat"
    if [ -n "$REF" ] && [ -z "${KEEP_REF:-}" ]; then rm -f "$REF"; fi
    unset KEEP_REF
done

if [ ${#MISMATCHES[@]} -gt 0 ]; then
    printf '%s\n' "${MISMATCHES[@]}" | tee -a "$OUT/results.txt"
    echo "run.sh: ${#MISMATCHES[@]} mismatch(es)" >&2
    exit 1
fi
echo "# all outputs identical" | tee -a "$OUT/results.txt"
