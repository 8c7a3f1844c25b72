"""Hostile input shapes at 1, 4 and 16 MB: time per MB must stay flat as the size grows.

usage: python3 bench/pathological.py [--sizes 1,4,16]
Each shape is a function from a target size in bytes to (input text, from format, to format).
A conversion that is refused (ConversionError) is timed like one that succeeds: refusing a
hostile input must cost no more than reading it. Prints shape, size, seconds, seconds per MB
and whether it was refused; the ratio of the largest size's time per MB to the smallest's
shows any super-linear growth. Nothing is asserted. Add new shapes to SHAPES.
"""

import argparse
import math
import sys
import time

import velmoran


def nested_list(size):
    # Each item one level deeper: the text grows with the square of the depth.
    depth = int(math.sqrt(size))
    return "".join("  " * i + "- a\n" for i in range(depth)), "gfm", "html"


def nested_quote(size):
    return ">" * size + " a\n", "gfm", "html"


def wide_table(size):
    columns = size // 8
    return ("|a" * columns + "|\n" + "|-" * columns + "|\n" + "|b" * columns + "|\n",
            "gfm", "html")


def open_brackets(size):
    return "[a" * (size // 2), "gfm", "html"


def emphasis_runs(size):
    return "*a **b " * (size // 7), "gfm", "html"


def nested_divs(size):
    return "<div>\n" * (size // 6), "markdown", "html"


SHAPES = {"nested-list": nested_list, "nested-quote": nested_quote, "wide-table": wide_table,
          "open-brackets": open_brackets, "emphasis-runs": emphasis_runs,
          "nested-divs": nested_divs}


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1,4,16", help="sizes in MB, comma-separated")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    print(f"{'shape':16} {'MB':>6} {'seconds':>9} {'s per MB':>9}  result")
    for name, shape in SHAPES.items():
        per_mb = []
        for mb in sizes:
            text, source, target = shape(mb * 1_000_000)
            real_mb = len(text.encode("utf-8")) / 1e6
            start = time.perf_counter()
            try:
                velmoran.convert(text, source, target)
                result = "converted"
            except velmoran.ConversionError:
                result = "refused"
            seconds = time.perf_counter() - start
            per_mb.append(seconds / real_mb)
            print(f"{name:16} {real_mb:>6.1f} {seconds:>9.3f} {seconds / real_mb:>9.4f}  {result}")
        if per_mb[0] > 0:
            print(f"{'':16} growth of time per MB, largest over smallest: "
                  f"{per_mb[-1] / per_mb[0]:.2f}x")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
