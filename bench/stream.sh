#!/usr/bin/env bash
# Throughput of wordgrist as a stream stage, and what --progress costs: each command on
# each workload, read through a pipe (cat IN | COMMAND ... -o /dev/stdout /dev/stdin) and
# from the file itself (COMMAND ... -o /dev/null IN). The runs are interleaved, one of each
# command per round, so that a change in the machine's load falls on all of them alike;
# the median wall time of each is printed with the throughput.
#
# usage: bench/stream.sh [--reps N] [--work DIR] [--workloads "a b"] NAME=COMMAND...
#   --reps N          rounds (env WG_REPS; default 9)
#   --work DIR        the workloads (bench/gen_workloads.py; env WG_WORK; default /tmp/wg-bench)
#   --workloads "a b" (env WG_WORKLOADS; default "words1k sparse10")
#   NAME=COMMAND      a command line that takes -I KEYS -O REPL -o OUT IN after it, e.g.
#                     new="build/bench/wordgrist --threads 1" old=/opt/wordgrist-0.4/wordgrist
#
#   bench/stream.sh base=/work/bench/baseline/wordgrist \
#     "j1=build/bench/wordgrist --threads 1" "j1-progress=build/bench/wordgrist --threads 1 --progress"
set -euo pipefail
export LC_ALL=C

reps=${WG_REPS:-9}
work=${WG_WORK:-/tmp/wg-bench}
workloads=${WG_WORKLOADS:-words1k sparse10}
names=()
commands=()
while (($# > 0)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --workloads) workloads=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *=*) names+=("${1%%=*}"); commands+=("${1#*=}"); shift ;;
    *) echo "stream.sh: $1: not NAME=COMMAND (see --help)" >&2; exit 2 ;;
  esac
done
((${#commands[@]} > 0)) || { echo "stream.sh: no command given (see --help)" >&2; exit 2; }

# Milliseconds since the epoch.
now() { date +%s%3N; }

for w in $workloads; do
  for f in keys repl in; do
    [[ -f $work/$w.$f ]] || { echo "stream.sh: no $work/$w.$f: run bench/gen_workloads.py" >&2; exit 1; }
  done
  cat "$work/$w.in" > /dev/null  # into the page cache
  size=$(stat -c %s "$work/$w.in")
  for how in pipe file; do
    declare -A times=()
    for ((r = 0; r < reps; r++)); do
      for i in "${!commands[@]}"; do
        dict="-I $work/$w.keys -O $work/$w.repl"
        start=$(now)
        if [[ $how == pipe ]]; then
          cat "$work/$w.in" | ${commands[$i]} $dict -o /dev/stdout /dev/stdin > /dev/null 2>&1
        else
          ${commands[$i]} $dict -o /dev/null "$work/$w.in" 2> /dev/null
        fi
        times[$i]+="$(($(now) - start)) "
      done
    done
    for i in "${!commands[@]}"; do
      read -r -a sorted <<< "$(tr ' ' '\n' <<< "${times[$i]}" | sed '/^$/d' | sort -n | tr '\n' ' ')"
      median=${sorted[$((reps / 2))]}
      printf '%-9s %-4s %-16s median %6d ms %8.1f MB/s   (ms: %s)\n' "$w" "$how" "${names[$i]}" \
        "$median" "$(awk -v s="$size" -v m="$median" 'BEGIN { print (m > 0 ? s / m / 1000 : 0) }')" \
        "${sorted[*]}"
    done
    unset times
  done
done
