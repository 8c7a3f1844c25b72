"""The HTML writer: JSON trees in, HTML fragments out."""
import re

import html5lib
import pytest
import velmoran

from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, cite, code, code_block, colspec, div,
    document, figure, header, html, image, link, math, note, ordered, para, plain, raw_block,
    raw_inline, row, s, span, table, wrap, words)
from fixtures.html_anchors import assert_links_reach, html_anchors, link_landings

BACK = '<a href="#fnref{n}" class="footnote-back" role="doc-backlink">\u21a9\ufe0e</a>'
REF = ('<a href="#fn{n}" class="footnote-ref" id="fnref{n}" role="doc-noteref">'
       '<sup>{n}</sup></a>')
SECTION = ('<section id="footnotes" class="footnotes footnotes-end-of-document" '
           'role="doc-endnotes">\n<hr />\n<ol>\n')
END = '</ol>\n</section>\n'
R = '\ufffd'


def ref(n):
    return REF.format(n=n)


def back(n):
    return BACK.format(n=n)


def anchor(ident, i, hidden=True):
    extra = ' aria-hidden="true" tabindex="-1"' if hidden else ''
    return f'<span id="{ident}-{i}"><a href="#{ident}-{i}"{extra}></a>'


BLOCK_CASES = [
    ([], "\n"),
    ([para(s("a"), SB, s("b"))], "<p>a b</p>\n"),
    ([plain(*words("a b"))], "a b\n"),
    ([para(s("a")), raw_block("latex", "x")], "<p>a</p>\n"),
    ([raw_block("latex", "x")], "\n"),
    # Blocks that render to nothing still take their line; only the last one is dropped.
    ([raw_block("html", "<hr>"), raw_block("HTML", "<b>"), raw_block("html5", "<i>")],
     "<hr>\n\n"),
    ([{"t": "LineBlock", "c": [[s("a")], words("b c"), []]}],
     '<div class="line-block">a<br />\nb c<br />\n</div>\n'),
    ([code_block("a<b'\"\n", attr("x", ["haskell"], [("k", "v")]))],
     '<pre id="x" class="haskell" data-k="v"><code>a&lt;b&#39;&quot;\n</code></pre>\n'),
    ([code_block("")], "<pre><code></code></pre>\n"),
    ([{"t": "BlockQuote", "c": [para(s("a")), para(s("b"))]}],
     "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>\n"),
    ([ordered(1, "DefaultStyle", [plain(s("a"))], [para(s("b"))])],
     "<ol>\n<li>a</li>\n<li><p>b</p></li>\n</ol>\n"),
    ([ordered(0, "Decimal", [plain(s("a"))])], '<ol start="0" type="1">\n<li>a</li>\n</ol>\n'),
    ([ordered(-3, "LowerRoman")], '<ol start="-3" type="i">\n</ol>\n'),
    ([ordered(1, "UpperRoman", delim="TwoParens")], '<ol type="I">\n</ol>\n'),
    ([ordered(2, "LowerAlpha")], '<ol start="2" type="a">\n</ol>\n'),
    ([ordered(1, "UpperAlpha")], '<ol type="A">\n</ol>\n'),
    ([ordered(1, "Example", [plain(s("a"))])],
     '<ol class="example" type="1">\n<li>a</li>\n</ol>\n'),
    ([bullets()], '<ul class="task-list">\n</ul>\n'),
    ([bullets([plain(s("a")), para(s("b"))], [])],
     "<ul>\n<li>a\n<p>b</p></li>\n<li></li>\n</ul>\n"),
    ([bullets([plain(s("\u2612"), SP, s("done"))], [para(s("\u2610"), SP, *words("to do")),
                                                     plain(s("more"))])],
     '<ul class="task-list">\n'
     '<li><label><input type="checkbox" checked="" />done</label></li>\n'
     '<li><p><label><input type="checkbox" />to do</label></p>\nmore</li>\n</ul>\n'),
    # A box without a following Space is ordinary text, and one ordinary item is enough
    # to drop the class.
    ([bullets([plain(s("\u2612done"))], [plain(s("\u2610"), SP, s("x"))])],
     '<ul>\n<li>\u2612done</li>\n'
     '<li><label><input type="checkbox" />x</label></li>\n</ul>\n'),
    ([{"t": "DefinitionList", "c": [[[s("a")], [[para(s("b"))], [plain(s("c"))]]],
                                    [[s("d")], []]]}],
     "<dl>\n<dt>a</dt>\n<dd>\n<p>b</p>\n</dd>\n<dd>\nc\n</dd>\n<dt>d</dt>\n</dl>\n"),
    ([header(2, attr("h", ["c"], [("k", "v"), ("number", "1"), ("number", "2")]), s("T"))],
     '<h2 class="c" data-number="1" data-k="v" id="h">T</h2>\n'),
    ([header(7, NO_ATTR, s("T")), header(0, NO_ATTR)],
     '<p role="heading" aria-level="7">T</p>\n<p role="heading" aria-level="1"></p>\n'),
    ([HR], "<hr />\n"),
]


