#!/usr/bin/env bash
# Submits a wordgrist conversion of a list of files as a Slurm job array.
#
#   deploy/slurm/submit.sh [OPTIONS] LIST DICT OUTDIR [SBATCH OPTIONS]
#
#   LIST     the input files, one path a line or NUL-separated (find -print0); relative
#            paths are taken from the job's working directory (the current one, or
#            sbatch's --chdir). Each output keeps its input's name and folder below
#            OUTDIR (see wordgrist-array.sbatch).
#   DICT     the dictionary: a path P with P.keys and P.repl, or a list P.tsv of
#            KEY<TAB>REPLACEMENT lines (needs a wordgrist with --pairs).
#   OUTDIR   the output directory; wordgrist makes it and the folders in it as needed.
#            Entries whose outputs would be the same file (data/x and /data/x), and
#            entries inside OUTDIR, are refused, each named, before anything is
#            submitted.
# Options (also accepted among the sbatch options):
#   --shard N       entries per array task (default 1000, env WORDGRIST_SHARD)
#   --at-once K     at most K tasks running at a time (sbatch --array=...%K)
#   --wordgrist P   the program the tasks run (default: env WORDGRIST, else wordgrist
#                   from the tasks' PATH)
#   --wait          wait for the array to end; exit 1 if any task did not complete,
#                   naming each such task, its state and its log
# Every other option after OUTDIR goes to sbatch as it is: --partition, --time,
# --mem, --cpus-per-task, --output (the logs; default wordgrist-%A_%a.log in the
# working directory), ... An --array among them replaces the whole range, so that
# --array=3,7 reruns those two tasks of a list.
#
# Prints the job id on standard output; every message goes to standard error.
# Exit status: 0 submitted (with --wait: every task completed), 1 a task did not
# complete or sbatch failed, 2 wrong arguments or an unusable LIST or DICT.
set -uo pipefail
shopt -s extglob

me=submit.sh
say() { printf '%s: %s\n' "$me" "$*" >&2; }
usage() {
  say "usage: $me [--shard N] [--at-once K] [--wordgrist PATH] [--wait] LIST DICT OUTDIR [SBATCH OPTIONS]"
  exit 2
}
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
job_script=$here/wordgrist-array.sbatch

