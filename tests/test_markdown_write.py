"""The Markdown writer: commonmark, gfm and markdown output through convert."""
import json
import random
import re

import html5lib
import pytest

import docutils.nodes
import velmoran
from fixtures.docx import footnote_ref, make_docx
from fixtures.docx import para as docx_para
from fixtures.docx import run as docx_run
from fixtures.html_anchors import assert_links_reach
from fixtures.link_targets import GRID_RULE, display_columns, grid_table_cells
from fixtures.markdown_shown import cmark_available, cmark_html, compared_tree
from fixtures.markdown_shown import difference as shown_difference
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, cite, code, code_block, colspec, deflist, div,
    document, figure, header, image, line_block, link, math, node, note, ordered, para, plain,
    raw_block, raw_inline, row, s, span, table, words, wrap)
from test_rst_write import docutils_read

FLAVOURS = ["commonmark", "gfm", "markdown"]


def write(fmt, *blocks):
    return velmoran.convert(document(*blocks), "json", fmt)


def tree(text, fmt):
    return json.loads(velmoran.convert(text, fmt, "json"))


# ---- The examples every flavour must give, gfm in ---------------------------------------

@pytest.mark.parametrize("text, commonmark, gfm, markdown", [
    ("a[^1]\n\nb[^2]\n\n[^1]: first note\n[^2]: second note\n",
     "a[1]\n\nb[2]\n\n[1] first note\n\n[2] second note\n",
     "a[^1]\n\nb[^2]\n\n[^1]: first note\n\n[^2]: second note\n",
     "a[^1]\n\nb[^2]\n\n[^1]: first note\n\n[^2]: second note\n"),
    ("- [x] done", "- \u2612 done\n", "- [x] done\n", "- [x] done\n"),
    ("- ***", "- ***\n", "- ***\n", "- ***\n"),
    ("a\n1\\. b\n\na\n2\\. b", "a\n1\\. b\n\na\n2. b\n", "a\n1\\. b\n\na\n2. b\n",
     "a\n1\\. b\n\na\n2. b\n"),
    ("www\\.x", "www.x\n", "www\\.x\n", "www.x\n"),
    ("$x^2$ and $\\frac{a}{b}$", "*x*<sup>2</sup> and $\\frac{a}{b}$\n",
     "$`x^2`$ and $`\\frac{a}{b}`$\n", "$x^2$ and $\\frac{a}{b}$\n"),
])
def test_gfm_input_in_each_flavour(text, commonmark, gfm, markdown):
    assert velmoran.convert(text, "gfm", "commonmark") == commonmark
    assert velmoran.convert(text, "gfm", "gfm") == gfm
    assert velmoran.convert(text, "gfm", "markdown") == markdown


# ---- Driver: the end of the text and the notes ------------------------------------------

def test_empty_and_final_line_end():
    with_meta = json.dumps({"pandoc-api-version": [1, 23, 1],
                            "meta": {"title": {"t": "MetaString", "c": "T"}}, "blocks": []})
    for fmt in FLAVOURS:
        assert velmoran.convert(with_meta, "json", fmt) == ""
        assert write(fmt, para(s("a"))) == "a\n"
        # A code block ending in blank lines does not leave them at the end of the text.
        assert write(fmt, code_block("a\n\n", attr(classes=["x"]))).endswith("```\n")


@pytest.mark.parametrize("fmt, expected", [
    ("gfm", "a[^1]\n\n[^1]: one\n\n    two\n"),
    ("markdown", "a[^1]\n\n[^1]: one\n\n    two\n"),
    ("commonmark", "a[1]\n\n[1] one\n\ntwo\n"),
])
def test_note_of_two_paragraphs(fmt, expected):
    assert write(fmt, para(s("a"), note(para(s("one")), para(s("two"))))) == expected


def test_note_inside_note_gets_its_definition():
    doc = [para(s("a"), note(para(s("n1"), note(para(s("inner"))))), s("b"), note(para(s("n2"))))]
    assert write("gfm", *doc) == (
        "a[^1]b[^2]\n\n[^1]: n1[^3]\n\n[^2]: n2\n\n[^3]: inner\n")


def test_note_starting_with_code_is_fenced():
    # Indented code after "[^1]: " would read as text of the note's paragraph.
    out = write("gfm", para(s("a"), note(code_block("x = 1"))))
    assert out == "a[^1]\n\n[^1]: ```\n    x = 1\n    ```\n"
    assert tree(out, "gfm")["blocks"] == [para(s("a"), note(code_block("x = 1")))]


@pytest.mark.parametrize("fmt", ["markdown", "gfm"])
def test_note_reference_in_superscript_reads_back_as_a_note(fmt):
    # A Word reference whose run is set superscript: "^[" would open an inline note.
    superscript = '<w:vertAlign w:val="superscript"/>'
    data = make_docx(docx_para(docx_run("Licence."), footnote_ref(1, superscript),
                               docx_run(" More.")),
                     footnotes={1: docx_para(docx_run("The note."))})
    written = velmoran.convert(data, "docx", fmt)
    [back] = tree(written, fmt)["blocks"]
    notes = [i for i in back["c"] if i["t"] == "Note"]
    assert [json.dumps(n) for n in notes] == [json.dumps(note(para(*words("The note."))))]
    text = [i["c"] for i in back["c"] if i["t"] == "Str"]
    assert text == ["Licence.", "More."]


N = note(para(s("n")))


@pytest.mark.parametrize("inlines, expected, read_back", [
    # A note that would open the superscript is written before it, a superscript holding
    # nothing else not at all.
    ([N], "a[^1]", [N]),
    ([N, s("b")], "a[^1]^b^", [N, node("Superscript", [s("b")])]),
    ([s("b"), N], "a^b[^1]^", [node("Superscript", [s("b"), N])]),
])
def test_superscript_opening_with_a_note(inlines, expected, read_back):
    out = write("markdown", para(s("a"), node("Superscript", inlines)))
    assert out == expected + "\n\n[^1]: n\n"
    assert tree(out, "markdown")["blocks"] == [para(s("a"), *read_back)]


# ---- Blocks ------------------------------------------------------------------------------

@pytest.mark.parametrize("fmt, blocks, expected", [
    # Adjacent bullet lists take turns with the bullet; the extended flavour separates them.
    ("gfm", [bullets([plain(s("a"))]), bullets([plain(s("b"))]), bullets([plain(s("c"))])],
     "- a\n\n* b\n\n- c\n"),
    ("markdown", [bullets([plain(s("a"))]), bullets([plain(s("b"))])],
     "- a\n\n<!-- -->\n\n- b\n"),
    ("commonmark", [ordered(1, "Decimal", [plain(s("a"))]), ordered(1, "Decimal", [plain(s("b"))])],
     "1.  a\n\n<!-- -->\n\n1.  b\n"),
    ("commonmark", [ordered(1, "Decimal", [plain(s("a"))]),
                    ordered(1, "Decimal", [plain(s("b"))], delim="OneParen")],
     "1.  a\n\n1)  b\n"),
    ("gfm", [ordered(9, "Decimal", [plain(s("a"))], [plain(s("b"))], delim="OneParen")],
     "9)  a\n10) b\n"),
    ("gfm", [ordered(3, "LowerRoman", [plain(s("a"))])], "3.  a\n"),
    ("markdown", [ordered(3, "LowerRoman", [plain(s("a"))], delim="TwoParens")], "(iii) a\n"),
    ("gfm", [ordered(9223372036854775807, "Decimal", [plain(s("a"))], [plain(s("b"))])],
     "9223372036854775807. a\n9223372036854775807. b\n"),
    ("gfm", [bullets([para(s("a"))], [para(s("b"))])], "- a\n\n- b\n"),
    ("gfm", [bullets([plain(s("a")), bullets([plain(s("b"))])])], "- a\n  - b\n"),
    ("gfm", [node("BulletList", [])], ""),
    ("gfm", [bullets([]), para(s("a"))], "- \n\na\n"),
    # Code blocks: indented when nothing stands against it, fenced otherwise.
    ("gfm", [code_block("x = 1")], "    x = 1\n"),
    ("gfm", [bullets([code_block("x = 1")])], "- ```\n  x = 1\n  ```\n"),
    ("gfm", [code_block("````\nx", attr(classes=["c"]))], "````` c\n````\nx\n`````\n"),
    ("gfm", [code_block("x", attr(classes=["sourceCode", "python"]))], "``` python\nx\n```\n"),
    ("markdown", [code_block("x", attr("i", ["a"]))], "``` {#i .a}\nx\n```\n"),
    ("markdown", [code_block("x", attr(classes=["py"]))], "``` py\nx\n```\n"),
    ("gfm", [code_block("a"), code_block("b")], "    a\n\n```\nb\n```\n"),
    ("gfm", [code_block("  \nx")], "```\n  \nx\n```\n"),
    ("gfm", [bullets([plain(s("a")), code_block("x")])], "- a\n  ```\n  x\n  ```\n"),
    ("gfm", [bullets([code_block("")])], "- ```\n  ```\n"),
    # Raw blocks of other formats vanish in these flavours, without a blank line.
    ("gfm", [para(s("a")), raw_block("latex", "\\x"), para(s("b"))], "a\n\nb\n"),
    ("markdown", [raw_block("latex", "\\x\n\n")], "\\x\n"),
    ("gfm", [raw_block("html", "<hr>\n")], "<hr>\n"),
    ("gfm", [node("BlockQuote", [])], ">\n"),
    ("gfm", [node("BlockQuote", [para(s("a")), para(s("b"))])], "> a\n>\n> b\n"),
    # Headers.
    ("markdown", [header(1, attr("intro"), s("Intro"))], "# Intro\n"),
    ("markdown", [header(1, attr("start"), s("Intro"))], "# Intro {#start}\n"),
    ("gfm", [header(1, attr("start", ["c"]), s("Intro"))], "# Intro\n"),
    ("gfm", [header(2, NO_ATTR, s("a"), SB, s("b"))], "a\nb\n---\n"),
    ("gfm", [header(3, NO_ATTR, s("a"), SB, s("b"))], "### a b\n"),
    ("gfm", [header(9, NO_ATTR, s("a"))], "###### a\n"),
    ("gfm", [header(-1, NO_ATTR, s("a"))], "# a\n"),
    # Rules.
    ("gfm", [HR], "-" * 72 + "\n"),
    ("gfm", [bullets([HR])], "- ***\n"),
    ("markdown", [bullets([HR])], "- ***\n"),
    ("gfm", [bullets([plain(s("a")), HR])], "- a\n  ***\n"),
    ("gfm", [bullets([plain(s("a"))]), bullets([HR])], "- a\n\n* ---\n"),
    ("gfm", [node("BlockQuote", [HR])], "> \n>\n> " + "-" * 72 + "\n"),
    # Line blocks.
    ("markdown", [node("LineBlock", [[s("a")], [], [s("b")]])], "| a\n| \n| b\n"),
    ("gfm", [node("LineBlock", [[s("a")], [s("b")]])], "a  \nb\n"),
    # Definition lists.
    ("markdown", [node("DefinitionList", [[[s("t")], [[plain(s("d"))]]]])], "t\n:   d\n"),
    ("markdown", [node("DefinitionList", [[[s("t")], [[para(s("d")), para(s("e"))]]]])],
     "t\n\n:   d\n\n    e\n"),
    ("gfm", [node("DefinitionList", [[[s("t")], [[plain(s("d"))], [para(s("e"))]]]])],
     "t  \nd\n\ne\n"),
    # Divs.
    ("markdown", [div(attr(classes=["note"]), para(s("a")))], "::: note\na\n:::\n"),
    ("markdown", [div(NO_ATTR, para(s("a")))], "::: {}\na\n:::\n"),
    ("gfm", [div(attr("d", ["note"]), para(s("a")))], '<div id="d" class="note">\n\na\n\n</div>\n'),
    ("gfm", [div(attr(classes=["sourceCode"]), code_block("x", attr("i", ["py"])))],
     "``` py\nx\n```\n"),
    # Figures: the extended flavour's image paragraph, HTML elsewhere.
    ("markdown", [figure(attr("f"), [plain(s("cap"))], plain(image([s("alt")], "a b.png")))],
     '![cap](<a b.png>){#f alt="alt"}\n'),
    ("markdown", [figure(NO_ATTR, [plain(s("cap"))], plain(image([s("cap")], "i.png")))],
     "![cap](i.png)\n"),
])
def test_blocks(fmt, blocks, expected):
    assert write(fmt, *blocks) == expected


