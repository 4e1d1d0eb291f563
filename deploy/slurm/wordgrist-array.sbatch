#!/usr/bin/env bash
# One task of a Slurm job array that converts a list of files with wordgrist.
#
#   sbatch --array=0-TASKS-1 wordgrist-array.sbatch LIST DICT OUTDIR SHARD
#
# (deploy/slurm/submit.sh works out the array range and submits this for you.)
#
#   LIST    the input files, one path a line or each path closed by a NUL byte (the
#           list is NUL-separated if its first 8 KiB hold a NUL). Relative paths are
#           taken from the job's working directory; empty entries are skipped.
#   DICT    the dictionary, used where it lies: a path P with the word files P.keys and
#           P.repl beside it (given as -I P.keys -O P.repl), or a KEY<TAB>REPLACEMENT
#           list whose name ends in .tsv (given as --pairs P, which needs a wordgrist
#           that has that option).
#   OUTDIR  where the outputs go. An input keeps its name and its folder: the output of
#           a/b/x.txt is OUTDIR/a/b/x.txt, and that of /data/a/x.txt is
#           OUTDIR/data/a/x.txt, so inputs of the same name in different folders never
#           meet. An entry with a .. component is refused, as it would leave OUTDIR.
#   SHARD   entries per task: task T converts entries T*SHARD to T*SHARD+SHARD-1
#           (counting from 0) of LIST.
#
# The task's entries are checked first: one whose output would be that of another
# entry (`data/a/x.txt`, `/data/a/x.txt` and `./data//a/x.txt` all map to
# OUTDIR/data/a/x.txt), and one that lies inside OUTDIR (an output would replace an
# input), are refused with the entries named, and nothing is converted. submit.sh runs
# the same check over the whole list before it submits anything:
#
#   wordgrist-array.sbatch --check LIST OUTDIR [WORKDIR]
#
# Then one wordgrist run converts the task's relative entries, from the job's working
# directory, and one its absolute entries, from /: each reads its entries with
# --files-from and writes them with --keep-paths under the mask OUTDIR/*, so that
# wordgrist walks the whole output path itself, making the folders under the rules it
# applies to any output (another user's link in a sticky world-writable folder is not
# followed). wordgrist writes each output under a temporary name and renames it once
# complete, so a task that is stopped or rerun never leaves a partial output. The task
# exits 1 if a run failed, so that Slurm marks it FAILED; wordgrist has named the file
# concerned in the task's log.
#
# Environment: WORDGRIST, the program (default: wordgrist from PATH), which needs
# --files-from and --keep-paths. When it has a --threads option, it is given
# SLURM_CPUS_PER_TASK (or 1, the CPUs a task gets without --cpus-per-task).
#SBATCH --job-name=wordgrist
set -uo pipefail
shopt -s extglob

me='wordgrist-array.sbatch'
say() { printf '%s: %s\n' "$me" "$*" >&2; }

# normal VAR PATH: PATH without leading '/', '.' components and repeated '/' (no command
# substitution, which would drop a name's final newlines).
# Its locals are named apart from any VAR a caller may pass.
normal() {
  local normal_rest=$2 normal_out= normal_part
  while [[ -n $normal_rest ]]; do
    normal_part=${normal_rest%%/*}
    if [[ $normal_rest == */* ]]; then normal_rest=${normal_rest#*/}; else normal_rest=; fi
    [[ -z $normal_part || $normal_part == . ]] && continue
    normal_out+=${normal_out:+/}$normal_part
  done
  printf -v "$1" '%s' "$normal_out"
}

# read_entries LIST FIRST COUNT: the entries FIRST to FIRST+COUNT-1 (from 0) of LIST into
# the array entries; the list is NUL-separated if its first 8 KiB hold a NUL.
read_entries() {
  if [[ $(head -c 8192 -- "$1" | tr -cd '\0' | wc -c) -gt 0 ]]; then
    mapfile -d '' entries < <(tail -z -n "+$(($2 + 1))" -- "$1" | head -z -n "$3")
  else
    mapfile -t entries < <(tail -n "+$(($2 + 1))" -- "$1" | head -n "$3")
  fi
}

