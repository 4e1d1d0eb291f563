#!/usr/bin/env bash
# Scale check: 5 GiB through wordgrist with a 100,000-key dictionary, in bounded memory.
#
# usage: bench/scale.sh [--tool PATH] [--work DIR] [--size BYTES] [--slack MIB]
#   --tool PATH   wordgrist binary (env WG_TOOL; default build/release/wordgrist)
#   --work DIR    scratch directory, kept (env WG_WORK; default a new one under ${TMPDIR:-/tmp},
#                 removed at the end)
#   --size BYTES  input size (env WG_SIZE; default 5 GiB = 5368709120)
#   --slack MIB   how far the peak RSS of a large run may pass that of a small one (16)
#
# Two runs, each checked byte for byte against the known result:
#   pipe  a one-line input (no newline at all) generated on the fly, through
#         `-o /dev/stdout /dev/stdin`, compared as it streams;
#   disk  an input with lines, written to a file and converted to a file; only when
#         the work directory's file system has room for the input and the output
#         with 2 GiB to spare (otherwise it says so and skips this half).
# The dictionary and the inputs are generated here, deterministically: keys of
# lowercase letters (some extending others), replacements without them, and an input
# made of one block repeated, in which keys stand between bytes that no key holds
# (also NUL and 0xFF), so that the converted block is known and the expected output is
# that block repeated. The peak resident memory (/usr/bin/time) of each large run must
# stay within --slack MiB of a run on a few blocks (enough to use every chunk buffer of a
# conversion on all processors several times) with the same dictionary: memory bounded by the dictionary
# and the threads, whatever the input's size. Exits 1 on any failure.
set -euo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
TOOL=${WG_TOOL:-$REPO/build/release/wordgrist}
WORK=${WG_WORK:-}
SIZE=${WG_SIZE:-5368709120}
SLACK_MIB=16

while (($# > 0)); do
  case $1 in
    --tool) TOOL=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --size) SIZE=$2; shift 2 ;;
    --slack) SLACK_MIB=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "scale.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -x $TOOL ]] || { echo "scale.sh: no wordgrist at $TOOL (build the release preset)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "scale.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }
if [[ -z $WORK ]]; then
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/wordgrist-scale.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
else
  mkdir -p "$WORK"
  WORK=$(cd "$WORK" && pwd)
  trap 'rm -f "$WORK"/in.disk "$WORK"/out.disk' EXIT
fi

GEN=$WORK/gen.py
cat > "$GEN" <<'PY'
# gen.py dict DIR | block DIR | stream FILE BYTES: the scale check's data.
import os, random, sys

KEYS = 100_000
LOWER = b"abcdefghijklmnopqrstuvwxyz"
SEPARATORS = [b" ", b"\0", b"\xff", b", ", b"; ", b"\t"]


