"""What the HTML benchmark scripts (html_parse.py, html_read.py) share: their command line,
the inputs folder, running one of the build's benchmark programs, and timing a Python call."""

import argparse
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
INPUTS = HERE / "out" / "inputs"


def parse_args(program: str):
    """Reads `BUILD_DIR [--reps N] [--quick]`; returns the options, the repetitions to run
    (3 with --quick) and the path of the build's bench program, leaving when it is not built."""
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    path = pathlib.Path(args.build) / "bench" / program
    if not path.exists():
        sys.exit(f"{path} is not built")
    return args, 3 if args.quick else args.reps, path


def run_program(program: pathlib.Path, path: pathlib.Path, reps: int) -> str:
    """Runs a bench program on one input, reps times; returns what it printed."""
    return subprocess.run([str(program), str(path), str(reps)], capture_output=True, text=True,
                          check=True).stdout


def median_time(function, text: str, reps: int) -> float:
    """The median time of reps calls of function on text, in this process."""
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        function(text)
        times.append(time.perf_counter() - start)
    return statistics.median(times)