@pytest.mark.parametrize("blocks,expected", BLOCK_CASES)
def test_blocks(blocks, expected):
    assert html(*blocks) == expected


INLINE_CASES = [
    ([s("a&b<c>d\"e'f")], "a&amp;b&lt;c&gt;d\"e'f"),
    ([wrap("Emph", s("a")), wrap("Underline", s("b")), wrap("Strong", s("c")),
      wrap("Strikeout", s("d")), wrap("Superscript", s("e")), wrap("Subscript", s("f"))],
     "<em>a</em><u>b</u><strong>c</strong><del>d</del><sup>e</sup><sub>f</sub>"),
    ([wrap("SmallCaps", s("a"))], '<span class="smallcaps">a</span>'),
    ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("a")]]},
      {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("b")]]}], "\u201ca\u201d\u2018b\u2019"),
    ([cite(["a", "b"], s("x"))], '<span class="citation" data-cites="a b">x</span>'),
    ([cite([])], '<span class="citation" data-cites=""></span>'),
    ([code("a<b", attr("i", ["haskell"], [("k", "v")]))],
     '<code class="sourceCode haskell" id="i" data-k="v">a&lt;b</code>'),
    ([code("x", attr("i", [], [("k", "v")]))], '<code id="i" data-k="v">x</code>'),
    ([code("'\"")], "<code>'\"</code>"),
    ([s("a"), SP, s("b"), SB, s("c"), LB, s("d")], "a b c<br />\nd"),
    ([math("InlineMath", "")], '<span class="math inline">$$</span>'),
    ([math("DisplayMath", "")], '<span class="math display">$$$$</span>'),
    ([raw_inline("html", "<b>"), raw_inline("html5", "<i>"), raw_inline("HTML", "<u>")],
     "<b>"),
    ([link([s("a")], "u&v\"", "t'", attr("l", ["c"]))],
     '<a href="u&amp;v&quot;" title="t&#39;" id="l" class="c">a</a>'),
    ([link([link([s("in"), link([s("deep")], "z")], "x", a=attr("i", ["c"]))], "o")],
     '<a href="o"><span id="i" class="c">in<span>deep</span></span></a>'),
    ([link([wrap("Emph", link([s("in")], "x"))], "o")],
     '<a href="o"><em><span>in</span></em></a>'),
    ([link([span(NO_ATTR, link([s("in")], "x"))], "o")],
     '<a href="o"><span><span>in</span></span></a>'),
    ([image([], "i.png")], '<img src="i.png" />'),
    ([image([SP], "i.png")], '<img src="i.png" alt=" " />'),
    ([image([s("a<"), SP, wrap("Emph", s("b")), raw_inline("html", "r")], "i.png", "t",
            attr("", ["c"]))],
     '<img src="i.png" title="t" alt="a&lt; b" class="c" />'),
    ([span(attr("s", ["a", "b<c"], [("my key", "x"), ("title", "x"), ("data-x", "1"),
                                    (" data-x", "1"), ("a=b/c", "<'\">"),
                                    # a name read from an unescaped quote in a title
                                    ('section-number"', "")]), s("a"))],
     '<span id="s" class="a b&lt;c" data-mykey="x" title="x" data-x="1" data-data-x="1" '
     'data-abc="&lt;&#39;&quot;&gt;" data-section-number="">a</span>'),
]