def test_blocks_that_would_merge_when_read_back():
    # A list not starting at 1 cannot interrupt the item's text: a blank line goes before it,
    # and it reads back in a loose item with its numbers.
    item = [plain(s("a")), ordered(3, "Decimal", [plain(s("b"))])]
    out = write("gfm", bullets(item))
    assert out == "- a\n\n  3.  b\n"
    assert tree(out, "gfm")["blocks"] == [
        bullets([para(s("a")), ordered(3, "Decimal", [plain(s("b"))])])]
    assert write("gfm", bullets([plain(s("a")), ordered(1, "Decimal", [plain(s("b"))])])) == (
        "- a\n  1.  b\n")
    # Adjacent bullet lists in a tight item take turns with the bullet, in every flavour; the
    # outer list keeps the bullet it started with.
    nested = bullets([plain(s("a")), bullets([plain(s("b"))]), bullets([plain(s("c"))])],
                     [plain(s("d"))])
    for fmt in FLAVOURS:
        out = write(fmt, nested)
        assert out == "- a\n  - b\n  * c\n- d\n"
        assert tree(out, fmt)["blocks"] == [nested]


def test_task_items():
    item = [plain(s("\u2612"), SP, s("done"))]
    assert write("gfm", bullets(item)) == "- [x] done\n"
    assert write("commonmark", bullets(item)) == "- \u2612 done\n"
    assert write("gfm", bullets([plain(s("\u2610"))])) == "- [ ] \n"
    # A note in a task item outlives the copy the item is written from.
    text = "- [ ] a[^1]\n- [x] b\n\n[^1]: the note\n"
    assert velmoran.convert(text, "gfm", "gfm") == text.replace("\n\n[^1]", "\n\n[^1]")


def test_figure_and_commonmark_table_are_the_html_writers():
    fig = figure(NO_ATTR, [plain(s("cap"))], plain(image([s("alt")], "i.png")))
    tab = table([colspec(), colspec()], head=[row(cell(plain(s("a"))), cell(plain(s("b"))))],
                bodies=[([], [row(cell(plain(s("1"))), cell(plain(s("2"))))])])
    for block in (fig, tab):
        html_text = velmoran.convert(document(block), "json", "html").rstrip("\n")
        assert write("commonmark", block) == html_text + "\n"
        quoted = write("commonmark", node("BlockQuote", [block]))
        assert quoted == "".join(
            ("> " + line if line else ">") + "\n" for line in html_text.split("\n"))
    # A note in a table cell is the HTML writer's: numbered there, not in the Markdown notes.
    with_note = table([colspec()], bodies=[([], [row(cell(plain(s("x"), note(para(s("n"))))))])])
    out = write("commonmark", with_note, para(s("y"), note(para(s("m")))))
    assert 'class="footnotes' in out and out.endswith("y[1]\n\n[1] m\n")


# ---- Inlines -----------------------------------------------------------------------------

@pytest.mark.parametrize("fmt, inlines, expected", [
    ("gfm", [s("1."), SP, s("a")], "1\\. a"),
    ("gfm", [s("a"), SB, s("1."), SP, s("b")], "a\n1\\. b"),
    ("markdown", [s("a"), SB, s("1."), SP, s("b")], "a\n1\\. b"),
    ("gfm", [s("a"), SB, s("2."), SP, s("b")], "a\n2. b"),
    ("gfm", [s("12)"), SP, s("b")], "12\\) b"),
    ("gfm", [s("-"), SP, s("x")], "\\- x"),
    ("gfm", [s("a"), SP, s("-"), SP, s("b")], "a - b"),
    ("gfm", [s("+")], "\\+"),
    ("gfm", [s("a"), SB, s("=")], "a\n\\="),
    ("gfm", [s("a"), SB, s("==")], "a\n\\=="),
    ("gfm", [s("a"), SB, s("--")], "a\n\\--"),
    ("gfm", [s("a=b")], "a=b"),
    # Line starts inside nested text and after a backslash break are line starts too.
    ("gfm", [wrap("Emph", s("a"), SB, s("-"), SP, s("b"))], "*a\n\\- b*"),
    ("gfm", [s("a"), LB, s("-"), SP, s("b")], "a  \n\\- b"),
    ("markdown", [s("a"), LB, s("1."), SP, s("b")], "a\\\n1\\. b"),
    ("gfm", [wrap("Emph", s("-"), SP, s("b"))], "*- b*"),
    ("gfm", [span(NO_ATTR, s("-"), SP, s("b"))], "\\- b"),
    ("markdown", [s("\u2014"), SP, s("a\u2014b")], "\u2014 a---b"),
    ("markdown", [s("-\u2013")], "\\---"),
    ("gfm", [s("www.x")], "www\\.x"),
    ("commonmark", [s("www.x")], "www.x"),
    ("gfm", [s("awww.x")], "awww.x"),
    ("gfm", [s("see"), SP, s("http://x")], "see http\\://x"),
    ("gfm", [s("me@x")], "me\\@x"),
    ("gfm", [s("snake_case")], "snake_case"),
    ("gfm", [s("_x_")], "\\_x\\_"),
    ("gfm", [s("AT&T")], "AT&T"),
    ("gfm", [s("&amp;")], "\\&amp;"),
    ("gfm", [s("&#x41;")], "\\&#x41;"),
    ("gfm", [s("&" + "a" * 33 + ";")], "\\&" + "a" * 33 + ";"),
    ("gfm", [s("&" + "a" * 34 + ";")], "&" + "a" * 34 + ";"),
    ("gfm", [s("#a"), SP, s("#b"), SP, s("c#")], "\\#a \\#b c#"),
    ("gfm", [s("*<>]`[")], "\\*\\<\\>\\]\\`\\["),
    ("gfm", [s("![a]")], "\\![a\\]"),
    ("gfm", [s("!"), link([s("a")], "u")], "\\![a](u)"),
    ("gfm", [s("a\\b\\*\\")], "a\\b\\\\\\*\\\\"),
    ("gfm", [s("a|b~c~~d$")], "a\\|b\\~c\\~\\~d\\$"),
    ("gfm", [s("a~b")], "a~b"),
    ("commonmark", [s("a|b~c$")], "a|b~c$"),
    ("commonmark", [s("~~~")], "\\~~~"),
    ("markdown", [s("a\"'\\^|~b")], "a\\\"\\'\\\\\\^\\|\\~b"),
    ("markdown", [s("a...b\u2026")], "a\\...b..."),
    ("markdown", [s("\u2018a\u2019 \u201cb\u201d")], "'a' \"b\""),
    ("gfm", [s("\ta\tb")], "&#9;a\tb"),
    ("gfm", [s("a\nb")], "a&#10;b"),
    ("gfm", [s("a\x00b")], "a\ufffdb"),
    # Emphasis, code, breaks.
    ("gfm", [wrap("Emph", wrap("Emph", s("x")))], "*_x_*"),
    ("gfm", [wrap("Emph", wrap("Strong", s("x")))], "***x***"),
    ("gfm", [code("a`b")], "`` a`b ``"),
    ("gfm", [code(" a ")], "`  a  `"),
    ("gfm", [code("  ")], "`  `"),
    ("gfm", [code("x\x00")], "`x\ufffd`"),
    ("markdown", [code("x", attr(classes=["py"]))], "`x`{.py}"),
    ("gfm", [LB, s("a")], "\\\na"),
    ("gfm", [s("a"), LB, s("b")], "a  \nb"),
    ("markdown", [s("a"), LB, s("b")], "a\\\nb"),
    # Strikeout.
    ("gfm", [wrap("Strikeout", s("a")), wrap("Strikeout", s("b"))], "~~ab~~"),
    ("gfm", [wrap("Strikeout", s("~x"))], "~~\\~x~~"),
    ("gfm", [s("x"), wrap("Strikeout", SP, s("a"), SP), s("y")], "x ~~a~~ y"),
    ("commonmark", [wrap("Strikeout", s("a"))], "<s>a</s>"),
    ("markdown", [wrap("Strikeout", s("a"))], "~~a~~"),
    # Tags where a flavour has no syntax.
    ("gfm", [wrap("Underline", s("u")), wrap("Superscript", s("2")), wrap("Subscript", s("i")),
             wrap("SmallCaps", s("c"))],
     '<u>u</u><sup>2</sup><sub>i</sub><span class="smallcaps">c</span>'),
    ("markdown", [wrap("Underline", s("u")), wrap("Superscript", s("a"), SP, s("b")),
                  wrap("Subscript", s("i")), wrap("SmallCaps", s("c"))],
     "[u]{.underline}^a\\ b^~i~[c]{.smallcaps}"),
    ("gfm", [node("Quoted", [{"t": "SingleQuote"}, [s("a")]]),
             node("Quoted", [{"t": "DoubleQuote"}, [s("b")]])], "\u2018a\u2019\u201cb\u201d"),
    ("markdown", [node("Quoted", [{"t": "DoubleQuote"}, [s("b")]])], '"b"'),
    # Math.
    ("gfm", [math("DisplayMath", "x")], "``` math\nx\n```"),
    ("markdown", [math("DisplayMath", "x")], "$$x$$"),
    ("commonmark", [math("InlineMath", "\\unknowncommand")], "$\\unknowncommand$"),
    # Raw inlines.
    ("gfm", [raw_inline("html", "<b>"), raw_inline("latex", "\\x")], "<b>"),
    ("markdown", [raw_inline("latex", "\\x")], "`\\x`{=latex}"),
    # Links and images.
    ("gfm", [link([s("http://x.org")], "http://x.org")], "<http://x.org>"),
    ("gfm", [link([s("me@x.org")], "mailto:me@x.org")], "<me@x.org>"),
    ("gfm", [link([s("LICENSE")], "LICENSE")], "[LICENSE](LICENSE)"),
    ("gfm", [link([s("http://x.org")], "http://x.org", "t")], '[http\\://x.org](http://x.org "t")'),
    ("gfm", [link([s("a")], "u", 't"q\\"a\\')], '[a](u "t\\"q\\\\\\"a\\\\")'),
    ("gfm", [link([s("a")], "a b")], "[a](<a b>)"),
    ("gfm", [link([s("a")], "x(1)")], "[a](<x(1)>)"),
    ("gfm", [link([s("a")], "a<b")], "[a](a\\<b)"),
    ("gfm", [link([s("a")], "")], "[a](<>)"),
    ("gfm", [link([s("a")], "u", "", attr(classes=["c"]))], '<a href="u" class="c">a</a>'),
    ("markdown", [link([s("a")], "u", "", attr(classes=["c"]))], "[a](u){.c}"),
    ("gfm", [image([s("a")], "i.png", "t")], '![a](i.png "t")'),
    # Spans and citations.
    ("gfm", [span(attr("i"), s("a"))], '<span id="i">a</span>'),
    ("gfm", [span(attr(pairs=[('a" onclick="x', "v"), ("", "w"), (" ", "z")]), s("a"))],
     '<span aonclickx="v">a</span>'),
    ("gfm", [span(attr(pairs=[("k", 'a"<&>')]), s("a"))], '<span k="a&quot;&lt;&amp;>">a</span>'),
    ("markdown", [span(attr("i"), s("a"))], "[a]{#i}"),
    ("gfm", [cite(["doe"], s("[@doe]"))], "\\[@doe\\]"),
    ("markdown", [cite(["doe", "roe"], s("x"))], "[@doe; @roe]"),
])
def test_inlines(fmt, inlines, expected):
    assert write(fmt, para(*inlines)) == expected + "\n"


