"""Benchmarks velmoran beside the programs a user would otherwise pick.

usage: python3 bench/run.py [--reps N] [--rounds N] [--quick] [--stacks-only] [--baseline DIR]
Builds the inputs (make_inputs.py), then runs every job on every program, alternating the
programs within each repetition, and prints: job, program, input size, median time, MB/s,
ratio to velmoran, peak memory growth. Then a thread-scaling run of velmoran on 1, 2 and 4
Python threads: each thread converts the input --rounds times after a warm-up, best of the
repetitions. Then the cost of a thread's stack: gfm-html on 1 KB and 1 MB in a thread of the
default stack and in one of 128 KiB (where the conversion moves to a stack of its own), beside
the same in the build whose Python package folder --baseline names, if given (--stacks-only
runs this part alone). Peers that are not installed are skipped with a note.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
INPUTS = HERE / "out" / "inputs"
PY = sys.executable

PYTHON_PEERS = {"markdown-it-py": "markdown_it", "mistune": "mistune",
                "python-markdown": "markdown", "mdformat": "mdformat_gfm",
                "mammoth": "mammoth", "odfpy": "odf",
                "nbformat": "nbformat", "ebooklib": "ebooklib"}


def available(program: str) -> bool:
    if program == "velmoran":
        return True
    if program == "cmark-gfm":
        return shutil.which("cmark-gfm") is not None
    module = PYTHON_PEERS[program]
    return subprocess.run([PY, "-c", f"import {module}"], capture_output=True).returncode == 0


def run_python(program, job, path, threads=0, rounds=0, extra=(), python_path=None):
    args = [PY, str(HERE / "worker.py"), program, job, str(path)]
    if threads:
        args += [str(threads), str(rounds)]
    args += list(extra)
    env = dict(os.environ)
    if python_path:
        env["PYTHONPATH"] = python_path
    out = subprocess.run(args, capture_output=True, text=True, env=env)
    if out.returncode != 0:
        raise RuntimeError(f"{program} {job}: {out.stderr.strip()[-500:]}")
    return json.loads(out.stdout)


def run_cmark(path):
    # The command's own process: time includes its start-up (about a millisecond).
    cmd = ["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e",
           "tasklist", "-e", "footnotes", "--to", "html", str(path)]
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise RuntimeError("cmark-gfm failed")
    return {"seconds": elapsed, "peak_kib": usage.ru_maxrss}


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=None,
                    help="conversions per thread in the thread-scaling run (10; 5 with --quick)")
    ap.add_argument("--quick", action="store_true", help="1 MB inputs only, 3 repetitions")
    ap.add_argument("--stacks-only", action="store_true",
                    help="only the cost of a thread's stack")
    ap.add_argument("--baseline", default=None,
                    help="the Python package folder of a build to time the stacks beside")
    args = ap.parse_args()
    reps = 3 if args.quick else args.reps
    rounds = args.rounds or (5 if args.quick else 10)

    subprocess.run([PY, str(HERE / "make_inputs.py")], check=True, stdout=subprocess.DEVNULL)
    if args.stacks_only:
        time_stacks(reps, args.baseline)
        return
    md_inputs = ["prose-1mb.md", "dense-1mb.md"] + ([] if args.quick else ["prose-10mb.md"])
    json_input = INPUTS / "dense-1mb.json"
    # Made in a child process, so this one stays small: a child started from it inherits
    # its peak memory figure, which would hide cmark-gfm's own.
    prose_json = INPUTS / "prose-1mb.json"
    for md, tree in ((INPUTS / "dense-1mb.md", json_input), (INPUTS / "prose-1mb.md", prose_json)):
        subprocess.run([PY, "-c", "import sys, velmoran; open(sys.argv[2], 'w').write("
                        "velmoran.convert(open(sys.argv[1]).read(), 'gfm', 'json'))",
                        str(md), str(tree)], check=True)

    jobs = [("gfm-html", INPUTS / name,
             ["velmoran", "cmark-gfm", "markdown-it-py", "mistune", "python-markdown"])
            for name in md_inputs]
    jobs.append(("json-json", json_input, ["velmoran"]))
    jobs.append(("json-latex", json_input, ["velmoran"]))
    jobs.append(("gfm-docx", INPUTS / "prose-1mb.md", ["velmoran"]))
    jobs.append(("json-rst", json_input, ["velmoran"]))
    jobs.append(("json-asciidoc", json_input, ["velmoran"]))
    jobs.append(("json-odt", json_input, ["velmoran"]))
    jobs.append(("json-plain", json_input, ["velmoran"]))
    # Markdown out: the peers format Markdown (for json-gfm, the text the tree came from).
    for name in ("prose-1mb.md", "dense-1mb.md"):
        jobs.append(("gfm-gfm", INPUTS / name, ["velmoran", "mistune", "mdformat"]))
    jobs.append(("json-gfm", prose_json, ["velmoran", "mistune", "mdformat"]))
    jobs.append(("docx-html", INPUTS / "document-5mb.docx", ["velmoran", "mammoth"]))
    jobs += [("odt-html", INPUTS / name, ["velmoran", "odfpy"])
             for name in ["prose-1mb.odt"] + ([] if args.quick else ["prose-10mb.odt"])]
    # Notebooks: beside nbformat reading the notebook and joining its cell sources.
    for name in ["prose-1mb.ipynb"] + ([] if args.quick else ["prose-10mb.ipynb"]):
        jobs.append(("ipynb-gfm", INPUTS / name, ["velmoran", "nbformat"]))
    jobs += [("epub-html", INPUTS / name, ["velmoran", "ebooklib"])
             for name in ["prose-1mb.epub"] + ([] if args.quick else ["prose-10mb.epub"])]

    rows = []
    for job, path, programs in jobs:
        present = [p for p in programs if available(p)]
        for p in programs:
            if p not in present:
                print(f"note: {p} is not installed; skipped", file=sys.stderr)
        times = {p: [] for p in present}
        peaks = {p: 0 for p in present}
        for _ in range(reps):
            for p in present:  # alternate programs within each repetition
                r = run_cmark(path) if p == "cmark-gfm" else run_python(p, job, path)
                times[p].append(r["seconds"])
                peaks[p] = max(peaks[p], r.get("peak_growth_kib", r.get("peak_kib", 0)))
        size = path.stat().st_size
        base = statistics.median(times["velmoran"])
        for p in present:
            med = statistics.median(times[p])
            rows.append((job, p, size, med, size / med / 1e6, med / base, peaks[p] / 1024))

    print(f"{'job':10} {'program':16} {'input':>10} {'median s':>9} {'MB/s':>8} "
          f"{'x velmoran':>10} {'peak MB':>8}")
    for job, p, size, med, mbs, ratio, peak in rows:
        print(f"{job:10} {p:16} {size:>10} {med:>9.4f} {mbs:>8.1f} {ratio:>10.2f} {peak:>8.1f}")
    print("(peak MB: growth of peak resident memory during the conversion; for cmark-gfm the "
          "whole process)")

    parse_bench = HERE.parent / "build-bench" / "bench" / "parse_bench"
    if parse_bench.exists():
        print("\nparser alone (CommonMark + GFM extensions), beside the whole cmark-gfm command:")
        for name in md_inputs:
            path = INPUTS / name
            out = subprocess.run([str(parse_bench), str(path), str(max(reps, 5))],
                                 capture_output=True, text=True, check=True).stdout.strip()
            line = f"  {name}: velmoran parse {out}"
            if available("cmark-gfm"):
                med = statistics.median(run_cmark(path)["seconds"] for _ in range(reps))
                line += f"; cmark-gfm parse+render {path.stat().st_size / med / 1e6:.1f} MB/s"
            print(line)

    for job, name in (("gfm-html", "prose-1mb.md"), ("docx-html", "document-5mb.docx")):
        print(f"\nthread scaling, velmoran {job} on {name}:")
        path = INPUTS / name
        # The thread counts take turns within each repetition, so a slow spell of a shared
        # machine falls on all of them alike rather than on whichever count ran then.
        runs = {threads: [] for threads in (1, 2, 4)}
        for _ in range(reps):
            for threads in runs:
                runs[threads].append(run_python("velmoran", job, path, threads, rounds))
        single = None
        for threads, results in runs.items():
            r = min(results, key=lambda x: x["seconds"])
            rate = r["conversions"] * path.stat().st_size / r["seconds"] / 1e6
            single = single or rate
            print(f"  {threads} thread(s): {rate:8.1f} MB/s  ({rate / single:.2f}x)")
    print(f"  cores present: {os.cpu_count()}")
    time_stacks(reps, args.baseline)


def time_stacks(reps, baseline):
    # Each run times batches of conversions in one thread and keeps the fastest batch; the
    # stacks and builds take turns within each repetition, and the fastest run counts.
    print("\nstacks, velmoran gfm-html, microseconds per conversion in a thread of each stack"
          + (f" (baseline: {baseline})" if baseline else "") + ":")
    builds = {"this build": None} | ({"baseline": baseline} if baseline else {})
    stacks = {"default": 0, "128 KiB": 128 << 10}
    for name, rounds in (("prose-1kb.md", 20000), ("prose-1mb.md", 40)):
        best = {}
        for _ in range(max(reps, 5)):
            for build, python_path in builds.items():
                for stack, size in stacks.items():
                    r = run_python("velmoran", "gfm-html", INPUTS / name,
                                   extra=("--stack", str(size), str(rounds)),
                                   python_path=python_path)
                    key = (build, stack)
                    best[key] = min(best.get(key, r["seconds"]), r["seconds"])
        base = best[("baseline" if baseline else "this build", "default")]
        for (build, stack), seconds in best.items():
            print(f"  {name:13} {build:10} {stack:8} {seconds * 1e6:10.2f} us  "
                  f"({seconds / base:.3f}x)")


if __name__ == "__main__":
    main()
