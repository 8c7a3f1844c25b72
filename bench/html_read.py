"""The HTML reader's jobs.

html-json: velmoran's HTML reader to the tree's JSON form (html_read_bench, no Python call)
beside the preparation and parse alone, on the pages make_inputs.py builds (prose-1mb.html,
prose-10mb.html, and dense-1mb.html, dense in tables and notes).
html-gfm: HTML to GitHub Markdown through velmoran.convert beside html2text and markdownify
(both in this process, both from PyPI), on the same pages. Target, reported and never
asserted: at least 3 times html2text's speed. Skipped while velmoran has no gfm writer.

usage: python3 bench/html_read.py BUILD_DIR [--reps N] [--quick]
"""

import pathlib
import re

import html_common
from html_common import INPUTS, median_time


def run_reader(program: pathlib.Path, path: pathlib.Path, reps: int):
    out = html_common.run_program(program, path, reps)
    parse = float(re.search(r"parse median ([0-9.]+) s", out).group(1))
    read = float(re.search(r"read median ([0-9.]+) s", out).group(1))
    return parse, read


def gfm_programs():
    import velmoran
    programs = {}
    try:
        velmoran.convert("<p>x</p>", "html", "gfm")
        programs["velmoran"] = lambda text: velmoran.convert(text, "html", "gfm")
    except velmoran.ConversionError:
        print("  (velmoran has no gfm writer yet: html-gfm skipped)")
        return {}
    try:
        import html2text

        def run_html2text(text):
            converter = html2text.HTML2Text()
            converter.body_width = 0
            return converter.handle(text)
        programs["html2text"] = run_html2text
    except ImportError:
        print("  (html2text is not installed: pip install html2text)")
    try:
        import markdownify
        programs["markdownify"] = lambda text: markdownify.markdownify(text)
    except ImportError:
        print("  (markdownify is not installed: pip install markdownify)")
    return programs


def main() -> None:
    args, reps, reader = html_common.parse_args("html_read_bench")
    pages = ["prose-1mb.html", "dense-1mb.html"] + ([] if args.quick else ["prose-10mb.html"])

    print(f"{'job':<11}{'program':<13}{'input':<17}{'median s':>10}{'MB/s':>9}{'vs ours':>9}")
    for name in pages:
        path = INPUTS / name
        mb = path.stat().st_size / 1e6
        parse, read = run_reader(reader, path, reps)
        print(f"{'html-json':<11}{'velmoran':<13}{name:<17}{read:>10.4f}{mb / read:>9.1f}{1:>9.2f}")
        print(f"{'html-json':<11}{'parse only':<13}{name:<17}{parse:>10.4f}{mb / parse:>9.1f}"
              f"{read / parse:>9.2f}")

    programs = gfm_programs()
    if not programs:
        return
    for name in pages:
        path = INPUTS / name
        text = path.read_text(encoding="utf-8")
        mb = path.stat().st_size / 1e6
        # The Python peers are slow: fewer repetitions on the large page.
        peer_reps = 1 if mb > 5 else reps
        results = {program: median_time(run, text, reps if program == "velmoran" else peer_reps)
                   for program, run in programs.items()}
        for program, seconds in results.items():
            print(f"{'html-gfm':<11}{program:<13}{name:<17}{seconds:>10.4f}{mb / seconds:>9.1f}"
                  f"{results['velmoran'] / seconds:>9.2f}")
        if "html2text" in results:
            print(f"  speed of velmoran / html2text: {results['html2text'] / results['velmoran']:.1f}"
                  "  (target: at least 3)")


if __name__ == "__main__":
    main()