def quoted(kind, *inlines):
    return node("Quoted", [{"t": kind}, list(inlines)])


def marked(kind):
    return lambda *inlines: wrap(kind, *inlines)


EM, STRONG, STRIKE, SUP, SUB = (marked(kind) for kind in (
    "Emph", "Strong", "Strikeout", "Superscript", "Subscript"))


# Marks and tags around their content, which is written in place after what stands before it:
# white space at the content's ends goes outside the delimiters, content of white space alone
# gets none, and what the content writes first is escaped as at the start of a text of its own.
@pytest.mark.parametrize("fmt, inlines, expected", [
    ("gfm", [s("x"), EM(SP, s("a"), SP), s("y"), STRONG(SP, raw_inline("html", " <b> ")), s("z")],
     "x *a* y  **<b>** z"),
    ("markdown", [s("y"), STRONG(SP, raw_inline("html", " <b> ")), s("z")],
     "y **`  <b>  `{=html}**&#122;"),
    ("gfm", [s("x"), EM(SP, EM(SP), SB), s("y")], "x  \ny"),
    ("gfm", [s("x"), EM(s("a\\"), SP), s("y")], "x*a\\\\* y"),
    ("gfm", [s("x"), STRONG(LB, s("a"), LB), s("y")], "x\\\n**a**  \ny"),
    ("markdown", [s("x"), STRONG(LB, s("a"), LB), s("y")], "x\\\n**a**\\\ny"),
    ("gfm", [s("x"), EM(SP, STRONG(SP, EM(s("a"), SP), s("b")), SP), s("y")], "x  ****a* b*** y"),
    ("gfm", [s("www"), EM(s(".x")), s(" a"), EM(s("#b")), s(" 1"), EM(s(". c")), s(" !"),
             EM(link([s("l")], "u")), s(" q"), wrap("Underline", s("_r"))],
     "ww&#119;*.x* &#97;*\\#b* &#49;*. c* !*[l](u)* q<u>\\_r</u>"),
    ("commonmark", [s("a"), quoted("DoubleQuote", s("#"), EM(s("b"))), s("www"),
                    quoted("DoubleQuote", s(".c"))], "a\u201c\\#*b*\u201dwww\u201c.c\u201d"),
    # A mark inside a mark of its kind shows nothing more; one opening with the delimiter that
    # closes just before it merges with it, and a superscript opening with a bracket is HTML.
    ("gfm", [STRIKE(STRIKE(s("a")), STRIKE(s("b")), SP, STRIKE(SP, s("c")))], "~~ab  c~~"),
    ("markdown", [STRIKE(s("a"), SUP(s("x")), STRIKE(SUP(s("y")), s("b")))], "~~a^xy^b~~"),
    ("markdown", [SUB(s("a"), SUP(s("x")), SUB(SUP(s("y")), s("b")))], "~a^xy^b~"),
    ("markdown", [SUP(s("a"), SUP(s("b"), SUP(s("c"))))], "^abc^"),
    ("markdown", [SUP(s("a"), SUP(cite(["doe"], s("x"))))], "^a<sup>[@doe]</sup>^"),
])
def test_marks_around_text_written_after_other_text(fmt, inlines, expected):
    assert write(fmt, para(*inlines)) == expected + "\n"


def test_citations_in_the_extended_flavour():
    def citation(cid, mode, prefix=(), suffix=()):
        return {"citationId": cid, "citationPrefix": list(prefix), "citationSuffix": list(suffix),
                "citationMode": {"t": mode}, "citationNoteNum": 0, "citationHash": 0}
    in_text = node("Cite", [[citation("doe", "AuthorInText", suffix=[s("p.1")]),
                             citation("roe", "SuppressAuthor", prefix=[s("see")])], []])
    assert write("markdown", para(in_text)) == "@doe [p.1; see -@roe]\n"
    alone = node("Cite", [[citation("doe", "AuthorInText")], []])
    assert write("markdown", para(alone)) == "@doe\n"


def test_attribute_text():
    assert write("markdown", para(span(attr(classes=["x"]), s("a")))) == "[a]{.x}\n"
    assert write("markdown", para(span(attr(pairs=[("a", "1 2")]), s("a")))) == '[a]{a="1 2"}\n'
    assert write("markdown", para(span(attr("sec", ["a", "b"], [("k", "v")]), s("a")))) == (
        '[a]{#sec .a .b k="v"}\n')
    assert write("gfm", para(span(attr('a"b'), s("a")))) == '<span id="a&quot;b">a</span>\n'
    assert write("gfm", para(span(attr("a&lt;"), s("a")))) == '<span id="a&amp;lt;">a</span>\n'


# ---- Delimiters that a CommonMark reader pairs -------------------------------------------

def shown(inlines, kind):
    """The inlines as text, each `kind` node's content between "<" and ">", other formatting
    as "{Name:...}", links and code in Markdown form: what a reader of the output sees."""
    out = []
    for i in inlines:
        t, c = i["t"], i.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Space", "SoftBreak"):
            out.append(" " if t == "Space" else "\n")
        elif t == "LineBreak":
            out.append("|")
        elif t == "Code":
            out.append("`%s`" % c[1])
        elif t == "Link":
            out.append("[%s](%s)" % (shown(c[1], kind), c[2][0]))
        elif t == "RawInline":
            out.append(c[1])
        elif t == "Math":
            out.append("$%s$" % c[1])
        elif t == "Quoted":
            mark = "'" if c[0]["t"] == "SingleQuote" else '"'
            out.append(mark + shown(c[1], kind) + mark)
        elif t == kind:
            out.append("<%s>" % shown(c, kind))
        else:
            out.append("{%s:%s}" % (t, shown(c, kind)))
    return "".join(out)


MARKDOWN_IT_KINDS = {"em": "Emph", "strong": "Strong", "s": "Strikeout"}


def shown_by_markdown_it(source, kind):
    """What markdown-it-py shows of a one-paragraph text, in the form of `shown`."""
    from markdown_it import MarkdownIt
    tokens = MarkdownIt("commonmark").enable(["strikethrough"]).parse(source)
    [inline] = [t for t in tokens if t.type == "inline"]
    out, hrefs = [], []
    for t in inline.children:
        if t.type == "text":
            out.append(t.content)
        elif t.type == "softbreak":
            out.append("\n")
        elif t.type == "hardbreak":
            out.append("|")
        elif t.type == "code_inline":
            out.append("`%s`" % t.content)
        elif t.type == "html_inline":
            out.append(t.content)
        elif t.type == "link_open":
            hrefs.append(t.attrGet("href"))
            out.append("[")
        elif t.type == "link_close":
            out.append("](%s)" % hrefs.pop())
        elif t.type.endswith("_open"):
            name = MARKDOWN_IT_KINDS[t.tag]
            out.append("<" if name == kind else "{%s:" % name)
        elif t.type.endswith("_close"):
            out.append(">" if MARKDOWN_IT_KINDS[t.tag] == kind else "}")
        else:
            raise AssertionError("unexpected token %s" % t.type)
    return "".join(out)


