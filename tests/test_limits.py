"""The conversion's budget: small hostile files are refused with the limit they would pass, and
a large real document (a table of 40,000 rows as Word writes one) converts within the limits.
Each hostile shape here is a scaled-down form of one that would take gigabytes
(bench/pathological.py runs them at full size)."""
import io
import json
import random
import zipfile

import nbformat
import pytest

import velmoran
from fixtures.budget import overrun
from fixtures.docx import IMAGE, drawing, footnote_ref, make_docx, para, run, word_table
from fixtures.docx_write import png
from fixtures.epub import book
from fixtures.odt import make_odt


def refusal(data, source, target):
    with pytest.raises(velmoran.ConversionError) as error:
        velmoran.convert(data, source, target)
    return str(error.value)


# ---- What the readers build ----------------------------------------------------------------

# One paragraph of 1,500,000 one-letter words, 3 MB inflated from a few kilobytes: its words
# would be 3,000,000 nodes.
WORDS = "a " * 1_500_000


@pytest.mark.parametrize("name, data", [
    ("docx", make_docx(para(run(WORDS)))),
    ("odt", make_odt(f"<text:p>{WORDS}</text:p>")),
    ("epub", book({"c.xhtml": f"<p>{WORDS}</p>"})),
    # Padding the archive with incompressible bytes raises its size but not S by much.
    ("docx", make_docx(para(run(WORDS)),
                       extra={"pad.bin": random.Random(1).randbytes(200_000)})),
], ids=["docx", "odt", "epub", "padded-docx"])
def test_words_inflated_from_a_small_package(name, data):
    assert refusal(data, name, "html") == (
        f"invalid {name} input: " + overrun("the document tree", data))


def test_spaces_a_count_asks_for():
    # Each paragraph asks for 4,096 spaces in 39 bytes, a node each: 3,700,000 of them from
    # a package of a few kilobytes, its content part long enough to allow every one.
    data = make_odt('<text:p><text:s text:c="4096"/></text:p>' * 900 + " " * 4_000_000)
    assert refusal(data, "odt", "html") == (
        "invalid odt input: " + overrun("the document tree", data))
    assert velmoran.convert(make_odt('<text:p>a<text:s text:c="3"/>b</text:p>'), "odt",
                            "json").count('{"t":"Space"}') == 3


def test_a_chapter_of_empty_paragraphs():
    # 1,300,000 empty paragraphs, 5 MB from 6 KB: the parser's tree would hold a node each.
    data = book({"c.xhtml": "<p/>" * 1_300_000})
    assert refusal(data, "epub", "html") == (
        "invalid epub input: " + overrun("the HTML parser's tree", data))


def long_note_references(count):
    note = "".join(para(run(f"Paragraph {i} of the note, {i * 7919 % 1000} words long."))
                   for i in range(1000))
    return make_docx(para(*[footnote_ref(1)] * count), footnotes={1: note})


def test_a_long_note_referenced_many_times():
    # Every reference copies the note's 1,000 paragraphs into the tree.
    data = long_note_references(240)
    assert refusal(data, "docx", "plain") == (
        "invalid docx input: " + overrun("the document tree", data))
    # Fewer copies fit in the tree, and their plain text beside it, but not their JSON form.
    data = long_note_references(58)
    assert refusal(data, "docx", "json") == (
        "cannot write json: " + overrun("the document tree and the output together", data))
    assert velmoran.convert(data, "docx", "plain").count("\n[58] ") == 1
    assert velmoran.convert(long_note_references(10), "docx", "plain").count("\n[10] ") == 1


def test_a_wide_header_over_short_rows():
    # Every row is padded to the header's 1,000 columns.
    text = "|a" * 1000 + "|\n" + "|-" * 1000 + "|\n" + "|b\n" * 1100
    assert refusal(text, "gfm", "html") == (
        "invalid gfm input: " + overrun("the document tree", text))
    # A real table pads a few cells: nothing to refuse.
    assert velmoran.convert("|a|b|c|\n|-|-|-|\n|1|\n", "gfm", "html").count("<td>") == 3


