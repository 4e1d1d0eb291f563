#!/usr/bin/perl
# Reference replacer in Perl for the wordgrist benchmark.
#
#   perl_replace.pl -I KEYFILE -O REPLFILE -o OUT INPUT
#
# KEYFILE and REPLFILE hold NUL-terminated words paired by position. The whole
# input is read in binary mode and rewritten with a single regex: one
# alternation of the quoted keys, longest first, so that at the leftmost
# position where some key starts, the longest one is taken; the replacement
# comes from a hash. The first pair of a duplicated key wins, empty keys are
# ignored, words without a partner in the other file are ignored.
use strict;
use warnings;
no utf8;

my ($keyfile, $replfile, $outfile, @inputs);
while (@ARGV) {
    my $arg = shift @ARGV;
    if    ($arg eq '-I') { $keyfile  = shift @ARGV }
    elsif ($arg eq '-O') { $replfile = shift @ARGV }
    elsif ($arg eq '-o') { $outfile  = shift @ARGV }
    else                 { push @inputs, $arg }
}
die "usage: perl_replace.pl -I KEYFILE -O REPLFILE -o OUT INPUT\n"
    unless defined $keyfile && defined $replfile && defined $outfile && @inputs == 1;

sub read_all {
    my ($path) = @_;
    open(my $fh, '<:raw', $path) or die "perl_replace.pl: $path: $!\n";
    local $/ = undef;
    my $data = <$fh>;
    die "perl_replace.pl: $path: $!\n" unless defined $data || eof($fh);
    close $fh;
    return defined $data ? $data : '';
}

# NUL-terminated words; a last word without its NUL still counts.
sub nul_words {
    my @w = split /\x00/, $_[0], -1;
    pop @w if @w && $w[-1] eq '';
    return @w;
}

my @keys = nul_words(read_all($keyfile));
my @repl = nul_words(read_all($replfile));
my $pairs = @keys < @repl ? scalar @keys : scalar @repl;
my %table;
for my $i (0 .. $pairs - 1) {
    my $k = $keys[$i];
    next if $k eq '' || exists $table{$k};
    $table{$k} = $repl[$i];
}

my $data = read_all($inputs[0]);
if (%table) {
    my $alternation = join '|',
        map { quotemeta } sort { length($b) <=> length($a) || $a cmp $b } keys %table;
    my $re = qr/(?:$alternation)/s;
    $data =~ s/$re/$table{$&}/g;
}

open(my $out, '>:raw', $outfile) or die "perl_replace.pl: $outfile: $!\n";
print {$out} $data or die "perl_replace.pl: $outfile: $!\n";
close $out or die "perl_replace.pl: $outfile: $!\n";
