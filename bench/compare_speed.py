"""Compares the speed of two builds on the ten jobs of the 10 MB prose.

usage: python3 bench/compare_speed.py OLD NEW [--rounds N] [--core N] [--jobs a,b]
                                      [--control] [--paired N] [--instructions] [--cache]
                                      [--size 1|10] [--source prose|changelog]

OLD and NEW are the Python package folders of two builds (a build folder's python/). The jobs:
prose-10mb.md from gfm to html, and its tree (JSON) to html, docx, odt, latex, rst, asciidoc,
epub, plain and gfm (and, when --jobs names them, commonmark, markdown and ipynb). Each run is
a process of its own pinned to one core (taskset), which converts once to warm up and reports
the least processor time of three conversions; the builds take turns within each round, in an
order that alternates from round to round, and the median of the rounds (5; 0 skips this) is
printed with NEW's difference from OLD.

--control adds a copy of OLD as a third build: its difference from OLD is what the machine's
noise alone makes of the same code (on a shared virtual machine often more than 10 %, so that
a small difference shows only in the counts below).
--paired N also loads both builds' extension modules into one process per job and times N
pairs of conversions, the builds taking turns within each pair, so that a slow spell of the
machine falls on both alike; it does so twice, OLD's module loaded first and then NEW's (the
module loaded second is often a little slower), and prints the median ratio of each pair in
both runs and their geometric mean, which cancels that order.
--instructions counts the instructions of one conversion of each job in each build under
valgrind's callgrind (the conversion alone, from the library's entry), which no noise moves;
--cache adds callgrind's cache and branch simulation and a cycle estimate from it (an
instruction, 10 per first-level miss, 100 per last-level miss, 15 per mispredicted branch).
Counting runs on the 1 MB prose by default (--size 10 for the 10 MB one), the jobs side by
side on every core.
--source changelog times and counts changelog-1mb.md (change logs dense in bare addresses,
links and lists, about 1 MB) in place of the prose, whatever --size says.
The inputs are made by make_inputs.py (run with OLD when they are missing).
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
INPUTS = HERE / "out" / "inputs"
JOBS = ["gfm-html", "html", "docx", "odt", "latex", "rst", "asciidoc", "epub", "plain", "gfm"]
# Jobs run only when --jobs names them: the tree to the other Markdown writers.
OTHER_JOBS = ["commonmark", "markdown", "ipynb"]

# Converts the input to the job's format: once, then three times timed (or once, counted).
WORKER = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import velmoran
job, source, timed = sys.argv[2], sys.argv[3], sys.argv[4] == "timed"
text = open(source, encoding="utf-8").read()
if job == "gfm-html":
    src, fr, to = text, "gfm", "html"
else:
    src, fr, to = text, "json", job
velmoran.convert(src, fr, to)
if timed:
    best = float("inf")
    for _ in range(3):
        start = time.process_time()
        velmoran.convert(src, fr, to)
        best = min(best, time.process_time() - start)
    print(best)
"""


def prepare_inputs(old: str, size: int, tmp: pathlib.Path, source: str = "prose") -> dict:
    """The Markdown input (the prose of a size in MB, or the change logs) and its tree as
    JSON, by job."""
    markdown = INPUTS / (f"prose-{size}mb.md" if source == "prose" else "changelog-1mb.md")
    if not markdown.exists():
        env = dict(os.environ, PYTHONPATH=old)
        subprocess.run([sys.executable, str(HERE / "make_inputs.py")], check=True, env=env)
    tree = tmp / (markdown.stem + ".json")
    subprocess.run([sys.executable, "-c",
                    "import sys; sys.path.insert(0, sys.argv[1]); import velmoran; "
                    "open(sys.argv[3], 'w', encoding='utf-8').write(velmoran.convert("
                    "open(sys.argv[2], encoding='utf-8').read(), 'gfm', 'json'))",
                    old, str(markdown), str(tree)], check=True)
    return {job: str(markdown if job == "gfm-html" else tree) for job in JOBS + OTHER_JOBS}


def timed_run(core: str, build: str, job: str, source: str) -> float:
    out = subprocess.run(["taskset", "-c", core, sys.executable, "-c", WORKER, build, job,
                          source, "timed"], capture_output=True, text=True, check=True)
    return float(out.stdout)


def time_builds(builds: dict, jobs: list, sources: dict, rounds: int, core: str) -> dict:
    names = list(builds)
    times = {(name, job): [] for name in names for job in jobs}
    for r in range(rounds):
        for job in jobs:
            order = names[r % len(names):] + names[:r % len(names)]
            for name in order[::-1] if r % 2 else order:
                times[(name, job)].append(timed_run(core, builds[name], job, sources[job]))
    return {key: statistics.median(values) for key, values in times.items()}


# Loads two builds' extension modules into one process, under names of their own, and times
# pairs of conversions of one job; prints the ratio second/first of each pair.
PAIRED_WORKER = r"""
import importlib.util, sys, time
def load(name, folder):
    spec = importlib.util.spec_from_file_location(
        name + "._velmoran", folder + "/velmoran/_velmoran.abi3.so")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
first, second = load("first", sys.argv[1]), load("second", sys.argv[2])
job, source, pairs = sys.argv[3], sys.argv[4], int(sys.argv[5])
text = open(source, encoding="utf-8").read()
fr, to = ("gfm", "html") if job == "gfm-html" else ("json", job)
first.convert(text, fr, to)
second.convert(text, fr, to)
for i in range(pairs):
    spent = {}
    for module in (first, second) if i % 2 == 0 else (second, first):
        start = time.process_time()
        module.convert(text, fr, to)
        spent[module] = time.process_time() - start
    print(spent[second] / spent[first])
"""


