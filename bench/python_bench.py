#!/usr/bin/env python3
"""The wordgrist Python module against what a Python user would use instead.

    python_bench.py [--dir DIR] [--only words1k,dict100k] [--runs N] [--re-bytes N]
                    [--tool WORDGRIST] [--python PYTHON]

For each workload (NAME.keys, NAME.repl and NAME.in from gen_workloads.py) the ways of
replacing are timed, each in a fresh interpreter of its own so that its peak memory is
its own:

  wordgrist    wordgrist.Replacer(pairs).replace(data)
  wordgrist-file  the same Replacer's replace_file, the input file to a file beside it, on
               one thread per processor (the data read are not used; the output is read
               back after the timing)
  ahocorasick  Debian's python3-ahocorasick: an automaton of the keys, its longest
               non-overlapping matches (iter_long), the pieces joined
  re           one compiled alternation of the escaped keys, longest first, and a dict

wordgrist and ahocorasick replace the whole input; re, which is far slower, replaces its
first --re-bytes bytes, and the other two replace the same prefix too, so that every
ratio compares the same bytes. Runs go round-robin (wordgrist, ahocorasick, re, then
again), so that a load on the machine falls on all of them alike, and medians are shown.
Every output is compared with the wordgrist program's (--tool) on the same bytes; for
ahocorasick, whose longest-match iterator drops matches, the lines that differ and the
matches it makes are counted. The input is read as bytes; the ahocorasick module of
Debian is built for str, so keys and text are given to it decoded as Latin-1 (one
character per byte).

The interpreter that runs the children (--python, by default this one) must import
wordgrist and ahocorasick: a virtual environment made as README.md says.
"""
import argparse
import atexit
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers"))
from python_replace import read_table  # noqa: E402  (the dictionary as the program reads it)


def build_wordgrist(table):
    import wordgrist

    r = wordgrist.Replacer(table)
    return r.replace, r.count


def build_wordgrist_file(table):
    """replace_file on one thread per processor, the input named by the child's
    WG_BENCH_INPUT: the data in memory are not used, the output is read back after the
    timing."""
    import wordgrist

    r = wordgrist.Replacer(table)
    out = os.environ["WG_BENCH_OUTPUT"]

    def replace(data):
        r.replace_file(os.environ["WG_BENCH_INPUT"], out)
        return None

    return replace, None


def build_ahocorasick(table):
    import ahocorasick

    automaton = ahocorasick.Automaton()
    for k, r in table.items():
        automaton.add_word(k.decode("latin-1"), (len(k), r))
    automaton.make_automaton()

    def replace(data):
        text = data.decode("latin-1")
        out, at = [], 0
        for end, (length, r) in automaton.iter_long(text):
            start = end + 1 - length
            out.append(data[at:start])
            out.append(r)
            at = end + 1
        out.append(data[at:])
        return b"".join(out)

    def count(data):
        return sum(1 for _ in automaton.iter_long(data.decode("latin-1")))

    return replace, count


def build_re(table):
    import re

    pattern = re.compile(b"|".join(re.escape(k) for k in sorted(table, key=len, reverse=True)))
    return (lambda data: pattern.sub(lambda m: table[m.group(0)], data)), None


BUILDERS = {
    "wordgrist": build_wordgrist,
    "wordgrist-file": build_wordgrist_file,
    "ahocorasick": build_ahocorasick,
    "re": build_re,
}


def child(approach, keyfile, replfile, inputfile, expectedfile):
    """One measurement, printed as JSON."""
    pairs = read_table(keyfile, replfile)
    with open(inputfile, "rb") as f:
        data = f.read()
    os.environ["WG_BENCH_INPUT"] = inputfile
    # Only replace_file writes here; the folder goes whatever the approach.
    outdir = tempfile.mkdtemp(prefix="wg-pybench-")
    atexit.register(shutil.rmtree, outdir, True)
    os.environ["WG_BENCH_OUTPUT"] = os.path.join(outdir, "out")
    loaded = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t0 = time.perf_counter()
    replace, count = BUILDERS[approach](pairs)
    t1 = time.perf_counter()
    out = replace(data)
    t2 = time.perf_counter()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if out is None:
        with open(os.environ["WG_BENCH_OUTPUT"], "rb") as f:
            out = f.read()
    with open(expectedfile, "rb") as f:
        expected = f.read()
    got_lines, expected_lines = out.split(b"\n"), expected.split(b"\n")
    differing = sum(a != b for a, b in zip(got_lines, expected_lines))
    differing += abs(len(got_lines) - len(expected_lines))
    result = {
        "build": t1 - t0,
        "replace": t2 - t1,
        "peak_mb": peak / 1024,
        "loaded_mb": loaded / 1024,
        "equal": out == expected,
        "lines": len(expected_lines),
        "differing_lines": differing,
    }
    # The matches it made (not timed), against the leftmost-longest ones.
    result["matches"] = count(data) if count is not None else None
    print(json.dumps(result))


