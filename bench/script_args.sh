# shellcheck shell=bash
# What the benchmark scripts share for their command lines; sourced, not run.
#   die MESSAGE          "NAME: MESSAGE" on standard error, exit 2
#   need_arg "$@"        dies unless the option in $1 has a value after it
#   show_help            the script's opening comment, up to its "set -u" line
die() { echo "${0##*/}: $*" >&2; exit 2; }
need_arg() { [ $# -ge 2 ] || die "$1 needs a value (see --help)"; }
show_help() { sed -n '2,/^set -u/{/^set -u/d;s/^# \{0,1\}//;p}' "$0"; }
