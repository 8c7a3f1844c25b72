"""The HTML reader's tables, endnotes and inline SVG, seen as JSON trees."""
import base64
import io
import json
import re
import zipfile

import pytest

import velmoran
from fixtures.budget import overrun
from fixtures.epubcheck import epubcheck_problems
from fixtures.html_anchors import assert_links_reach, link_landings
from fixtures.tree import (
    LB, NO_ATTR, SP, attr, bullets, cell, colspec, div, document, header, image, link, node,
    note, para, plain, row, s, span, table, words, wrap)

TOO_DEEP = "invalid html input: html nests deeper than 200 levels"


def blocks(text):
    return json.loads(velmoran.convert(text, "html", "json"))["blocks"]


def only_table(text):
    [block] = blocks(text)
    assert block["t"] == "Table"
    return block


def cells_of(text):
    """Cells of every row of the table's head and body, as (attr, alignment, rows, cols)."""
    t = only_table(text)["c"]
    rows = t[3][1] + t[4][0][3]
    return [[(c[0], c[1]["t"], c[2], c[3]) for c in r[1]] for r in rows]


def pcell(text, **kwargs):
    return cell(plain(s(text)), **kwargs)


def test_head_from_a_first_row_of_th():
    page = ("<table><tr><th>a</th><th>b</th></tr>"
            "<tr><td align='center'>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>")
    assert only_table(page) == table(
        [colspec("AlignCenter"), colspec()],
        head=[row(pcell("a"), pcell("b"))],
        bodies=[([], [row(pcell("1", align="AlignCenter"), pcell("2")),
                      row(pcell("3"), pcell("4"))])])


def test_alignments_from_the_head_when_the_body_is_empty():
    page = "<table><thead><tr><th align=right>a</th></tr></thead><tbody></tbody></table>"
    assert only_table(page) == table([colspec("AlignRight")],
                                     head=[row(pcell("a", align="AlignRight"))],
                                     bodies=[([], [])])


def test_an_empty_table():
    assert only_table("<table></table>") == table([], bodies=[([], [])])


@pytest.mark.parametrize("attrs, expected", [
    ('align=" center "', (NO_ATTR, "AlignCenter", 1, 1)),
    ('style="text-align: right; color:red"', (attr("", [], [("style", "color: red")]),
                                              "AlignRight", 1, 1)),
    ('style="text-align:right"', (NO_ATTR, "AlignRight", 1, 1)),
    ('align="left" style="text-align: middle; x"', (NO_ATTR, "AlignLeft", 1, 1)),
    ('style="a:1" style="b:2" class="c"', (attr("", ["c"], [("style", "a: 1")]),
                                           "AlignDefault", 1, 1)),
    # The identifier moves into the content (writers leave a cell's Attr out).
    ('colspan="2" rowspan="3" id="i"', (NO_ATTR, "AlignDefault", 3, 2)),
    ('colspan="0" rowspan="-3"', (NO_ATTR, "AlignDefault", 1, 1)),
    ('colspan="abc" rowspan=" 2"', (NO_ATTR, "AlignDefault", 1, 1)),
    ('colspan="+2"', (NO_ATTR, "AlignDefault", 1, 2)),
    ('colspan="99999999999999999999"', (NO_ATTR, "AlignDefault", 1, 1)),
    # A row span ends with its row group.
    ('rowspan="9"', (NO_ATTR, "AlignDefault", 3, 1)),
])
def test_cell_attributes(attrs, expected):
    rows = cells_of(f"<table><tr><td {attrs}>x</td></tr><tr></tr><tr></tr></table>")
    assert rows[0] == [expected]


@pytest.mark.parametrize("spans, expected", [
    ('colspan="1000" rowspan="65534"', (65534, 1000)),
    ('colspan="1001" rowspan="65535"', (65534, 1000)),
])
def test_span_limits(spans, expected):
    rows = cells_of(f"<table><tr><td {spans}>x</td></tr>" + "<tr></tr>" * 65535 + "</table>")
    assert rows[0][0][2:] == expected