# Each shape is a paragraph around one formatting node W, and what a reader must see of it:
# white space at an edge goes outside, punctuation at an edge stays inside beside a letter.
DELIMITER_SHAPES = [
    (lambda W: [s("some"), W(s("\u00a0text"), SP, s("more\u00a0")), s("x")],
     "some\u00a0<text more>\u00a0x"),
    (lambda W: [s("x"), W(SP, s("y"), SP), s("z")], "x <y> z"),
    (lambda W: [s("x"), W(s("\u3000y\u2003")), s("z")], "x\u3000<y>\u2003z"),
    (lambda W: [s("x"), W(s("y"), SB), s("z")], "x<y>\nz"),
    (lambda W: [s("x"), W(s("y"), LB), s("z")], "x<y>|z"),
    (lambda W: [s("x"), W(LB, s("y")), s("z")], "x|<y>z"),
    (lambda W: [s("x"), W(s(".y")), s("z")], "x<.y>z"),
    (lambda W: [s("x"), W(s("y.")), s("z")], "x<y.>z"),
    (lambda W: [s("10"), W(s("-3"))], "10<-3>"),
    (lambda W: [s("x"), W(s("\u00aby\u00bb")), s("z")], "x<\u00aby\u00bb>z"),
    (lambda W: [s("x"), W(s("\u20acy\u00a9")), s("z")], "x<\u20acy\u00a9>z"),
    (lambda W: [s("\u20ac"), W(s(".y")), s("\u00a9")], "\u20ac<.y>\u00a9"),
    (lambda W: [s("x\u0301"), W(s("(y)")), s("\u00e9")], "x\u0301<(y)>\u00e9"),
    (lambda W: [s("x"), W(s("y"), link([s("w")], "u")), s("z")], "x<y[w](u)>z"),
    (lambda W: [s("x"), W(code("y")), s("z")], "x<`y`>z"),
    (lambda W: [s("x"), W(s("y\\\u00a0")), s("z")], "x<y\\>\u00a0z"),
    (lambda W: [s("x"), W(s("y\\"), SP), s("z")], "x<y\\> z"),
    (lambda W: [s("x"), W(SP), s("z")], "x z"),
    (lambda W: [s("x"), W(s("y")), W(s("z")), s("w")], "x<yz>w"),
]

DELIMITED_KINDS = [("commonmark", "Emph"), ("commonmark", "Strong"), ("gfm", "Emph"),
                   ("gfm", "Strong"), ("gfm", "Strikeout"), ("markdown", "Emph"),
                   ("markdown", "Strong"), ("markdown", "Strikeout"),
                   ("markdown", "Superscript"), ("markdown", "Subscript")]


@pytest.mark.parametrize("fmt, kind", DELIMITED_KINDS)
def test_delimiters_touch_their_text(fmt, kind):
    failures = []
    # Superscripts and subscripts hold no plain space: their spaces are written escaped, which
    # the flavour reads as no-break spaces.
    raised = fmt == "markdown" and kind in ("Superscript", "Subscript")
    for make, expected in DELIMITER_SHAPES:
        written = write(fmt, para(*make(lambda *i: wrap(kind, *i))))
        [back] = tree(written, fmt)["blocks"]
        if raised:
            expected = re.sub("<[^>]*>", lambda m: m[0].replace(" ", "\u00a0"), expected)
        seen = {"ours": shown(back["c"], kind)}
        if fmt != "markdown":
            seen["markdown-it"] = shown_by_markdown_it(written, kind)
        failures += [(expected, written, who, got) for who, got in seen.items()
                     if got != expected]
    assert failures == []


def test_references_stand_only_where_a_delimiter_needs_them():
    # A character is written as a reference only where a delimiter needs it.
    assert write("gfm", para(s("x"), wrap("Emph", s(".y")), s("z"))) == "&#120;*.y*z\n"
    assert write("gfm", para(s("x"), wrap("Emph", s("y.")), s("z"))) == "x*y.*&#122;\n"
    assert write("gfm", para(s("("), wrap("Emph", s(".y")), s(")"))) == "(*.y*)\n"
    assert write("gfm", para(s("x"), wrap("Emph", s("y")), s("z"))) == "x*y*z\n"
    assert write("gfm", para(s("x"), wrap("Emph", SP), s("z"))) == "x z\n"
    assert write("markdown", para(s("x"), wrap("Superscript", s("-1")))) == "&#120;^-1^\n"


@pytest.mark.parametrize("inlines, expected", [
    ([s("x"), quoted("DoubleQuote", s("y")), s("z")], 'x"y"z'),
    ([s("x"), SP, quoted("DoubleQuote", SP, s("y"), SP), SP, s("z")], 'x "y" z'),
    ([s("("), quoted("DoubleQuote", s(".y")), s(")")], '(".y")'),
    ([s("x"), quoted("DoubleQuote", s("y.")), s("z")], 'x"y."z'),
    ([s("a"), quoted("SingleQuote", s("b")), s("c")], "a'b'c"),
    ([s("a)"), quoted("SingleQuote", s("b"))], "a)'b'"),
    ([code("c"), quoted("DoubleQuote", s("q"), quoted("SingleQuote", s("r")))], "`c`\"q'r'\""),
    # TeX ignores the spaces at the ends of math, which a "$" must not touch.
    ([s("x"), math("InlineMath", " y "), s("z")], "x$y$z"),
    ([s("x"), SP, math("InlineMath", "y"), s("2")], "x $y$2"),
])
def test_quotes_and_math_in_the_extended_flavour_pair(inlines, expected):
    written = write("markdown", para(*inlines))
    [back] = tree(written, "markdown")["blocks"]
    assert shown(back["c"], None) == expected, written


SUP = "Superscript"


@pytest.mark.parametrize("inlines, expected, read_back", [
    # A link, or a span written in brackets, that would open the superscript is written
    # around a superscript of its own text.
    ([wrap(SUP, link([s("[2]")], "#c"))], "[^\\[2\\]^](#c)",
     [link([wrap(SUP, s("[2]"))], "#c")]),
    ([wrap(SUP, link([s("a")], "u"), s("b"))], "[^a^](u)^b^",
     [link([wrap(SUP, s("a"))], "u"), wrap(SUP, s("b"))]),
    ([wrap(SUP, link([s("a")], "u"), link([s("b")], "v"))], "[^a^](u)[^b^](v)",
     [link([wrap(SUP, s("a"))], "u"), link([wrap(SUP, s("b"))], "v")]),
    ([wrap(SUP, span(attr(classes=["c"]), s("x")))], "[^x^]{.c}",
     [span(attr(classes=["c"]), wrap(SUP, s("x")))]),
    ([wrap(SUP, wrap("SmallCaps", s("x")))], "[^x^]{.smallcaps}",
     [wrap("SmallCaps", wrap(SUP, s("x")))]),
    # Links inside the superscript, and text in brackets, stay where they are.
    ([wrap(SUP, s("see"), SP, link(words("b c"), "u"), SP, s("here"))],
     "^see\\ [b\\ c](u)\\ here^",
     [wrap(SUP, s("see\u00a0"), link([s("b\u00a0c")], "u"), s("\u00a0here"))]),
    ([wrap(SUP, wrap("Emph", link([s("a")], "u")))], "^*[a](u)*^", None),
    ([wrap(SUP, s("[1]"))], "^\\[1\\]^", None),
    # A bracket right after the closing "^" is kept apart from it.
    ([wrap(SUP, s("a")), link([s("b")], "u")], "^a^<!-- -->[b](u)",
     [wrap(SUP, s("a")), raw_inline("html", "<!-- -->"), link([s("b")], "u")]),
    # What would still open with a bracket is written as HTML, which keeps the link.
    ([wrap(SUP, span(NO_ATTR, link([s("x")], "u")))], "<sup>[x](u)</sup>",
     [raw_inline("html", "<sup>"), link([s("x")], "u"), raw_inline("html", "</sup>")]),
])
def test_superscript_opening_with_a_bracket(inlines, expected, read_back):
    out = write("markdown", para(*inlines))
    assert out == expected + "\n"
    assert tree(out, "markdown")["blocks"] == [para(*(inlines if read_back is None else read_back))]


def test_superscript_link_from_html_reads_back_as_a_raised_link():
    html_in = '<p>See <sup><a href="#cite_note-2">[2]</a></sup> here.</p>'
    out = velmoran.convert(html_in, "html", "markdown")
    assert out == "See [^\\[2\\]^](#cite_note-2) here.\n"
    [back] = tree(out, "markdown")["blocks"]
    assert back == para(s("See"), SP, link([wrap(SUP, s("[2]"))], "#cite_note-2"), SP, s("here."))
    # A superscript followed by a note keeps both.
    out = write("markdown", para(s("m"), wrap(SUP, s("2")), note(para(s("n")))))
    assert out == "m^2^<!-- -->[^1]\n\n[^1]: n\n"
    assert [i["t"] for i in tree(out, "markdown")["blocks"][0]["c"]] == [
        "Str", "Superscript", "RawInline", "Note"]


def classed(name, *inlines):
    return span(attr(classes=[name]), *inlines)


CAPS = "SmallCaps"