@pytest.mark.parametrize("inlines,expected", INLINE_CASES)
def test_inlines(inlines, expected):
    assert html(plain(*inlines)) == expected + "\n"


def test_math_through_tex_converter():
    out = html(plain(math("InlineMath", "x")))
    assert out.startswith('<span class="math inline">') and out.endswith("</span>\n")
    assert "$" not in out and "<em>x</em>" in out


TABLE_CASES = [
    # Explicit widths: the table's sum rounds half away from zero, each column truncates.
    (table([colspec("AlignLeft", 0.29), colspec()], head=[row(cell(plain(s("h"))), cell())],
           bodies=[([], [row(cell(plain(s("a"))), cell(plain(s("b"))))])]),
     '<table style="width:29%;">\n<colgroup>\n<col style="width: 28%" />\n<col />\n'
     '</colgroup>\n<thead>\n<tr>\n<th style="text-align: left;">h</th>\n<th></th>\n</tr>\n'
     '</thead>\n<tbody>\n<tr>\n<td style="text-align: left;">a</td>\n<td>b</td>\n</tr>\n'
     '</tbody>\n</table>\n'),
    (table([colspec(width=0.25), colspec(width=0.25)], a=attr("t")),
     '<table id="t" style="width:50%;">\n<colgroup>\n<col style="width: 25%" />\n'
     '<col style="width: 25%" />\n</colgroup>\n</table>\n'),
    (table([colspec(width=0.5), colspec(width=0.5)]),
     '<table>\n<colgroup>\n<col style="width: 50%" />\n<col style="width: 50%" />\n'
     '</colgroup>\n</table>\n'),
    (table([colspec(width=0.125), colspec(width=0.25)]),
     '<table style="width:38%;">\n<colgroup>\n<col style="width: 12%" />\n'
     '<col style="width: 25%" />\n</colgroup>\n</table>\n'),
    (table([colspec(width=1.5)]),
     '<table>\n<colgroup>\n<col style="width: 150%" />\n</colgroup>\n</table>\n'),
    # Head rows whose cells are all empty give no head; an empty Plain is a block.
    (table([], head=[row(cell(), cell()), row()]), "<table>\n</table>\n"),
    (table([], head=[row(cell(), cell(plain()))]),
     "<table>\n<thead>\n<tr>\n<th></th>\n<th></th>\n</tr>\n</thead>\n</table>\n"),
    # The alignment column moves by the column span; a span of 0 is one, and a row span
    # past the last row of its section is cut there.
    (table([colspec("AlignLeft"), colspec("AlignRight"), colspec("AlignCenter")],
           bodies=[([], [row(cell(plain(s("a")), cols=2), cell(plain(s("b")))),
                         row(cell(plain(s("c")), cols=0, rows=2), cell(plain(s("d"))),
                             cell(align="AlignLeft"), cell())])]),
     '<table>\n<tbody>\n<tr>\n<td colspan="2" style="text-align: left;">a</td>\n'
     '<td style="text-align: center;">b</td>\n</tr>\n<tr>\n'
     '<td style="text-align: left;">c</td>\n'
     '<td style="text-align: right;">d</td>\n<td style="text-align: left;"></td>\n'
     '<td></td>\n</tr>\n</tbody>\n</table>\n'),
    # A cell after a row span from above takes the alignment of the column it stands in.
    (table([colspec("AlignLeft"), colspec("AlignCenter"), colspec("AlignRight")],
           bodies=[([], [row(cell(plain(s("A")), rows=2), cell(plain(s("B"))), cell()),
                         row(cell(plain(s("D"))), cell(plain(s("E"))))])]),
     '<table>\n<tbody>\n<tr>\n<td rowspan="2" style="text-align: left;">A</td>\n'
     '<td style="text-align: center;">B</td>\n<td style="text-align: right;"></td>\n'
     '</tr>\n<tr>\n<td style="text-align: center;">D</td>\n'
     '<td style="text-align: right;">E</td>\n</tr>\n</tbody>\n</table>\n'),
    # The table's own style holds the width the columns add up to, unless it sets a width.
    (table([colspec(width=0.25)], a=attr("t", ["c"], [("style", "color: red"), ("x", "1")])),
     '<table id="t" class="c" style="color: red; width:25%;" data-x="1">\n<colgroup>\n'
     '<col style="width: 25%" />\n</colgroup>\n</table>\n'),
    (table([colspec(width=0.25)], a=attr(pairs=[("style", "width:25%;")])),
     '<table style="width:25%;">\n<colgroup>\n<col style="width: 25%" />\n</colgroup>\n'
     '</table>\n'),
    (table([colspec(width=0.99)], a=attr(pairs=[("style", "width: 100%")])),
     '<table style="width: 100%">\n<colgroup>\n<col style="width: 99%" />\n</colgroup>\n'
     '</table>\n'),
    (table([], caption=[plain(s("c")), para(s("d"))],
           bodies=[([row(cell(plain(s("bh"))))], [row(cell(para(s("a")), para(s("b"))))]),
                   ([], [])],
           foot=[row(cell(plain(s("f"))))]),
     '<table>\n<caption>c\n<p>d</p></caption>\n<tbody>\n<tr>\n<td>bh</td>\n</tr>\n<tr>\n'
     '<td><p>a</p>\n<p>b</p></td>\n</tr>\n</tbody>\n<tbody>\n</tbody>\n<tfoot>\n<tr>\n'
     '<td>f</td>\n</tr>\n</tfoot>\n</table>\n'),
]