def test_row_spans_end_with_their_row_group():
    # The groups of one kind become one: a span stops where its own group ends.
    page = ('<table><tbody><tr><td rowspan="3">a</td><td>b</td></tr><tr><td>c</td></tr>'
            '</tbody><tbody><tr><td>d</td><td>e</td></tr></tbody></table>')
    assert [[c[2] for c in r] for r in cells_of(page)] == [[2, 1], [1], [1, 1]]


def test_cell_and_caption_identifiers_stay_as_anchors():
    t = only_table('<table><caption id="c">cap</caption><tr><td id="c1">x</td>'
                   '<th id="c2"><ul><li>y</li></ul></th><td id="c3"></td></tr></table>')["c"]
    assert t[1] == [None, [plain(span(attr("c")), s("cap"))]]
    [[_, cells]] = t[4][0][3]
    assert [c[4] for c in cells] == [[plain(span(attr("c1")), s("x"))],
                                     [div(attr("c2"), bullets([plain(s("y"))]))],
                                     [div(attr("c3"))]]
    assert all(c[0] == NO_ATTR for c in cells)


@pytest.mark.parametrize("rows, columns", [
    # The second row starts right of the positions the first row's cell comes down over.
    ('<tr><td rowspan="2" colspan="2">x<td>y<tr><td>p<td>q<td>r<td>s', 6),
    ('<tr><td rowspan="3">a<td>b<tr><td>c<tr><td>d<td>e', 3),
    # Positions a row leaves empty left of a span from above count too.
    ('<tr><td>a<td>b<td rowspan="2">c<tr><td>d', 3),
    # A head's spans end with it; a column span stops where a cell from above comes down.
    ('<thead><tr><th rowspan="2">h<th>k</thead><tbody><tr><td>1<td>2', 2),
    ('<tr><td>a<td rowspan="2">b<tr><td colspan="3">c', 2),
])
def test_column_count_takes_covered_positions(rows, columns):
    assert len(only_table(f"<table>{rows}</table>")["c"][2]) == columns


def test_row_identifiers_stay_as_anchors():
    t = only_table('<table><tr id="r1"><td id="c1">a</td><td>b</td></tr>'
                   '<tr id="r2"><td><ul><li>c</li></ul></td></tr><tr id="r3"><td></td></tr>'
                   '</table>')["c"]
    assert [r[1][0][4] for r in t[4][0][3]] == [
        [plain(span(attr("r1")), span(attr("c1")), s("a"))],
        [div(attr("r2"), bullets([plain(s("c"))]))],
        [div(attr("r3"))]]


def test_row_group_and_empty_row_identifiers_stay_at_the_table():
    page = ('<table><thead id="h"><tr><th>A</th></tr></thead>'
            '<tbody id="b"><tr id="r0"></tr><tr id="r1"><td id="c1">a</td></tr></tbody>'
            '<tfoot id="f"><tr id="r9"></tr></tfoot></table>'
            '<table id="t"><tbody id="b2"><tr id="r2"></tr></tbody></table>'
            '<p>' + " ".join(f'<a href="#{i}">{i}</a>'
                             for i in ("h", "b", "r0", "r1", "c1", "f", "r9", "t", "b2", "r2"))
            + "</p>")
    before_first, first, before_second, before_second_too, second = blocks(page)[:5]
    # A group's identifier and those of rows without cells go to the next row's first cell;
    # those no row takes stay at the table: its own identifier when it has none, or empty
    # divisions before it.
    assert before_first == div(attr("r9")) and first["c"][0] == attr("f")
    assert before_second == div(attr("b2")) and before_second_too == div(attr("r2"))
    assert second["c"][0] == attr("t")
    last = first
    head_cell = last["c"][3][1][0][1][0][4]
    assert head_cell == [plain(span(attr("h")), s("A"))]
    body_rows = last["c"][4][0][3]
    assert body_rows[1][1][0][4] == [
        plain(span(attr("b")), span(attr("r0")), span(attr("r1")), span(attr("c1")), s("a"))]
    out = velmoran.convert(page, "html", "html")
    assert_links_reach(out, ["h", "b", "r0", "r1", "c1", "f", "r9", "t", "b2", "r2"])


