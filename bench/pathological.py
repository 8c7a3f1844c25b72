"""Hostile input shapes at 1, 4 and 16 MB: time per MB must stay flat as the size grows; and
the shapes that once took gigabytes from a small file, each at three sizes, against the
targets for memory and output.

usage: python3 bench/pathological.py [--sizes 1,4,16] [--counts 10000,100000] [--quick]
Each shape is a function from a target size in bytes to (input text, from format, to format).
A conversion that is refused (ConversionError) is timed like one that succeeds: refusing a
hostile input must cost no more than reading it. Each conversion runs in a process of its own
and is timed in CPU seconds. Prints shape, size, seconds, seconds per MB and whether it was
refused; the ratio of the largest size's time per MB to the smallest's shows any super-linear
growth (plain-words, an ordinary input, shows what memory and caches alone add). Nothing is
asserted. Add new shapes to SHAPES.

The memory shapes (MEMORY_SHAPES) are measured in a process that reads the input from a file,
so that building the input costs the measurement nothing: the peak memory the conversion adds
(resident set growth) and its output's size, beside the targets for an input of S bytes
(S: the input's length, or for a package the larger of its length and a sixteenth of the
content its directory declares): memory at most 256 MiB + 200 S, output at most 16 MiB + 64 S.
A shape within both prints "ok", whether it converted or was refused; those of MUST_CONVERT
(a grid table beside a picture's data URI, a table of 40,000 rows as Word writes it) are the
shapes of real documents and must convert.
"""

import argparse
import json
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


# ---- Shapes measured against the memory and output targets ----------------------------------

def fixtures():
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
    import fixtures.docx as docx
    import fixtures.epub as epub
    import fixtures.odt as odt
    return docx, odt, epub