@pytest.mark.parametrize("inlines, expected, read_back", [
    # A span holding a span in brackets is written between tags; the innermost keeps its
    # brackets, and so do the spans side by side inside a tagged one.
    ([classed("a", classed("b", classed("c", s("x"))))],
     '<span class="a"><span class="b">[x]{.c}</span></span>', None),
    ([classed("z", classed("x", s("a")), SP, classed("y", s("b")))],
     '<span class="z">[a]{.x} [b]{.y}</span>', None),
    ([classed("a", wrap(CAPS, s("x")))], '<span class="a">[x]{.smallcaps}</span>', None),
    # Small caps read back as such only in brackets: the span inside them takes the tags.
    ([wrap(CAPS, classed("a", s("x")))], '[<span class="a">x</span>]{.smallcaps}', None),
    # The reader takes an underline for a span of that class, in either form.
    ([classed("a", wrap("Underline", s("x")))], '<span class="a">[x]{.underline}</span>',
     [classed("a", classed("underline", s("x")))]),
    # Quotes are text to the bracket pairing; emphasis and links hold lists of their own.
    ([classed("a", quoted("DoubleQuote", classed("b", s("x"))))],
     '<span class="a">\u201c[x]{.b}\u201d</span>', None),
    ([classed("a", wrap("Emph", classed("b", s("x"))))], "[*[x]{.b}*]{.a}", None),
    ([classed("a", link([s("x]")], "#u"))], "[[x\\]](#u)]{.a}", None),
    ([classed("a", classed("b", link([s("x]")], "#u")))],
     '<span class="a">[[x\\]](#u)]{.b}</span>', None),
    # A "[" of text before a span, in its list, would pair with the span's "]{".
    ([s("f(a["), classed("n", s("b")), s("])")], 'f(a\\[<span class="n">b</span>\\])', None),
    ([quoted("DoubleQuote", s("a[")), SP, classed("n", s("b"))],
     '"a\\[" <span class="n">b</span>', None),
    ([cite(["doe"], s("x")), SP, classed("n", s("b"))], '[@doe] <span class="n">b</span>',
     [s("[@doe]"), SP, classed("n", s("b"))]),
    ([s("["), wrap(SUP, classed("a", s("x")))], '\\[<span class="a">^x^</span>',
     [s("["), classed("a", wrap(SUP, s("x")))]),
    # Text holding "]{" in a span would end it early; in brackets a "[" of text does not.
    ([classed("a", s("x]{y"))], '<span class="a">x\\]{y</span>', None),
    ([classed("a", s("[x]"))], "[\\[x\\]]{.a}", None),
    ([classed("a", s("x")), s("]{.b}")], "[x]{.a}\\]{.b}", None),
    # Attributes that the inline syntax or smart punctuation would change are written in a tag.
    ([span(attr("term-__future__"))], '<span id="term-__future__"></span>', None),
    ([span(attr("term-..."))], '<span id="term-..."></span>', None),
    ([span(attr("a--b", ["c*d"]), s("x"))], '<span id="a--b" class="c*d">x</span>', None),
    ([span(attr(pairs=[("k", "(a")]), s("x"))], '<span k="(a">x</span>', None),
    ([span(attr(pairs=[("k", 'a"b')]), s("x"))], "<span k='a\"b'>x</span>", None),
    ([span(attr("snake_case.x", ["a-b"], [("k", "a b")]), s("x"))],
     '[x]{#snake_case.x .a-b k="a b"}', None),
])
def test_spans_read_back_in_the_extended_flavour(inlines, expected, read_back):
    out = write("markdown", para(*inlines))
    assert out == expected + "\n"
    assert tree(out, "markdown")["blocks"] == [para(*(inlines if read_back is None else read_back))]


def test_signature_spans_from_html_read_back():
    html_in = ('<dl><dt id="bisect.bisect_left"><span class="sig-prename descclassname">'
               '<span class="pre">bisect.</span></span><span class="sig-name descname">'
               '<span class="pre">bisect_left</span></span><span class="sig-paren">(</span>'
               '<em><span class="n"><span class="pre">a</span></span></em>'
               '<span class="sig-paren">)</span></dt><dd><p>Find.</p></dd></dl>')
    before = json.loads(velmoran.convert(html_in, "html", "json"))
    assert tree(velmoran.convert(html_in, "html", "markdown"), "markdown") == before


# ---- Round trips: read, write, read gives the same tree ---------------------------------

ROOT = __import__("pathlib").Path(__file__).resolve().parent.parent
CONFORMANCE = ROOT / "tests" / "data" / "conformance"
SUITES = ["commonmark-0.31.2/spec.json", "gfm-0.29/spec.json", "gfm-0.29/extensions.json",
          "gfm-0.29/smart_punct.json"]


def examples(suite):
    return [e["markdown"] for e in json.loads((CONFORMANCE / suite).read_text(encoding="utf-8"))]


def prose_parts():
    """The benchmark prose, one document per top-level heading."""
    text = (ROOT / "bench" / "data" / "markdown-1mb.md").read_text(encoding="utf-8")
    parts, current = [], []
    for line in text.splitlines(keepends=True):
        if line.startswith("# ") and current:
            parts.append("".join(current))
            current = []
        current.append(line)
    parts.append("".join(current))
    return parts


def round_trip_failures(documents, fmt, skip=()):
    """Documents whose tree changes when written in fmt and read back; trees holding one of
    the node kinds in skip are left out."""
    failures = []
    for text in documents:
        try:
            before = velmoran.convert(text, fmt, "json")
        except velmoran.ConversionError:
            continue
        if any('"t":"%s"' % kind in before for kind in skip):
            continue
        written = velmoran.convert(text, fmt, fmt)
        if velmoran.convert(written, fmt, "json") != before:
            failures.append((text, written))
    return failures


@pytest.mark.parametrize("suite", ["commonmark-0.31.2/spec.json"])
def test_commonmark_round_trip(suite):
    assert round_trip_failures(examples(suite), "commonmark") == []


def test_commonmark_round_trip_of_prose():
    parts = prose_parts()
    assert len(parts) > 40
    assert round_trip_failures(parts, "commonmark") == []


@pytest.mark.parametrize("suite", SUITES)
def test_gfm_round_trip(suite):
    assert round_trip_failures(examples(suite), "gfm") == []


def test_gfm_round_trip_of_prose():
    assert round_trip_failures(prose_parts(), "gfm") == []


# Inline math is written between "$`" and "`$", display math as a math code block, which
# reads back as one; code binds before any "$".
@pytest.mark.parametrize("text", [
    "$x^2$ and $`\\frac{a}{b}`$ and $`` a`b ``$ and $`` ` ``$\n",
    "If $2 is empty, use `i=$((i+1))` here.\n",
    "$a `b` c$ and `$` then $d$\n",
    "Costs $5, `$PATH` and $x$ and $$`y`$$\n",
])
def test_gfm_round_trip_keeps_math_and_code(text):
    before = velmoran.convert(text, "gfm", "json")
    written = velmoran.convert(text, "gfm", "gfm")
    assert velmoran.convert(written, "gfm", "json") == before


MARKDOWN_FIXTURE = """\
# Intro {#start .big}

Some *emphasis*, **strong**, ~~gone~~, ^sup^ and ~sub~, `code`{.py} and a
[link](http://x.org "title"){.ext} with <http://auto.org> and an ![image](i.png).
Quotes "double" and 'single', dashes -- and ---, an ellipsis... and a note[^1].
Math $x^2$ and $$\\frac{a}{b}$$ and [a span]{#s .c k="v"} and [under]{.underline}.

[^1]: The note, with *emphasis*.

    And a second paragraph.

## Second

> A quote
> with two lines.
>
> - and a list
> - of two

1. one
2. two
   - nested
   - items

- [ ] open task
- [x] done task

Term
:   Its definition.

Other term

:   A loose definition.

    With two paragraphs.

``` {#c .haskell}
main = print 1
```

    indented code

-----

Text with a hard\\
break, escapes \\* \\_ \\# \\$ \\| \\~ \\- and -\u2013 and 1. and [x]{.smallcaps}.
"""


def test_markdown_round_trip_of_what_it_keeps():
    assert round_trip_failures([MARKDOWN_FIXTURE], "markdown") == []


# ---- Tables ------------------------------------------------------------------------------

def cells(*texts, **kw):
    return row(*[cell(plain(*words(t)), **kw) if t else cell() for t in texts])


def two_by_two(aligns=("AlignDefault", "AlignDefault"), widths=(None, None), head=("a", "b"),
               body=("c", "d"), caption=()):
    return table([colspec(a, w) for a, w in zip(aligns, widths)],
                 head=[cells(*head)] if head else [], bodies=[([], [cells(*body)])],
                 caption=caption)


@pytest.mark.parametrize("fmt, block, expected", [
    ("gfm", two_by_two(("AlignLeft", "AlignRight"), head=("a", "b"), body=("1", "22")),
     "| a   |   b |\n|:----|----:|\n| 1   |  22 |\n"),
    ("gfm", table([colspec("AlignCenter")], head=[cells("a")]), "|  a  |\n|:---:|\n"),
    ("gfm", table([colspec()], head=[cells("a")]), "| a   |\n|-----|\n"),
    # No head rows: still a header line, of empty cells.
    ("gfm", table([colspec(), colspec()], bodies=[([], [cells("1", "2")])]),
     "|     |     |\n|-----|-----|\n| 1   | 2   |\n"),
    # A second head row, body head rows and foot rows are ordinary rows, in order.
    ("gfm", table([colspec()], head=[cells("h1"), cells("h2")],
                  bodies=[([cells("bh")], [cells("b")])], foot=[cells("f")]),
     "| h1  |\n|-----|\n| h2  |\n| bh  |\n| b   |\n| f   |\n"),
    # A spanning cell is followed by an empty one; a cell past the columns widens the table.
    ("gfm", table([colspec(), colspec(), colspec()],
                  bodies=[([], [row(cell(plain(s("a")), cols=2), cell(plain(s("b"))),
                                    cell(plain(s("x")))), cells("c")])]),
     "|     |     |     |     |\n|-----|-----|-----|-----|\n| a   |     | b   | x   |\n"
     "| c   |     |     |     |\n"),
    ("gfm", two_by_two(caption=[plain(s("Note"))]),
     "| a   | b   |\n|-----|-----|\n| c   | d   |\n\nNote\n"),
    ("gfm", node("BlockQuote", [two_by_two(caption=[plain(s("Note"))])]),
     "> | a   | b   |\n> |-----|-----|\n> | c   | d   |\n>\n> Note\n"),
    # Simple tables.
    ("markdown", two_by_two(("AlignDefault", "AlignRight"), head=("a", "bb"), body=("ccc", "d")),
     "  a       bb\n  ----- ----\n  ccc      d\n"),
    ("markdown", two_by_two(("AlignDefault", "AlignRight"), head=(), body=("ccc", "d")),
     "  ----- ---\n  ccc     d\n  ----- ---\n"),
    ("markdown", two_by_two(head=("", ""), body=("c", "d")), "  --- ---\n  c   d\n  --- ---\n"),
    ("markdown", two_by_two(caption=[plain(s("Note"))]),
     "  a   b\n  --- ---\n  c   d\n\n  : Note\n"),
    # Multiline tables.
    ("markdown", two_by_two(widths=(0.25, None), head=("a", "b"), body=("x", "y"),
                            caption=[plain(s("Note"))]),
     "  " + "-" * 21 + "\n  a                 b\n  " + "-" * 17 + " ---\n  x                 y\n\n  "
     + "-" * 21 + "\n\n  : Note\n"),
    # Grid tables.
    ("markdown", table([colspec(), colspec()], head=[cells("a", "b")],
                       bodies=[([], [row(cell(plain(s("c"))), cell(plain(s("d")), plain()))])],
                       caption=[plain(s("Note"))]),
     "+---+---+\n| a | b |\n+===+===+\n| c | d |\n+---+---+\n\n: Note\n"),
    ("markdown", table([colspec("AlignLeft"), colspec("AlignRight")], head=[cells("a", "b")],
                       bodies=[([], [row(cell(para(s("c")), para(s("e"))), cell(plain(s("d"))))])]),
     "+---+---+\n| a | b |\n+:==+==:+\n| c | d |\n|   |   |\n| e |   |\n+---+---+\n"),
    ("markdown", table([colspec("AlignLeft"), colspec("AlignRight")],
                       bodies=[([], [row(cell(para(s("c")), para(s("e"))), cell(plain(s("d"))))])]),
     "+:--+--:+\n| c | d |\n|   |   |\n| e |   |\n+---+---+\n"),
    ("markdown", table([colspec(width=0.3)], bodies=[([], [row(cell(para(s("c")), para(s("e"))))])]),
     "+" + "-" * 71 + "+\n| c" + " " * 69 + "|\n|" + " " * 71 + "|\n| e" + " " * 69 + "|\n+"
     + "-" * 71 + "+\n"),
])
def test_table_forms(fmt, block, expected):
    assert write(fmt, block) == expected