def test_a_huge_colspan_gives_1000_columns():
    t = only_table('<table><tr><td colspan="4000000000">x</td></tr></table>')["c"]
    assert len(t[2]) == 1000
    assert t[4][0][3][0][1][0][3] == 1000


@pytest.mark.parametrize("cols, widths", [
    ('<col width="50%"><col width="100"><col style="width: 25%">', [0.5, None, 0.25]),
    ('<col style="color: red; width : 10 % ">', [0.1]),
    ('<col width=" 30 %">', [0.3]),
    ('<col width="inf%"><col width="abc%"><col>', [None, None, None]),
])
def test_column_widths(cols, widths):
    t = only_table(f"<table><colgroup>{cols}</colgroup><tr><td>x</td></tr></table>")["c"]
    assert t[2] == [colspec(width=w) for w in widths]


def test_column_count_and_complex_cells():
    rows = "<tr><td>a</td><td>b</td></tr><tr><td>a</td><td>b</td><td>{}</td></tr>"
    simple = only_table("<table>" + rows.format("c") + "</table>")["c"]
    assert simple[2] == [colspec()] * 3
    complex_ = only_table("<table>" + rows.format("<ul><li>c</li></ul>") + "</table>")["c"]
    assert complex_[2] == [colspec(width=1 / 3)] * 3
    broken = only_table("<table><tr><td>a<br>b</td></tr></table>")["c"]
    assert broken[2] == [colspec(width=1.0)]


def test_captions_groups_and_loose_rows():
    page = ("<table class='t'><caption>one</caption><caption>two</caption>"
            "<tfoot class='f'><tr><td>f</td></tr></tfoot>"
            "<tbody class='b'><tr class='r'><td>b1</td></tr></tbody>"
            "<template><tr><td>loose</td></tr></template>"
            "<tbody><tr><td>b2</td></tr></tbody></table>")
    assert only_table(page) == table(
        [colspec()], bodies=[([], [row(pcell("b1")), row(pcell("b2")), row(pcell("loose"))])],
        foot=[row(pcell("f"))], caption=[plain(s("two"))], a=attr("", ["t"]))


def test_nested_tables_count_twice():
    def nested(n):
        return "<table><tr><td>" * n + "x" + "</td></tr></table>" * n
    assert blocks(nested(100))
    with pytest.raises(velmoran.ConversionError, match=TOO_DEEP):
        blocks(nested(101))


# ---- Notes ------------------------------------------------------------------------------

NOTES = ('<p>a<a role="doc-noteref" href="#fn1">1</a> b<a role="doc-noteref" href="#fn2">2</a>'
         ' c<a role="doc-noteref" href="#fn3">3</a></p>'
         '<section role="doc-endnotes"><ol>'
         '<li id="fn1"><p>one <a href="#r1" class="footnote-back">\u21a9</a></p></li>'
         '<li id="fn2"><p>two</p> <a href="#r2" role="doc-backlink">\u21a9</a></li>'
         "</ol></section>")


def test_notes_read_where_they_are_referenced():
    assert blocks(NOTES) == [para(
        s("a"), note(para(s("one"))), SP, s("b"), note(para(s("two"))), SP, s("c"),
        link([s("3")], "#fn3", a=attr("", [], [("role", "doc-noteref")])))]


@pytest.mark.parametrize("containers, expected", [
    ('<section role="doc-endnotes"><p id="n">first</p><p id="n">second</p></section>', "first"),
    ('<aside role="doc-endnotes"><p id="n">first</p></aside>'
     '<div role="doc-endnotes"><div><p id="n">second</p></div></div>', "second"),
    ('<aside role="doc-endnotes"><div><div id="n">deep</div></div></aside>', "deep"),
])
def test_duplicate_note_ids(containers, expected):
    page = '<p><a role="doc-noteref" href="#n">r</a></p>' + containers
    # The note is the content of the element carrying the id.
    assert blocks(page) == [para(note(plain(s(expected))))]