def paired_ratio(core: str, first: str, second: str, job: str, source: str, pairs: int) -> float:
    out = subprocess.run(["taskset", "-c", core, sys.executable, "-c", PAIRED_WORKER, first,
                          second, job, source, str(pairs)], capture_output=True, text=True,
                         check=True)
    return statistics.median(float(line) for line in out.stdout.split())


def counted_run(build: str, job: str, source: str, cache: bool) -> dict:
    with tempfile.NamedTemporaryFile(suffix=".callgrind") as out:
        command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}",
                   "--collect-atstart=no", "--toggle-collect=vel::front::convert_core*"]
        if cache:
            command += ["--cache-sim=yes", "--branch-sim=yes"]
        subprocess.run(command + [sys.executable, "-c", WORKER, build, job, source, "counted"],
                       capture_output=True, check=True)
        events, totals = [], []
        for line in pathlib.Path(out.name).read_text().splitlines():
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith(("totals:", "summary:")) and not totals:
                totals = [int(value) for value in line.split()[1:]]
    counts = dict(zip(events, totals))
    if not counts.get("Ir"):
        raise RuntimeError(f"callgrind counted nothing for {job} in {build}: is the library "
                           "built with its symbols?")
    if cache:
        counts["cycles"] = (counts["Ir"] + 10 * (counts["I1mr"] + counts["D1mr"] + counts["D1mw"])
                            + 100 * (counts["ILmr"] + counts["DLmr"] + counts["DLmw"])
                            + 15 * (counts["Bcm"] + counts["Bim"]))
    return counts


def count_builds(builds: dict, jobs: list, sources: dict, cache: bool) -> dict:
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        futures = {(name, job): pool.submit(counted_run, builds[name], job, sources[job], cache)
                   for name in builds for job in jobs}
        return {key: future.result() for key, future in futures.items()}


def change(old: float, new: float, digits: int = 1) -> str:
    return f"{100 * (new / old - 1):+.{digits}f} %"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--core", default="0")
    ap.add_argument("--jobs", default=",".join(JOBS))
    ap.add_argument("--control", action="store_true")
    ap.add_argument("--paired", type=int, default=0)
    ap.add_argument("--instructions", action="store_true")
    ap.add_argument("--cache", action="store_true")
    ap.add_argument("--size", type=int, choices=(1, 10), default=1)
    ap.add_argument("--source", choices=("prose", "changelog"), default="prose")
    args = ap.parse_args()
    jobs = args.jobs.split(",")
    unknown = set(jobs) - set(JOBS) - set(OTHER_JOBS)
    if unknown:
        ap.error(f"unknown jobs: {', '.join(sorted(unknown))}")
    with tempfile.TemporaryDirectory() as tmp_name:
        tmp = pathlib.Path(tmp_name)
        builds = {"old": args.old, "new": args.new}
        if args.control:
            builds["control"] = shutil.copytree(args.old, tmp / "control")
        sources = prepare_inputs(args.old, 10, tmp, args.source)
        label = "10 MB prose" if args.source == "prose" else "1 MB change logs"
        if args.rounds > 0:
            print(f"processor seconds, median of {args.rounds} rounds on core {args.core} "
                  f"({label}):")
            medians = time_builds(builds, jobs, sources, args.rounds, args.core)
            for job in jobs:
                old = medians[("old", job)]
                line = f"  {job:9s} old {old:.3f}  new {medians[('new', job)]:.3f} " \
                       f"{change(old, medians[('new', job)])}"
                if args.control:
                    line += f"  control {medians[('control', job)]:.3f} " \
                            f"{change(old, medians[('control', job)])}"
                print(line, flush=True)
        if args.paired:
            print(f"NEW against OLD in one process, median of {args.paired} pairs on core "
                  f"{args.core} ({label}), OLD's module loaded first, then NEW's, and the "
                  "geometric mean of the two:")
            for job in jobs:
                new_second = paired_ratio(args.core, args.old, args.new, job, sources[job],
                                          args.paired)
                old_second = paired_ratio(args.core, args.new, args.old, job, sources[job],
                                          args.paired)
                both = (new_second / old_second) ** 0.5
                print(f"  {job:9s} {100 * (new_second - 1):+.1f} %  "
                      f"{100 * (1 / old_second - 1):+.1f} %  {100 * (both - 1):+.1f} %",
                      flush=True)
        if args.instructions or args.cache:
            if shutil.which("valgrind") is None:
                print("valgrind is missing: no counts", file=sys.stderr)
                return 1
            sources = prepare_inputs(args.old, args.size, tmp, args.source)
            if args.source == "prose":
                label = f"{args.size} MB prose"
            counted = {"old": args.old, "new": args.new}
            counts = count_builds(counted, jobs, sources, args.cache)
            kinds = ["Ir", "cycles"] if args.cache else ["Ir"]
            print(f"one conversion under callgrind ({label}): instructions"
                  + (" and estimated cycles" if args.cache else ""))
            for job in jobs:
                line = f"  {job:9s}"
                for kind in kinds:
                    old, new = counts[("old", job)][kind], counts[("new", job)][kind]
                    line += f"  {kind} {old / 1e6:,.1f} M {change(old, new, 2)}"
                print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
