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
# Each run of consecutive entries in one folder is converted by one wordgrist run (more
# only if the command line would be too long) in that folder's output directory, with
# the mask '*'. wordgrist writes each output under a temporary name and renames it
# once complete, so a task that is stopped or rerun never leaves a partial output.
# The task carries on past a failure and exits 1 at the end if any run failed, so that
# Slurm marks it FAILED; wordgrist has named the file concerned in the task's log.
#
# Environment: WORDGRIST, the program (default: wordgrist from PATH). When that
# wordgrist has a --threads option, it is given SLURM_CPUS_PER_TASK (or 1, the CPUs a
# task gets without --cpus-per-task).
#SBATCH --job-name=wordgrist
set -uo pipefail
shopt -s extglob

me='wordgrist-array.sbatch'
say() { printf '%s: %s\n' "$me" "$*" >&2; }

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

# Paths become absolute, as the conversion runs in each output directory: absolute VAR
# PATH sets VAR (no command substitution, which would drop a name's final newlines).
absolute() { if [[ $2 == /* ]]; then printf -v "$1" '%s' "$2"; else printf -v "$1" '%s/%s' "$PWD" "$2"; fi; }
absolute dict "$dict"
absolute outdir "$outdir"
if [[ $wordgrist == */* ]]; then absolute wordgrist "$wordgrist"; fi

if [[ $dict == *.tsv ]]; then
  if [[ ! -f $dict ]]; then
    say "$dict: no such dictionary list"
    exit 1
  fi
  if ! has_option --pairs; then
    say "$dict: this wordgrist ($wordgrist) has no --pairs option for a .tsv list;" \
      "make word files with examples/make_dictionary.sh and pass their common path"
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
if [[ $(head -c 8192 -- "$list" | tr -cd '\0' | wc -c) -gt 0 ]]; then
  mapfile -d '' entries < <(tail -z -n "+$((first + 1))" -- "$list" | head -z -n "$shard")
else
  mapfile -t entries < <(tail -n "+$((first + 1))" -- "$list" | head -n "$shard")
fi
if ((${#entries[@]} == 0)); then
  say "task $task: the list has no entries from $first on: nothing to do"
  exit 0
fi
say "task $task: entries $first to $((first + shard - 1)) of $list: ${#entries[@]} found;" \
  "converting with $wordgrist ${dict_args[*]} ${thread_args[*]}"

failed=0
folders=0
# Converts the inputs collected for one folder (its path relative to OUTDIR in $folder).
group=()
folder=
convert_group() {
  ((${#group[@]} > 0)) || return 0
  local dest="$outdir/$folder" status=0
  if ! mkdir -p -- "$dest"; then
    say "task $task: $dest: cannot make the output directory; ${#group[@]} inputs not converted"
    failed=1
    group=()
    return 0
  fi
  folders=$((folders + 1))
  # xargs starts more than one run only if the command line would be too long; the
  # mask '*' has no folder part, so a '*' in a folder's name is no concern.
  (cd -- "$dest" && printf '%s\0' "${group[@]}" |
    xargs -0 -r -- "$wordgrist" "${dict_args[@]}" "${thread_args[@]}" -o '*') || status=$?
  if ((status != 0)); then
    say "task $task: folder '$folder': wordgrist failed (xargs status $status) for" \
      "some of ${#group[@]} inputs; the lines above name them"
    failed=1
  fi
  group=()
}

for entry in "${entries[@]}"; do
  [[ -n $entry ]] || continue
  relative=${entry##+(/)}
  if [[ /$relative/ == */../* ]]; then
    say "task $task: $entry: refused: a .. component would put its output outside $outdir"
    failed=1
    continue
  fi
  if [[ $relative == */* ]]; then here=${relative%/*}; else here=.; fi
  if [[ $here != "$folder" ]]; then
    convert_group
    folder=$here
  fi
  absolute input "$entry"
  group+=("$input")
done
convert_group

if ((failed)); then
  say "task $task: FAILED ($folders folders); rerun this task once the inputs named above are fixed"
  exit 1
fi
say "task $task: done ($folders folders)"