def test_note_headers_number_on_from_the_body():
    # Each copy of a note is a place of its own: its headers' identifiers follow the body's.
    page = ('<h1>Intro</h1><p><a role="doc-noteref" href="#n">r</a>'
            '<a role="doc-noteref" href="#n">r</a></p><h1>Intro</h1>'
            '<section role="doc-endnotes"><div id="n"><h1>Intro</h1><h2 id="own">O</h2>'
            '</div></section>')
    def note_copy(n):
        return note(header(1, attr(f"intro-{n}"), s("Intro")), header(2, attr("own"), s("O")))
    assert blocks(page) == [header(1, attr("intro"), s("Intro")), para(note_copy(2), note_copy(3)),
                            header(1, attr("intro-1"), s("Intro"))]


def test_links_reach_row_and_note_header_identifiers():
    page = ('<h2>x</h2><p><a href=" #x ">body</a> <a href="#r1">row</a>'
            '<a role="doc-noteref" href="#n">1</a></p>'
            '<table><tr id="r1"><td>a</td></tr></table>'
            '<section role="doc-endnotes"><div id="n"><h2>x</h2></div></section>')
    out = velmoran.convert(page, "html", "html")
    assert_links_reach(out, ["x", "r1"])
    # The body's link reaches the body's header, not the note's.
    assert '<h2 id="x">x</h2>' in out


def test_notes_no_reference_calls_stay_as_blocks():
    # The first container's note is called, so it lives on in its reference; the second's are
    # not (links of other pages lead to them): it stays where it stands, with its ids.
    page = ('<p id="r1">a<a role="doc-noteref" href="#fn1">1</a></p>'
            '<section role="doc-endnotes"><ol><li id="fn1"><p>called</p></li></ol></section>'
            '<h1>Notes</h1><section role="doc-endnotes" id="notes"><ol>'
            '<li id="n1"><p>First note. <a href="#r1" role="doc-backlink">back</a></p></li>'
            '<li id="n2"><p>Second note.</p></li></ol></section>'
            '<aside role="doc-endnotes" id="more"><p id="n3">Third note.</p></aside>'
            '<p><a href="#n1">to 1</a> <a href="#n2">to 2</a> <a href="#n3">to 3</a> '
            '<a href="#notes">notes</a> <a href="#more">more</a></p>')
    out = velmoran.convert(page, "html", "html")
    assert_links_reach(out, ["r1", "n1", "n2", "n3", "notes", "more"])
    text = velmoran.convert(page, "html", "plain")
    assert text.count("called") == 1
    for words_kept in ("First note.", "Second note.", "Third note."):
        assert words_kept in text


@pytest.mark.parametrize("container", [
    # Entries of a numbered list.
    '<section role="doc-endnotes"><ol><li id="n1"><p>One</p></li>'
    '<li id="n2"><p>Two, only linked</p></li></ol></section>',
    # Entries inside a wrapper without an id, the one nothing calls first.
    '<aside role="doc-endnotes"><div><p id="n2">Two, only linked</p><p id="n1">One</p></div>'
    '</aside>',
    # Entries that are spans of one paragraph.
    '<div role="doc-endnotes"><p><span id="n1">One</span> <span id="n2">Two, only linked</span>'
    '</p></div>',
])
def test_a_note_nothing_calls_stays_beside_called_ones(container):
    page = ('<p>See<a role="doc-noteref" href="#n1">1</a> and <a href="#n2">note two</a>.</p>'
            + container)
    out = velmoran.convert(page, "html", "html")
    landings = link_landings(out)
    assert ("note two", "Two, only linked") in landings
    # The called note's reference and back link reach each other.
    assert len(landings) == 3 and None not in {reached for _, reached in landings}, landings
    text = velmoran.convert(page, "html", "plain")
    assert text.count("One") == 1 and text.count("Two, only linked") == 1, text


def test_a_note_past_the_depth_limit_is_left_out():
    page = ('<p><a role="doc-noteref" href="#n">r</a></p><section role="doc-endnotes">'
            '<div id="n">' + "<div>" * 101 + "x" + "</div>" * 101 + "</div></section>")
    assert blocks(page) == [para(link([s("r")], "#n", a=attr("", [], [("role", "doc-noteref")])))]


