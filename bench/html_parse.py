"""The html-parse job: our HTML parser beside selectolax's lexbor engine and Debian's gumbo,
parse only, then hostile HTML shapes at 1, 4 and 16 MB with their time per MB.

usage: python3 bench/html_parse.py BUILD_DIR [--reps N] [--quick]
Reads the pages make_inputs.py builds (prose-1mb.html, prose-10mb.html). Ours is timed by
BUILD_DIR/bench/html_parse_bench, gumbo by BUILD_DIR/bench/gumbo_bench (built when gumbo is
installed), lexbor in this process (the Python call included). Peers that are missing are
skipped with a note. Target, reported and never asserted: at least half of lexbor's speed.
"""

import pathlib
import re

import html_common
from html_common import HERE, INPUTS, median_time

SHAPES = HERE / "out" / "html-shapes"


def run_program(program: pathlib.Path, path: pathlib.Path, reps: int) -> float:
    out = html_common.run_program(program, path, reps)
    return float(re.search(r"median ([0-9.]+) s", out).group(1))


def run_lexbor(path: pathlib.Path, reps: int):
    try:
        from selectolax.lexbor import LexborHTMLParser
    except ImportError:
        return None
    return median_time(LexborHTMLParser, path.read_text(encoding="utf-8"), reps)


def shapes(size: int):
    def attrs():
        return "<p " + " ".join(f"a{i}=v" for i in range(size // 8)) + ">"

    def distinct():
        # 40 distinct formatting elements closed by their div; the text of every later div
        # reopens the 16 most recent.
        head = "<div>" + "".join(f"<b id={i}>" for i in range(40)) + "</div>"
        return head + ("<div>" + "x" * 100 + "</div>") * (size // 111)

    return {
        "nesting": lambda: "<div>" * (size // 5),
        "attributes": attrs,
        "formatting-run": lambda: "<b>" * (size // 3) + "x",
        "reconstruction": distinct,
        "misnesting": lambda: "<b><p>x</b>" * (size // 11),
        "tables": lambda: "<table>" + "x<b>y</b><td>z" * (size // 14),
    }


def main() -> None:
    args, reps, ours = html_common.parse_args("html_parse_bench")
    gumbo = ours.with_name("gumbo_bench")

    pages = ["prose-1mb.html"] + ([] if args.quick else ["prose-10mb.html"])
    print(f"{'job':<12}{'program':<12}{'input':<18}{'median s':>10}{'MB/s':>9}{'vs ours':>9}")
    for name in pages:
        path = INPUTS / name
        mb = path.stat().st_size / 1e6
        results = {"velmoran": run_program(ours, path, reps)}
        lexbor = run_lexbor(path, reps)
        if lexbor is None:
            print("  (selectolax is not installed: pip install selectolax)")
        else:
            results["lexbor"] = lexbor
        if gumbo.exists():
            results["gumbo"] = run_program(gumbo, path, reps)
        else:
            print("  (gumbo_bench is not built: Debian's libgumbo-dev is not installed)")
        for program, seconds in results.items():
            ratio = results["velmoran"] / seconds
            print(f"{'html-parse':<12}{program:<12}{name:<18}{seconds:>10.4f}{mb / seconds:>9.1f}"
                  f"{ratio:>9.2f}")
        for peer in ("lexbor", "gumbo"):
            if peer in results:
                print(f"  speed of ours / {peer}: {results[peer] / results['velmoran']:.2f}"
                      + ("  (target: at least 0.5)" if peer == "lexbor" else ""))

    print()
    print("pathological HTML shapes (time per MB should stay flat):")
    SHAPES.mkdir(parents=True, exist_ok=True)
    sizes = [1, 4] if args.quick else [1, 4, 16]
    print(f"{'shape':<16}{'MB':>4}{'seconds':>10}{'s per MB':>10}")
    for shape in shapes(1):
        per_mb = []
        for mb in sizes:
            text = shapes(mb * 1_000_000)[shape]()
            path = SHAPES / f"{shape}-{mb}mb.html"
            path.write_text(text, encoding="utf-8")
            seconds = run_program(ours, path, 1)
            per_mb.append(seconds / mb)
            print(f"{shape:<16}{mb:>4}{seconds:>10.3f}{seconds / mb:>10.4f}")
        print(f"{shape:<16} largest / smallest time per MB: {per_mb[-1] / per_mb[0]:.2f}")


if __name__ == "__main__":
    main()
