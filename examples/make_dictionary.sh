#!/bin/sh
# Makes a dictionary's two word files from a tab-separated list of pairs, one pair a
# line: KEY<TAB>REPLACEMENT. Each line's key goes to BASE.keys and its replacement to
# BASE.repl, every word closed by a NUL byte, so the n-th key pairs with the n-th
# replacement.
#
#   examples/make_dictionary.sh examples/british-american.tsv        # BASE from the list
#   examples/make_dictionary.sh list.tsv /tmp/mine                   # /tmp/mine.keys, .repl
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 LIST.tsv [BASE]" >&2
  exit 2
fi
list=$1
base=${2:-${list%.tsv}}
cut -f1 "$list" | tr '\n' '\0' >"$base.keys"
cut -f2 "$list" | tr '\n' '\0' >"$base.repl"