def note_page(body, references):
    return ('<p>' + '<a role="doc-noteref" href="#n">r</a>' * references + "</p>"
            '<section role="doc-endnotes"><div id="n">' + body + "</div></section>")


@pytest.mark.parametrize("body, fits, cap", [
    # 100,000 nodes a copy (a Plain and 99,999 inlines): the page's document tree refuses
    # them long before the note cap of 10,000,000 nodes.
    ("a " * 49999 + "a", 5, None),
    # One word of 1 MiB: the document tree of a page this size would take 256 copies and a
    # little more, but the note cap of 256 MiB of text stops the copies first.
    ("x" * 1048576, 50, "footnote references copy more than 268435456 bytes of text"),
], ids=["nodes", "bytes"])
def test_note_copies_are_charged_to_the_document_tree(body, fits, cap):
    assert len(blocks(note_page(body, fits))[0]["c"]) == fits
    page = note_page(body, 300)
    with pytest.raises(velmoran.ConversionError) as error:
        blocks(page)
    assert str(error.value) == "invalid html input: " + (cap or overrun("the document tree", page))


# ---- SVG ----------------------------------------------------------------------------------

def test_inline_svg_is_an_image():
    url = ("data:image/svg+xml;base64,"
           "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHZpZXdC"
           "b3g9IjAgMCAxIDEiPjxjaXJjbGUgcj0iMSIgLz48L3N2Zz4=")
    assert blocks('<p><svg viewBox="0 0 1 1"><circle r="1"/></svg></p>') == [
        para(image([], url))]


ICONS = ('<svg xmlns="http://www.w3.org/2000/svg" style="display: none">'
         '<symbol id="i-x" viewBox="0 0 16 16"><path d="M0 0h16v16z"/><use href="#i-y"/></symbol>'
         '<symbol id="i-y"><circle r="2"/></symbol></svg>'
         '<svg class="d-none"><defs><symbol id="i-z"><path d="M0 0h1z"/></symbol></defs></svg>'
         '<p id="top">Icon <svg width="16" height="16"><use href="#i-x"/></svg> and '
         '<svg width="16" height="16"><use xlink:href="#i-missing"/><use href="#i-x"/>'
         '<use href="#top"/></svg> end <a href="#top">up</a></p>')


def svg_markups(node):
    prefix = "data:image/svg+xml;base64,"
    return [base64.b64decode(url).decode()
            for url in re.findall(re.escape(prefix) + r'([^"]*)', json.dumps(node))]


def test_icons_carry_the_symbols_they_use():
    # A sheet that only defines symbols is no picture, hidden by its style or not; each icon
    # holds the symbols it draws, those they draw in turn included, and no `use` of an element
    # the page lacks or that is no SVG element.
    symbols = ('<defs><symbol xmlns="http://www.w3.org/2000/svg" id="i-x" viewBox="0 0 16 16">'
               '<path d="M0 0h16v16z" /><use href="#i-y" /></symbol>'
               '<symbol xmlns="http://www.w3.org/2000/svg" id="i-y"><circle r="2" /></symbol>'
               '</defs>')
    assert svg_markups(blocks(ICONS)) == [
        '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">' + symbols
        + '<use href="#i-x" /></svg>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">' + symbols
        + '<use href="#i-x" /></svg>']
    out = velmoran.convert(ICONS, "html", "html")
    assert_links_reach(out, ["top"])
    assert out.count("<img ") == 2
    book = velmoran.convert(ICONS, "html", "epub")
    assert epubcheck_problems({"icons": book}) == {}
    with zipfile.ZipFile(io.BytesIO(book)) as z:
        stored = [z.read(n).decode() for n in z.namelist() if n.endswith(".svg")]
    assert len(stored) == 1 and 'id="i-x"' in stored[0] and 'id="i-y"' in stored[0]


