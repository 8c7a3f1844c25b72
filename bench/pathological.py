"""Hostile input shapes at 1, 4 and 16 MB: time per MB must stay flat as the size grows.

usage: python3 bench/pathological.py [--sizes 1,4,16]
Each shape is a function from a target size in bytes to (input text, from format, to format).
A conversion that is refused (ConversionError) is timed like one that succeeds: refusing a
hostile input must cost no more than reading it. Each conversion runs in a process of its own
and is timed in CPU seconds. Prints shape, size, seconds, seconds per MB and whether it was
refused; the ratio of the largest size's time per MB to the smallest's shows any super-linear
growth (plain-words, an ordinary input, shows what memory and caches alone add). Nothing is
asserted. Add new shapes to SHAPES.
"""

import argparse
import math
import pathlib
import subprocess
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


def plain_words(size):
    # Not hostile: ordinary words and emphasis, the yardstick for the growth the other shapes
    # show from memory and caches alone as the size grows.
    return "word *em* " * (size // 10), "gfm", "html"


def html_colspans(size):
    # One row of cells each spanning 1000 columns.
    return "<table><tr>" + "<td colspan=1000>" * (size // 17) + "</table>", "html", "html"


SHAPES = {"nested-list": nested_list, "nested-quote": nested_quote, "wide-table": wide_table,
          "open-brackets": open_brackets, "emphasis-runs": emphasis_runs,
          "nested-divs": nested_divs, "plain-words": plain_words,
          "html-colspans": html_colspans}


def docx_numbering(count):
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
    from fixtures.docx import make_docx, numbered, run
    numbering = ("".join(f'<w:num w:numId="{i}"><w:abstractNumId w:val="1"/></w:num>'
                         for i in range(1, count + 1))
                 + '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0">'
                   '<w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>')
    return make_docx, numbered, run, numbering


def docx_last_instance(count):
    # Every list paragraph names the last of count numbering instances.
    make_docx, numbered, run, numbering = docx_numbering(count)
    return make_docx("".join(numbered(0, count, run("x")) for _ in range(count)),
                     numbering=numbering), "docx", "json"


def docx_own_instances(count):
    # count paragraphs, each of its own numbering instance.
    make_docx, numbered, run, numbering = docx_numbering(count)
    return make_docx("".join(numbered(0, i, run("x")) for i in range(1, count + 1)),
                     numbering=numbering), "docx", "json"


def docx_formatted_runs(count):
    # One paragraph of count runs, bold and plain in turn: merging them must stay linear.
    make_docx, _, run, _ = docx_numbering(1)
    runs = [run("w ", "<w:b/>" if i % 2 else "") for i in range(count)]
    return make_docx("<w:p>" + "".join(runs) + "</w:p>"), "docx", "json"


def docx_table(rows, columns):
    make_docx, _, _, _ = docx_numbering(1)
    grid = "<w:tblGrid>" + '<w:gridCol w:w="10"/>' * columns + "</w:tblGrid>"
    return make_docx("<w:tbl>" + grid + "".join(rows) + "</w:tbl>"), "docx", "json"


def docx_negative_spans(count):
    # A row of count cells above one whose first cell spans -1 columns: finding the cell below
    # each cell must not restart from the left for every cell.
    cell = "<w:tc><w:p/></w:tc>"
    below = '<w:tc><w:tcPr><w:gridSpan w:val="-1"/></w:tcPr><w:p/></w:tc>' + cell * count
    return docx_table(["<w:tr>" + cell * count + "</w:tr>", "<w:tr>" + below + "</w:tr>"],
                      count)


def docx_empty_rows(count):
    # A cell spanning a grid of count columns, then count empty rows: padding every row to
    # the grid would ask for count squared empty cells.
    wide = f'<w:tr><w:tc><w:tcPr><w:gridSpan w:val="{count}"/></w:tcPr><w:p/></w:tc></w:tr>'
    return docx_table([wide] + ["<w:tr/>"] * count, count)


def docx_wide_rows(count):
    # count rows of one cell spanning a grid of count columns, each merged into the one above.
    span = f'<w:gridSpan w:val="{count}"/>'
    first = f'<w:tr><w:tc><w:tcPr>{span}<w:vMerge w:val="restart"/></w:tcPr><w:p/></w:tc></w:tr>'
    rest = f"<w:tr><w:tc><w:tcPr>{span}<w:vMerge/></w:tcPr><w:p/></w:tc></w:tr>"
    return docx_table([first] + [rest] * (count - 1), count)


def docx_merged_columns(count):
    # count cells merged down, every other one by a cell starting its own merge, then count
    # rows of one wide cell continuing them all: rows must step over the merged columns at once.
    cell = "<w:tc><w:tcPr>{}</w:tcPr><w:p/></w:tc>"
    restart, cont = cell.format('<w:vMerge w:val="restart"/>'), cell.format("<w:vMerge/>")
    wide = cell.format(f'<w:gridSpan w:val="{count}"/><w:vMerge/>')
    rows = ["<w:tr>" + restart * count + "</w:tr>",
            "<w:tr>" + (restart + cont) * (count // 2) + "</w:tr>"]
    return docx_table(rows + ["<w:tr>" + wide + "</w:tr>"] * count, count)


# Shapes measured by a count of paragraphs or runs rather than a size: time per thousand is
# reported.
COUNTED_SHAPES = {"docx-last-instance": docx_last_instance,
                  "docx-own-instances": docx_own_instances,
                  "docx-formatted-runs": docx_formatted_runs,
                  "docx-negative-spans": docx_negative_spans,
                  "docx-empty-rows": docx_empty_rows,
                  "docx-wide-rows": docx_wide_rows,
                  "docx-merged-columns": docx_merged_columns}


def timed(data, source, target):
    """CPU seconds one conversion takes, and whether it converted or was refused.

    CPU time rather than wall time: on a busy machine the wait for a core would otherwise show
    up as growth."""
    start = time.process_time()
    try:
        velmoran.convert(data, source, target)
        result = "converted"
    except velmoran.ConversionError:
        result = "refused"
    return time.process_time() - start, result


def measure(kind, name, amount):
    """Times one shape in a process of its own, so that no size runs on memory an earlier one
    left behind: returns (seconds, input MB, result)."""
    out = subprocess.run([sys.executable, __file__, "--one", kind, name, str(amount)],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1]), out[2]


def measure_here(kind, name, amount) -> None:
    data, source, target = (SHAPES if kind == "size" else COUNTED_SHAPES)[name](amount)
    size = len(data.encode("utf-8") if isinstance(data, str) else data) / 1e6
    seconds, result = timed(data, source, target)
    print(seconds, size, result)


def run_counted(counts) -> None:
    print(f"{'shape':20} {'count':>8} {'seconds':>9} {'s per 1000':>10}  result")
    for name in COUNTED_SHAPES:
        for count in counts:
            seconds, _, result = measure("count", name, count)
            print(f"{name:20} {count:>8} {seconds:>9.3f} {seconds / count * 1000:>10.4f}  {result}")
        sys.stdout.flush()


def main() -> None:
    if len(sys.argv) == 5 and sys.argv[1] == "--one":
        measure_here(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1,4,16", help="sizes in MB, comma-separated")
    ap.add_argument("--counts", default="10000,100000",
                    help="paragraph counts of the counted shapes, comma-separated")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    print(f"{'shape':16} {'MB':>6} {'seconds':>9} {'s per MB':>9}  result")
    for name in SHAPES:
        per_mb = []
        for mb in sizes:
            seconds, real_mb, result = measure("size", name, mb * 1_000_000)
            per_mb.append(seconds / real_mb)
            print(f"{name:16} {real_mb:>6.1f} {seconds:>9.3f} {seconds / real_mb:>9.4f}  {result}")
        if per_mb[0] > 0:
            print(f"{'':16} growth of time per MB, largest over smallest: "
                  f"{per_mb[-1] / per_mb[0]:.2f}x")
        sys.stdout.flush()
    run_counted([int(c) for c in args.counts.split(",")])


if __name__ == "__main__":
    main()