def test_simple_table_opening_line():
    # As the first block under a prefix or of a definition it opens with the prefix alone.
    assert write("markdown", node("BlockQuote", [two_by_two()])) == (
        "> \n>   a   b\n>   --- ---\n>   c   d\n")
    definition = node("DefinitionList", [[[s("t")], [[two_by_two()]]]])
    assert write("markdown", definition) == (
        "t\n\n:   \n      a   b\n      --- ---\n      c   d\n")


def test_pipe_cells_escape_bars_once():
    def pipe_cell(html):
        return table([colspec()], head=[row(cell(plain(raw_inline("html", html))))])
    assert write("gfm", pipe_cell("a|b")).splitlines()[0] == "| a\\|b |"
    assert write("gfm", pipe_cell("a\\|b")).splitlines()[0] == "| a\\|b |"
    assert write("gfm", pipe_cell("a\\\\|b")).splitlines()[0] == "| a\\\\\\|b |"


TWO_PARAGRAPHS = cell(para(s("a")), para(s("b")))
ROW_SPAN = cell(plain(s("a")), rows=2)


@pytest.mark.parametrize("widths, cell_, forms", [
    # forms: commonmark, gfm, markdown
    ((None,), cell(plain(s("a"))), ("html", "pipe", "simple")),
    ((0.5,), cell(plain(s("a"))), ("html", "pipe", "multiline")),
    ((None,), TWO_PARAGRAPHS, ("html", "html", "grid")),
    ((0.5,), TWO_PARAGRAPHS, ("html", "html", "grid")),
    ((None,), cell(code_block("x")), ("html", "html", "grid")),
    ((None,), ROW_SPAN, ("html", "pipe", "html")),
    ((None,), cell(plain(s("a")), cols=2), ("html", "pipe", "html")),
    # A table without column specifications takes its columns from its rows.
    ((), cell(plain(s("a"))), ("html", "pipe", "simple")),
])
def test_table_form_choice(widths, cell_, forms):
    block = table([colspec(width=w) for w in widths], bodies=[([], [row(cell_)])])
    starts = {"html": "<table", "pipe": "|", "simple": "  ---", "multiline": "  ---",
              "grid": "+"}
    for fmt, form in zip(FLAVOURS, forms):
        out = write(fmt, block)
        assert out.startswith(starts[form]), (fmt, out)
        if form == "simple":
            assert out.count("\n\n") == 0
        if form == "multiline":
            assert "\n\n" in out


def test_grid_cells_hold_notes_and_tables():
    inner = table([colspec()], bodies=[([], [row(TWO_PARAGRAPHS)])])
    outer = table([colspec()], bodies=[([], [row(cell(para(s("x"), note(para(s("n")))), inner))])])
    out = write("markdown", outer)
    assert out.count("[^1]") == 2 and "[^2]" not in out
    assert out.endswith("\n[^1]: n\n")
    assert "| +---" in out  # the inner grid inside the outer cell


LONG_URL = "https://example.org/" + "/".join(["segment"] * 12)
LONG_WORD = "pneumonoultramicroscopicsilicovolcanoconiosis" * 2
PROSE = "words that wrap in their column " * 4
WIDE_TEXT = "日本語の文章です " * 6


def beside_prose(*blocks, widths=(None, None)):
    """A grid table of a cell holding the blocks (and a paragraph after them) beside a cell of
    prose, under a header row."""
    return table([colspec(width=w) for w in widths], head=[cells("shape", "prose")],
                 bodies=[([], [row(cell(*blocks, para(s("end"))), cell(plain(*words(PROSE))))])])


def grid_tables_in(text):
    """The grid tables of a text, each its lines from its top rule; the tables nested in
    their cells come after each."""
    lines, found = text.split("\n"), []
    for i, line in enumerate(lines):
        if GRID_RULE.fullmatch(line) and (i == 0 or not lines[i - 1].startswith(("+", "|"))):
            end = i + 1
            while end < len(lines) and lines[end].startswith(("+", "|")):
                end += 1
            found.append(lines[i:end])
            rows = grid_table_cells(lines[i:end])
            assert rows is not None, "\n".join(lines[i:end])
            for cell_text in (c for r in rows for c in r):
                found += grid_tables_in(cell_text)
    return found


@pytest.mark.parametrize("block, shown, tables", [
    (beside_prose(para(link([s("site")], LONG_URL))), LONG_URL, 1),
    (beside_prose(para(link([s(LONG_URL)], LONG_URL))), LONG_URL, 1),
    (beside_prose(para(code("print(" + ", ".join(f"argument{i}" for i in range(9)) + ")"))),
     "argument8", 1),
    (beside_prose(para(s(LONG_WORD))), LONG_WORD, 1),
    (beside_prose(para(*words(WIDE_TEXT))), WIDE_TEXT, 1),
    (beside_prose(para(s("日本語" * 15))), "日本語" * 15, 1),
    (beside_prose(para(s(LONG_WORD)), widths=(0.1, 0.9)), LONG_WORD, 1),
    # A nested table wider than its cell widens the cell around it, at each level.
    (beside_prose(beside_prose(para(s(LONG_WORD)))), LONG_WORD, 2),
    (beside_prose(beside_prose(beside_prose(para(*words(WIDE_TEXT))))), WIDE_TEXT, 3),
])
def test_grid_table_borders_line_up(block, shown, tables):
    # Every line as wide as the rules, with a border under each "+" of the top rule, so a
    # grid-table reader reads the table; docutils reads the same grid syntax.
    out = write("markdown", block)
    assert len(grid_tables_in(out)) == tables, out
    tree, messages = docutils_read(out)
    assert messages == "", out
    found = list(tree.findall(docutils.nodes.table))
    assert len(found) == tables, out
    assert "".join(shown.split()) in "".join(found[0].astext().split()), out
    assert "wordsthatwrap" in "".join(found[0].astext().split())


def test_grid_table_of_lines_that_fit_keeps_the_line_width():
    out = write("markdown", beside_prose(para(s("short"))))
    assert {len(line) for line in out.splitlines()} == {72}, out


def within_columns(lines):
    """Whether every character of a simple or multiline table's lines stands over the dashes
    of its column (the dash line of the most runs gives the columns)."""
    dash_lines = [line for line in lines if line.strip() and not line.strip(" -")]
    runs = max((list(re.finditer("-+", line)) for line in dash_lines), key=len)
    return all(any(run.start() <= at < run.end() for run in runs)
               for line in lines if line not in dash_lines
               for at, c in enumerate(display_columns(line)) if c != " ")


WIDE_WORDS = "日本語の文章です日本語 とても長い言葉"


@pytest.mark.parametrize("block", [
    two_by_two(head=("日本語", "b"), body=("c", "日本語の文章")),
    two_by_two(("AlignRight", "AlignCenter"), head=("日本語", "b"), body=("c", "日本語の文章")),
    two_by_two(widths=(0.25, None), head=(WIDE_WORDS, "b"), body=("x", WIDE_WORDS)),
    # In a grid cell the relative widths alone count, and a column may have none.
    table([colspec()], bodies=[([], [row(cell(para(s("a")), two_by_two(
        widths=(0.2, None), head=(PROSE, "b"), body=(LONG_WORD, PROSE)
    )))])]),
])
def test_simple_and_multiline_cells_stay_within_their_columns(block):
    out = write("markdown", block)
    lines = out.rstrip("\n").split("\n")
    if GRID_RULE.fullmatch(lines[0]):
        [[cell_text]] = grid_table_cells(lines)
        lines = cell_text.split("\n")[2:]
    assert any(line.startswith("  -") for line in lines) and within_columns(lines), out


def test_rows_with_too_many_and_too_few_cells():
    # The widest row widens the table; a missing last cell is an empty text after the
    # padded ones.
    block = table([colspec(), colspec()], bodies=[([], [cells("a", "b", "c"), cells("d")])])
    assert write("gfm", block) == (
        "|     |     |     |\n|-----|-----|-----|\n| a   | b   | c   |\n| d   |     |     |\n")
    assert write("markdown", block) == "  --- --- ---\n  a   b   c\n  d       \n  --- --- ---\n"


def test_table_limits():
    huge_span = table([colspec(), colspec()],
                      bodies=[([], [row(cell(plain(s("a")), cols=4000000000), cell(plain(s("b"))))])])
    assert len(write("gfm", huge_span)) < 100
    huge_width = table([colspec(width=1e300), colspec()],
                       bodies=[([], [row(TWO_PARAGRAPHS, cell(plain(s("b"))))])])
    assert len(write("markdown", huge_width)) < 1000
    assert len(write("markdown", two_by_two(widths=(1e300, None)))) < 1000
    # Columns times rows past 2**24 would ask for that many padded places: HTML instead.
    # (Just below the bound a table writes some 100 MB, too much for a test to build.)
    wide = table([colspec()] * 4096, bodies=[([], [cells("a")] * 4096)])
    for fmt in ("gfm", "markdown"):
        assert write(fmt, wide).startswith("<table>")
    # A column widened for a long word pads every line of the table to it: past eight bytes
    # of padding per byte of the cells' lines and 64 KiB, the table is HTML. A long word and a
    # paragraph, then 34 or 35 rows of a letter: 72,288 and 74,296 bytes padded, for bounds of
    # 73,816 and 73,824.
    for rows, start in [(34, "+---"), (35, "<table>")]:
        padded = table([colspec()], bodies=[([], [row(cell(para(s("w" * 1000)), para(s("x"))))]
                                             + [cells("a")] * rows)])
        assert write("markdown", padded).startswith(start)
    # Five nested grid tables are grids; a sixth is HTML.
    block = table([colspec()], bodies=[([], [row(TWO_PARAGRAPHS)])])
    for _ in range(5):
        block = table([colspec()], bodies=[([], [row(cell(para(s("x")), block))])])
    out = write("markdown", block)
    assert out.count("+=") == 0 and "<table>" in out
    lines = out.splitlines()
    assert lines[0].startswith("+-")
    assert any(line.startswith("| | | | +") for line in lines)
    assert not any(line.startswith("| | | | | +") for line in lines)