@pytest.mark.parametrize("block,expected", TABLE_CASES)
def test_tables(block, expected):
    assert html(block) == expected


# Spans as every writer places them: none of 0 or less, none past the table's last column or
# past the last row of its section (a cell past the last column spans nothing).
CUT_SPANS = table(
    [colspec(), colspec()], head=[row(cell(plain(s("h")), rows=3), cell(plain(s("k"))))],
    bodies=[([], [row(cell(plain(s("a")), rows=0, cols=-3), cell(plain(s("b")), cols=7),
                      cell(plain(s("c")), rows=5, cols=2)),
                  row(cell(plain(s("w")), rows=2, cols=7))])])


def test_spans_are_written_as_the_layout_cuts_them():
    out = html(CUT_SPANS)
    assert out == ('<table>\n<thead>\n<tr>\n<th>h</th>\n<th>k</th>\n</tr>\n</thead>\n'
                   '<tbody>\n<tr>\n<td>a</td>\n<td>b</td>\n<td>c</td>\n</tr>\n<tr>\n'
                   '<td colspan="2">w</td>\n</tr>\n</tbody>\n</table>\n')
    html5lib.HTMLParser(strict=True).parseFragment(out)


def test_table_width_at_the_integer_limit():
    out = html(table([colspec(width=1e300), colspec(width=-1e300)]))
    assert ('<col style="width: 9223372036854775807%" />\n'
            '<col style="width: -9223372036854775808%" />') in out


FIGURE_CASES = [
    (figure(attr("f"), [plain(s("alt"))], plain(image([s("alt")], "i.png"))),
     '<figure id="f">\n<img src="i.png" alt="alt" />\n'
     '<figcaption aria-hidden="true">alt</figcaption>\n</figure>\n'),
    (figure(NO_ATTR, [para(wrap("Emph", s("alt")))], plain(image([s("alt")], "i.png"))),
     '<figure>\n<img src="i.png" alt="alt" />\n'
     '<figcaption aria-hidden="true"><p><em>alt</em></p></figcaption>\n</figure>\n'),
    (figure(NO_ATTR, [plain(s("other"))], plain(image([s("alt")], "i.png"))),
     '<figure>\n<img src="i.png" alt="alt" />\n<figcaption>other</figcaption>\n</figure>\n'),
    (figure(NO_ATTR, [plain(s("alt"))], para(image([s("alt")], "i.png"))),
     '<figure>\n<p><img src="i.png" alt="alt" /></p>\n<figcaption>alt</figcaption>\n'
     '</figure>\n'),
    (figure(NO_ATTR, [], para(s("x")), para(s("y"))),
     "<figure>\n<p>x</p>\n<p>y</p>\n</figure>\n"),
]


