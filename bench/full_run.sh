#!/usr/bin/env bash
# The whole benchmark in one command: the end-to-end table with a column for an earlier
# build and a row per thread count (run.sh), the goals it does not show (targets.sh), and
# the two pictures (plot.sh), with the settings that keep the three within about half an
# hour on 15 cores. Prints how long each took; the log is WORK/out/full_run.log.
#
# usage: bench/full_run.sh --base PATH [--tool PATH] [--work DIR] [--reps N] [--pairs N]
#   --base PATH   the earlier build (env WG_BASE): run.sh's "base" column, targets.sh's
#                 reference; required
#   --tool PATH   this build (default as run.sh: build/bench/wordgrist, then
#                 build/release/wordgrist)
#   --work DIR    the workloads (/tmp/wg-bench; missing ones are generated)
#   --reps N      run.sh's runs of each tool (3)
#   --pairs N     targets.sh's runs of each side (3)
#
# run.sh runs with --timeout 90 (Perl and Python) and --once-over 20 (a run over 20 s is
# not repeated), and with ac-peer as a column when $WG_PEER_DIR/ac-peer or
# ~/.cache/wordgrist-peers/ac-peer is there (hs-peer is found by run.sh itself). Exits 1
# when any output differed, 2 when a part failed.
set -u -o pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BASE=${WG_BASE:-}
TOOL=
WORK=${WG_WORK:-/tmp/wg-bench}
REPS=3
PAIRS=3

# shellcheck source=bench/script_args.sh
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
while [ $# -gt 0 ]; do
    case $1 in
        --base) need_arg "$@"; BASE=$2; shift ;;
        --tool) need_arg "$@"; TOOL=$2; shift ;;
        --work) need_arg "$@"; WORK=$2; shift ;;
        --reps) need_arg "$@"; REPS=$2; shift ;;
        --pairs) need_arg "$@"; PAIRS=$2; shift ;;
        -h|--help) show_help; exit 0 ;;
        *) die "unknown argument '$1' (see --help)" ;;
    esac
    shift
done
[ -n "$BASE" ] || die "--base PATH is required: the earlier build to compare with"
[ -x "$BASE" ] || die "no program at $BASE"
tool_args=()
[ -n "$TOOL" ] && tool_args=(--tool "$TOOL")
peers=()
for c in ${WG_PEER_DIR:+"$WG_PEER_DIR/ac-peer"} "$HOME/.cache/wordgrist-peers/ac-peer"; do
    if [ -x "$c" ]; then peers=(--peer "ac-peer=$c"); break; fi
done
mkdir -p "$WORK/out" || die "cannot create $WORK/out"
LOG=$WORK/out/full_run.log

status=0
# part NAME CMD...: runs one part, its output to the terminal and the log, and its time.
part() {
    local name=$1 t0 rc; shift
    t0=$SECONDS
    echo "## $name: $*" | tee -a "$LOG"
    "$@" 2>&1 | tee -a "$LOG"
    rc=${PIPESTATUS[0]}
    echo "## $name: exit $rc after $((SECONDS - t0)) s, load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$LOG"
    if [ "$rc" = 1 ] && [ $status = 0 ]; then status=1; elif [ "$rc" != 0 ] && [ "$rc" != 1 ]; then status=2; fi
}
: >"$LOG"
start=$SECONDS
part run.sh "$HERE/run.sh" --reps "$REPS" --timeout 90 --once-over 20 --threads "1 2 4 8 all" \
    --work "$WORK" "${tool_args[@]}" --peer "base=$BASE" "${peers[@]}"
part targets.sh "$HERE/targets.sh" --pairs "$PAIRS" --base "$BASE" --work "$WORK" "${tool_args[@]}"
part plot.sh "$HERE/plot.sh" "$WORK/out/results.tsv"
echo "## all: exit $status after $((SECONDS - start)) s" | tee -a "$LOG"
exit $status
