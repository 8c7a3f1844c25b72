"""The JSON reader takes every tree the readers build: what each reader builds at its own
nesting limit round-trips through JSON, and the deepest JSON the JSON reader takes converts
to every written format."""
import threading

import pytest

import velmoran
from fixtures.docx import footnote_ref, make_docx, para as docx_para, run
from fixtures.epub import book
from fixtures.nesting import (CHAINS, JSON_LIMIT, TABLE, TABLE_END, WRITTEN, chain, docx_tables,
                              html_note_in_tables, json_depth, longest_chain, notebook)
from fixtures.odt import make_odt


DIVS = "\n".join(["<div>"] * 199 + ["x"] + ["</div>"] * 199) + "\n"
ODT_LISTS = ("<text:list><text:list-item>" * 127 + "<text:p>x</text:p>"
             + "</text:list-item></text:list>" * 127)

# Each reader at its limit, and the JSON depth of what it builds. The deepest is a note
# whose reference and text both stand at the HTML reader's limit: 2397 levels.
READER_LIMITS = [
    ("commonmark", "> " * 198 + "deep\n", 401),
    ("gfm", "> " * 100 + "x[^1]\n\n[^1]: " + "> " * 98 + "deep\n", 405),
    ("markdown", DIVS, 602),
    ("html", "<div>" * 100 + "x" + "</div>" * 100, 305),
    ("html", TABLE * 100 + "x" + TABLE_END * 100, 1205),
    ("html", html_note_in_tables(99, 100), 2397),
    ("epub", book({"a.xhtml": html_note_in_tables(99, 100)}), 2397),
    ("docx", make_docx(docx_tables(70, docx_para(run("x"), footnote_ref(1))),
                       footnotes={1: docx_tables(70, docx_para(run("deep")))}), 579),
    ("odt", make_odt(ODT_LISTS), 510),
    ("ipynb", notebook("> " * 196 + "deep", 100), 400),
]


@pytest.mark.parametrize("fmt, data, depth", READER_LIMITS,
                         ids=[f"{fmt}-{depth}" for fmt, _, depth in READER_LIMITS])
def test_what_readers_build_at_their_limits_round_trips(fmt, data, depth):
    tree = velmoran.convert(data, fmt, "json")
    assert json_depth(tree) == depth < JSON_LIMIT
    assert velmoran.convert(tree, "json", "json") == tree


# ---- The deepest JSON, written to every format ----------------------------------------------

@pytest.mark.parametrize("kind", CHAINS)
def test_the_deepest_json_is_written_to_every_format(kind):
    n = longest_chain(kind)
    text = chain(kind, n)
    assert json_depth(text) < JSON_LIMIT <= json_depth(chain(kind, n + 1))
    # A thread of its own: the stack of a thread Python starts, not the main thread's.
    failures = []

    def convert_all():
        # The plain-text grids of some 280 nested tables are megabytes of borders, seconds to
        # lay out.
        for fmt in [f for f in WRITTEN if not (kind == "tables" and f == "plain")]:
            try:
                velmoran.convert(text, "json", fmt)
            except Exception as error:  # noqa: BLE001 - every failure is collected
                failures.append((fmt, error))

    worker = threading.Thread(target=convert_all)
    worker.start()
    worker.join()
    assert failures == []
    # One node more is refused.
    with pytest.raises(velmoran.ConversionError, match="recursion limit exceeded"):
        velmoran.convert(chain(kind, n + 1), "json", "json")


# The text formats: the innermost text of a chain as deep as the writers go is written, each
# container counting one level of their nesting.
TEXT_WRITTEN = ["html", "commonmark", "gfm", "markdown", "latex", "rst", "asciidoc", "plain",
                "ipynb"]


@pytest.mark.parametrize("kind", ["quotes", "lists", "definitions", "figures", "emphasis",
                                  "spans", "links", "tables"])
def test_the_innermost_text_of_a_chain_as_deep_as_the_writers_go_is_written(kind):
    # Only the innermost text is renamed: a definition's term at every level is "x" too.
    text = chain(kind, min(900, longest_chain(kind)))
    at = text.rindex('"c":"x"')
    text = text[:at] + '"c":"innermost"' + text[at + len('"c":"x"'):]
    missing = [fmt for fmt in TEXT_WRITTEN if not (kind == "tables" and fmt == "plain")
               and "innermost" not in velmoran.convert(text, "json", fmt)]
    assert missing == []