# ---- What the writers write ----------------------------------------------------------------

def referenced_notes(pieces, notes):
    # Each note of `pieces` words and links, referenced as many times.
    text = "".join(f"[^{n}]" * pieces + "\n\n" for n in range(notes))
    return text + "".join(f"[^{n}]: " + "word [a](u) " * pieces + "\n\n" for n in range(notes))


# Copies of six notes that fill about three fifths of the tree's room: 18 KB of Markdown.
NOTES = referenced_notes(185, 6)


@pytest.mark.parametrize("target, what, refused_as", [
    # The EPUB writer cuts the book from a copy of the tree, the notebook writer each cell's
    # Markdown, the rst writer keeps each note to write it at the end, LaTeX writes each
    # note from a copy: each copy is charged before it is made. The tree's limit is the
    # input's; the room the output shares with it is the writer's.
    ("epub", "the document tree", "invalid gfm input"),
    ("ipynb", "the document tree", "invalid gfm input"),
    ("rst", "the document tree", "invalid gfm input"),
    ("latex", "the document tree and the output together", "cannot write latex"),
])
def test_a_writer_copying_the_tree_needs_room_for_the_copy(target, what, refused_as):
    assert refusal(NOTES, "gfm", target) == f"{refused_as}: " + overrun(what, NOTES)


def test_a_tree_that_fills_most_of_its_room_still_converts():
    # Every reference keeps a copy of its note, the last of them numbered 6 × 185.
    assert velmoran.convert(NOTES, "gfm", "plain").count("\n[1110] word a word a") == 1


def colspans(rows):
    return "<table>" + '<tr><td colspan="1000">x</td></tr>' * rows + "</table>"


@pytest.mark.parametrize("target, rows", [("rst", 4000), ("plain", 6000), ("odt", 1500)])
def test_rows_of_cells_spanning_many_columns(target, rows):
    # Each row is laid out over all 1,000 columns: kilobytes of output for 34 bytes.
    html = colspans(rows)
    assert refusal(html, "html", target) == (
        f"cannot write {target}: " + overrun("the output", html))
    velmoran.convert(colspans(100), "html", target)


def links_to_one_definition(links, url):
    return "[a][r] " * links + f"\n\n[r]: <{url}>\n"


@pytest.mark.parametrize("target", ["html", "docx", "odt", "ipynb", "latex", "rst", "asciidoc"])
def test_one_paragraph_of_links_copying_one_long_target(target):
    # Each of the 200 links holds its own copy of the 100 KB target (in markup "&amp;" for
    # each "&"): 20 to 100 MB of output from one paragraph of 100 KB, refused as it is written.
    # The refusal names the output that could not be written, not the input, which is valid.
    text = links_to_one_definition(200, "&" * 100_000)
    assert refusal(text, "gfm", target) == f"cannot write {target}: " + overrun("the output", text)
    # Twenty copies fit.
    velmoran.convert(links_to_one_definition(20, "&" * 100_000), "gfm", target)


@pytest.mark.parametrize("source, links", [
    # One link to a line of a line block, to a cell of a table row, to a definition's term:
    # every piece is short, the block is not.
    ("markdown", "| [a][r]\n" * 200),
    ("gfm", "|" + "a|" * 200 + "\n|" + "-|" * 200 + "\n|" + "[a][r]|" * 200 + "\n"),
    ("markdown", "[a][r]\n:   b\n\n" * 200),
], ids=["lines", "cells", "terms"])
@pytest.mark.parametrize("target", ["html", "odt", "asciidoc"])
def test_a_block_of_short_pieces_each_copying_one_long_target(source, links, target):
    text = links + "\n[r]: <" + "&" * 100_000 + ">\n"
    assert refusal(text, source, target) == (
        f"cannot write {target}: " + overrun("the output", text))