def dictionary(rng):
    keys, seen = [], set()
    while len(keys) < KEYS:
        if keys and rng.random() < 0.15:  # extends an earlier key
            key = rng.choice(keys) + bytes(rng.choice(LOWER) for _ in range(rng.randint(1, 4)))
        else:
            key = bytes(rng.choice(LOWER) for _ in range(rng.randint(3, 16)))
        if len(key) <= 255 and key not in seen:
            seen.add(key)
            keys.append(key)
    repls = []
    for i in range(KEYS):
        n = 0 if rng.random() < 0.05 else rng.randint(1, 24)
        repls.append(bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") for _ in range(n)))
    return keys, repls


def block(rng, keys, repls, lines):
    """About 1 MiB of tokens and its conversion: keys and filler between separators."""
    text, conv = [], []
    size = 0
    filler = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!?"
    seps = SEPARATORS + ([b"\n"] * 3 if lines else [])
    while size < (1 << 20):
        if rng.random() < 0.04:
            i = rng.randrange(KEYS)
            word, out = keys[i], repls[i]
        else:
            word = out = bytes(rng.choice(filler) for _ in range(rng.randint(1, 16)))
        sep = rng.choice(seps)
        text += [word, sep]
        conv += [out, sep]
        size += len(word) + len(sep)
    return b"".join(text), b"".join(conv)


def main():
    what = sys.argv[1]
    if what in ("dict", "block"):
        d = sys.argv[2]
        rng = random.Random(20240506)
        keys, repls = dictionary(rng)
        if what == "dict":
            with open(os.path.join(d, "scale.keys"), "wb") as f:
                f.write(b"".join(k + b"\0" for k in keys))
            with open(os.path.join(d, "scale.repl"), "wb") as f:
                f.write(b"".join(r + b"\0" for r in repls))
            return
        for name, lines in (("oneline", False), ("lines", True)):
            text, conv = block(rng, keys, repls, lines)
            assert lines or b"\n" not in text
            with open(os.path.join(d, name + ".in"), "wb") as f:
                f.write(text)
            with open(os.path.join(d, name + ".out"), "wb") as f:
                f.write(conv)
        return
    if what == "stream":  # the block repeated `count` times to standard output
        with open(sys.argv[2], "rb") as f:
            chunk = f.read()
        count = int(sys.argv[3])
        group = max(1, (16 << 20) // len(chunk))
        big = chunk * group
        out = sys.stdout.buffer
        try:
            for _ in range(count // group):
                out.write(big)
            out.write(chunk * (count % group))
            out.flush()
        except BrokenPipeError:
            sys.exit(1)
        return
    sys.exit("gen.py: unknown command " + what)


main()
PY

failed=0
fail() { echo "FAIL: $*"; failed=1; }
seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f", b - a }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

t0=$(seconds)
python3 "$GEN" dict "$WORK"
python3 "$GEN" block "$WORK"
BLOCK=$(stat -c %s "$WORK/oneline.in")
COUNT=$((SIZE / BLOCK))
COUNT_LINES=$((SIZE / $(stat -c %s "$WORK/lines.in")))
echo "dictionary: $(tr -cd '\0' < "$WORK/scale.keys" | wc -c) keys," \
  "$(stat -c %s "$WORK/scale.keys") + $(stat -c %s "$WORK/scale.repl") bytes;" \
  "block of $BLOCK bytes repeated $COUNT times (generated in $(elapsed "$t0") s)"

# The baseline: the same dictionary on a few blocks, which must convert exactly: enough of
# them for every chunk buffer of a conversion on all processors (two more than there are
# threads) to be filled and converted several times over, as in the large runs, so that
# what those are held to is memory that does not grow with the input. With only about one
# chunk of 2 MiB per buffer, how many buffers ever held an output depended on how the
# threads happened to run, and the baseline's peak moved by 12 MiB from run to run. The
# baseline is run on every processor: left to the program, the number of threads is
# chosen from the first MiB's figures, and a run that chose fewer would set too low a bound.
SMALL=$(((($(nproc) + 2) * 4 * (2 << 20)) / BLOCK + 1))
python3 "$GEN" stream "$WORK/oneline.in" "$SMALL" > "$WORK/small.in"
python3 "$GEN" stream "$WORK/oneline.out" "$SMALL" > "$WORK/small.expected"
if ! /usr/bin/time -f %M -o "$WORK/rss.tiny" "$TOOL" --threads "$(nproc)" -I "$WORK/scale.keys" \
  -O "$WORK/scale.repl" -o "$WORK/small.out" "$WORK/small.in"; then
  fail "$SMALL blocks: wordgrist failed"
elif ! cmp -s "$WORK/small.out" "$WORK/small.expected"; then
  fail "$SMALL blocks: output differs from the reference"
fi
rm -f "$WORK/small.in" "$WORK/small.out" "$WORK/small.expected"
RSS_TINY=$(tail -n 1 "$WORK/rss.tiny")
LIMIT=$((RSS_TINY + SLACK_MIB * 1024))
echo "peak RSS, $SMALL blocks ($((SMALL * BLOCK)) bytes): $(mib "$RSS_TINY") (the dictionary's" \
  "and the threads' footprint); large runs may reach $(mib "$LIMIT")"

check_rss() {  # name rss-file
  local rss
  rss=$(tail -n 1 "$2")  # after a note from time when the run failed
  echo "peak RSS, $1: $(mib "$rss") ($(awk -v a="$rss" -v b="$RSS_TINY" \
    'BEGIN { printf "%+.1f MiB", (a - b) / 1024 }') against $SMALL blocks)"
  ((rss <= LIMIT)) || fail "$1: peak RSS $(mib "$rss") is over $(mib "$LIMIT")"
}

# Pipe: generated one-line input -> wordgrist -> compared with the generated reference.
bytes=$((COUNT * BLOCK))
t=$(seconds)
set +e
python3 "$GEN" stream "$WORK/oneline.in" "$COUNT" |
  /usr/bin/time -f %M -o "$WORK/rss.pipe" "$TOOL" -I "$WORK/scale.keys" -O "$WORK/scale.repl" \
    -o /dev/stdout /dev/stdin |
  cmp - <(python3 "$GEN" stream "$WORK/oneline.out" "$COUNT")
statuses=("${PIPESTATUS[@]}")
set -e
secs=$(elapsed "$t")
echo "pipe, one line of $bytes bytes: statuses ${statuses[*]} (generator, wordgrist, cmp)" \
  "in $secs s, $(awk -v b="$bytes" -v s="$secs" 'BEGIN { printf "%.0f", b / s / 1e6 }') MB/s"
[[ ${statuses[*]} == "0 0 0" ]] || fail "pipe: a stage failed or the output differs"
check_rss "pipe, $bytes bytes in one line" "$WORK/rss.pipe"

# Disk: only with room for input and output and 2 GiB to spare.
bytes=$((COUNT_LINES * $(stat -c %s "$WORK/lines.in")))
avail=$(($(df -P -k "$WORK" | awk 'NR == 2 { print $4 }') * 1024))
need=$((2 * bytes + (2 << 30)))
if ((avail < need)); then
  echo "disk: skipped, $WORK has $((avail >> 20)) MiB free and the run needs $((need >> 20)) MiB"
else
  t=$(seconds)
  python3 "$GEN" stream "$WORK/lines.in" "$COUNT_LINES" > "$WORK/in.disk"
  echo "disk: input of $bytes bytes with $(($(tr -cd '\n' < "$WORK/lines.in" | wc -c) * COUNT_LINES))" \
    "lines written in $(elapsed "$t") s"
  t=$(seconds)
  set +e
  /usr/bin/time -f %M -o "$WORK/rss.disk" "$TOOL" -I "$WORK/scale.keys" -O "$WORK/scale.repl" \
    -o "$WORK/out.disk" "$WORK/in.disk"
  status=$?
  set -e
  secs=$(elapsed "$t")
  echo "disk: wordgrist status $status in $secs s," \
    "$(awk -v b="$bytes" -v s="$secs" 'BEGIN { printf "%.0f", b / s / 1e6 }') MB/s"
  ((status == 0)) || fail "disk: wordgrist failed"
  if ! cmp "$WORK/out.disk" <(python3 "$GEN" stream "$WORK/lines.out" "$COUNT_LINES"); then
    fail "disk: the output differs from the reference"
  fi
  check_rss "disk, $bytes bytes in lines" "$WORK/rss.disk"
  rm -f "$WORK/in.disk" "$WORK/out.disk"
fi

if ((failed)); then
  echo "scale check FAILED after $(elapsed "$t0") s"
  exit 1
fi
echo "scale check passed in $(elapsed "$t0") s"