@pytest.mark.parametrize("block,expected", FIGURE_CASES)
def test_figures(block, expected):
    assert html(block) == expected


DIV_CASES = [
    # (div, HTML output)
    (div(attr("d", ["section"]), header(1, NO_ATTR, s("T")), para(s("x"))),
     '<h1 id="d">T</h1>\n<p>x</p>\n'),
    (div(attr("d", ["section", "intro"], [("k", "d"), ("z", "1")]),
         header(2, attr("", ["hc", "intro"], [("k", "h"), ("y", "2")]), s("T")), para(s("x"))),
     '<section id="d" class="hc intro" data-k="h" data-z="1" data-y="2">\n'
     '<h2 class="hc intro" data-k="h" data-y="2">T</h2>\n<p>x</p>\n</section>\n'),
    (div(attr("", ["intro"]), header(1, NO_ATTR, s("T"))),
     '<section class="intro">\n<h1>T</h1>\n</section>\n'),
    (div(NO_ATTR, header(1, attr("h"), s("T"))), '<div>\n<h1 id="h">T</h1>\n</div>\n'),
    (div(attr("", ["a"]), para(s("x")), header(1, NO_ATTR, s("T"))),
     '<div class="a">\n<p>x</p>\n<h1>T</h1>\n</div>\n'),
    (div(attr("", ["section"]), para(s("x"))), '<section>\n<p>x</p>\n</section>\n'),
    (div(NO_ATTR), "<div>\n\n</div>\n"),
    # Without a class beside "section" the Div's own pairs are not written.
    (div(attr("", [], [("k", "v")]), header(1, NO_ATTR, s("T"))), "<h1>T</h1>\n"),
]


@pytest.mark.parametrize("block,expected", DIV_CASES)
def test_divs(block, expected):
    assert html(block) == expected


def test_notes_are_numbered_breadth_first():
    out = html(para(s("a"), note(para(s("one"), note(para(s("three"))))),
                    note(plain(s("two")))))
    assert out == (
        f"<p>a{ref(1)}{ref(2)}</p>\n" + SECTION
        + f'<li id="fn1"><p>one{ref(3)}{back(1)}</p></li>\n'
        + f'<li id="fn2">two{back(2)}</li>\n'
        + f'<li id="fn3"><p>three{back(3)}</p></li>\n' + END)


def test_note_back_links():
    out = html(para(note(), note(code_block("c")), note(bullets([plain(s("i"))])),
                    note(raw_block("latex", "x"), ), note(para(s("p")), plain(s("q")))))
    assert out == (
        f"<p>{ref(1)}{ref(2)}{ref(3)}{ref(4)}{ref(5)}</p>\n" + SECTION
        + '<li id="fn1"></li>\n'
        + f'<li id="fn2"><pre><code>c</code></pre>\n{back(2)}</li>\n'
        + f'<li id="fn3"><ul>\n<li>i</li>\n</ul>\n{back(3)}</li>\n'
        + '<li id="fn4"></li>\n'
        + f'<li id="fn5"><p>p</p>\nq{back(5)}</li>\n' + END)


def test_notes_in_tables_and_captions():
    out = html(table([], caption=[plain(s("c"), note(plain(s("n1"))))],
                     bodies=[([], [row(cell(plain(s("a"), note(plain(s("n2"))))))])]),
               figure(NO_ATTR, [plain(note(plain(s("n3"))))], plain(note(plain(s("n4"))))))
    assert f"<caption>c{ref(1)}</caption>" in out
    assert f"<td>a{ref(2)}</td>" in out
    assert f"<figure>\n{ref(4)}\n<figcaption>{ref(3)}</figcaption>" in out
    for n in range(1, 5):
        assert f'<li id="fn{n}">n{n}{back(n)}</li>' in out


def test_code_numbers_plain_and_highlighted():
    out = html(code_block("x"), code_block("y", attr("", ["py"])))
    assert '<pre><code>x</code></pre>\n<div class="sourceCode" id="cb2">' in out


def test_code_numbers_across_notes():
    # Walk order: plain 1, the note's block 2, the second body block 3.
    out = html(code_block("a"), para(note(code_block("n", attr("", ["python"])))),
               code_block("b", attr("", ["python"])))
    body, notes = out.split("<section", 1)
    assert 'id="cb3"' in body and 'id="cb2"' not in body
    assert 'id="cb2"' in notes


