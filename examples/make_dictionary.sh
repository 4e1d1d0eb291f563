#!/bin/sh
# Makes a dictionary's two word files from a pairs file, the lines KEY<TAB>REPLACEMENT that
# `wordgrist --pairs` reads: each line's key goes to BASE.keys and its replacement to
# BASE.repl, every word closed by a NUL byte, so the n-th key pairs with the n-th
# replacement. The lines are read as --pairs reads them: a UTF-8 byte-order mark at the
# very start is dropped, so is a CR before the LF, empty lines are skipped, \t \n \r \\
# and \xHH (not \x00) are unescaped. A file that
# --pairs refuses is refused too, naming the line, and no word file is written: a line
# without a TAB or with a second one, a NUL byte, another escape, a word over 255 bytes.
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
exec perl -e '
use strict;
use warnings;
my ($list, $base) = @ARGV;
my $me = "make_dictionary.sh";
die "$me: $list: Is a directory\n" if -d $list;
open(my $in, "<:raw", $list) or die "$me: $list: $!\n";
sub refuse { print STDERR "$me: $list: line $_[0]: $_[1]; no word file written\n"; exit 1; }
my %named = ("t" => "\t", "n" => "\n", "r" => "\r", "\\" => "\\");
my ($keys, $repls, $number) = ("", "", 0);
while (defined(my $line = <$in>)) {
  $number++;
  $line =~ s/\A\xEF\xBB\xBF// if $number == 1;
  $line =~ s/\r?\n\z//;
  next if $line eq "";
  refuse($number, "a NUL byte, which no word holds") if $line =~ /\0/;
  my @fields = split /\t/, $line, -1;
  refuse($number, "no TAB between key and replacement") if @fields < 2;
  refuse($number, "a second TAB (one in a word is written \\t)") if @fields > 2;
  my @words;
  for my $field (@fields) {
    my $word = "";
    for my $piece ($field =~ /\\x[0-9A-Fa-f]{2}|\\[tnr\\]|\\.?|[^\\]+/gs) {
      if ($piece =~ /^\\x(..)$/) {
        refuse($number, "\\x00: no word holds a NUL byte") if hex($1) == 0;
        $word .= chr(hex($1));
      } elsif ($piece =~ /^\\(.)$/ && exists $named{$1}) {
        $word .= $named{$1};
      } elsif ($piece =~ /^\\/) {
        refuse($number, "the escape $piece is none of \\t \\n \\r \\\\ \\xHH");
      } else {
        $word .= $piece;
      }
    }
    refuse($number, "a word longer than 255 bytes") if length($word) > 255;
    push @words, $word;
  }
  $keys .= "$words[0]\0";
  $repls .= "$words[1]\0";
}
for (["keys", $keys], ["repl", $repls]) {
  my ($suffix, $bytes) = @$_;
  open(my $out, ">:raw", "$base.$suffix") or die "$me: $base.$suffix: $!\n";
  print $out $bytes or die "$me: $base.$suffix: $!\n";
  close($out) or die "$me: $base.$suffix: $!\n";
}
' "$list" "$base"
