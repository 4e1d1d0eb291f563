#!/usr/bin/env python3
"""Reference replacer in Python for the wordgrist benchmark.

    python_replace.py -I KEYFILE -O REPLFILE -o OUT INPUT

KEYFILE and REPLFILE hold NUL-terminated words paired by position. The input is
read whole in binary mode and rewritten with one `re` pattern on bytes: an
alternation of the escaped keys, longest first, so that at the leftmost
position where some key starts the longest one is taken; the replacement comes
from a dict. The first pair of a duplicated key wins, empty keys are ignored,
words without a partner in the other file are ignored.

`re` tries the branches of an alternation one after another, so the cost per
candidate position grows with the number of keys: this is the plain approach,
not a tuned one.
"""
import re
import sys


def nul_words(blob):
    words = blob.split(b"\0")
    if words and words[-1] == b"":
        words.pop()
    return words


def read_table(keyfile, replfile):
    with open(keyfile, "rb") as f:
        keys = nul_words(f.read())
    with open(replfile, "rb") as f:
        repl = nul_words(f.read())
    table = {}
    for k, r in zip(keys, repl):
        if k and k not in table:
            table[k] = r
    return table


def parse(argv):
    opts, inputs = {}, []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("-I", "-O", "-o") and i + 1 < len(argv):
            opts[a] = argv[i + 1]
            i += 2
        else:
            inputs.append(a)
            i += 1
    if set(opts) != {"-I", "-O", "-o"} or len(inputs) != 1:
        sys.exit("usage: python_replace.py -I KEYFILE -O REPLFILE -o OUT INPUT")
    return opts["-I"], opts["-O"], opts["-o"], inputs[0]


def main(argv):
    keyfile, replfile, outfile, infile = parse(argv)
    table = read_table(keyfile, replfile)
    with open(infile, "rb") as f:
        data = f.read()
    if table:
        ordered = sorted(table, key=lambda k: (-len(k), k))
        pattern = re.compile(b"|".join(re.escape(k) for k in ordered), re.DOTALL)
        data = pattern.sub(lambda m: table[m.group()], data)
    with open(outfile, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