def test_highlighted_code_block():
    out = html(code_block("a\n\nb\n", attr("", ["Python", "extra"], [("k", "v")])))
    assert out == (
        '<div class="sourceCode" id="cb1" data-k="v"><pre class="sourceCode Python extra">'
        '<code class="sourceCode python">' + anchor("cb1", 1) + "a</span>\n"
        + anchor("cb1", 2) + "</span>\n" + anchor("cb1", 3) + "b</span>"
        + "</code></pre></div>\n")


def test_highlighted_code_variants():
    out = html(code_block("# c", attr("own", ["numberLines", "sourceCode", "py"])))
    assert out == (
        '<div class="sourceCode" id="own"><pre class="sourceCode numberSource numberLines py">'
        '<code class="sourceCode python">' + anchor("own", 1, hidden=False)
        + '<span class="co"># c</span></span></code></pre></div>\n')
    assert html(code_block("", attr("", ["rs"]))) == (
        '<div class="sourceCode" id="cb1"><pre class="sourceCode rs">'
        '<code class="sourceCode rust"></code></pre></div>\n')
    # The first class naming a language wins; its canonical name goes on the code element.
    assert '<code class="sourceCode c">' in html(code_block("x", attr("", ["text", "C", "py"])))


def test_plain_code_keeps_final_newline():
    assert html(code_block("a\n\nb\n")) == "<pre><code>a\n\nb\n</code></pre>\n"


# ---- Faults mended: escaping of ids and characters that would pass for marker bytes ------

def test_citation_ids_are_escaped():
    out = html(plain(cite(['a"><script>x', "b&c"])))
    assert out == ('<span class="citation" data-cites="a&quot;&gt;&lt;script&gt;x b&amp;c">'
                   "</span>\n")


def test_highlighted_line_anchor_ids_are_escaped():
    out = html(code_block("x", attr('i"d<', ["py"])))
    assert out.startswith('<div class="sourceCode" id="i&quot;d&lt;">')
    assert '<span id="i&quot;d&lt;-1"><a href="#i&quot;d&lt;-1"' in out


CONTROL_CASES = [
    ([para(s("a\x01b\x00c\x02\x1f\t\r\n\ufffe\uffff\x7f"))],
     f"<p>a{R}b{R}c{R}{R}\t\r\n{R}{R}\x7f</p>\n"),
    ([code_block("\x00\x01")], f"<pre><code>{R}{R}</code></pre>\n"),
    ([raw_block("html", "<b>\x01</b>"), plain(raw_inline("html", "\x00"))],
     f"<b>{R}</b>\n{R}\n"),
    # An identifier takes a made name instead, so that ids differing in controls stay apart.
    ([plain(span(attr("\x01", ["\x02"], [("k\x00", "\x01")])))],
     f'<span id="_" class="{R}" data-k{R}="{R}"></span>\n'),
    ([plain(link([], "\x00", "\x01"), image([s("\x02")], "\x00"))],
     f'<a href="{R}" title="{R}"></a><img src="{R}" alt="{R}" />\n'),
    # With notes, raw HTML is cleaned and the writer's references keep their spaces.
    ([para(raw_inline("html", "\x01"), note(plain(raw_inline("html", "\x02"))))],
     f"<p>{R}{ref(1)}</p>\n" + SECTION + f'<li id="fn1">{R}{back(1)}</li>\n' + END),
]


@pytest.mark.parametrize("blocks,expected", CONTROL_CASES)
def test_control_characters_become_replacement_characters(blocks, expected):
    assert html(*blocks) == expected


def strict_fragment(out):
    """Parses HTML as a browser does; a parse error fails the test."""
    return html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parseFragment(out)


