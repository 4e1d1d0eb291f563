#!/usr/bin/env bash
# shellcheck disable=SC2317 # the functions run through check and the traps
# Runs deploy/slurm on a real single-node Slurm cluster started here, as root and
# without systemd, in a scratch directory: munged on its own key and socket,
# slurmctld -D and slurmd -D on free local ports. Then:
#   - submit.sh refuses wrong arguments, lists and dictionaries before submitting;
#   - the job array over a few hundred generated files in nested folders (names with
#     spaces, tabs, newlines, '*', a leading '-', bytes that are not UTF-8; equal base
#     names in many folders; a few absolute paths) plus one input removed after the
#     list was made: every output equals, byte for byte, a direct run of wordgrist on
#     that file alone; the removed input's task is FAILED in the controller and in the
#     job completion log, submit.sh --wait exits 1 naming that task and its log, and
#     the log names the file;
#   - once the input is back, rerunning that one task completes the set, and rerunning
#     the whole array (with --cpus-per-task=2) leaves it as it is;
#   - a newline-separated list, and the .tsv dictionary when wordgrist has --pairs.
# Every daemon it started is stopped by its PID and the scratch directory removed, also
# when interrupted. Ends with "N passed, M failed[, K skipped]"; exits 1 on a failure.
#
# usage: deploy/slurm/test.sh [--wordgrist PATH] [--keep]
#   --wordgrist PATH  the program to test (env WORDGRIST; default: build/release/wordgrist,
#                     built first with cmake --workflow --preset release)
#   --keep            keep the scratch directory (the daemons are stopped all the same)
# Needs root and the Debian packages slurm-wlm and munge.
set -uo pipefail
export LC_ALL=C

me=test.sh
say() { printf '%s: %s\n' "$me" "$*" >&2; }
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd -- "$here/../.." && pwd)
submit=$here/submit.sh

wordgrist=${WORDGRIST:-}
keep=0
while (($# > 0)); do
  case $1 in
    --wordgrist) wordgrist=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 0 ;;
    *) say "unknown argument $1 (see --help)"; exit 2 ;;
  esac
done

# What it needs.
if ((EUID != 0)); then
  say "needs root: slurmd runs the jobs and munged and slurmctld run as root here"
  exit 1
