"""Peak memory of hostile shapes at full size: each conversion runs in a process of its own,
one at a time, and its peak growth (VmHWM over the baseline before it) stays within
256 MiB + 200 S, whether it converts or is refused (S as the budget counts it). The shapes are
bench/pathological.py's, measured there the same way."""
import importlib.util
import json
import pathlib
import os
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
MIB = 1 << 20


def bench():
    spec = importlib.util.spec_from_file_location("pathological", ROOT / "bench" / "pathological.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# AddressSanitizer pads and holds back every allocation, so peaks mean something only in the
# plain pass of the suite; the sanitizer pass runs these conversions in the other tests' sizes.
plain_build_only = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                      reason="peaks are measured without the sanitizer runtime")


@plain_build_only
@pytest.mark.parametrize("name, amount", [
    # One run of 2,000,000 line breaks: the run's list of children grows past a million.
    ("breaks-run-docx", 2_000_000),
    # A 64 MiB chapter of CJK words in UTF-16, read to HTML and to JSON.
    ("utf16-chapter-epub-html", 64),
    ("utf16-chapter-epub-json", 64),
    # A first row of 3,000 cells over 400 rows of one, which the reader pads, cut into a book.
    ("padded-rows-docx-epub", 3000),
    # A symbol of about 70 KB in a hidden sheet, drawn by 4,000 pictures of one paragraph:
    # each picture's data URL holds a copy.
    ("svg-sprites-html", 4000),
    # 4,000 symbols, each drawing the next, drawn by as many pictures: a copy of each in each.
    ("svg-chain-html", 4000),
    # 200 links in one paragraph naming one definition whose target is 1,000,000 bytes of "+"
    # (AsciiDoc writes "{plus}" for each) or "&" ("&amp;"): a copy of the target in each.
    ("ref-links-gfm-asciidoc", 1_000_000),
    ("ref-links-gfm-odt", 1_000_000),
    ("ref-links-gfm-html", 1_000_000),
    # 16,000 links naming one definition of 60 KB in the extended flavour, which the reader
    # refuses as its tree's copies pass their limit.
    ("many-references-markdown", 16000),
    # 20,000 such links naming one definition of 1,000,000 bytes ("&", and "^", which the
    # extended flavour escapes), refused likewise.
    ("long-references-markdown", 20000),
    ("long-escaped-references-markdown", 20000),
    # A lone picture whose description holds 200 such links: its figure would hold them twice.
    ("figure-references-markdown", 1_000_000),
    # A GFM table cell holding 200 such links, to commonmark, which writes the table as HTML.
    ("cell-links-gfm-commonmark", 1_000_000),
])
def test_peak_growth_within_the_target(name, amount, tmp_path):
    pathological = bench()
    data, source, target = pathological.MEMORY_SHAPES[name][0](amount)
    size = pathological.budget_input_size(data.encode("utf-8") if isinstance(data, str) else data)
    figures = convert_in_child(pathological, data, source, target, tmp_path)
    assert figures["peak"] > 0
    assert figures["peak"] <= 256 * MIB + 200 * size, (figures, size)


def convert_in_child(pathological, data, source, target, tmp_path):
    """Converts data in a process of its own; returns its figures (peak growth, processor
    seconds, output size, result), the result a conversion or a refusal at a limit."""
    path = tmp_path / "input"
    path.write_bytes(data.encode("utf-8") if isinstance(data, str) else data)
    out = subprocess.run([sys.executable, pathological.__file__, "--memory-one", str(path),
                          source, target], capture_output=True, text=True)
    # A child that died (killed for memory, crashed) or printed nothing measured nothing.
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    assert out.stdout.strip(), ("no figures", out.stderr[-2000:])
    figures = json.loads(out.stdout)
    result = figures["result"]
    assert result == "converted" or "conversion limit: " in result, result
    return figures


@plain_build_only
@pytest.mark.parametrize("name", ["long-references-markdown", "long-escaped-references-markdown"])
def test_many_references_refused_about_as_fast_as_gfm_reads_them(name, tmp_path):
    """20,000 references to one 1,000,000-byte target, read as the extended flavour, take at
    most three times the processor time of the same text read as gfm, which copies the target
    without escaping it: the fastest of three runs of each, in turns, each in a child."""
    pathological = bench()
    data, source, target = pathological.MEMORY_SHAPES[name][0](20000)
    assert source == "markdown"
    seconds = {"markdown": [], "gfm": []}
    for _ in range(3):
        for flavour in seconds:
            figures = convert_in_child(pathological, data, flavour, target, tmp_path)
            # Both readers refuse the copies at the tree's limit.
            assert "the document tree would pass" in figures["result"], figures
            seconds[flavour].append(figures["seconds"])
    assert min(seconds["markdown"]) <= 3 * min(seconds["gfm"]), seconds