# ---- Internal links ---------------------------------------------------------------------

LINKED = (
    '<p><a href="#intro">to the intro</a>, <a href="#numbers">to the table</a>, '
    '<a href="#same-name">to the header</a>.</p>'
    '<h1 id="intro">Intro text</h1><h2 id="quiet">Not linked</h2>'
    '<h2 id="same-name">Same name</h2>'
    '<table id="numbers"><tr><th>n</th></tr><tr><td>1</td></tr></table>')


@pytest.mark.parametrize("fmt, header, quiet, same, table_start", [
    # commonmark gives headers no identifiers; gfm gives each the one its text makes, so an
    # anchor stands before the text where a link names another.
    ("commonmark", '# <span id="intro"></span>Intro text', "## Not linked",
     '## <span id="same-name"></span>Same name', '<table id="numbers">'),
    ("gfm", '# <span id="intro"></span>Intro text', "## Not linked", "## Same name",
     '<table id="numbers">'),
    ("markdown", "# Intro text {#intro}", "## Not linked {#quiet}", "## Same name",
     '<table id="numbers">'),
])
def test_linked_headers_and_tables_keep_their_identifiers(fmt, header, quiet, same,
                                                          table_start):
    out = velmoran.convert(LINKED, "html", fmt)
    lines = out.splitlines()
    assert header in lines and quiet in lines and same in lines, out
    assert table_start in out
    assert_links_reach(velmoran.convert(out, fmt, "html"), ["intro", "numbers", "same-name"])


# ---- Read back as the HTML output shows -------------------------------------------------
# Each output is read by cmark-gfm (gfm and commonmark) and by velmoran's own reader (every
# flavour), and must show the words and marks of the HTML output of the same document, no
# backslash, asterisk, backtick or ">" that it does not show, and each note once, called.

READ_BACK = [
    # A paragraph holding only a line break, and one ending in one.
    ("html", "<p>x</p><p><br></p><p>y</p>"),
    ("html", "<p>make build<br></p><p>next <em>word<br></em></p>"),
    # A line break inside a table cell stays a break.
    ("html", "<table><tr><th>H1</th><th>H2</th></tr><tr><td>aa<br>bb</td><td>cc</td></tr>"
             "</table>"),
    # Marks inside marks of their own kind.
    ("html", "<p>1<strong>2<strong>3</strong>4</strong>5</p>"),
    ("html", "<p><em>a<em>b</em>c</em> and <em>(<em>d</em>)</em></p>"),
    ("html", "<p>x<del>a<del>b</del>c</del>y</p>"),
    # Tildes beside strikeout and subscript delimiters: of text at an end of a strikeout or
    # before its opener, of text inside one, and the two marks inside and beside each other.
    ("html", "<p><del>~a</del> and <del>b~</del> and <del>a</del><del>~</del> and "
             "<del>x<sup>~y</sup>z</del> and a~<del>b</del></p>"),
    ("html", "<p><del>a<sub>b<del>c</del></sub></del> and <sub><del>w</del></sub> and "
             "<del>a</del><sub>b</sub> <sub>a</sub><del>b</del></p>"),
    ("html", "<p><sub><sub>a</sub><del>b</del></sub> and "
             "<del><sub>x</sub><del><sub>y</sub></del></del></p>"),
    # Inside a superscript of its kind: a closer before a letter, an opener after one, spaces
    # at the ends, code spans of two superscripts or strikeouts merged.
    ("html", "<p><sup><em><del>d!</del></em><em><sup>a</sup></em></sup> and "
             "<sup>x~a<sup><sub>^</sub><em>b</em></sup></sup></p>"
             "<p>d e<sup><sup><sub> </sub></sup>~y<sup> </sup></sup></p>"),
    ("html", "<p><sup>.<code>c</code></sup><sup><code>c</code>d</sup> and "
             "<del><code>c</code><del><code>c</code></del></del></p>"),
    # Code spans side by side.
    ("html", "<p><code>a</code><code>b</code> and <code>c</code><code>`d</code></p>"),
    # Tildes of text.
    ("commonmark", "~~strike text~~ and ~~~ and a~b"),
    ("html", "<p>~a b~ and x ~c <em>d</em>~ y</p><table><tr><th>~h i~</th></tr>"
             "<tr><td>~a <em>b</em>~</td></tr></table>"),
    ("json", document(deflist(([s("Term"), SP, s("~x")], [[plain(s("def"), SP, s("y~"))]])))),
    # A note opening with a block quote, and one opening with a list.
    ("markdown", "x[^1] y[^2]\n\n[^1]: > Quoted note.\n\n[^2]:\n    - item\n"),
    # A note in a figure's caption.
    ("markdown", "Text.\n\n![A caption^[The note.]](i.png)\n"),
    # Superscripts inside superscripts, and spaces in superscripts and subscripts.
    ("html", "<p>x<sup>a<sup>b</sup> c</sup></p>"),
    ("html", "<p>x<sup>a b</sup> and H<sub>two o</sub>.</p>"),
    ("html", "<p>r<sub><em>T</em><sub>in</sub></sub> and <sub><em>a</em><sub><em>b</em></sub>"
             "</sub> x</p>"),
    # A lone picture in a paragraph stays a picture, not a figure with a caption.
    ("html", '<p>Text.</p><p><img src="a.png" alt="A picture"></p>'),
    # A blank line in the HTML of a table that Markdown cannot write.
    ("html", "<table><tr><td><pre>a\n\nb</pre><p>c</p></td></tr></table>"),
    # White space at the ends of code spans, which the extended flavour's reader trims.
    ("html", "<p>by<code> x </code>y and<code> </code>z</p>"),
    # An attribute no brace block can hold, and text in brackets before braces.
    ("html", '<p><a href="u" data-x"="1">link</a> text</p>'),
    ("gfm", "Add [word]{.c} here.\n"),
    # Spaces and soft breaks at a paragraph's or header's start, two soft breaks in a row.
    ("json", document(para(SP, SP, SP, SP, s("a"), SB, SB, s("b")),
                      header(2, NO_ATTR, SB, s("4."), SP, s("Title"), SP))),
    # Headers opening or ending with a break.
    ("html", "<h6><br>Index</h6><h2><br>Two</h2><h3>a<br></h3>"),
    # Emphasis and strong nested three deep and side by side.
    ("html", "<p><em>a<em><em>b</em>c</em>d</em></p>"),
    ("html", "<p><em>golf<em><em>echo</em></em>lima</em>beta</p>"),
    ("html", "<p>a<strong>b<em><strong>c</strong>d</em>e</strong>f</p>"),
    ("html", "<p><em>(</em><strong>9</strong> and <strong>.</strong><em>x</em> and "
             "<em> <em>9</em></em> and <em><em>e</em><strong></strong></em></p>"),
    ("html", "<p><em><strong>z</strong>a<strong>z</strong></em> and "
             "<strong><strong>w</strong> <strong>w(y</strong></strong>z</p>"),
    # Emphasis inside emphasis and strong inside strong, among marks of the other kind.
    ("html", "<p>9<em>9 <em>a</em></em></p><p><em>9<strong><strong>c</strong></strong></em></p>"
             "<p><em><em>(y</em><strong>(</strong></em></p>"
             "<p><strong><em>9<em><em>c</em>z</em>y</em></strong></p>"
             "<p><em><strong><em>.<strong>a</strong></em></strong>w</em></p>"
             "<p><strong>e<strong><em>a</em>.</strong><em>x</em></strong></p>"),
    # Marks side by side.
    ("html", "<p><em>e<strong>a</strong></em><strong>x</strong></p>"
             "<p><strong>9<em>w</em></strong><em>z</em></p>"
             "<p><strong><em>(</em><strong>x</strong></strong>r</p>"
             "<p><strong><strong>e</strong> w</strong>r</p>"
             "<p><em><em>9</em><em>)<strong>c</strong></em>.</em></p>"),
    # Underscores and stars of text beside delimiters, a backslash before a letter written as
    # a reference.
    ("html", "<p><em><em>9</em>_</em>a</p><p><em><strong>(</strong><em>w_</em></em></p>"
             "<p><strong><em>*</em><strong>x.</strong></strong></p>"
             "<p>x\\9<strong>\u20ac</strong></p>"),
    # Beside the delimiters of other marks: tildes (which GitHub's reader looks past for the
    # character beside a delimiter), superscripts.
    ("html", '<p>e~<strong><img src="i.png" alt="p"></strong></p>'
             '<p>q <u><strong><del>bc</del><strong><strong>&amp;*<img src="i.png" alt="p">'
             '</strong></strong></strong><strong>)</strong>.</u></p>'
             "<p><em>b<em><sup>!</sup></em></em></p>"
             '<p>q <em><sup><em><em>]</em></em>"<sup>^:<strong>*</strong></sup></sup></em> r</p>'
             "<p><strong>y<strong><sup>]</sup></strong></strong></p>"),
    # In a link's text, beside code and quotes.
    ("html", '<p>(<strong><a href="u"><em><em><code>c</code>&amp;<br></em><q>_<code>c</code>'
             '<br></q>a_b</em>:d e</a></strong></p>'
             "<p><em><code>c</code><em><code>c</code></em></em></p>"
             '<p><strong>\u201c<a href="u"><u><code>c</code></u><strong><code>c</code>'
             "</strong></a>\u201d</strong></p>"),
    # Code blocks in definitions and after them.
    ("html", "<dl><dt>t</dt><dd><pre>hotel juliet</pre></dd></dl><p>after</p>"),
    ("html", "<dl><dt>t</dt><dd><p>a</p><pre>one</pre></dd></dl><pre>two</pre>"),
    ("html", "<dl><dt>t</dt><dd><p>a</p><pre>one</pre></dd><dd><pre>two</pre></dd></dl>"),
    # Raw HTML as an item's first block, a block after it.
    ("html", '<ul><li><figure><img src="f.png" alt="x"><figcaption>cap</figcaption></figure>'
             '<h4>lima</h4></li><li><div class="c"><p>x</p></div><h4>kilo</h4></li></ul>'),
]