def test_a_symbol_drawn_by_many_pictures_keeps_what_each_picture_holds():
    # The symbol draws "#dot", which the page gives a div first: a picture holding its own
    # "dot" keeps that `use` in its copy; one that does not leaves it out, before and after.
    page = ('<div id="dot"></div><svg style="display:none"><symbol id="s"><rect/>'
            '<use href="#dot"/></symbol></svg><p>'
            + '<svg><circle id="dot" r="1"/><use href="#s"/></svg><svg><use href="#s"/></svg>' * 2
            + '</p>')
    symbol = '<symbol xmlns="http://www.w3.org/2000/svg" id="s"><rect />{}</symbol>'
    holding = ('<svg xmlns="http://www.w3.org/2000/svg"><circle id="dot" r="1" /><defs>'
               + symbol.format('<use href="#dot" />') + '</defs><use href="#s" /></svg>')
    lacking = ('<svg xmlns="http://www.w3.org/2000/svg"><defs>' + symbol.format("")
               + '</defs><use href="#s" /></svg>')
    assert svg_markups(blocks(page)) == [holding, lacking] * 2


# The markup is written as XML, an SVG document of its own: the namespaces declared, every
# element closed, HTML's character references resolved.
@pytest.mark.parametrize("markup, serialised", [
    ("<svg><foreignobject><br></foreignobject><clippath/></svg>",
     '<svg xmlns="http://www.w3.org/2000/svg"><foreignObject>'
     '<br xmlns="http://www.w3.org/1999/xhtml" /></foreignObject><clipPath /></svg>'),
    ('<svg xlink:href="a" xml:lang="en" xmlns="http://www.w3.org/2000/svg" '
     'xmlns:xlink="http://www.w3.org/1999/xlink" viewbox="0 0 1 1"></svg>',
     '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
     'xlink:href="a" xml:lang="en" viewBox="0 0 1 1" />'),
    ('<svg title="&amp;&nbsp;&quot;&lt;&gt;\'">&amp;&nbsp;&lt;&gt;"\'</svg>',
     '<svg xmlns="http://www.w3.org/2000/svg" title="&amp;\u00a0&quot;&lt;&gt;&#39;">'
     '&amp;\u00a0&lt;&gt;"\'</svg>'),
    ("<svg><style>a &amp; b</style><!-- c --></svg>",
     '<svg xmlns="http://www.w3.org/2000/svg"><style>a &amp; b</style><!-- c --></svg>'),
    ("<svg><foreignObject><style>a > b</style><script>1 < 2</script></foreignObject></svg>",
     '<svg xmlns="http://www.w3.org/2000/svg"><foreignObject>'
     '<style xmlns="http://www.w3.org/1999/xhtml">a &gt; b</style>'
     '<script xmlns="http://www.w3.org/1999/xhtml">1 &lt; 2</script></foreignObject></svg>'),
])
def test_svg_serialisation(markup, serialised):
    [[image_]] = [b["c"] for b in blocks(f"<p>{markup}</p>")]
    url = image_["c"][2][0]
    prefix = "data:image/svg+xml;base64,"
    assert url.startswith(prefix)
    assert base64.b64decode(url[len(prefix):]).decode() == serialised


# ---- Round trip through the HTML writer --------------------------------------------------

def test_html_writer_output_reads_back():
    tree = [
        header(1, attr("title"), s("Title")),
        para(s("Some"), SP, wrap("Emph", s("emphasis")), SP, wrap("Strong", s("strong")), SP,
             link([s("link")], "https://example.com", "t"), SP,
             image([s("alt")], "i.png", "it"),
             note(para(s("Note"), SP, s("one.")), para(s("Second.")))),
        bullets([plain(s("tight"))], [plain(s("items")),
                                      bullets([para(s("loose")), para(s("again"))],
                                              [para(s("more"))])]),
        node("BlockQuote", [para(s("quoted"))]),
        node("CodeBlock", [NO_ATTR, "code\n  block"]),
        header(2, attr("next"), s("Next")),
        para(s("End"), note(para(s("Two.")))),
    ]
    html = velmoran.convert(document(*tree), "json", "html")
    assert blocks(html) == tree