fi
missing=()
for tool in mungekey munged munge slurmctld slurmd sbatch squeue sinfo scontrol scancel; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if ((${#missing[@]} > 0)); then
  say "missing ${missing[*]}: install the Debian packages slurm-wlm and munge"
  exit 1
fi
# Nothing of the caller's Slurm (a job's variables, another cluster) reaches this one.
while read -r name; do unset "$name"; done < <(compgen -e | grep '^SLURM_')

started=$(date +%s)
# slurm.conf takes no quotes: its paths must be plain.
base=${TMPDIR:-/tmp}
if [[ $base =~ [^A-Za-z0-9._/-] ]]; then
  say "TMPDIR '$base' holds characters that slurm.conf cannot take; using /tmp"
  base=/tmp
fi
scratch=$(mktemp -d "$base/wordgrist-slurm.XXXXXX") || exit 1
# munged wants the folder of its socket open to all.
chmod 755 "$scratch"
daemons=() # "name pid", in the order started

stop_all() {
  trap '' INT TERM HUP
  trap - EXIT
  if [[ -n ${SLURM_CONF:-} ]] && ((${#daemons[@]} > 1)); then
    # No job outlives the cluster: cancel what is left and give it a moment.
    local jobs
    jobs=$(timeout 10 squeue -h -o %A 2> /dev/null | sort -u)
    if [[ -n $jobs ]]; then
      # shellcheck disable=SC2086 # job ids, one a word
      timeout 10 scancel $jobs 2> /dev/null
      for _ in {1..50}; do
        [[ -z $(timeout 10 squeue -h -o %A 2> /dev/null) ]] && break
        sleep 0.2
      done
    fi
  fi
  local i name pid
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    read -r name pid _ <<< "${daemons[i]}"
    kill -TERM "$pid" 2> /dev/null
    for _ in {1..100}; do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2> /dev/null; then
      say "$name ($pid) did not stop on SIGTERM; killing it"
      kill -KILL "$pid" 2> /dev/null
    fi
    wait "$pid" 2> /dev/null
  done
  if ((keep)); then
    say "scratch directory kept: $scratch"
  else
    rm -rf -- "$scratch"
  fi
}
trap stop_all EXIT
trap 'say interrupted; exit 130' INT
trap 'say terminated; exit 143' TERM
trap 'say hung up; exit 129' HUP

passed=0 failed=0 skipped=0
check() { # check NAME COMMAND...: passes if COMMAND succeeds
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    say "FAILED: $name"
  fi
}
skip() {
  skipped=$((skipped + 1))
  say "skipped: $*"
}
finish() {
  say "$(($(date +%s) - started)) s"
  if ((skipped > 0)); then
    echo "$passed passed, $failed failed, $skipped skipped"
  else
    echo "$passed passed, $failed failed"
  fi
  ((failed == 0))
  exit
}
fatal() { # a step without which nothing else can be checked
  failed=$((failed + 1))
  say "FAILED: $*"
  finish
}
show_log() { # the end of a daemon's log
  say "the end of $1:"
  tail -n 30 -- "$1" >&2
}

# The program.
if [[ -z $wordgrist ]]; then
  say "building build/release/wordgrist"
  (cd "$repo" && cmake --workflow --preset release) > "$scratch/build.log" 2>&1 || {
    show_log "$scratch/build.log"
    fatal "cmake --workflow --preset release"
  }
  wordgrist=$repo/build/release/wordgrist
fi
[[ $wordgrist == /* ]] || wordgrist=$PWD/$wordgrist
[[ -x $wordgrist ]] || fatal "$wordgrist is not a program"
help=$("$wordgrist" --help 2> /dev/null) || help=
has_option() { [[ $help == *"$1"* ]]; }
dict=$repo/examples/british-american

# Two free local TCP ports, for slurmctld and slurmd.
listening=" "
for table in /proc/net/tcp /proc/net/tcp6; do
  [[ -r $table ]] || continue
  while read -r _ local_address _ st _; do
    [[ $st == 0A ]] && listening+="$((16#${local_address##*:})) "
  done < <(tail -n +2 "$table")
done
ports=()
for ((port = 20000 + RANDOM % 20000; ${#ports[@]} < 2; port++)); do
  [[ $listening == *" $port "* ]] || ports+=("$port")
done

# The cluster. What this needs beyond the plugins named in the issue: SlurmUser and
# SlurmdUser root (no slurm account is needed); state, spool and PID files in the scratch
# directory; MpiDefault=none (else both daemons try to load PMIx at start); CR_Core, as
# with memory a consumable resource a node without RealMemory has 1 MB and runs one job
# at a time; batch_sched_delay=0, else a batch job waits up to 3 s to be scheduled; no
# slurmdbd, so no sacct ("accounting storage is disabled"): task states come from
# scontrol and from the job completion log (jobcomp/filetxt). MaxArraySize=100 lets
# submit.sh's check of the array size be tried with a short list.
node=$(hostname -s)
mkdir -p "$scratch"/{etc,munge,state,spool,log,work}
cat > "$scratch/etc/slurm.conf" << EOF
ClusterName=wordgrist-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/munge.socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$scratch/log/jobcomp.log
MailProg=/bin/true
ReturnToService=2
MaxArraySize=100
SchedulerParameters=batch_sched_delay=0
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$scratch/etc/slurm.conf

mungekey -c -k "$scratch/munge/munge.key" 2> "$scratch/log/mungekey.log" ||
  { show_log "$scratch/log/mungekey.log"; fatal "mungekey"; }
# Each daemon in a session of its own, so that a Ctrl-C at the terminal reaches only this
# script (slurmctld and slurmd would shut down on it, leaving running jobs behind), whose
# trap then cancels the jobs and stops the daemons in turn.
start() { # start NAME PIDFILE COMMAND...
  local name=$1 pidfile=$2
  shift 2
  setsid "$@" < /dev/null > "$scratch/log/$name.log" 2>&1 &
  daemons+=("$name $! $pidfile")
}
start munged "$scratch/munge/munged.pid" munged -F --key-file="$scratch/munge/munge.key" \
  --socket="$scratch/munge/munge.socket" --pid-file="$scratch/munge/munged.pid" \
  --seed-file="$scratch/munge/munged.seed"
for _ in {1..100}; do
  munge -n -S "$scratch/munge/munge.socket" 2> /dev/null | unmunge -S "$scratch/munge/munge.socket" > /dev/null 2>&1 && break
  sleep 0.1
done
munge -n -S "$scratch/munge/munge.socket" 2> /dev/null | unmunge -S "$scratch/munge/munge.socket" > /dev/null 2>&1 ||
  { show_log "$scratch/log/munged.log"; fatal "munged does not answer on its socket"; }

start slurmctld "$scratch/slurmctld.pid" slurmctld -D
start slurmd "$scratch/slurmd.pid" slurmd -D -N "$node"
for _ in {1..300}; do
  [[ $(sinfo -h -n "$node" -o %T 2> /dev/null) == idle ]] && break
  sleep 0.1
done
if [[ $(sinfo -h -n "$node" -o %T 2> /dev/null) != idle ]]; then
  show_log "$scratch/log/slurmctld.log"
  show_log "$scratch/log/slurmd.log"
  fatal "the node never became idle in sinfo"
fi
# Had setsid forked, the PID to stop would be the one its daemon wrote.
for i in "${!daemons[@]}"; do
  read -r name pid pidfile <<< "${daemons[i]}"
  if [[ -r $pidfile && $(< "$pidfile") != "$pid" ]]; then
    say "$name runs as $(< "$pidfile"), not $pid"
    daemons[i]="$name $(< "$pidfile") $pidfile"
  fi
done
say "Slurm $(sinfo -V | cut -d' ' -f2) up after $(($(date +%s) - started)) s:" \
  "node $node, $(nproc) CPUs, ports ${ports[*]}"

# The corpus, in work/ (the jobs' working directory): folders of files named alike.
work=$scratch/work
cd "$work" || fatal "cd $work"
folders=(in in/a in/a/b in/a/b/c "in/x y" $'in/tab\there' 'in/star*dir' $'in/\xff\xfe' 'in/-dash')
names=(notes.txt README "a b.txt" $'new\nline' 'st*r' '-lead' $'trail\n' 'back\slash' plain)
block() { # block N: text with British spellings, varied by N
  local n=$1 i
  for ((i = 0; i < n % 7 + 1; i++)); do
    printf 'Line %d of %d: the colour of the centre, a favour; grey greyhound honour.\n' "$i" "$n"
  done
  ((n % 5 == 0)) && printf 'no newline at the end, colour'
  ((n % 11 == 0)) && head -c $((20000 + n * 37)) /dev/zero | tr '\0' 'x'
  return 0
}
entries=()
n=0
for folder in "${folders[@]}"; do
  mkdir -p -- "$folder"
  for name in "${names[@]}"; do
    for copy in 1 2 3; do
      path=$folder/$copy-$name
      ((copy == 1)) && path=$folder/$name
      block "$n" > "$path"
      entries+=("$path")
      n=$((n + 1))
    done
  done
done
: > in/empty && entries+=(in/empty)
printf 'The colour of the centre.\n' > in/known.txt && entries+=(in/known.txt)
block "$n" > -top.txt && entries+=(-top.txt) && n=$((n + 1))
# A few absolute paths: their outputs mirror the whole path.
mkdir -p "$scratch/abs/a" "$scratch/abs/b"
for f in "$scratch/abs/a/notes.txt" "$scratch/abs/b/notes.txt" "$scratch/abs/b/other"; do
  block "$n" > "$f" && entries+=("$f") && n=$((n + 1))
done
# And one input that is gone when the job runs: listed, then moved away.
vanished='in/a/b/vanished notes.txt'
block 3 > "$vanished"
entries=("${entries[@]:0:100}" "$vanished" "${entries[@]:100}")
vanished_index=100
printf '%s\0' "${entries[@]}" > list0
mv -- "$vanished" "$scratch/held"
shard=25
tasks=$(((${#entries[@]} + shard - 1) / shard))
failing_task=$((vanished_index / shard))
say "${#entries[@]} inputs in $tasks tasks of $shard; task $failing_task lacks '$vanished'"

# The expected outputs: wordgrist on each input alone, as a filter from standard input to
# standard output (no output name for it to derive, where a '*' would count).
reference() { # reference DIR ENTRY...
  local dir=$1 entry relative status=0
  shift
  for entry; do
    relative=${entry#/}
    if [[ $relative == */* ]]; then mkdir -p -- "$dir/${relative%/*}" || status=1; fi
    "$wordgrist" -I "$dict.keys" -O "$dict.repl" -o /dev/stdout /dev/stdin \
      < "$entry" > "$dir/$relative" || status=1
  done
  return "$status"
}
all_but_vanished=("${entries[@]:0:vanished_index}" "${entries[@]:vanished_index+1}")
reference "$scratch/expected" "${all_but_vanished[@]}" ||
  fatal "wordgrist on the inputs one by one"
check "the dictionary converts the known input" \
  cmp -s "$scratch/expected/in/known.txt" <(printf 'The color of the center.\n')

same_tree() { # same_tree EXPECTED ACTUAL: the same files, byte for byte, and no others
  local expected=$1 actual=$2 status=0 file
  if ! cmp -s <(cd -- "$expected" && find . -print0 | sort -z) \
    <(cd -- "$actual" && find . -print0 | sort -z); then
    say "$actual holds other files than $expected:"
    diff <(cd -- "$expected" && find . | sort) <(cd -- "$actual" && find . | sort) >&2
    status=1
  fi
  while IFS= read -r -d '' file; do
    if ! cmp -s -- "$expected/$file" "$actual/$file"; then
      say "$actual/$file differs from $expected/$file"
      status=1
    fi
  done < <(cd -- "$expected" && find . -type f -print0)
  return "$status"
}
contains() { [[ $1 == *"$2"* ]]; }
empty() { [[ -z $1 ]]; }

# Task states, from the controller: "TASK STATE" lines, sorted by task.
task_states() {
  scontrol -o show job "$1" 2> /dev/null |
    sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*/\1 \2/p' | sort -n
}
expected_states() { # expected_states TASKS [FAILED_TASK]
  local t
  for ((t = 0; t < $1; t++)); do
    if [[ $t == "${2:-}" ]]; then echo "$t FAILED"; else echo "$t COMPLETED"; fi
  done
}

# submit.sh refuses what cannot work, before anything is submitted. Each case: name,
# the exit status and a part of the message it must give, and the arguments.
printf 'in/known.txt\n../outside.txt\n' > dotdot.list
: > empty.list
seq 1 101 | sed 's|^|in/|' > long.list
refused() {
  local name=$1 want_status=$2 want_message=$3 status=0 out err
  shift 3
  out=$(WORDGRIST=$wordgrist "$submit" "$@" 2> "$scratch/refused.err") || status=$?
  err=$(< "$scratch/refused.err")
  check "refused, $name: exit $want_status (got $status)" test "$status" = "$want_status"
  check "refused, $name: says '$want_message' (said: $err)" contains "$err" "$want_message"
  check "refused, $name: prints no job id" empty "$out"
}
refused "no arguments" 2 "usage:"
refused "two of the three arguments" 2 "usage:" list0 "$dict"
refused "an unknown option first" 2 "--bogus: unknown option" --bogus list0 "$dict" out
refused "a list that is missing" 2 "not a readable file" nowhere.list "$dict" out
refused "a list of nothing" 2 "holds no paths" empty.list "$dict" out
refused "a path with .." 2 "1 paths have a .. component" dotdot.list "$dict" out
refused "no dictionary" 2 "no dictionary" list0 "$scratch/none" out
refused "a shard of 0" 2 "--shard '0' is not a positive number" --shard 0 list0 "$dict" out
refused "more tasks than MaxArraySize" 2 "allows at most 100: use --shard 2" \
  --shard 1 long.list "$dict" out
if ! has_option --pairs; then
  refused "a .tsv list without --pairs" 2 "has no --pairs option" list0 "$dict.tsv" out
fi
# Entries whose outputs collide, and entries inside OUTDIR, refused by submit.sh with
# both named, and by a task run on its own.
printf '%s\n' in/known.txt /in/known.txt > collide.list
printf '%s\n' in/known.txt in/a/notes.txt > inside.list
refused "a relative and an absolute entry for one output" 2 \
  "/in/known.txt: refused: its output OUTDIR/in/known.txt is also that of in/known.txt" \
  collide.list "$dict" out
printf '%s\n' in/known.txt ./in//known.txt > collide2.list
refused "two spellings of one relative entry" 2 \
  "./in//known.txt: refused: its output OUTDIR/in/known.txt is also that of in/known.txt" \
  collide2.list "$dict" out
refused "an OUTDIR inside the corpus" 2 \
  "in/a/notes.txt: refused: it lies inside OUTDIR $work/in/a" inside.list "$dict" in/a
task_alone() { # task_alone LIST OUTDIR: the task script run by hand as task 0
  SLURM_ARRAY_TASK_ID=0 WORDGRIST=$wordgrist bash "$here/wordgrist-array.sbatch" \
    "$1" "$dict" "$2" 100 2> "$scratch/alone.err"
}
before=$(cat in/a/notes.txt)
task_alone inside.list in/a
check "a task alone refuses an OUTDIR inside the corpus (status $?)" \
  grep -qF "in/a/notes.txt: refused: it lies inside OUTDIR" "$scratch/alone.err"
check "a task alone leaves the input in OUTDIR as it was" test "$(cat in/a/notes.txt)" = "$before"
task_alone collide2.list out-alone
check "a task alone refuses two entries for one output" \
  grep -qF "refused: its output OUTDIR/in/known.txt is also that of in/known.txt" "$scratch/alone.err"
check "a task alone that refused converts nothing" test ! -e out-alone

# An OUTDIR reached through another user's link in a sticky world-writable folder is not
# followed: the task would otherwise write where the link points.
mkdir -p "$scratch/sticky" "$scratch/rootonly" && chmod 1777 "$scratch/sticky"
chmod 0700 "$scratch/rootonly"
printf 'root only\n' > "$scratch/rootonly/known.txt"
mkdir -p "$scratch/rootonly/in" && printf 'root only\n' > "$scratch/rootonly/in/known.txt"
printf '%s\n' in/known.txt > known.list
if setpriv --reuid=nobody --regid=nogroup --clear-groups \
  ln -s "$scratch/rootonly" "$scratch/sticky/out" 2> /dev/null; then
  task_alone known.list "$scratch/sticky/out"
  check "another user's link at OUTDIR: the task fails" test $? = 1
  check "another user's link at OUTDIR: wordgrist names the link" \
    grep -qF "the symbolic link $scratch/sticky/out is another user's" "$scratch/alone.err"
  check "another user's link at OUTDIR: the file it points to is untouched" \
    test "$(cat "$scratch/rootonly/in/known.txt")" = "root only"
else
  skip "another user's link at OUTDIR: setpriv cannot act as nobody here"
fi

check "nothing was submitted by the refused runs" empty "$(squeue -h -o %A)"
check "nothing was written by the refused runs" test ! -e out

# The array, with one input missing.
run_submit() { # run_submit NAME ARGS...: sets status, job, err
  local name=$1
  shift
  status=0
  job=$(WORDGRIST=$wordgrist timeout 90 "$submit" "$@" 2> "$scratch/$name.err") || status=$?
  err=$(< "$scratch/$name.err")
  printf '%s\n' "$err" | sed "s/^/  [$name] /" >&2
}
run_submit first --shard "$shard" --wait list0 "$dict" out
check "first run: submit.sh --wait exits 1 (got $status)" test "$status" = 1
check "first run: prints the job id" test -n "$job" -a -z "${job//[0-9]/}"
log=$work/wordgrist-${job}_$failing_task.log
check "first run: names task $failing_task as FAILED with its log" \
  contains "$err" "job $job: task $failing_task FAILED; log: $log"
check "first run: names no other task" \
  test "$(grep -c "job $job: task [0-9]* [A-Z]" <<< "$err")" = 1
check "first run: tells how to rerun it" contains "$err" "--array=$failing_task"
check "first run: the task's log names the missing input" \
  grep -qF "wordgrist: $vanished: " "$log"
check "first run: the controller has task $failing_task FAILED and the others COMPLETED" \
  cmp -s <(task_states "$job") <(expected_states "$tasks" "$failing_task")
check "first run: the completion log has task $failing_task FAILED" \
  test "$(grep -c " JobState=FAILED .* ArrayJobId=$job ArrayTaskId=$failing_task " "$scratch/log/jobcomp.log")" = 1
check "first run: the completion log has $((tasks - 1)) tasks COMPLETED" \
  test "$(grep -c " JobState=COMPLETED .* ArrayJobId=$job " "$scratch/log/jobcomp.log")" = $((tasks - 1))
if sacct -j "$job" > /dev/null 2>&1; then
  check "first run: sacct has task $failing_task FAILED" \
    test "$(sacct -n -P -X -j "${job}_$failing_task" -o State)" = FAILED
else
  say "sacct does not work here ($(sacct -j "$job" 2>&1 | head -n 1)): task states come from scontrol"
fi
check "first run: every other output equals wordgrist's on its input alone" \
  same_tree "$scratch/expected" out

# The input is back: rerunning its task completes the set.
mv -- "$scratch/held" "$vanished"
reference "$scratch/expected" "$vanished" || fatal "wordgrist on '$vanished'"
run_submit rerun --wait list0 "$dict" out --shard "$shard" --array="$failing_task"
check "rerun of task $failing_task: exits 0 (got $status)" test "$status" = 0
check "rerun of task $failing_task: one task, completed" contains "$err" "job $job: 1 tasks COMPLETED, 0 not"
check "rerun of task $failing_task: the controller ran only that task" \
  cmp -s <(task_states "$job") <(echo "$failing_task COMPLETED")
check "rerun of task $failing_task: the outputs are complete" same_tree "$scratch/expected" out

# Rerunning everything is safe, here with two CPUs a task.
run_submit again --wait --shard "$shard" list0 "$dict" out --cpus-per-task=2
check "rerun of all: exits 0 (got $status)" test "$status" = 0
check "rerun of all: $tasks tasks completed" contains "$err" "job $job: $tasks tasks COMPLETED, 0 not"
check "rerun of all: the outputs are as they were" same_tree "$scratch/expected" out
if has_option --threads; then
  check "rerun of all: each task ran wordgrist with --threads 2" \
    test "$(grep -l -e '--threads 2$' wordgrist-"${job}"_*.log | wc -l)" = "$tasks"
else
  skip "--threads: $wordgrist has no such option"
  check "rerun of all: no task gave wordgrist --threads" \
    test "$(cat wordgrist-"${job}"_*.log | grep -c -e '--threads')" = 0
fi

# A newline-separated list; the jobs' working directory from sbatch's --chdir.
newline_entries=()
for entry in "${entries[@]}"; do
  [[ $entry == *$'\n'* || $entry == /* ]] || newline_entries+=("$entry")
done
newline_entries=("${newline_entries[@]:0:40}")
printf '%s\n' "${newline_entries[@]}" > "$scratch/list.txt"
mkdir -p "$scratch/expected-lines"
(cd "$scratch/expected" && cp -a --parents -- "${newline_entries[@]}" "$scratch/expected-lines")
(
  cd "$scratch" || exit 1
  run_submit lines --wait --shard 7 list.txt "$dict" out-lines --chdir="$work"
  echo "$status" > "$scratch/lines.status"
)
check "newline-separated list: exits 0" test "$(< "$scratch/lines.status")" = 0
lines_tasks=$(((${#newline_entries[@]} + 6) / 7))
check "newline-separated list: $lines_tasks tasks completed" \
  contains "$(< "$scratch/lines.err")" "$lines_tasks tasks COMPLETED, 0 not"
check "newline-separated list: the outputs are right" \
  same_tree "$scratch/expected-lines" "$scratch/out-lines"

# The dictionary as a .tsv list.
if has_option --pairs; then
  run_submit tsv --wait --shard 50 list0 "$dict.tsv" out-tsv
  check "the .tsv dictionary: exits 0 (got $status)" test "$status" = 0
  check "the .tsv dictionary: the outputs equal those of its word files" \
    same_tree "$scratch/expected" out-tsv
else
  skip "the .tsv dictionary: $wordgrist has no --pairs option"
fi

finish
