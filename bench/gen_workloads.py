#!/usr/bin/env python3
"""Write the benchmark workloads for wordgrist.

usage: gen_workloads.py [--quick] [--only NAME,NAME] [--list] [DIR]

Each workload NAME is three files in DIR: NAME.keys and NAME.repl (NUL-terminated
words, the n-th key paired with the n-th replacement) and NAME.in (the input).
DIR defaults to /tmp/wg-bench, or /tmp/wg-bench-quick with --quick, which makes
every input ten times smaller. Nothing is downloaded: the text comes from files
that Debian packages install (fortunes: /usr/share/games/fortunes, base-files:
/usr/share/common-licenses, wamerican: /usr/share/dict/words). Seeds are fixed,
so the same Python and the same package versions give the same bytes.

The work is done with bytes operations (join, translate, slicing, big integers):
there is no Python loop over single input bytes, so the full set takes seconds.
"""
import collections
import os
import random
import re
import sys
import time

MB = 1_000_000
TEXT_DIRS = ("/usr/share/games/fortunes", "/usr/share/common-licenses")
WORDS = "/usr/share/dict/words"
DEFAULT_DIR = "/tmp/wg-bench"


# ---------------------------------------------------------------- sources

class Corpus:
    """English text as lines, with the offset of each line in one joined buffer,
    so that a run of consecutive lines is one slice."""

    def __init__(self):
        lines = []
        for d in TEXT_DIRS:
            if not os.path.isdir(d):
                sys.exit(f"gen_workloads.py: {d} is missing "
                         "(apt-get install fortunes base-files)")
            for name in sorted(os.listdir(d)):
                p = os.path.join(d, name)
                # fortune's index files (.dat) are binary; *.u8 are links to the same text
                if name.endswith(".dat") or os.path.islink(p) or not os.path.isfile(p):
                    continue
                with open(p, "rb") as f:
                    lines.extend(l for l in f.read().splitlines(keepends=True)
                                 if l.rstrip(b"\r\n") != b"%")
        if not lines:
            sys.exit("gen_workloads.py: no text found in " + " ".join(TEXT_DIRS))
        self.lines = lines
        self.blob = b"".join(lines)
        self.offsets = [0]
        for l in lines:
            self.offsets.append(self.offsets[-1] + len(l))

    def text(self, rnd, size):
        """About size bytes (exactly size) of runs of 1-40 consecutive lines
        starting at random lines."""
        size = int(size)
        n, off, blob = len(self.lines), self.offsets, self.blob
        parts, total = [], 0
        while total < size:
            s = rnd.randrange(n)
            e = min(n, s + rnd.randint(1, 40))
            parts.append(blob[off[s]:off[e]])
            total += off[e] - off[s]
        return b"".join(parts)[:size]

    def text_with_prefixes(self, rnd, size, words):
        """Like text(), with a random word of words and a space put before every
        line: a dense, dictionary-driven input."""
        size = int(size)
        n, lines = len(self.lines), self.lines
        parts, total = [], 0
        while total < size:
            s = rnd.randrange(n)
            run = lines[s:s + rnd.randint(1, 40)]
            pre = rnd.choices(words, k=len(run))
            chunk = b"".join(p + b" " + l for p, l in zip(pre, run))
            parts.append(chunk)
            total += len(chunk)
        return b"".join(parts)[:size]


def dictionary_words():
    """The word list's entries of 3 to 15 bytes, sorted and unique."""
    if not os.path.exists(WORDS):
        sys.exit(f"gen_workloads.py: {WORDS} is missing (apt-get install wamerican)")
    with open(WORDS, "rb") as f:
        return sorted({w for w in f.read().split(b"\n") if 3 <= len(w) <= 15})


# ---------------------------------------------------------------- output

def write_workload(d, name, pairs, data):
    keys = b"".join(k + b"\0" for k, _ in pairs)
    repl = b"".join(r + b"\0" for _, r in pairs)
    for k, r in pairs:
        assert k and b"\0" not in k and b"\0" not in r and len(k) <= 255 and len(r) <= 255
    for ext, blob in (("keys", keys), ("repl", repl), ("in", data)):
        tmp = os.path.join(d, f"{name}.{ext}.tmp")
        with open(tmp, "wb") as f:
            f.write(blob)
        os.replace(tmp, os.path.join(d, f"{name}.{ext}"))
    return f"{len(pairs):,} pairs, {len(data) / MB:.1f} MB input"


