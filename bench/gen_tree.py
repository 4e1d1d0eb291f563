#!/usr/bin/env python3
"""Writes a tree of many small text files and a dictionary for them.

usage: gen_tree.py DIR [FILES [SIZE]]

DIR/tree holds FILES files (default 20000) of SIZE bytes (default 4096) of generated
words, 200 to a folder, in folders of 50; a quarter of them hold five keys each.
DIR/tree.tsv, DIR/tree.keys and DIR/tree.repl are the dictionary (100 keys) as a
pairs file and as word files. Keys and replacements are chosen so that a sed script
of one s///g per pair gives the same result (bench/peers/sed_script.py checks it).
The seed is fixed: the same Python gives the same bytes.
"""
import os
import random
import sys


def main(argv):
    if argv and argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return
    # An option where DIR belongs would otherwise become a folder of that name.
    if not 1 <= len(argv) <= 3 or argv[0].startswith("-"):
        sys.exit(__doc__.strip())
    root = argv[0]
    files = int(argv[1]) if len(argv) > 1 else 20000
    size = int(argv[2]) if len(argv) > 2 else 4096
    rng = random.Random(20)
    letters = "abcdefghij"
    keys = ["qzx" + a + b for a in letters for b in letters]
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "tree.tsv"), "w") as f:
        f.writelines(k + "\t" + k.upper() + "\n" for k in keys)
    with open(os.path.join(root, "tree.keys"), "wb") as f:
        f.write(b"".join(k.encode() + b"\0" for k in keys))
    with open(os.path.join(root, "tree.repl"), "wb") as f:
        f.write(b"".join(k.upper().encode() + b"\0" for k in keys))
    syllables = ["ka", "lo", "mi", "ne", "ru", "so", "ti", "vu", "we", "yo", "an", "el", "in"]
    words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(3000)]
    for i in range(files):
        folder = os.path.join(root, "tree", "d%03d" % (i // 200), "e%02d" % (i % 200 // 50))
        os.makedirs(folder, exist_ok=True)
        out, n = [], 0
        while n < size:
            w = rng.choice(words)
            out.append(w)
            n += len(w) + 1
        if i % 4 == 0:
            for _ in range(5):
                out[rng.randrange(len(out))] = rng.choice(keys)
        text = " ".join(out)[: size - 1] + "\n"
        with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