@pytest.mark.parametrize("character, escaped", [("&", "&"), ("^", "%5E")])
def test_many_references_to_one_long_target_in_the_extended_flavour(character, escaped):
    # 20,000 references to one 100 KB target, which that flavour escapes ("^" three times as
    # long): the reader refuses them once their copies pass the tree's limit.
    text = links_to_one_definition(20000, character * 100_000)
    assert refusal(text, "markdown", "plain") == (
        "invalid pandoc_markdown input: " + overrun("the document tree", text))
    # A few hold the target escaped, each its own copy.
    tree = json.loads(velmoran.convert(links_to_one_definition(3, character * 10), "markdown",
                                       "json"))
    links = [inline for inline in tree["blocks"][0]["c"] if inline["t"] == "Link"]
    assert [link["c"][2][0] for link in links] == [escaped * 10] * 3


def test_a_lone_picture_holds_its_description_twice():
    # 200 links naming one 1,000,000-byte target fit the tree's room as a paragraph; as the
    # description of a lone picture they do not: its figure holds them twice, in its caption
    # and in its picture's description.
    links = "[a][r] " * 200
    definition = "\n\n[r]: <" + "&" * 1_000_000 + ">\n"
    velmoran.convert(links + definition, "markdown", "plain")
    figure = "![" + links + "](i.png)" + definition
    assert refusal(figure, "markdown", "plain") == (
        "invalid pandoc_markdown input: " + overrun("the document tree", figure))


def test_a_table_written_as_html_is_written_from_a_copy():
    # One cell holding 150 links naming one 1,000,000-byte target: plain text writes the table
    # from the tree, commonmark writes it as HTML from a copy of it, which the tree's room
    # does not hold.
    text = "| a |\n|---|\n| " + "[a][r] " * 150 + "|\n\n[r]: <" + "&" * 1_000_000 + ">\n"
    velmoran.convert(text, "gfm", "plain")
    assert refusal(text, "gfm", "commonmark") == (
        "invalid gfm input: " + overrun("the document tree", text))


@pytest.mark.parametrize("target", ["plain", "odt"])
def test_a_table_the_writer_lays_out_past_the_tree_limit(target):
    # Every one of the 16,000 rows is padded under a cell that spans 65,534 rows, 1,000
    # columns wide: the writer's layout passes the tree's limit, which is the input's.
    html = ('<table><tr><td colspan="1000">a</td><td rowspan="65534">b</td></tr>'
            + "<tr><td>c</td></tr>" * 16000 + "</table>")
    assert refusal(html, "html", target) == (
        "invalid html input: " + overrun("the document tree", html))


# ---- One stored copy of each image ---------------------------------------------------------

def test_an_image_drawn_many_times_is_stored_once():
    picture = png(40, 20)
    data = make_docx(para(*[run(extra=drawing("rId1")) for _ in range(50)]),
                     rels={"rId1": (IMAGE, "media/p.png")},
                     media={"word/media/p.png": picture})
    with zipfile.ZipFile(io.BytesIO(velmoran.convert(data, "docx", "odt"))) as odt:
        pictures = [n for n in odt.namelist() if n.startswith("Pictures/")]
        content = odt.read("content.xml").decode()
        manifest = odt.read("META-INF/manifest.xml").decode()
    assert pictures == ["Pictures/0.png"]
    assert manifest.count("Pictures/") == 1
    # Every drawing keeps a frame of its own.
    assert [content.count(f'draw:name="img{n}"') for n in (1, 50, 51)] == [1, 1, 0]
    assert content.count('xlink:href="Pictures/0.png"') == 50
    text = velmoran.convert(data, "docx", "ipynb")
    nbformat.validate(nbformat.reads(text, as_version=4))
    [cell] = json.loads(text)["cells"]
    assert list(cell["attachments"]) == ["media/p.png"]
    assert "".join(cell["source"]).count("attachment:media/p.png") == 50


# ---- A real document -----------------------------------------------------------------------

def test_a_table_of_forty_thousand_rows_converts():
    data = make_docx(word_table(40_000))
    text = velmoran.convert(data, "docx", "plain")
    assert text.count("\n") >= 40_000
    assert "r39999c5 value 199995" in text