@pytest.mark.parametrize("level, opening", [
    (6, "<h6"), (7, '<p role="heading" aria-level="7"'), (9, '<p role="heading" aria-level="9"'),
    (0, '<p role="heading" aria-level="1"'), (-1, '<p role="heading" aria-level="1"'),
])
def test_headers_without_an_element_are_paragraphs_of_heading_role(level, opening):
    out = html(header(level, attr("h", ["c"], [("role", "x"), ("k", "v")]), s("Title")),
               para(link([s("to")], "#h")))
    closing = "</h6>" if level == 6 else "</p>"
    assert out.startswith(f'{opening} class="c"') and f'>Title{closing}' in out
    assert out.count("role=") == 1 and 'data-k="v"' in out
    root = strict_fragment(out)
    heading = root.find("h6" if level == 6 else "p")
    assert heading.get("id") == "h" and heading.text == "Title"
    assert_links_reach(out, ["h"])


NOTE_IN_LINK = [
    # A note in a link's text, in formatting inside it, and in a link inside a link.
    ([link([s("site"), note(para(s("one")))], "http://x.org")],
     '<a href="http://x.org">site</a>' + ref(1)),
    ([link([wrap("Emph", s("a"), note(para(s("one")))), s("b"), note(para(s("two")))], "#t")],
     '<a href="#t"><em>a</em>b</a>' + ref(1) + ref(2)),
    ([link([link([s("in"), note(para(s("one")))], "#t")], "http://x.org")],
     '<a href="http://x.org"><span>in</span></a>' + ref(1)),
]


@pytest.mark.parametrize("inlines, expected", NOTE_IN_LINK)
def test_note_references_follow_the_link_they_stand_in(inlines, expected):
    out = html(para(*inlines), div(attr("t")))
    assert out.startswith(f"<p>{expected}</p>\n")
    strict_fragment(out)
    assert_links_reach(out, [])


def test_gfm_note_in_a_link_is_read_by_html5lib():
    out = velmoran.convert("[site[^1]](http://x.org)\n\n[^1]: Note.\n", "gfm", "html")
    assert out.startswith(f'<p><a href="http://x.org">site</a>{ref(1)}</p>')
    strict_fragment(out)
    assert_links_reach(out, ["fn1", "fnref1"])


NOTE_SECTION = '<section id="{p}footnotes" class="footnotes footnotes-end-of-document"'


@pytest.mark.parametrize("source, note_start, code_start", [
    ("# Footnotes\n\nText[^1].\n\n[^1]: Note.\n", "note-", ""),
    ("# A {#fn1}\n\n[to A](#fn1) x[^1]\n\n[^1]: n\n", "note-", ""),
    ("[a]{#fnref1} [b]{#note-footnotes} x[^1]\n\n[^1]: n\n", "note2-", ""),
    ("# A {#cb1}\n\n[to A](#cb1)\n\n```python\na\n```\n", "", "code-"),
    ("# A {#cb1-2}\n\n[to A](#cb1-2) x[^1]\n\n```python\na\nb\n```\n\n[^1]: n\n", "", "code-"),
    # Identifiers met only after the writer's own were first written.
    ("x[^1]\n\n```python\na\n```\n\n# A {#cb1}\n\n# B {#fnref1}\n\n[to A](#cb1) [to B](#fnref1)\n\n"
     "[^1]: n\n", "note-", "code-"),
    # Identifiers the writer never gives leave its own as they are.
    ("# A {#fn0}\n\n# B {#cb01}\n\n# C {#xfootnote}\n\nx[^1]\n\n```c\na\n```\n\n[^1]: n\n",
     "", ""),
])
def test_own_identifiers_take_none_the_document_holds(source, note_start, code_start):
    out = velmoran.convert(source, "markdown", "html")
    if "[^1]" in source:
        assert NOTE_SECTION.format(p=note_start) in out
        assert f'<li id="{note_start}fn1">' in out and f'id="{note_start}fnref1"' in out
    if "```" in source:
        assert f'<div class="sourceCode" id="{code_start}cb1">' in out
    targets = [t[1:] for t in re.findall(r'\]\((#[^)]*)\)', source)]
    assert_links_reach(out, targets)
    ids, _ = html_anchors(out)
    for target in targets:
        # The document's own element keeps the identifier its link names.
        assert re.search(f'<h1 id="{re.escape(target)}">|<span id="{re.escape(target)}">', out)
    assert len(ids) == len(set(ids))