def run_child(python, approach, files):
    cmd = [python, os.path.abspath(__file__), "--child", approach, *files]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"python_bench.py: {approach} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def convert_with_tool(tool, keys, repl, src, dst):
    done = subprocess.run([tool, "-I", keys, "-O", repl, "-o", dst, src], capture_output=True)
    if done.returncode != 0 or not os.path.exists(dst):
        sys.exit(f"python_bench.py: {tool} failed: {done.stderr.decode(errors='replace')}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dir", default="/tmp/wg-bench-quick")
    parser.add_argument("--only", default="words1k,dict100k")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--re-bytes", type=int, default=1 << 20)
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "release", "wordgrist"))
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--child", nargs=5, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(*args.child)
        return
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"python_bench.py: no program {args.tool}: build it, or name it with --tool")
    scratch = tempfile.mkdtemp(prefix="wg-pybench-")
    atexit.register(shutil.rmtree, scratch, True)  # the prefixes and the program's outputs
    rows = []
    for name in args.only.split(","):
        keys, repl, src = (os.path.join(args.dir, f"{name}.{x}") for x in ("keys", "repl", "in"))
        if not all(os.path.exists(p) for p in (keys, repl, src)):
            sys.exit(f"python_bench.py: {name} is not in {args.dir}: run bench/gen_workloads.py")
        prefix = os.path.join(scratch, f"{name}.prefix")
        with open(src, "rb") as f, open(prefix, "wb") as g:
            g.write(f.read(args.re_bytes))
        whole_out, prefix_out = (os.path.join(scratch, f"{name}.{x}.out") for x in ("in", "prefix"))
        convert_with_tool(args.tool, keys, repl, src, whole_out)
        convert_with_tool(args.tool, keys, repl, prefix, prefix_out)
        jobs = [
            ("wordgrist", src, whole_out),
            ("wordgrist-file", src, whole_out),
            ("ahocorasick", src, whole_out),
            ("wordgrist", prefix, prefix_out),
            ("ahocorasick", prefix, prefix_out),
            ("re", prefix, prefix_out),
        ]
        results = {job: [] for job in jobs}
        for _ in range(args.runs):
            for job in jobs:
                approach, data, expected = job
                results[job].append(run_child(args.python, approach, [keys, repl, data, expected]))
        for job in jobs:
            approach, data, _ = job
            rs = results[job]
            med = lambda key: statistics.median(r[key] for r in rs)
            rows.append(
                {
                    "workload": name,
                    "approach": approach,
                    "bytes": os.path.getsize(data),
                    "build": med("build"),
                    "replace": med("replace"),
                    "peak_mb": med("peak_mb"),
                    "loaded_mb": med("loaded_mb"),
                    "equal": all(r["equal"] for r in rs),
                    "differing_lines": rs[0]["differing_lines"],
                    "lines": rs[0]["lines"],
                    "matches": rs[0]["matches"],
                }
            )
    print(f"medians of {args.runs} runs; peak: the child's peak RSS, loaded: after reading input")
    print(
        f"{'workload':9} {'approach':14} {'MB':>6} {'build s':>8} {'replace s':>9} {'MB/s':>8}"
        f" {'peak MB':>8} {'loaded MB':>9}  output"
    )
    for row in rows:
        mb = row["bytes"] / 1e6
        verdict = (
            "= program"
            if row["equal"]
            else f"WRONG: {row['differing_lines']} of {row['lines']} lines differ"
        )
        print(
            f"{row['workload']:9} {row['approach']:14} {mb:6.1f} {row['build']:8.3f}"
            f" {row['replace']:9.3f} {mb / row['replace']:8.1f} {row['peak_mb']:8.1f}"
            f" {row['loaded_mb']:9.1f}  {verdict}"
        )
    print("ratios of replace time, on the same bytes:")
    for name in args.only.split(","):
        by = {(r["approach"], r["bytes"]): r for r in rows if r["workload"] == name}
        sizes = sorted({b for _, b in by})
        for size in sizes:
            wg = by[("wordgrist", size)]["replace"]
            for peer in ("ahocorasick", "re"):
                if ("wordgrist-file", size) in by:
                    wf = by[("wordgrist-file", size)]["replace"]
                    if peer == "ahocorasick":
                        print(f"  {name} ({size / 1e6:.1f} MB): ahocorasick / wordgrist replace_file ="
                              f" {by[(peer, size)]['replace'] / wf:8.1f}x")
                if (peer, size) in by:
                    print(
                        f"  {name} ({size / 1e6:.1f} MB): {peer} / wordgrist ="
                        f" {by[(peer, size)]['replace'] / wg:8.1f}x"
                    )
        for size in sizes:
            wg, ac = by[("wordgrist", size)]["matches"], by[("ahocorasick", size)]["matches"]
            print(
                f"  {name} ({size / 1e6:.1f} MB): ahocorasick makes {ac} matches of {wg}"
                f" ({100 * (wg - ac) / wg:.2f}% fewer)"
            )
        wg_build = [r["build"] for r in rows if r["workload"] == name and r["approach"] == "wordgrist"]
        ac_build = [r["build"] for r in rows if r["workload"] == name and r["approach"] == "ahocorasick"]
        print(
            f"  {name}: build, wordgrist {statistics.median(wg_build):.3f} s,"
            f" ahocorasick {statistics.median(ac_build):.3f} s"
        )


if __name__ == "__main__":
    main()
