#!/usr/bin/env bash
# Draws the end-to-end runner's results (bench/run.sh, WORK/out/results.tsv) as two
# pictures, with gnuplot (Debian: gnuplot-nox):
#
#   threads.svg     throughput against the number of threads, one line per workload,
#                   from the rows of run.sh --threads "1 2 4 8 all";
#   dictionary.svg  throughput against the number of keys, one line per tool
#                   (wordgrist as it starts, and every peer), one point per workload.
#
# usage: bench/plot.sh [RESULTS.tsv [FOLDER]]
#   RESULTS.tsv   default /tmp/wg-bench/out/results.tsv (env WG_WORK: WG_WORK/out/results.tsv)
#   FOLDER        where the pictures go (default: beside RESULTS.tsv)
#
# Throughput is input megabytes (10^6 bytes) per second of the median run; rows without
# figures (skipped, timed out, failed) are left out. Both axes are logarithmic where the
# figures span decades.
set -u -o pipefail
export LC_ALL=C

# shellcheck source=bench/script_args.sh
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
case ${1:-} in -h|--help) show_help; exit 0 ;; esac

RESULTS=${1:-${WG_WORK:-/tmp/wg-bench}/out/results.tsv}
[ -f "$RESULTS" ] || die "no results at $RESULTS (run bench/run.sh first)"
FOLDER=${2:-$(dirname "$RESULTS")}
mkdir -p "$FOLDER" || die "cannot create $FOLDER"
command -v gnuplot >/dev/null || die "gnuplot is missing: apt-get install gnuplot-nox"
head -n 1 "$RESULTS" | grep -q '^workload	keys	input_bytes	tool	threads	median_s	MB_s' ||
    die "$RESULTS is not a results.tsv of bench/run.sh"

DATA=$(mktemp -d "${TMPDIR:-/tmp}/wg-plot.XXXXXX") || die "mktemp failed"
trap 'rm -rf "$DATA"' EXIT

# One data file per line of a picture, named after it: "x y" rows, sorted by x.
# threads-WORKLOAD: threads, MB/s of the wordgrist-tN rows (wordgrist-tall too: its
# threads field holds the number).
# keys-TOOL: keys, MB/s of each workload (wordgrist's default row; cat has no keys to count).
awk -F '\t' -v dir="$DATA" '
    NR == 1 || $7 !~ /^[0-9.]+$/ || $7 <= 0 { next }
    $4 ~ /^wordgrist-t([0-9]+|all)$/ && $5 ~ /^[0-9]+$/ { print $5, $7 > (dir "/threads-" $1) }
    $4 != "cat" && $4 !~ /^wordgrist-t/ { print $2, $7 > (dir "/keys-" $4) }
' "$RESULTS"

# A gnuplot plot clause over the data files of one kind, one line each.
clauses() {
    local kind=$1 f first=1 out=
    for f in "$DATA/$kind"-*; do
        [ -e "$f" ] || continue
        sort -n -k1,1 "$f" -o "$f"
        [ $first = 1 ] || out+=", "
        first=0
        out+="'$f' using 1:2 with linespoints title '${f##*/$kind-}'"
    done
    printf '%s' "$out"
}

# draw FILE TITLE XLABEL LOGBASE CLAUSES: one picture.
draw() {
    gnuplot <<EOF || die "gnuplot failed on $1"
set terminal svg size 800,500 dynamic font "sans,12"
set output '$FOLDER/$1'
set title "$2"
set xlabel "$3"
set ylabel "MB/s of input"
set logscale xy $4
set key outside right
set grid
plot $5
EOF
    echo "wrote $FOLDER/$1"
}

drew=0
plot_threads=$(clauses threads)
if [ -n "$plot_threads" ]; then
    draw threads.svg "wordgrist: throughput against threads" "threads (--threads N)" 2 "$plot_threads"
    drew=1
else
    echo "plot.sh: no wordgrist-tN rows (run bench/run.sh --threads \"1 2 4 8 all\"): no threads.svg" >&2
fi
plot_keys=$(clauses keys)
if [ -n "$plot_keys" ]; then
    draw dictionary.svg "throughput against dictionary size (one point per workload)" keys 10 "$plot_keys"
    drew=1
fi
[ $drew = 1 ] || die "nothing to draw in $RESULTS"
