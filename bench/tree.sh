#!/usr/bin/env bash
# Many small files converted in place: wordgrist -r against the same wordgrist under
# find | xargs -P, and against GNU sed -i with the same dictionary as a sed script.
#
#   bench/tree.sh [--files N] [--size BYTES] [--runs R] [--wordgrist PATH] [--dir DIR]
#
# The tree (bench/gen_tree.py: N files, default 20000, of 4096 bytes, a quarter with
# keys) is made once in DIR (default: a fresh folder under /tmp, removed at the end);
# every run converts a fresh copy of it, so that each tool replaces every file. Each
# tool runs R times (default 3), the tools taking turns, each round begun by the next
# one; the table shows the median
# wall time of each, its ratio to wordgrist -r, and files per second. The trees the
# tools leave are compared: they must be the same, byte for byte.
# Needs python3, GNU sed, findutils and coreutils. Prints figures; judges nothing.
set -euo pipefail
export LC_ALL=C

files=20000 size=4096 runs=3 dir= keep=0
wordgrist=
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
while (($# > 0)); do
  case $1 in
    --files) files=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --wordgrist) wordgrist=$2; shift 2 ;;
    --dir) dir=$2 keep=1; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "tree.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [[ -z $wordgrist ]]; then
  wordgrist=$here/../build/release/wordgrist
  cmake --workflow --preset release > /dev/null
fi
wordgrist=$(cd -- "$(dirname -- "$wordgrist")" && pwd)/$(basename -- "$wordgrist")
if [[ -z $dir ]]; then dir=$(mktemp -d /tmp/wordgrist-tree.XXXXXX); fi
cleanup() { ((keep)) || rm -rf -- "$dir"; }
trap cleanup EXIT

mkdir -p -- "$dir/master"
if [[ ! -d $dir/master/tree ]]; then python3 "$here/gen_tree.py" "$dir/master" "$files" "$size"; fi
python3 "$here/peers/sed_script.py" "$dir/master/tree.keys" "$dir/master/tree.repl" > "$dir/tree.sed"
cores=$(nproc)

names=("wordgrist -r --in-place" "find | xargs -0 -P$cores -n 200 wordgrist --in-place"
  "find -exec sed -i -f SCRIPT {} +")
run_tool() { # run_tool INDEX: in $dir/work
  case $1 in
    0) "$wordgrist" -r --in-place --pairs tree.tsv tree ;;
    1) find tree -type f -print0 | xargs -0 -P"$cores" -n 200 "$wordgrist" --in-place --pairs tree.tsv ;;
    2) find tree -type f -exec sed -i -f "$dir/tree.sed" {} + ;;
  esac
}
declare -A seconds=()
for ((r = 0; r < runs; r++)); do
  # Each round starts with the next tool: the one run after sed -i, whose tree freed
  # 40,000 inodes, finds the file system slower to give it new ones, and was always -r.
  for i in 0 1 2; do
    t=$(((i + r) % 3))
    rm -rf -- "$dir/work"
    cp -a -- "$dir/master" "$dir/work"
    sync
    start=$(date +%s.%N)
    (cd -- "$dir/work" && run_tool "$t")
    end=$(date +%s.%N)
    seconds[$t]+="$(echo "$end - $start" | bc) "
    # Every tool's tree must be the one wordgrist -r left (each run converts the same).
    if ((t == 0)); then
      rm -rf -- "$dir/result" && mv -- "$dir/work" "$dir/result"
    elif ! diff -r -q -- "$dir/result/tree" "$dir/work/tree" > /dev/null; then
      echo "tree.sh: ${names[$t]} left another tree than ${names[0]}" >&2
      exit 1
    fi
  done
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
first=$(median <<< "${seconds[0]}")
echo "$files files of $size bytes, $cores cores, median of $runs runs"
echo
printf '| %-52s | %9s | %8s | %9s |\n' "command" "seconds" "ratio" "files/s"
printf '| %-52s | %9s | %8s | %9s |\n' "---" "---:" "---:" "---:"
for t in 0 1 2; do
  m=$(median <<< "${seconds[$t]}")
  printf '| %-52s | %9.2f | %8.2f | %9.0f |\n' "${names[$t]}" "$m" "$(echo "$m / $first" | bc -l)" \
    "$(echo "$files / $m" | bc -l)"
done