shard=${WORDGRIST_SHARD:-1000}
at_once=
wait=0
positional=()
sbatch_opts=()
user_array=0
array_range=
output_pattern=wordgrist-%A_%a.log
workdir=$PWD
while (($# > 0)); do
  case $1 in
    --shard) (($# >= 2)) || usage; shard=$2; shift 2 ;;
    --shard=*) shard=${1#*=}; shift ;;
    --at-once) (($# >= 2)) || usage; at_once=$2; shift 2 ;;
    --at-once=*) at_once=${1#*=}; shift ;;
    --wordgrist) (($# >= 2)) || usage; export WORDGRIST=$2; shift 2 ;;
    --wordgrist=*) export WORDGRIST=${1#*=}; shift ;;
    --wait | -W) wait=1; shift ;;
    -h | --help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 0 ;;
    *)
      if ((${#positional[@]} < 3)); then
        [[ $1 == -* ]] && { say "$1: unknown option before LIST DICT OUTDIR"; usage; }
        positional+=("$1")
        shift
        continue
      fi
      # An sbatch option; a few matter here.
      case $1 in
        --array=*) user_array=1 array_range=${1#*=} ;;
        -a?*) user_array=1 array_range=${1#-a} ;;
        --array | -a) user_array=1 array_range=${2:-} ;;
        --output=*) output_pattern=${1#*=} ;;
        -o?*) output_pattern=${1#-o} ;;
        --output | -o) (($# >= 2)) && output_pattern=$2 ;;
        --chdir=*) workdir=${1#*=} ;;
        -D?*) workdir=${1#-D} ;;
        --chdir | -D) (($# >= 2)) && workdir=$2 ;;
        --parsable) shift; continue ;; # always given
      esac
      sbatch_opts+=("$1")
      shift
      ;;
  esac
done
((${#positional[@]} == 3)) || usage
list=${positional[0]} dict=${positional[1]} outdir=${positional[2]}
# A program named by a relative path is found from here, not from the job's directory.
if [[ ${WORDGRIST:-} == */* && $WORDGRIST != /* ]]; then
  export WORDGRIST=$PWD/$WORDGRIST
fi

if [[ ! $shard =~ ^[1-9][0-9]*$ ]]; then
  say "--shard '$shard' is not a positive number"
  exit 2
fi
if [[ -n $at_once && ! $at_once =~ ^[1-9][0-9]*$ ]]; then
  say "--at-once '$at_once' is not a positive number"
  exit 2
fi
if [[ ! -f $list || ! -r $list ]]; then
  say "$list: the list is not a readable file"
  exit 2
fi

# The tasks run elsewhere: the paths they get are absolute.
absolute() { if [[ $2 == /* ]]; then printf -v "$1" '%s' "$2"; else printf -v "$1" '%s/%s' "$PWD" "$2"; fi; }
absolute list "$list"
absolute dict "$dict"
absolute outdir "$outdir"

# The dictionary's form, as the tasks will see it.
program=${WORDGRIST:-wordgrist}
if [[ $dict == *.tsv ]]; then
  if [[ ! -f $dict ]]; then
    say "$dict: no such dictionary list"
    exit 2
  fi
  # Checked here only if the program can be found here too.
  if command -v -- "$program" > /dev/null; then
    help=$("$program" --help 2> /dev/null) || help=
    if [[ $help != *--pairs* ]]; then
      say "$dict: $program has no --pairs option for a .tsv list; make word files with" \
        "examples/make_dictionary.sh and pass their common path"
      exit 2
    fi
  fi
elif [[ ! -f $dict.keys || ! -f $dict.repl ]]; then
  say "$dict: no dictionary: neither $dict.keys and $dict.repl nor a .tsv list"
  exit 2
fi

# Entries, as the tasks count them: records closed by NUL or by newline, the last one
# perhaps unclosed.
if [[ $(head -c 8192 -- "$list" | tr -cd '\0' | wc -c) -gt 0 ]]; then
  separator='\0' grep_z=(-z)
else
  separator='\n' grep_z=()
fi
entries=$(tr -cd "$separator" < "$list" | wc -c)
if [[ -s $list && $(tail -c 1 -- "$list" | tr -d "$separator" | wc -c) -gt 0 ]]; then
  entries=$((entries + 1))
fi
if ((entries == 0)); then
  say "$list: the list holds no paths"
  exit 2
fi
bad=$(grep -c "${grep_z[@]}" -E '(^|/)\.\.(/|$)' -- "$list")
if ((bad > 0)); then
  say "$list: $bad paths have a .. component and would put their outputs outside $outdir:" \
    "list them without it (realpath, or find from the right folder)"
  exit 2
fi
# Outputs that would collide (a relative and an absolute entry for one file, say) and
# inputs inside OUTDIR, where an output would replace them: the tasks would refuse them
# one shard at a time, this refuses them all before anything runs.
if ! bash "$job_script" --check "$list" "$outdir" "$workdir"; then
  say "$list: the entries above cannot be converted into $outdir; nothing submitted"
  exit 2
fi
tasks=$(((entries + shard - 1) / shard))

command -v sbatch > /dev/null || { say "sbatch: not found; run this where Slurm's commands are"; exit 1; }
max_array=$(scontrol show config 2> /dev/null | sed -n 's/^MaxArraySize *= *\([0-9]*\).*/\1/p')
if [[ -n $max_array ]] && ((user_array == 0 && tasks > max_array)); then
  say "$entries entries in shards of $shard need $tasks tasks; this cluster allows at most" \
    "$max_array: use --shard $(((entries + max_array - 1) / max_array)) or more"
  exit 2
fi

array_opts=()
if ((user_array == 0)); then
  array_opts=("--array=0-$((tasks - 1))${at_once:+%$at_once}")
fi
submitted=$(sbatch --parsable "${array_opts[@]}" --output="$output_pattern" \
  "${sbatch_opts[@]}" "$job_script" "$list" "$dict" "$outdir" "$shard") || {
  say "sbatch failed"
  exit 1
}
job=${submitted%%;*}
if ((user_array)); then
  say "job $job: $entries entries in $tasks shards of $shard, of which the tasks given by --array"
else
  say "job $job: $entries entries in $tasks tasks of $shard${at_once:+, at most $at_once at once}"
fi
printf '%s\n' "$job"
((wait)) || exit 0

# Waits until no task of the job is pending or running any more: polls squeue, first
# every second, then less often, at most every 30 s.
pause=1
while true; do
  if live=$(squeue -h -j "$job" -o %i 2>&1); then
    [[ -n $live ]] || break
  elif [[ $live == *"Invalid job id"* ]]; then
    break # ended long enough ago to be forgotten
  else
    say "squeue: ${live%%$'\n'*}; asking again"
  fi
  sleep "$pause"
  ((pause < 30)) && pause=$((pause + 1))
done

# The tasks submitted: the whole range, or those of the --array given.
expected=()
if ((user_array)); then
  ranges=${array_range%%\%*}
  IFS=, read -r -a parts <<< "$ranges"
  for part in "${parts[@]}"; do
    if [[ $part =~ ^([0-9]+)(-([0-9]+)(:([0-9]+))?)?$ ]]; then
      from=${BASH_REMATCH[1]} to=${BASH_REMATCH[3]:-${BASH_REMATCH[1]}} step=${BASH_REMATCH[5]:-1}
      for ((t = from; t <= to; t += step)); do expected+=("$t"); done
    fi
  done
else
  for ((t = 0; t < tasks; t++)); do expected+=("$t"); done
fi

# Each task's state: from the controller, which knows a job until MinJobAge seconds
# after it ended (scontrol), else from the accounting database if there is one (sacct),
# which may lag behind by a few seconds: asked again while a task has no final state.
final=" COMPLETED FAILED CANCELLED TIMEOUT OUT_OF_MEMORY NODE_FAIL PREEMPTED BOOT_FAIL DEADLINE "
declare -A state=() source=()
for attempt in 1 2 3 4 5 6; do
  while read -r line; do
    [[ $line =~ (^| )ArrayTaskId=([0-9]+)( |$) ]] || continue
    t=${BASH_REMATCH[2]}
    [[ $line =~ (^| )JobState=([A-Z_]+) ]] && state[$t]=${BASH_REMATCH[2]} source[$t]=scontrol
  done < <(scontrol -o show job "$job" 2> /dev/null)
  while IFS='|' read -r id st; do
    [[ $id =~ ^${job}_([0-9]+)$ ]] || continue
    t=${BASH_REMATCH[1]}
    [[ ${source[$t]:-} == scontrol ]] || state[$t]=${st%% *} source[$t]=sacct
  done < <(sacct -n -P -X -j "$job" -o JobID,State 2> /dev/null)
  unsettled=0
  for t in "${expected[@]}"; do
    [[ $final == *" ${state[$t]:-unknown} "* ]] || unsettled=1
  done
  ((unsettled && attempt < 6)) || break
  sleep 2
done

log_of() {
  local log=${output_pattern//%A/$job}
  log=${log//%a/$1}
  [[ $log == /* ]] || log=$workdir/$log
  [[ $log == /* ]] || log=$PWD/$log
  printf '%s' "$log"
}
completed=0
not_completed=()
declare -A asked=()
for t in "${expected[@]}"; do
  [[ -z ${asked[$t]:-} ]] || continue
  asked[$t]=1
  if [[ ${state[$t]:-} == COMPLETED ]]; then
    completed=$((completed + 1))
  else
    not_completed+=("$t")
    if [[ -n ${state[$t]:-} ]]; then
      say "job $job: task $t ${state[$t]}; log: $(log_of "$t")"
    else
      say "job $job: task $t: state unknown (neither scontrol nor sacct knows it); log: $(log_of "$t")"
    fi
  fi
done
sources=$(printf '%s\n' "${source[@]}" | sort -u | paste -sd, -)
say "job $job: $completed tasks COMPLETED, ${#not_completed[@]} not (${sources:-no states found})"
if ((${#not_completed[@]} > 0)); then
  say "rerun them, once the inputs their logs name are fixed, with: $me ... --array=$(
    IFS=,
    printf '%s' "${not_completed[*]}"
  )"
  exit 1
fi