def nested_items(inner, depth):
    """The blocks inside items of lists nested depth deep."""
    for _ in range(depth - 1):
        inner = f"<ul><li><p>x</p>{inner}</li></ul>"
    return inner


def nested_marks(depth, tag, inner):
    return f"<{tag}>" * depth + inner + f"</{tag}>" * depth


# A paragraph of only a break as an item's first block, lists one to four deep; emphasis and
# strong one to four deep, mixed.
READ_BACK += [("html", nested_items(
    "<ol><li><p><br></p><blockquote><p>q</p></blockquote></li><li><br><p>p</p><h4>h</h4></li>"
    "</ol><ul><li><p><br></p><table><tr><th>t</th></tr><tr><td>c</td></tr></table></li>"
    "<li><p><br></p><pre>code</pre></li></ul>", depth)) for depth in range(1, 5)]
# White space at the ends of marks nested in marks, and content starting with what a text
# would escape at its start.
READ_BACK += [("html", "<p>x<em> a </em>y<strong> <em> b </em> </strong>z<em> <strong> "
               "<em>c </em>d</strong> </em>e</p><p>www<em>.x</em> a<em>#b</em> 1<em>. c</em> "
               '!<em><a href="u">l</a></em> q<u>_r</u></p><p>a<q>#<em>b</em></q>www<q>.c</q> '
               "<del> <em> f </em> </del>g</p>")]
READ_BACK += [("html", "<p>" + nested_marks(depth, "em", "b") + " and a"
               + nested_marks(depth, "strong", "c") + "d and "
               + nested_marks(depth, "em", "x <strong>y</strong> z") + " and "
               + nested_marks(depth, "strong", "<em>(v)</em>") + "</p>")
              for depth in range(1, 5)]


READERS = [("commonmark", "cmark-gfm"), ("gfm", "cmark-gfm"), ("commonmark", "velmoran"),
           ("gfm", "velmoran"), ("markdown", "velmoran")]


@pytest.mark.parametrize("fmt, reader", READERS)
@pytest.mark.parametrize("source, text", READ_BACK)
def test_output_reads_back_as_the_html_output_shows(fmt, reader, source, text):
    assert cmark_available(), "cmark-gfm is missing: tools/setup.sh installs it"
    # What the extended flavour writes for its other readers (tables here) is left out.
    tree_json = compared_tree(velmoran.convert(text, source, "json"), fmt)
    output = velmoran.convert(tree_json, "json", fmt)
    html = velmoran.convert(tree_json, "json", "html")
    assert shown_difference(fmt, output, html, reader) is None, output


# Outside the extended flavour a citation is its text, read in one with the text before it:
# "www" then ".x" must not make an address, "!" then a link no picture, "1" then ". " no list.
CITED = document(para(s("www"), cite(["d"], s(".x")), s(" a!"), cite(["d"], link([s("l")], "u")),
                      s(" b!"), cite(["d"], s("[x")), s(" 1"), cite(["d"], s(". y"))))


@pytest.mark.parametrize("fmt, reader", READERS[:4])
def test_citation_text_reads_back_with_the_text_before_it(fmt, reader):
    assert cmark_available(), "cmark-gfm is missing: tools/setup.sh installs it"
    output = velmoran.convert(CITED, "json", fmt)
    html = velmoran.convert(CITED, "json", "html")
    assert shown_difference(fmt, output, html, reader) is None, output


# Texts that sit badly beside a delimiter: white space, punctuation, digits, the delimiter
# characters themselves, a tilde (looked past by GitHub's reader), a symbol, a backslash.
MARKED_TEXTS = ["a", "bc", "d e", " ", "(", ")", ".", "x.", "(y", "z ", " w", "_", "*", "9",
                "~", "a_b", "\u20ac", "\\"]


EMPHASIS_TAGS = ["em", "strong", "em", "strong", "a"]
# Strikeout, superscript and subscript, whose delimiters are runs of "~" and "^" in the
# extended flavour, inside each other and their own kind, and texts holding those characters.
RAISED_TAGS = ["del", "sup", "sub", "del", "sup", "sub", "em"]
RAISED_TEXTS = ["a", "bc", "d e", " ", "~", "^", "x~", "~y", "a^b", "(", ".", "9"]


def random_marks(rng, tags=EMPHASIS_TAGS, texts=MARKED_TEXTS, depth=0):
    """HTML of one to three pieces, each a text, a code span, or (four deep at most) an
    element of tags (an emphasis, a strong or a link by default) around more pieces."""
    pieces = []
    for _ in range(rng.randint(1, 3)):
        roll = rng.random()
        if depth < 4 and roll < 0.55:
            tag = rng.choice(tags)
            opening = '<a href="u">' if tag == "a" else f"<{tag}>"
            pieces.append(f"{opening}{random_marks(rng, tags, texts, depth + 1)}</{tag}>")
        elif roll < 0.6:
            pieces.append("<code>c</code>")
        else:
            pieces.append(html_escape(rng.choice(texts)))
    return "".join(pieces)


def html_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;")


def random_paragraphs(rng, count, tags=EMPHASIS_TAGS, texts=MARKED_TEXTS):
    return "".join(
        "<p>" + rng.choice(["", "q ", "q", "("]) + random_marks(rng, tags, texts)
        + rng.choice(["", " r", "r", ")"]) + "</p>" for _ in range(count))


@pytest.mark.parametrize("fmt, reader", READERS)
def test_random_nested_marks_read_back_as_the_html_output_shows(fmt, reader):
    # Paragraphs of emphasis and strong nested and side by side in any mix, one to four deep,
    # all in one document so that each reader runs once.
    assert_read_back_as_html_shows(fmt, reader, random_paragraphs(random.Random(2718), 150))


@pytest.mark.parametrize("fmt, reader", READERS)
def test_random_nested_strikeouts_and_raised_marks_read_back_as_the_html_output_shows(
        fmt, reader):
    # Strikeouts, superscripts and subscripts among emphasis, in each other and their own kind.
    paragraphs = random_paragraphs(random.Random(4099), 300, RAISED_TAGS, RAISED_TEXTS)
    assert_read_back_as_html_shows(fmt, reader, paragraphs)


def assert_read_back_as_html_shows(fmt, reader, paragraphs):
    tree_json = compared_tree(velmoran.convert(paragraphs, "html", "json"), fmt)
    output = velmoran.convert(tree_json, "json", fmt)
    html = velmoran.convert(tree_json, "json", "html")
    assert shown_difference(fmt, output, html, reader) is None, output


@pytest.mark.parametrize("fmt", ["commonmark", "gfm"])
def test_notes_in_html_tables_and_figures_keep_their_own_identifiers(fmt):
    # Two tables and a figure written as HTML, each holding a note, beside a note of the
    # document's own: cmark-gfm's page holds every identifier once, and each note link reaches
    # the note it calls, which links back to it.
    def cell_note(word, text):
        return table([colspec()], bodies=[([], [row(cell(para(s(word), note(para(s(text)))),
                                                         para(s("more"))))])])
    output = velmoran.convert(document(
        para(s("Para"), note(para(s("body")))), cell_note("x", "one"), cell_note("y", "two"),
        figure(NO_ATTR, [plain(s("fig"), note(para(s("three"))))],
               plain(image([s("fig")], "f.png")))), "json", fmt)
    root = html5lib.HTMLParser(namespaceHTMLElements=False).parseFragment(cmark_html(output, fmt))
    ids = [node.get("id") for node in root.iter() if node.get("id")]
    assert len(ids) == len(set(ids)) and len(ids) >= 9, output
    by_id = {node.get("id"): node for node in root.iter() if node.get("id")}
    called = {}
    for ref in root.iter("a"):
        if "footnote-ref" in ref.get("class", "").split():
            target = by_id[ref.get("href")[1:]]
            back = next(a for a in target.iter("a") if "footnote-back" in a.get("class", ""))
            assert back.get("href") == "#" + ref.get("id"), output
            called[ref.get("id")] = "".join(target.itertext()).strip(" \u21a9\ufe0e")
    assert sorted(called.values()) == ["one", "three", "two"], output


def test_tildes_of_a_line_block_do_not_pair_across_its_lines():
    # gfm writes the lines as one paragraph, where two single tildes strike out what they hold.
    output = velmoran.convert(document(line_block([s("~a")], [s("b~")])), "json", "gfm")
    assert paragraph_texts(cmark_html(output, "gfm")) == ["~a\nb~"], output


@pytest.mark.parametrize("fmt", ["commonmark", "markdown"])
def test_display_math_with_a_tex_line_break_shows_as_it_stands(fmt):
    output = velmoran.convert("$$a \\\\\nb$$\n", "markdown", fmt)
    if fmt == "commonmark":
        # No math there: the TeX shows as text between its dollars.
        for html in (cmark_html(output, fmt), velmoran.convert(output, fmt, "html")):
            assert paragraph_texts(html) == ["$$a \\\\\nb$$"], output
    else:
        assert tree(output, fmt) == tree("$$a \\\\\nb$$\n", "markdown")


def paragraph_texts(html):
    root = html5lib.HTMLParser(namespaceHTMLElements=False).parseFragment(html)
    return ["".join(p.itertext()) for p in root.iter("p")]


def test_line_break_in_a_multiline_cell_breaks_the_cell_line():
    # The extended flavour's multiline table: the cell's text goes on below the break, in the
    # same column.
    out = velmoran.convert("<table><tr><th>H1</th><th>H2</th></tr><tr><td>aa<br>bb</td>"
                           "<td>cc</td></tr></table>", "html", "markdown")
    lines = out.splitlines()
    first = next(i for i, line in enumerate(lines) if line.lstrip().startswith("aa"))
    assert lines[first].split() == ["aa\\", "cc"], out
    assert lines[first + 1].index("bb") == lines[first].index("aa"), out
    assert lines[first + 1].split() == ["bb"], out


def test_escaped_space_reads_as_a_no_break_space_in_the_extended_flavour():
    [para_] = tree("^a\\ b^ ~c\\ d~ e\\ f\n", "markdown")["blocks"]
    assert para_["c"] == [wrap("Superscript", s("a\u00a0b")), SP,
                          wrap("Subscript", s("c\u00a0d")), SP, s("e\u00a0f")]
    # The other flavours keep the backslash, as CommonMark does.
    assert tree("a\\ b\n", "gfm")["blocks"] == [para(s("a\\"), SP, s("b"))]
