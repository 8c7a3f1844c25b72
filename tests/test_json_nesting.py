"""The JSON reader takes every tree the readers build: what each reader builds at its own
nesting limit round-trips through JSON, and the deepest JSON the JSON reader takes converts
to every written format."""
import json
import re
import threading

import pytest

import velmoran
from fixtures.docx import footnote_ref, make_docx, para as docx_para, run
from fixtures.epub import book
from fixtures.odt import make_odt

# The JSON reader's limit: this many arrays and objects open at once fail.
JSON_LIMIT = 2560


def json_depth(text):
    """The most arrays and objects open at once in a JSON text, counted without recursion."""
    text = re.sub(r'"(?:[^"\\]|\\.)*"', '""', text)
    depth = deepest = 0
    for ch in text:
        if ch in "{[":
            depth += 1
            deepest = max(deepest, depth)
        elif ch in "}]":
            depth -= 1
    return deepest


# A cell with an identifier keeps it on a division around its blocks: the most JSON levels
# per level of the HTML reader's limit (it counts a table as two of its 200).
TABLE, TABLE_END = '<table><tr><td id="c">', "</td></tr></table>"


def html_note_in_tables(tables, note_tables):
    """A note referenced from the innermost cell of nested tables, its own text in tables as
    deep as the reader's limit allows."""
    ref = '<span>x<a role="doc-noteref" href="#n1">1</a></span>'
    notes = ('<section role="doc-endnotes"><ol><li id="n1">' + TABLE * note_tables + "deep"
             + TABLE_END * note_tables + "</li></ol></section>")
    return TABLE * tables + ref + TABLE_END * tables + notes


def docx_tables(n, inner):
    for _ in range(n):
        inner = ('<w:tbl><w:tblGrid><w:gridCol w:w="100"/></w:tblGrid>'
                 f"<w:tr><w:tc>{inner}</w:tc></w:tr></w:tbl>")
    return inner


def notebook(source, metadata_depth):
    nb = {"cells": [{"cell_type": "markdown", "metadata": {}, "source": source}],
          "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
    deep = "[" * metadata_depth + "[]" + "]" * metadata_depth
    return json.dumps(nb).replace('"metadata": {}, "nbformat"',
                                  '"metadata": {"a": ' + deep + '}, "nbformat"')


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

NO_ATTR = '["",[],[]]'
STR = '{"t":"Str","c":"x"}'
PARA = '{"t":"Para","c":[' + STR + "]}"
CELL_OPEN = ('{"t":"Table","c":[' + NO_ATTR + ',[null,[]],[[{"t":"AlignDefault"},'
             '{"t":"ColWidthDefault"}]],[' + NO_ATTR + ",[]],[[" + NO_ATTR + ",0,[],[["
             + NO_ATTR + ",[[" + NO_ATTR + ',{"t":"AlignDefault"},1,1,[')
CELL_CLOSE = "]]]]]]],[" + NO_ATTR + ",[]]]}"

# Chains of one kind of node, each the only child of the one before: (opening, closing,
# innermost, where the chain stands: in a paragraph, in the blocks or under a metadata key).
CHAINS = {
    "emphasis": ('{"t":"Emph","c":[', "]}", STR, "inline"),
    "spans": ('{"t":"Span","c":[' + NO_ATTR + ",[", "]]}", STR, "inline"),
    "links": ('{"t":"Link","c":[' + NO_ATTR + ",[", '],["u",""]]}', STR, "inline"),
    "notes": ('{"t":"Para","c":[{"t":"Note","c":[', "]}]}", PARA, "block"),
    "quotes": ('{"t":"BlockQuote","c":[', "]}", PARA, "block"),
    "lists": ('{"t":"OrderedList","c":[[1,{"t":"Decimal"},{"t":"Period"}],[[', "]]]}", PARA,
              "block"),
    "definitions": ('{"t":"DefinitionList","c":[[[' + STR + "],[[", "]]]]}", PARA, "block"),
    "figures": ('{"t":"Figure","c":[' + NO_ATTR + ",[null,[", "]],[]]}", PARA, "block"),
    "tables": (CELL_OPEN, CELL_CLOSE, PARA, "block"),
    "metadata lists": ('{"t":"MetaList","c":[', "]}", '{"t":"MetaString","c":"x"}', "meta"),
    "metadata maps": ('{"t":"MetaMap","c":{"k":', "}}", '{"t":"MetaBool","c":true}', "meta"),
}


def chain(kind, n):
    """A document holding a chain of n nodes of a kind."""
    opening, closing, innermost, where = CHAINS[kind]
    body = opening * n + innermost + closing * n
    if where == "inline":
        body = '{"t":"Para","c":[' + body + "]}"
    meta, blocks = ('{"title":' + body + "}", PARA) if where == "meta" else ("{}", body)
    return '{"pandoc-api-version":[1,23,1],"meta":' + meta + ',"blocks":[' + blocks + "]}"


def longest_chain(kind):
    """The most nodes of a kind whose chain the JSON reader takes: each node adds the same
    number of levels."""
    one, two = json_depth(chain(kind, 1)), json_depth(chain(kind, 2))
    return (JSON_LIMIT - 1 - one) // (two - one) + 1


WRITTEN = ["json", "html", "commonmark", "gfm", "markdown", "latex", "rst", "asciidoc", "plain",
           "docx", "odt", "epub", "ipynb"]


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