def words(mib):
    # One paragraph of one-letter words: inflates a thousandfold in a package.
    return "a " * (int(mib * 1048576) // 2)


def floor_bomb_docx(mib):
    docx, _, _ = fixtures()
    return docx.make_docx(docx.para(docx.run(words(mib)))), "docx", "html"


def floor_bomb_odt(mib):
    _, odt, _ = fixtures()
    return odt.make_odt(f"<text:p>{words(mib)}</text:p>"), "odt", "html"


def floor_bomb_epub(mib):
    _, _, epub = fixtures()
    return epub.book({"c.xhtml": f"<p>{words(mib)}</p>"}), "epub", "html"


def padded_docx(mb):
    # mb of incompressible padding lets the archive declare 100 times as much: words fill it.
    import random
    docx, _, _ = fixtures()
    pad = random.Random(1).randbytes(int(mb * 1e6))
    return (docx.make_docx(docx.para(docx.run(words(mb * 90))), extra={"pad.bin": pad}),
            "docx", "html")


def empty_paragraphs_epub(mib):
    _, _, epub = fixtures()
    return epub.book({"c.xhtml": "<p/>" * (int(mib * 1048576) // 4)}), "epub", "html"


def long_note(references, target):
    docx, _, _ = fixtures()
    note = "".join(docx.para(docx.run(f"Paragraph {i} of the note, {i * 7919 % 1000} words."))
                   for i in range(1000))
    return (docx.make_docx(docx.para(*[docx.footnote_ref(1)] * references), footnotes={1: note}),
            "docx", target)


def noisy_png(size):
    # A PNG of random grey pixels, about size bytes whether deflated or not.
    import random
    import struct
    import zlib
    side = int(size ** 0.5)
    rng = random.Random(2)
    raw = b"".join(b"\x00" + rng.randbytes(side) for _ in range(side))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))


def image_drawn(drawings, target):
    # One 200 KB picture drawn many times.
    docx, _, _ = fixtures()
    body = docx.para(*[docx.run(extra=docx.drawing("rId1")) for _ in range(drawings)])
    return (docx.make_docx(body, rels={"rId1": (docx.IMAGE, "media/p.png")},
                           media={"word/media/p.png": noisy_png(200_000)}), "docx", target)


def colspan_rows(rows, target):
    return "<table>" + '<tr><td colspan="1000">x</td></tr>' * rows + "</table>", "html", target


def layout_runs(rows):
    # A cell spanning every row right of 1,000 columns: the table's layout gives each empty
    # row 1,001 runs, so its list of runs grows by reallocation until the budget stops it.
    return ("<table><tr><td colspan=\"1000\">x</td><td rowspan=\"65534\">y</td></tr>"
            + "<tr></tr>" * rows + "</table>", "html", "plain")


def wide_header(kb):
    # A header of 1000 columns over short rows: GFM pads every row to the header.
    head = "|a" * 1000 + "|\n" + "|-" * 1000 + "|\n"
    return head + "|b\n" * ((int(kb * 1000) - len(head)) // 3), "gfm", "html"


def widened_grid(rows):
    # A picture's data URI in the first cell of a grid table, then rows of short cells:
    # widening the column to the URI would pad every row to it. Such pages are common, so it
    # must convert.
    uri = "data:image/png;base64," + "A" * 100_000
    return (f'<table><tr><td><p><img src="{uri}"></p><p>x</p></td></tr>'
            + "<tr><td><p>a</p><p>b</p></td></tr>" * rows + "</table>", "html", "markdown")


def identical_cells(cells):
    cell = {"cell_type": "markdown", "metadata": {}, "source": []}
    notebook = {"cells": [cell] * cells, "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
    return json.dumps(notebook), "ipynb", "ipynb"


def repeated_spaces_odt(paragraphs, target):
    # Each paragraph asks for 4,096 spaces in 39 bytes; the content part is padded so that
    # its length allows every one of them.
    _, odt, _ = fixtures()
    body = '<text:p><text:s text:c="4096"/></text:p>' * paragraphs
    return odt.make_odt(body + " " * (paragraphs * 3700)), "odt", target


def tabs_docx(paragraphs):
    # The DOCX counterpart: tabs and line breaks, a node each from a few bytes of XML.
    docx, _, _ = fixtures()
    body = docx.para(docx.run("a", extra="<w:tab/><w:br/>" * 512), docx.run("b")) * paragraphs
    return docx.make_docx(body), "docx", "html"


def breaks_epub(mib):
    # The EPUB counterpart: one paragraph of line breaks.
    _, _, epub = fixtures()
    return epub.book({"c.xhtml": "<p>" + "<br/>" * (int(mib * 1048576) // 5) + "</p>"}), \
        "epub", "html"


def empty_cells_odt(rows):
    # Rows of empty cells: a cell and its row each from a few bytes.
    _, odt, _ = fixtures()
    row = "<table:table-row>" + "<table:table-cell/>" * 1000 + "</table:table-row>"
    return odt.make_odt(f"<table:table>{row * rows}</table:table>"), "odt", "html"


def referenced_notes(size, target, fill=0.9):
    # Notes of w pieces (a word and a link, the link's target a box of its own), each note
    # referenced w times: the copies fill about `fill` of what the document tree may hold for
    # a file of this size (a copied piece costs about 400 bytes), so that a writer gets about
    # the largest tree the limits let through.
    piece = "word [a](u) "
    limit = 128 * MIB + 128 * size
    pieces = max(1, round(fill * limit * (len(piece) + 6) / (400 * size)))
    notes = max(1, size // ((len(piece) + 6) * pieces))
    text = "".join(f"[^{n}]" * pieces + "\n\n" for n in range(notes))
    text += "".join(f"[^{n}]: " + piece * pieces + "\n\n" for n in range(notes))
    return text, "gfm", target


def padded_rows_docx(columns, target):
    # One row of many cells, then rows of one cell that the reader pads to the first's width
    # until its allowance of padding is spent.
    docx, _, _ = fixtures()
    cell = "<w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc>"
    rows = "<w:tr>" + cell * columns + "</w:tr>" + ("<w:tr>" + cell + "</w:tr>") * 400
    return docx.make_docx(f"<w:tbl>{rows}</w:tbl>"), "docx", target


def part_drawn(drawings, target):
    # A 16 MiB part that is no picture, drawn many times.
    docx, _, _ = fixtures()
    body = docx.para(*[docx.run(extra=docx.drawing("rId1")) for _ in range(drawings)])
    return (docx.make_docx(body, rels={"rId1": (docx.IMAGE, "media/p.bin")},
                           media={"word/media/p.bin": bytes(16 << 20)}), "docx", target)


def breaks_in_one_run(count):
    # One run of count line breaks, 7 bytes each: the list of the run's children grows to
    # hold them all.
    docx, _, _ = fixtures()
    return docx.make_docx(docx.para(docx.run("a", extra="<w:br/>" * count))), "docx", "html"


def utf16_chapter_epub(mib, target):
    # One chapter of CJK words in UTF-16 with a byte-order mark, filling mib MiB of declared
    # content: a character is two bytes there and three in UTF-8, and the words fill most of
    # the document tree's room.
    _, _, epub = fixtures()
    words = ("\u6f22\u5b57\u306e\u6587" * 2 + " ") * ((int(mib * 1048576) - 4096) // 18)
    chapter = epub.page(f"<p>{words}</p>").replace('encoding="UTF-8"', 'encoding="UTF-16"')
    return (epub.book({"c.xhtml": ""}, extra={"OEBPS/c.xhtml": chapter.encode("utf-16")}),
            "epub", target)


def word_table(rows, target="html"):
    # A real document: a 6-column table as Word writes one.
    docx, _, _ = fixtures()
    return docx.make_docx(docx.word_table(rows)), "docx", target


def svg_sprites(pictures):
    # A hidden sheet of one symbol of about 100 KB, drawn by many pictures in one paragraph:
    # each picture's data URL carries its own copy of the symbol.
    paths = "".join(f'<path d="M{i % 97} {i % 89}L{i % 83} {i % 79}Z"/>' for i in range(3000))
    sheet = f'<svg style="display:none"><symbol id="s" viewBox="0 0 10 10">{paths}</symbol></svg>'
    picture = '<svg viewBox="0 0 10 10"><use href="#s"/></svg>'
    return sheet + "<p>" + picture * pictures + "</p>", "html", "html"


def svg_chain(symbols):
    # As many symbols, each drawing the next, drawn by as many pictures: every picture
    # carries a copy of every symbol.
    chain = "".join(f'<symbol id="s{i}"><use href="#s{i + 1}"/></symbol>' for i in range(symbols))
    picture = '<svg viewBox="0 0 10 10"><use href="#s0"/></svg>'
    return (f'<svg style="display:none">{chain}</svg><p>' + picture * symbols + "</p>",
            "html", "html")


def cut_bookmarks(pairs):
    # Pairs of linked identifiers of 40 characters sharing their first 37, each also with "-"
    # after it: the second of a pair is no bookmark name, and the name made from it, cut to
    # 40 characters, is the first's, so it takes a number; past nine, the numbered names of
    # every pair are cut alike.
    def base36(n):
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"
        return "".join(digits[n // 36 ** k % 36] for k in (2, 1, 0))
    ids = ["a" * 37 + base36(i) for i in range(pairs)]
    return "".join(f"[t]{{#{i}}} [t]{{#{i}-}} [l](#{i}) [l](#{i}-)\n\n" for i in ids), \
        "markdown", "docx"


# The character of a link's target that a writer's output makes much of: HTML and the XML of
# the packages write `&` as `&amp;`, AsciiDoc writes `+` as `{plus}`, LaTeX `}` as `\}`.
URL_CHARACTERS = {"asciidoc": "+", "latex": "}", "rst": "_"}


def copies_that_fit(url_bytes, size, most):
    # How many copies of a target fill about four fifths of what the document tree may hold
    # for an input of about size bytes, so that the writers get the largest tree (at most most).
    return max(1, min(most, int(0.8 * (128 * MIB + 128 * size) / url_bytes)))


def referenced_links(url_bytes, target, picture=False):
    # Links in one paragraph naming one definition whose target is url_bytes of one
    # character: every link holds its own copy of the target, so the paragraph's output is
    # as many times the input's size (200 links at 1 MB, fewer for longer targets).
    mark = "!" if picture else ""
    url = URL_CHARACTERS.get(target, "&") * url_bytes
    count = copies_that_fit(url_bytes, url_bytes, 200)
    return f"{mark}[a][r] " * count + f"\n\n[r]: <{url}>\n", "gfm", target


def referenced_in_pieces(url_bytes, target, layout):
    # The same links one to a piece of one block: the lines of a line block, the cells of one
    # table row, the terms of a definition list. Each piece is short; the block is not.
    url = URL_CHARACTERS.get(target, "&") * url_bytes
    count = copies_that_fit(url_bytes, url_bytes, 200)
    definition = f"\n[r]: <{url}>\n"
    if layout == "lines":
        return "| [a][r]\n" * count + definition, "markdown", target
    if layout == "terms":
        return "[a][r]\n:   b\n\n" * count + definition, "markdown", target
    return ("|" + "a|" * count + "\n|" + "-|" * count + "\n|" + "[a][r]|" * count + "\n"
            + definition, "gfm", target)


def hyperlinks_docx(url_bytes, target):
    # The same in a DOCX: hyperlinks in one paragraph naming one external relationship (130 at
    # 1 MB); the package's S is a sixteenth of the relationships part. "'" needs no escape in
    # the relationship's attribute, and the writers' markup writes it at length as "&" is.
    from xml.sax.saxutils import escape
    docx, _, _ = fixtures()
    url = escape(URL_CHARACTERS.get(target, "'") * url_bytes)
    count = copies_that_fit(url_bytes, len(url) // 16, 130)
    # A word between links keeps the reader from joining them into one.
    link = '<w:hyperlink r:id="rId9">' + docx.run("a") + "</w:hyperlink>" + docx.run(" b ")
    return (docx.make_docx(docx.para(*[link] * count), rels={"rId9": (docx.HYPERLINK, url)}),
            "docx", target)


def many_references(references):
    # Many links naming one definition of a 60 KB target, just short of what the document tree
    # may hold: the reader must refuse them within the memory target.
    return "[a][r] " * references + "\n\n[r]: <" + "u" * 60_000 + ">\n", "markdown", "json"


def long_references(references, character="&"):
    # Many links of the extended flavour naming one definition whose target is 1,000,000 bytes:
    # the tree's limit refuses them after a few hundred copies, and the reader must stop there
    # rather than go on escaping the target for every later reference. "^" is written "%5E".
    return ("[a][r] " * references + "\n\n[r]: <" + character * 1_000_000 + ">\n",
            "markdown", "json")


def figure_references(url_bytes):
    # A lone picture whose description holds links naming one definition, filling four fifths
    # of the tree's room: its figure holds the description twice (the caption and the
    # picture's), so the second copy must be refused before it is made.
    count = copies_that_fit(url_bytes, url_bytes, 200)
    return ("![" + "[a][r] " * count + "](i.png)\n\n[r]: <" + "&" * url_bytes + ">\n",
            "markdown", "json")


def emphasis_links(url_bytes, target="odt"):
    # Twelve links naming one definition inside 150 nested emphases: the writer must not copy
    # each link's markup once for every emphasis around it.
    links = " ".join(["[a][r]"] * 12)
    return ("*x " * 150 + links + " x*" * 150 + "\n\n[r]: <" + "&" * url_bytes + ">\n",
            "markdown", target)


def quoted_links(url_bytes, target="odt"):
    # The same twelve links in a paragraph inside 150 nested block quotes, to ODT (and rst,
    # AsciiDoc, LaTeX): nor must the writer copy a block's markup once for every block around
    # it, or indent it again for every quote around it.
    links = " ".join(["[a][r]"] * 12)
    return "> " * 150 + links + "\n\n[r]: <" + "&" * url_bytes + ">\n", "markdown", target


def listed_links(url_bytes, target):
    # The twelve links in the text of the innermost of 95 nested list items (the Markdown
    # reader's deepest): each item writes what it holds behind its marker once.
    links = " ".join(["[a][r]"] * 12)
    return "- " * 95 + links + "\n\n[r]: <" + "&" * url_bytes + ">\n", "markdown", target


def nested_words(size, target, opening, closing, depth):
    # A paragraph of size bytes of words inside depth nested containers (list items, or
    # superscripts, whose text plain text maps or marks), to a writer that keeps the words.
    return opening * depth + "word " * (size // 5) + closing * depth + "\n", "markdown", target


def small_caps_words(size):
    # The words inside 990 nested small capitals, as only the JSON reader builds them: the
    # plain writer capitalises them once, not once for every small capitals around them.
    words = '{"t":"Str","c":"word"},{"t":"Space"},' * (size // 38) + '{"t":"Str","c":"word"}'
    inlines = '{"t":"SmallCaps","c":[' * 990 + words + "]}" * 990
    return ('{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":[' + inlines
            + "]}]}", "json", "plain")


def cell_links(url_bytes):
    # One cell of a GFM table holding links naming one definition, to commonmark, which writes
    # every table as HTML: the copy of the table and the HTML made of it are charged.
    count = copies_that_fit(url_bytes, url_bytes, 200)
    return ("| a |\n|---|\n| " + "[a][r] " * count + "|\n\n[r]: <" + "&" * url_bytes + ">\n",
            "gfm", "commonmark")


WRITERS = ("html", "gfm", "docx", "odt", "epub", "ipynb", "json", "latex", "rst", "asciidoc",
           "plain")
MIB = 1 << 20

# name: (shape, its three sizes, what a size counts)
MEMORY_SHAPES = {
    "floor-bomb-docx": (floor_bomb_docx, (15, 30, 60), "MiB inflated"),
    "floor-bomb-odt": (floor_bomb_odt, (15, 30, 60), "MiB inflated"),
    "floor-bomb-epub": (floor_bomb_epub, (15, 30, 60), "MiB inflated"),
    "padded-docx": (padded_docx, (0.33, 0.65, 1.3), "MB padding"),
    "empty-paragraphs-epub": (empty_paragraphs_epub, (4, 8, 16), "MiB of <p/>"),
    "note-refs-docx-plain": (lambda n: long_note(n, "plain"), (24, 240, 10000), "references"),
    "note-refs-docx-json": (lambda n: long_note(n, "json"), (24, 240, 10000), "references"),
    "image-drawn-docx-odt": (lambda n: image_drawn(n, "odt"), (1000, 10000, 100000), "drawings"),
    "image-drawn-docx-ipynb": (lambda n: image_drawn(n, "ipynb"), (1000, 10000, 100000),
                               "drawings"),
    "colspans-html-rst": (lambda n: colspan_rows(n, "rst"), (10000, 30000, 100000), "rows"),
    "colspans-html-plain": (lambda n: colspan_rows(n, "plain"), (10000, 30000, 100000), "rows"),
    "colspans-html-latex": (lambda n: colspan_rows(n, "latex"), (10000, 30000, 100000), "rows"),
    "colspans-html-odt": (lambda n: colspan_rows(n, "odt"), (10000, 30000, 100000), "rows"),
    "wide-header-gfm": (wide_header, (34, 100, 304), "KB"),
    "identical-cells-ipynb": (identical_cells, (4000, 8000, 16000), "cells"),
    "spaces-odt-html": (lambda n: repeated_spaces_odt(n, "html"), (4250, 8500, 17000),
                        "paragraphs"),
    "spaces-odt-epub": (lambda n: repeated_spaces_odt(n, "epub"), (4250, 8500, 17000),
                        "paragraphs"),
    "tabs-docx": (tabs_docx, (2000, 4000, 8000), "paragraphs"),
    "breaks-epub": (breaks_epub, (4, 8, 16), "MiB of <br/>"),
    "empty-cells-odt": (empty_cells_odt, (800, 1600, 3200), "rows"),
    "layout-runs-html-plain": (layout_runs, (16500, 33000, 66000), "rows"),
    **{f"part-drawn-docx-{target}": (lambda n, target=target: part_drawn(n, target),
                                     (1000, 10000, 100000), "drawings")
       for target in ("odt", "docx", "epub")},
    **{f"notes-gfm-{target}": (lambda n, target=target: referenced_notes(n, target),
                               (60_000, 1_000_000, 4_000_000), "bytes")
       for target in WRITERS},
    # Half as many: the writers that copy the tree or write much get about the largest tree
    # they convert.
    **{f"half-notes-gfm-{target}": (lambda n, target=target: referenced_notes(n, target, 0.45),
                                    (60_000, 1_000_000, 4_000_000), "bytes")
       for target in ("epub", "ipynb", "docx", "odt", "json", "latex", "rst")},
    **{f"padded-rows-docx-{target}": (lambda n, target=target: padded_rows_docx(n, target),
                                      (1000, 2000, 3000), "columns")
       for target in WRITERS},
    "breaks-run-docx": (breaks_in_one_run, (1_000_000, 2_000_000, 2_500_000), "breaks"),
    **{f"utf16-chapter-epub-{target}": (lambda n, target=target: utf16_chapter_epub(n, target),
                                        (16, 32, 64), "MiB of UTF-16")
       for target in ("html", "json")},
    "svg-sprites-html": (svg_sprites, (1000, 4000, 16000), "pictures"),
    "svg-chain-html": (svg_chain, (1000, 4000, 16000), "symbols"),
    "cut-bookmarks-markdown-docx": (cut_bookmarks, (1000, 4000, 16000), "pairs"),
    **{f"ref-links-gfm-{target}": (lambda n, target=target: referenced_links(n, target),
                                   (1_000_000, 4_000_000, 16_000_000), "URL bytes")
       for target in WRITERS},
    **{f"ref-pictures-gfm-{target}": (
        lambda n, target=target: referenced_links(n, target, picture=True),
        (1_000_000, 4_000_000, 16_000_000), "URL bytes")
       for target in WRITERS},
    **{f"hyperlinks-docx-{target}": (lambda n, target=target: hyperlinks_docx(n, target),
                                     (1_000_000, 4_000_000, 16_000_000), "URL bytes")
       for target in WRITERS},
    **{f"ref-{layout}-{target}": (
        lambda n, target=target, layout=layout: referenced_in_pieces(n, target, layout),
        (1_000_000, 4_000_000, 16_000_000), "URL bytes")
       for layout in ("lines", "cells", "terms") for target in WRITERS},
    "many-references-markdown": (many_references, (4000, 16000, 64000), "references"),
    "long-references-markdown": (long_references, (1250, 5000, 20000), "references"),
    "long-escaped-references-markdown": (lambda n: long_references(n, "^"), (1250, 5000, 20000),
                                         "references"),
    "figure-references-markdown": (figure_references, (1_000_000, 4_000_000, 16_000_000),
                                   "URL bytes"),
    **{f"emphasis-links-markdown-{target}": (
        lambda n, target=target: emphasis_links(n, target), (1_000_000, 4_000_000, 16_000_000),
        "URL bytes")
       for target in ("odt", "gfm", "commonmark", "markdown", "ipynb")},
    **{f"quoted-links-markdown-{target}": (lambda n, target=target: quoted_links(n, target),
                                           (1_000_000, 4_000_000, 16_000_000), "URL bytes")
       for target in ("odt", "rst", "asciidoc", "latex")},
    **{f"listed-links-markdown-{target}": (lambda n, target=target: listed_links(n, target),
                                           (1_000_000, 4_000_000, 16_000_000), "URL bytes")
       for target in ("rst", "asciidoc")},
    "listed-words-markdown-plain": (lambda n: nested_words(n, "plain", "- ", "", 95),
                                    (1_000_000, 4_000_000, 16_000_000), "bytes"),
    **{f"script-words-markdown-{target}": (
        lambda n, target=target: nested_words(n, target, "^x ", " x^", 150),
        (1_000_000, 4_000_000, 16_000_000), "bytes")
       for target in ("plain", "latex")},
    "small-caps-json-plain": (small_caps_words, (1_000_000, 4_000_000, 16_000_000), "bytes"),
    "cell-links-gfm-commonmark": (cell_links, (1_000_000, 4_000_000, 16_000_000), "URL bytes"),
    "widened-grid-html-markdown": (widened_grid, (100, 1000, 10000), "rows"),
    "word-table-docx": (word_table, (10000, 20000, 40000), "rows"),
}
# Shapes that real documents take: they must convert.
MUST_CONVERT = ("widened-grid-html-markdown", "word-table-docx")


def budget_input_size(data):
    size = len(data)
    if data[:2] == b"PK":
        import io
        import zipfile
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            size = max(size, sum(info.file_size for info in archive.infolist()) // 16)
    return size


def peak_resident_bytes():
    """The process's peak resident set so far. Read from /proc where there is one: a child's
    ru_maxrss starts from its parent's peak, which building a large input in the parent raises
    above anything the conversion reaches."""
    try:
        for line in pathlib.Path("/proc/self/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    import resource
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def measure_memory_here(path, source, target):
    """In a process of its own: converts the input in path, prints JSON of the figures."""
    data = pathlib.Path(path).read_bytes()
    before = peak_resident_bytes()
    start = time.process_time()
    try:
        out = velmoran.convert(data, source, target)
        result, size = "converted", len(out)
    except velmoran.ConversionError as error:
        result, size = "refused: " + str(error), 0
    seconds = time.process_time() - start
    peak = peak_resident_bytes() - before
    print(json.dumps({"seconds": seconds, "peak": peak, "output": size, "result": result}))


def run_memory(quick, only=None) -> None:
    import tempfile
    print(f"{'shape':24} {'size':>14} {'input MB':>9} {'S MB':>7} {'peak MB':>8} {'target':>7}"
          f" {'out MB':>7} {'target':>7} {'seconds':>8}  verdict, result")
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "input"
        for name, (shape, sizes, unit) in MEMORY_SHAPES.items():
            if only and not any(name.startswith(prefix) for prefix in only):
                continue
            for amount in sizes[:2] if quick else sizes:
                data, source, target = shape(amount)
                data = data.encode("utf-8") if isinstance(data, str) else data
                path.write_bytes(data)
                s = budget_input_size(data)
                del data
                out = subprocess.run([sys.executable, __file__, "--memory-one", str(path), source,
                                      target], capture_output=True, text=True)
                if out.returncode != 0:
                    print(f"{name:24} {amount:>8} failed: {out.stderr.strip()[-300:]}")
                    continue
                r = json.loads(out.stdout)
                memory_target = 256 * MIB + 200 * s
                output_target = 16 * MIB + 64 * s
                within = r["peak"] <= memory_target and r["output"] <= output_target
                verdict = "ok" if within else "OVER"
                if name in MUST_CONVERT and r["result"] != "converted":
                    verdict = "REFUSED"
                result = r["result"]
                if "conversion limit: " in result:
                    # What ran over is what matters: "... conversion limit: {what} would pass".
                    what = result.split("conversion limit: ")[1].split(" would pass")[0]
                    result = f"refused: {what}"
                print(f"{name:24} {f'{amount} {unit}':>14} {path.stat().st_size / 1e6:>9.3f}"
                      f" {s / 1e6:>7.2f} {r['peak'] / 1e6:>8.1f} {memory_target / 1e6:>7.0f}"
                      f" {r['output'] / 1e6:>7.2f} {output_target / 1e6:>7.1f}"
                      f" {r['seconds']:>8.2f}  {verdict}, {result}")
                sys.stdout.flush()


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
    if len(sys.argv) == 5 and sys.argv[1] == "--memory-one":
        measure_memory_here(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1,4,16", help="sizes in MB, comma-separated")
    ap.add_argument("--counts", default="10000,100000",
                    help="paragraph counts of the counted shapes, comma-separated")
    ap.add_argument("--quick", action="store_true",
                    help="the memory shapes at their two smaller sizes only")
    ap.add_argument("--memory-only", action="store_true",
                    help="run the memory shapes alone")
    ap.add_argument("--shapes", default="",
                    help="the memory shapes whose names start with one of these, comma-separated")
    args = ap.parse_args()
    only = [prefix for prefix in args.shapes.split(",") if prefix]
    if args.memory_only:
        run_memory(args.quick, only)
        return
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
    print()
    print("memory shapes (peak memory growth and output, against 256 MiB + 200 S and "
          "16 MiB + 64 S):")
    run_memory(args.quick, only)


if __name__ == "__main__":
    main()
