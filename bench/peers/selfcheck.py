#!/usr/bin/env python3
"""Checks the benchmark's replacers against a brute-force reference.

usage: selfcheck.py [--cases N] [--seed S] [--tool CMD]...

Each case is a small random dictionary over the bytes a, b, c and 0xFF (keys
that are prefixes of each other, duplicated keys, empty keys, empty
replacements; at least one key, since an empty dictionary is an error for
wordgrist) and a random input over the same bytes plus NUL. Every replacer
(perl_replace.pl, python_replace.py and each --tool, e.g. the wordgrist binary)
must give exactly the reference's output. Prints one line per replacer,
'N passed, N failed', and exits 1 on any failure.
"""
import os
import random
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def reference(pairs, data):
    """At each position try every key, longest first; emit and skip it, or copy
    one byte. The first pair of a key wins; empty keys never match."""
    table = {}
    for k, r in pairs:
        if k and k not in table:
            table[k] = r
    keys = sorted(table, key=len, reverse=True)
    out, i = bytearray(), 0
    while i < len(data):
        for k in keys:
            if data[i:i + len(k)] == k:
                out += table[k]
                i += len(k)
                break
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def random_case(rnd):
    alpha = b"abc\xff"
    pairs = []
    for _ in range(rnd.randint(0, 10)):
        klen = rnd.choice([0, 1, 1, 2, 2, 3, 4, 5, 7])
        k = bytes(rnd.choices(alpha, k=klen))
        if pairs and rnd.random() < 0.25:          # extend an earlier key: prefix keys
            k = pairs[rnd.randrange(len(pairs))][0] + k[:2]
        r = bytes(rnd.choices(alpha + b"XY", k=rnd.choice([0, 0, 1, 2, 3, 5])))
        pairs.append((k, r))
    if not any(k for k, _ in pairs):              # wordgrist refuses an empty dictionary
        pairs.insert(rnd.randrange(len(pairs) + 1), (bytes(rnd.choices(alpha, k=rnd.randint(1, 3))), b"K"))
    if rnd.random() < 0.3:                         # a duplicate: the first one must win
        pairs.append((rnd.choice(pairs)[0], b"DUP"))
    data = bytes(rnd.choices(alpha + b"\x00", k=rnd.randint(0, 120)))
    return pairs, data


def main(argv):
    cases, seed, tools = 300, 20240601, []
    it = iter(argv)
    for a in it:
        if a == "--cases":
            cases = int(next(it))
        elif a == "--seed":
            seed = int(next(it))
        elif a == "--tool":
            tools.append(next(it))
        else:
            sys.exit(__doc__.strip())
    runners = {
        "perl_replace.pl": ["perl", os.path.join(HERE, "perl_replace.pl")],
        "python_replace.py": [sys.executable, os.path.join(HERE, "python_replace.py")],
    }
    for t in tools:
        runners[t] = shlex.split(t)
    rnd = random.Random(seed)
    failed = {n: 0 for n in runners}
    with tempfile.TemporaryDirectory(prefix="wg-selfcheck-") as tmp:
        kf, rf, inf, outf = (os.path.join(tmp, n) for n in ("keys", "repl", "in", "out"))
        for case in range(cases):
            pairs, data = random_case(rnd)
            with open(kf, "wb") as f:
                f.write(b"".join(k + b"\0" for k, _ in pairs))
            with open(rf, "wb") as f:
                f.write(b"".join(r + b"\0" for _, r in pairs))
            with open(inf, "wb") as f:
                f.write(data)
            want = reference(pairs, data)
            for name, cmd in runners.items():
                if os.path.exists(outf):
                    os.remove(outf)
                p = subprocess.run(cmd + ["-I", kf, "-O", rf, "-o", outf, inf], capture_output=True)
                got = open(outf, "rb").read() if os.path.exists(outf) else None
                if p.returncode != 0 or got != want:
                    failed[name] += 1
                    if failed[name] <= 3:
                        print(f"FAIL {name} case {case}: pairs={pairs!r} input={data!r}\n"
                              f"  want {want!r}\n  got  {got!r} (exit {p.returncode}) "
                              f"{p.stderr.decode(errors='replace')[-200:]}")
    for name, n in failed.items():
        print(f"{name}: {cases - n} passed, {n} failed")
    return 1 if any(failed.values()) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
