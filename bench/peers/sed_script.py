#!/usr/bin/env python3
"""Writes a GNU sed script (one s///g per pair) for a dictionary, or refuses.

usage: sed_script.py KEYFILE REPLFILE > SCRIPT    (then: LC_ALL=C sed -f SCRIPT IN)

sed applies one s///g after the other, over the output of the previous one.
That equals leftmost-longest replacement only when the pairs cannot interact,
which this checks with a sufficient condition:
  - no key holds a newline (sed matches within a line),
  - no key occurs inside another key, and no key's end overlaps another key's
    start (then the occurrences of different keys in any text are disjoint),
  - no byte of any replacement occurs in any key (a later s/// can never match
    inside, or across the edge of, an earlier replacement).
Exits 2 with the reason on stderr when the condition does not hold.
"""
import sys

MAX_KEYS = 1000


def nul_words(blob):
    w = blob.split(b"\0")
    if w and w[-1] == b"":
        w.pop()
    return w


def refuse(why):
    print(why, file=sys.stderr)
    sys.exit(2)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__.strip())
    with open(argv[0], "rb") as f:
        keys = nul_words(f.read())
    with open(argv[1], "rb") as f:
        repl = nul_words(f.read())
    table = {}
    for k, r in zip(keys, repl):
        if k and k not in table:
            table[k] = r
    if len(table) > MAX_KEYS:
        refuse(f"{len(table)} keys (over {MAX_KEYS})")
    ks = list(table)
    key_bytes = set(b"".join(ks))
    if set(b"".join(table.values())) & key_bytes:
        refuse("replacements share bytes with keys")
    for k in ks:
        if b"\n" in k:
            refuse("a key holds a newline")
    for a in ks:
        for b in ks:
            if a is b:
                continue
            if a in b:
                refuse("a key occurs inside another key")
            for n in range(1, min(len(a), len(b))):
                if a[-n:] == b[:n]:
                    refuse("keys overlap")
    out = sys.stdout.buffer
    for k in ks:
        pat = bytearray()
        for c in k:
            if c in b"\\/.*[]^$":
                pat += b"\\"
            pat.append(c)
        rep = bytearray()
        for c in table[k]:
            if c in b"\\/&":
                rep += b"\\"
            elif c == 0x0A:
                rep += b"\\"
            rep.append(c)
        out.write(b"s/" + bytes(pat) + b"/" + bytes(rep) + b"/g\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