# check_entries OUTDIR WORKDIR PREFIX: refuses (status 1) entries whose outputs collide or
# that lie inside OUTDIR, each named on standard error after PREFIX; entries with a ..
# component are refused as well. OUTDIR and WORKDIR are absolute; each is compared also
# as the system resolves it, links followed.
check_entries() {
  local entry key full out dir inside bad=0
  local -a outdirs=() workdirs=()
  for dir in "$1" "$(resolved_dir "$1")"; do normal out "$dir" && outdirs+=("$out"); done
  for dir in "$2" "$(resolved_dir "$2")"; do normal out "$dir" && workdirs+=("$out"); done
  declare -A first=()
  for entry in "${entries[@]}"; do
    [[ -n $entry ]] || continue
    if [[ /$entry/ == */../* ]]; then
      say "$3$entry: refused: a .. component would put its output outside OUTDIR"
      bad=1
      continue
    fi
    normal key "$entry"
    if [[ -n ${first[$key]+set} ]]; then
      say "$3$entry: refused: its output OUTDIR/$key is also that of ${first[$key]}"
      bad=1
      continue
    fi
    first[$key]=$entry
    inside=0
    for dir in "${workdirs[@]}"; do
      if [[ $entry == /* ]]; then full=$key; else full=${dir:+$dir/}$key; fi
      for out in "${outdirs[@]}"; do [[ /$full/ == "/$out/"* ]] && inside=1; done
    done
    if ((inside)); then
      say "$3$entry: refused: it lies inside OUTDIR $1, where an output would replace it"
      bad=1
    fi
  done
  return "$bad"
}

# A directory as the system resolves it (links followed), or as it is when it does not exist.
resolved_dir() { if [[ -d $1 ]]; then (cd -- "$1" && pwd -P); else printf '%s\n' "$1"; fi; }
absolute() { if [[ $2 == /* ]]; then printf -v "$1" '%s' "$2"; else printf -v "$1" '%s/%s' "$PWD" "$2"; fi; }

if [[ ${1:-} == --check ]]; then
  if (($# < 3 || $# > 4)); then
    say "usage: $me --check LIST OUTDIR [WORKDIR]"
    exit 2
  fi
  [[ -f $2 && -r $2 ]] || { say "$2: the list is not a readable file"; exit 2; }
  absolute outdir "$3"
  absolute workdir "${4:-$PWD}"
  read_entries "$2" 0 "$(($(wc -c < "$2") + 1))"
  check_entries "$outdir" "$workdir" "" || exit 2
  exit 0
fi

if (($# != 4)); then
  say "usage: sbatch --array=0-N $me LIST DICT OUTDIR SHARD"
  exit 2
fi
list=$1 dict=$2 outdir=$3 shard=$4
task=${SLURM_ARRAY_TASK_ID:-}
if [[ ! $task =~ ^[0-9]+$ ]]; then
  say "SLURM_ARRAY_TASK_ID is '${task}', not a task number: submit with sbatch --array"
  exit 2
fi
if [[ ! $shard =~ ^[1-9][0-9]*$ ]]; then
  say "SHARD '$shard' is not a positive number"
  exit 2
fi
if [[ ! -f $list || ! -r $list ]]; then
  say "$list: the list is not a readable file"
  exit 1
fi

wordgrist=${WORDGRIST:-wordgrist}
if ! command -v -- "$wordgrist" > /dev/null; then
  say "$wordgrist: no such program (set WORDGRIST, or load the module that has it)"
  exit 1
fi
# The program's options as its --help tells them; empty if it has no --help.
help=$("$wordgrist" --help 2> /dev/null) || help=
has_option() { [[ $help == *"$1"* ]]; }
for option in --files-from --keep-paths; do
  if ! has_option "$option"; then
    say "$wordgrist has no $option option: the tasks need a newer wordgrist"
    exit 1
  fi
done

absolute dict "$dict"
absolute outdir "$outdir"
if [[ $wordgrist == */* ]]; then absolute wordgrist "$wordgrist"; fi

if [[ $dict == *.tsv ]]; then
  if [[ ! -f $dict ]]; then
    say "$dict: no such dictionary list"
    exit 1
  fi
  dict_args=(--pairs "$dict")
elif [[ -f $dict.keys && -f $dict.repl ]]; then
  dict_args=(-I "$dict.keys" -O "$dict.repl")
else
  say "$dict: no dictionary: neither $dict.keys and $dict.repl nor a .tsv list"
  exit 1
fi
thread_args=()
if has_option --threads; then
  thread_args=(--threads "${SLURM_CPUS_PER_TASK:-1}")
fi

# This task's entries.
first=$((task * shard))
read_entries "$list" "$first" "$shard"
if ((${#entries[@]} == 0)); then
  say "task $task: the list has no entries from $first on: nothing to do"
  exit 0
fi
say "task $task: entries $first to $((first + shard - 1)) of $list: ${#entries[@]} found;" \
  "converting with $wordgrist ${dict_args[*]} ${thread_args[*]}"

if ! check_entries "$outdir" "$PWD" "task $task: "; then
  say "task $task: FAILED: nothing converted; fix the list (submit.sh checks it whole)"
  exit 1
fi

relative=() rooted=()
for entry in "${entries[@]}"; do
  [[ -n $entry ]] || continue
  normal key "$entry"
  if [[ $entry == /* ]]; then rooted+=("$key"); else relative+=("$key"); fi
done

failed=0
runs=0
# convert DIR ENTRY...: one wordgrist run over the entries, from DIR.
convert() {
  local dir=$1 status=0
  shift
  (($# > 0)) || return 0
  runs=$((runs + 1))
  (cd -- "$dir" && printf '%s\0' "$@" |
    "$wordgrist" "${dict_args[@]}" "${thread_args[@]}" --keep-paths -0 --files-from - \
      -o "$outdir/*") || status=$?
  if ((status != 0)); then
    say "task $task: wordgrist failed (status $status) for some of $# inputs from $dir;" \
      "the lines above name them"
    failed=1
  fi
}
convert "$PWD" "${relative[@]}"
convert / "${rooted[@]}"

if ((failed)); then
  say "task $task: FAILED ($runs runs); rerun this task once the inputs named above are fixed"
  exit 1
fi
say "task $task: done ($runs runs)"