def _holders_of_fn1():
    """The one identifier meeting the writer's first note identifier, in each kind of place
    the writer must look for it: nodes whose identifier it never writes, and lists it never
    renders as text of their own."""
    held = span(attr("fn1"), s("s"))

    def with_citation(key):
        c = cite(["k"], s("@k"))
        c["c"][0][0][key] = [held]
        return para(c)

    def table_with(part):
        r = row(cell(plain(s("b"))))
        t = table([colspec()], bodies=[([], [r])])
        if part == "short-caption":
            t["c"][1][0] = [held]
        elif part == "row":
            r[0] = attr("fn1")
        else:
            r[1][0][0] = attr("fn1")
        return t

    f = figure(NO_ATTR, [plain(s("c"))], plain(s("f")))
    f["c"][1][0] = [held]
    return {"citation-prefix": with_citation("citationPrefix"),
            "citation-suffix": with_citation("citationSuffix"),
            "code": para(code("c", attr("fn1"))),
            "table-short-caption": table_with("short-caption"),
            "row": table_with("row"), "cell": table_with("cell"),
            "figure-short-caption": f}


@pytest.mark.parametrize("place", list(_holders_of_fn1()))
def test_own_note_identifiers_avoid_identifiers_wherever_they_stand(place):
    source = document(para(s("x"), note(para(s("n")))), _holders_of_fn1()[place])
    out = velmoran.convert(source, "json", "html")
    assert '<li id="note-fn1">' in out and 'href="#note-fn1"' in out
    ids, _ = html_anchors(out)
    assert len(ids) == len(set(ids))


@pytest.mark.parametrize("source, line, headers", [
    # A header holds the first line's identifier: the lines take another separator.
    ("# Example 1\n\n[to](#example-1)\n\n```{#example .python}\na\nb\n```\n", "example-line-1",
     ["Example 1"]),
    # The next one when the first is taken too.
    ("# A 1\n\n# A line 1\n\n[to](#a-1) [to](#a-line-1)\n\n```{#a .python}\nx\n```\n",
     "a-line2-1", ["A 1", "A line 1"]),
    # A block named as the separator starts writes its lines after "-": the other block's
    # lines pass over them.
    ("# A 2\n\n[to](#a-2)\n\n```{#a .python}\nx\ny\n```\n\n```{#a-line .python}\nz\n```\n",
     "a-line2-1", ["A 2"]),
    # A number past the block's last line meets none of its lines.
    ("# Example 3\n\n[to](#example-3)\n\n```{#example .python}\na\nb\n```\n", "example-1",
     ["Example 3"]),
])
def test_code_lines_take_no_identifier_the_document_holds(source, line, headers):
    out = velmoran.convert(source, "markdown", "html")
    assert f'<span id="{line}"><a href="#{line}"' in out
    landings = link_landings(out)
    # The document's links land on its headers, each line's own link on its line.
    assert [words for text, words in landings if text == "to"] == headers
    assert None not in {words for _, words in landings}, landings


def test_identifiers_differing_in_control_characters_stay_apart():
    # XML holds none of these characters, HTML parsers read a carriage return as a line feed
    # and browsers drop tabs and line feeds from a link's target.
    ids = ["a\x01", "a\x02", "a_", "a\ufffd", "b\r", "b\n", "b\t", "b", "c\uffff", "fn\x011"]
    links = [link([s(f"to{n}")], "#" + ident) for n, ident in enumerate(ids)]
    out = html(para(*links, link([s("decoded")], "#a%02"), note(plain(s("n")))),
               *[para(span(attr(ident), s(f"at{n}"))) for n, ident in enumerate(ids)])
    strict_fragment(out)
    assert link_landings(out) == [
        *[(f"to{n}", f"at{n}") for n in range(len(ids))], ("decoded", "at1"), ("1", "n\u21a9\ufe0e"),
        ("\u21a9\ufe0e", "1")]


def test_output_without_meeting_identifiers_is_unchanged():
    out = velmoran.convert("# Notes\n\nx[^1]\n\n```python\na\n```\n\n[^1]: n\n", "gfm", "html")
    assert 'id="fn1"' in out and 'id="cb1"' in out and 'id="footnotes"' in out