def splice(rnd, data, every, pick):
    """Puts pick() after a space found near random cuts, about one per every bytes."""
    cuts = sorted(rnd.randrange(len(data)) for _ in range(max(1, len(data) // every)))
    parts, prev = [], 0
    for c in cuts:
        sp = data.find(b" ", c)
        c = prev if sp < 0 else max(prev, sp + 1)
        parts.append(data[prev:c])
        parts.append(pick())
        prev = c
    parts.append(data[prev:])
    return b"".join(parts)


# ---------------------------------------------------------------- workloads

SYLLABLES = [b"qar", b"zim", b"uvo", b"thex", b"plon", b"gru", b"ksi", b"wob",
             b"yen", b"frab", b"dzu", b"xol", b"mip", b"jask"]


def invented_word(rnd):
    return b"".join(rnd.choice(SYLLABLES) for _ in range(rnd.randint(4, 7)))


def overlap(a, b):
    """True when a occurs in b or b in a, or an end of one is a start of the other."""
    if a in b or b in a:
        return True
    return any(a[-n:] == b[:n] or b[-n:] == a[:n] for n in range(1, min(len(a), len(b))))


def w_sparse10(d, scale, corpus):
    """10 long invented keys, one about every 100 KB of English text."""
    rnd = random.Random(0x5A11)
    keys = []
    while len(keys) < 10:
        w = invented_word(rnd)
        # not in the text, and no key inside or overlapping another: the keys'
        # occurrences are disjoint, so sequential s///g (sed) gives the same output
        if w not in corpus.blob and not any(overlap(w, k) for k in keys):
            keys.append(w)
    pairs = [(k, b"{" + invented_word(rnd).upper() + b"}") for k in keys]
    data = corpus.text(rnd, 200 * MB * scale)
    data = splice(rnd, data, 100_000, lambda: rnd.choice(keys) + b" ")
    return write_workload(d, "sparse10", pairs, data)


def w_words1k(d, scale, corpus):
    """The 1,000 most frequent words of 3+ letters of the text itself: matches
    everywhere, inside longer words too."""
    rnd = random.Random(0x1000)
    freq = collections.Counter(re.findall(rb"[A-Za-z]{3,}", corpus.blob))
    keys = [w for w, _ in sorted(freq.items(), key=lambda kv: (-kv[1], kv[0]))[:1000]]
    pool = [w for w in dictionary_words() if w.isascii() and w.isalpha()]
    pairs = [(k, rnd.choice(pool)) for k in keys]
    return write_workload(d, "words1k", pairs, corpus.text(rnd, 200 * MB * scale))


def w_dict(d, scale, corpus, name, nkeys, seed):
    """nkeys dictionary words (and, past the word list's size, two-word compounds
    such as catfish -> cat-fish), with a random key before every line."""
    rnd = random.Random(seed)
    words = dictionary_words()
    rnd.shuffle(words)
    keys = words[:nkeys]
    targets = rnd.sample(words, len(words))
    pairs = list(zip(keys, targets))
    if len(keys) < nkeys:
        parts = [w for w in words if w.isascii() and w.isalpha() and w.islower() and len(w) <= 10]
        seen = set(keys)
        while len(pairs) < nkeys:
            a, b = rnd.choice(parts), rnd.choice(parts)
            k = a + b
            if len(k) <= 15 and k not in seen:
                seen.add(k)
                pairs.append((k, a + b"-" + b))
        keys = [k for k, _ in pairs]
    data = corpus.text_with_prefixes(rnd, 100 * MB * scale, keys)
    return write_workload(d, name, pairs, data)


def w_bytes128(d, scale, corpus):
    """Every byte 0x80-0xFF becomes its two-byte UTF-8 form; about 10% of the
    text's bytes are replaced by random high bytes."""
    rnd = random.Random(0x80FF)
    pairs = [(bytes([b]), chr(b).encode("utf-8")) for b in range(0x80, 0x100)]
    data = corpus.text(rnd, 200 * MB * scale)
    pick = bytes(0xFF if v < 26 else 0 for v in range(256))   # 26/256 = 10.2% of bytes
    setbit = bytes(v | 0x80 for v in range(256))
    out = []
    for i in range(0, len(data), MB):
        chunk = data[i:i + MB]
        n = len(chunk)
        # mask: 0xFF where a high byte goes; merge with big-integer and/or
        mask = int.from_bytes(rnd.randbytes(n).translate(pick), "little")
        high = int.from_bytes(rnd.randbytes(n).translate(setbit), "little")
        text = int.from_bytes(chunk, "little")
        out.append(((text & ~mask) | (high & mask)).to_bytes(n, "little"))
    return write_workload(d, "bytes128", pairs, b"".join(out))


def w_binary(d, scale, corpus):
    """50 random keys of 2-6 non-NUL bytes, replacements of 0-8 bytes (some empty),
    over random bytes of which about 10% are NUL."""
    rnd = random.Random(0xB1)
    nonnul = bytes(range(1, 256))
    pairs, seen = [], set()
    while len(pairs) < 50:
        k = bytes(rnd.choices(nonnul, k=rnd.randint(2, 6)))
        if k in seen:
            continue
        seen.add(k)
        # every fifth replacement empty, the others 0-8 bytes
        rlen = 0 if len(pairs) % 5 == 0 else rnd.randint(0, 8)
        pairs.append((k, bytes(rnd.choices(nonnul, k=rlen))))
    to_nul = bytes(0 if v < 26 else v for v in range(256))     # 26/256 NUL, incl. 0 itself
    n = int(100 * MB * scale)
    data = b"".join(rnd.randbytes(min(MB, n - i)).translate(to_nul) for i in range(0, n, MB))
    return write_workload(d, "binary", pairs, data)


def w_adversarial(d, scale, corpus):
    """Keys sharing long runs of 'a' over long runs of 'a': every position starts a
    long partial match."""
    rnd = random.Random(0xADD)
    a = b"a"
    pairs = [(a * 254 + b"b", b"[254b]"), (a * 200 + b"b", b"[200b]"), (a * 100 + b"c", b"[100c]"),
             (a * 16 + b"d", b"[16d]"), (b"aaab", b"[3b]"), (b"b", b"B")]
    size, parts, total = int(50 * MB * scale), [], 0
    ends = b"bbbbbbbbcd"          # 80% b, 10% c, 10% d
    while total < size:
        run = a * rnd.randint(1, 10_000) + bytes([rnd.choice(ends)])
        parts.append(run)
        total += len(run)
    return write_workload(d, "adversarial", pairs, b"".join(parts)[:size])


def w_restart(d, scale, corpus):
    """A one-byte key inside a long near-miss key: an engine that restarts after
    each match re-reads up to 255 bytes per input byte."""
    rnd = random.Random(0x7E5)
    a = b"a"
    pairs = [(a * 254 + b"b", b"<254>"), (a, b"1")]
    size, parts, total = int(50 * MB * scale), [], 0
    while total < size:
        run = a * rnd.randint(1_000, 100_000) + (b"x" if rnd.random() < 0.5 else b"b")
        parts.append(run)
        total += len(run)
    return write_workload(d, "restart", pairs, b"".join(parts)[:size])


WORKLOADS = {
    "sparse10": w_sparse10,
    "words1k": w_words1k,
    "dict100k": lambda d, s, c: w_dict(d, s, c, "dict100k", 100_000, 0x100C),
    "dict1m": lambda d, s, c: w_dict(d, s, c, "dict1m", 1_000_000, 0x1DC7),
    "bytes128": w_bytes128,
    "binary": w_binary,
    "adversarial": w_adversarial,
    "restart": w_restart,
}


def main(argv):
    quick, only, rest = False, list(WORKLOADS), []
    it = iter(argv)
    for a in it:
        if a == "--quick":
            quick = True
        elif a == "--only":
            only = [x for x in next(it, "").replace(" ", ",").split(",") if x]
        elif a.startswith("--only="):
            only = [x for x in a[7:].replace(" ", ",").split(",") if x]
        elif a == "--list":
            print(" ".join(WORKLOADS))
            return 0
        elif a in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        elif a.startswith("-"):
            sys.exit(f"gen_workloads.py: unknown option {a} (see --help)")
        else:
            rest.append(a)
    unknown = [w for w in only if w not in WORKLOADS]
    if unknown:
        sys.exit(f"gen_workloads.py: unknown workload {','.join(unknown)}; "
                 f"known: {' '.join(WORKLOADS)}")
    d = os.path.abspath(rest[0] if rest else DEFAULT_DIR + ("-quick" if quick else ""))
    repo = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    real = os.path.realpath(d)
    if real == repo or real.startswith(repo + os.sep):
        sys.exit(f"gen_workloads.py: not writing hundreds of MB inside the repository ({d})")
    os.makedirs(d, exist_ok=True)
    scale = 0.1 if quick else 1.0
    corpus = Corpus()
    for name in only:
        t0 = time.monotonic()
        what = WORKLOADS[name](d, scale, corpus)
        print(f"{name:12s} {what} ({time.monotonic() - t0:.1f} s) -> {d}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
