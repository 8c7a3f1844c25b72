"""The AsciiDoc writer: JSON trees in, AsciiDoc out."""
import pytest

import velmoran
from html_write_tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, code, code_block, colspec, div, document,
    figure, header, image, link, math, note, ordered, para, plain, raw_block, raw_inline, row,
    s, span, table, wrap, words)


def quote(*blocks):
    return {"t": "BlockQuote", "c": list(blocks)}


def deflist(*items):
    """items: (term inlines, [definition block lists])."""
    return {"t": "DefinitionList", "c": [[list(t), [list(d) for d in ds]] for t, ds in items]}


def line_block(*lines):
    return {"t": "LineBlock", "c": [list(line) for line in lines]}


def adoc(*blocks):
    return velmoran.convert(document(*blocks), "json", "asciidoc")


BLOCK_CASES = [
    ([], ""),
    ([raw_block("html", "<hr>"), raw_block("latex", "x")], ""),
    ([para(s("a")), para(s("b"))], "a\n\nb\n"),
    ([para(s("a"), SP, s("b"))], "a b\n"),
    ([para(s("a"), SB, s("b"))], "a\nb\n"),
    ([para(s("a"), SP, SP, SB, s("b"))], "a b\n"),
    ([para(s("a"), SP, raw_inline("html", "<b>"), SP, s("b"))], "a b\n"),
    ([para(s("a\x00"), SP, s("b"))], "a  b\n"),
    ([raw_block("asciidoc", "  x"), para(s("a"), SB, s("b"))], "  x\n\na\nb\n"),
    # A soft break keeps the indentation of the line it stands in.
    ([raw_block("asciidoc", "  a\x01b")], "  a\n  b\n"),
    ([HR, para(s("a"))], "'''''\n\na\n"),
    ([code_block("x\n")], "....\nx\n....\n"),
    ([code_block("")], "....\n....\n"),
    ([code_block("print(1)\n", attr("", ["python", "numberLines"]))],
     "[source,python,numberLines]\n----\nprint(1)\n----\n"),
    ([code_block("a\n------\n", attr("", ["sh"]))], "[source,sh]\n-------\na\n------\n-------\n"),
    ([para(math("DisplayMath", "x^2"))], "[latexmath]\n++++\nx^2\n++++\n"),
    ([para(s("a"), SP, math("DisplayMath", "x]"))], "a latexmath:[x\\]]\n"),
    ([line_block([s("a"), SP, s("b")], [])], "[verse]\n--\na b\n\n--\n"),
    ([raw_block("asciidoc", "raw *text*")], "raw *text*\n"),
    ([ordered(1, "Decimal", [plain(s("a"))])], "[arabic]\n. a\n"),
    ([ordered(1, "DefaultStyle", [plain(s("a"))], [plain(s("b"))])], ". a\n. b\n"),
    ([ordered(3, "LowerAlpha", [plain(s("a"))])], "[loweralpha, start=3]\n. a\n"),
    ([ordered(-2, "Example", [plain(s("a"))])], "[arabic, start=-2]\n. a\n"),
    ([ordered(1, "UpperRoman", [plain(s("a"))], delim="TwoParens")], "[upperroman]\n. a\n"),
    ([bullets([plain(s("a")), ordered(1, "DefaultStyle",
                                      [plain(s("b")), bullets([plain(s("c"))])])])],
     "* a\n. b\n** c\n"),
    ([bullets([])], "* {blank}\n+\n\n'''''\n"),
    ([bullets([plain(s("\u2612"), SP, s("Done"))], [para(s("\u2610"), SP, SP, s("To"))])],
     "* [x] Done\n* [ ]  To\n"),
    ([bullets([plain(s("\u2612"), s("x"))])], "* \u2612x\n"),
    ([bullets([plain(s("a")), para(s("b")), bullets([plain(s("c"))])])],
     "* a\n+\nb\n** c\n"),
    ([bullets([code_block("x")])], "* {blank}\n+\n....\nx\n....\n"),
    ([bullets([bullets([plain(s("x"))])])], "* {blank}\n** x\n"),
    ([deflist(([s("T")], [[para(s("a")), code_block("x")], [plain(s("b"))]]))],
     "T::\n  a\n  +\n....\nx\n....\n  +\n  b\n"),
    ([deflist(([s("T")], [[raw_block("latex", "x"), para(s("a"), SB, s("b"))]]))],
     "T::\n  a\n  b\n"),
    ([header(1, attr("intro"), s("Intro"))], "== Intro\n"),
    ([header(1, attr("intro-3"), s("Intro"))], "== Intro\n"),
    ([header(1, attr("intro-x"), s("Intro"))], "[[intro-x]]\n== Intro\n"),
    ([header(2, attr("start"), s("Intro"))], "[[start]]\n=== Intro\n"),
    ([header(1, attr("section"), s("?!"))], "== ?!\n"),
    ([header(1, attr("a-b.c"), *words("A  b.c"))], "== A b.c\n"),
    ([header(0, NO_ATTR, s("z")), header(9, NO_ATTR, s("y"))], "== z\n\n======= y\n"),
    ([figure(NO_ATTR, [plain(s("Caption"))], para(image([], "a.png"), SP, image([], "b.png")))],
     ".Caption\nimage::a.png[a] image:b.png[b]\n"),
    ([figure(NO_ATTR, [para(s("a")), para(s("b"))], para(s("c")))], ".a  b\nc\n"),
    ([div(attr("box", ["c"]), para(s("a")), para(s("b")))], "[[box]]\na\n\nb\n"),
    ([div(NO_ATTR), para(s("a"))], "a\n"),
]


@pytest.mark.parametrize("blocks,expected", BLOCK_CASES)
def test_blocks(blocks, expected):
    assert adoc(*blocks) == expected


def para_out(*inlines):
    return adoc(para(*inlines))


INLINE_CASES = [
    ([s("a_b [x] 1+1 *+*")], "a++_++b ++[++x++]++ 1{plus}1 ++*++{plus}++*++\n"),
    ([s("}#^~")], "}#^~\n"),
    ([wrap("Strong", s("x"))], "*x*\n"),
    ([s("foo"), wrap("Strong", s("bar"))], "foo**bar**\n"),
    ([wrap("Strong", s("x")), s("$")], "**x**\n".replace("\n", "++$++\n").replace("++$++", "$")),
    ([s("("), wrap("Strong", s("x")), s(",")], "(*x*,\n"),
    ([s("1"), wrap("Emph", s("x")), s("2")], "1__x__2\n"),
    ([s("\u00e9"), wrap("Emph", s("x"))], "\u00e9__x__\n"),
    ([wrap("Emph", s("a"), LB)], "_a +\n_\n"),
    ([wrap("Underline", s("u")), SP, wrap("Strikeout", s("d")), SP,
      wrap("Superscript", s("2")), SP, wrap("Subscript", s("i")), SP,
      wrap("SmallCaps", s("sc"))],
     "[.underline]#u# [line-through]#d# ^2^ ~i~ sc\n"),
    ([{"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("s")]]}, SP,
      {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("d")]]}], "'`s`' \"`d`\"\n"),
    ([code("a|b"), SP, code("x`y")], "`a++|++b` `x++`++y`\n"),
    ([s("a"), LB, s("b")], "a +\nb\n"),
    ([math("InlineMath", "x^2")], "latexmath:[x^2]\n"),
    ([raw_inline("asciidoc", "*raw*"), raw_inline("html", "<b>")], "*raw*\n"),
    ([link([s("Docs")], "docs/a.html")], "link:docs/a.html[Docs]\n"),
    ([link([s("https://x.org/a_b")], "https://x.org/a_b")], "https://x.org/a_b\n"),
    ([link([s("a@b.org")], "mailto:a@b.org")], "a@b.org\n"),
    ([link([wrap("Emph", s("e"))], "https://x.org", "t")], "https://x.org[_e_]\n"),
    ([link([s("x")], "#anchor")], "link:#anchor[x]\n"),
    ([image([], "img/cat.png")], "image:img/cat.png[cat]\n"),
    ([image([], "img/chart.final.png", "T")], "image:img/chart.final.png[chart.final,title=\"T\"]\n"),
    ([image([s("a")], "pic")], "image:pic[a]\n"),
    ([s("x"), note(para(s("first"), SP, s("paragraph")), para(s("second"), SP, s("paragraph")))],
     "xfootnote:[first paragraph second paragraph]\n"),
    ([span(attr("x", ["a", "b"]), s("text")), SP, span(attr("", ["a"]), s("t")), SP,
      span(NO_ATTR, s("plain"))], "[#x .a .b]#text# [.a]#t# plain\n"),
]


@pytest.mark.parametrize("inlines,expected", INLINE_CASES)
def test_inlines(inlines, expected):
    assert para_out(*inlines) == expected


@pytest.mark.parametrize("inlines,expected", [
    ([s("1."), SP, s("Not"), SP, s("a"), SP, s("list")], "{empty}1. Not a list\n"),
    ([s("2)"), SP, s("x")], "{empty}2) x\n"),
    ([s("1.5"), SP, s("kg")], "1.5 kg\n"),
    ([s("1.")], "1.\n"),
    ([s("1."), SB, s("x")], "1.\nx\n"),
    ([raw_inline("asciidoc", "[x]"), note(plain(s("n")))], "{empty}[x]footnote:[n]\n"),
    ([raw_inline("asciidoc", "[x]")], "[x]\n"),
    # Starts that Asciidoctor reads as another block.
    ([s("//"), SP, s("x")], "{empty}// x\n"),
    ([s("--")], "{empty}--\n"),
    ([s(".NET")], "{empty}.NET\n"),
    ([s("'''")], "{empty}'''\n"),
    ([s("="), SP, s("x")], "{empty}= x\n"),
    ([s(":attr:"), SP, s("v")], "{empty}:attr: v\n"),
    ([SP, s("x")], "{empty} x\n"),
    ([s("\tx")], "{empty}\tx\n"),
    ([s("-"), SP, s("x")], "{empty}- x\n"),
    ([s("\u2022"), SP, s("x")], "{empty}\u2022 x\n"),
    ([s("###"), SP, s("x")], "{empty}### x\n"),
    ([s("#######"), SP, s("x")], "####### x\n"),
    ([s("A."), SP, s("Einstein")], "{empty}A. Einstein\n"),
    ([s("iv)"), SP, s("x")], "{empty}iv) x\n"),
    ([s("Iv)"), SP, s("x")], "Iv) x\n"),
    ([s("NOTE:"), SP, s("x")], "{empty}NOTE: x\n"),
    ([s("NOTE:x")], "NOTE:x\n"),
    ([s("-x"), SP, s("AB."), SP, s("x")], "-x AB. x\n"),
    # Description-list delimiters on the first line.
    ([s("a::"), SP, s("b")], "a:{empty}: b\n"),
    ([s("a:::")], "a::{empty}:\n"),
    ([s("a;;"), SB, s("b::"), SP, s("c")], "a;{empty};\nb:{empty}: c\n"),
    ([s("std::vector"), SP, s("a:")], "std::vector a:\n"),
    ([s("a"), LB, s("b::")], "a +\nb::\n"),
])
def test_paragraph_starts(inlines, expected):
    assert para_out(*inlines) == expected


def test_heading_line_break_and_markers_become_spaces():
    assert adoc(header(1, attr("x"), s("a"), LB, s("b"), SB, s("c\x01d"))) == "[[x]]\n== a b c d\n"


@pytest.mark.parametrize("ident,anchor", [
    ("start", "[[start]]\n"),
    ("_a:b.c-1", "[[_a:b.c-1]]\n"),
    ("\u00e9t\u00e9", "[[\u00e9t\u00e9]]\n"),
    ("1st", '[id="1st"]\n'),
    ("a b", '[id="a b"]\n'),
    ("a,b", '[id="a,b"]\n'),
    ('a"b', ""),
])
def test_anchors(ident, anchor):
    assert adoc(header(1, attr(ident), s("T"))) == anchor + "== T\n"
    assert adoc(div(attr(ident), para(s("p")))) == anchor + "p\n"


def levels(*levels_and_texts, lead=()):
    return adoc(*lead, *[header(n, NO_ATTR, s(f"h{i}")) for i, n in enumerate(levels_and_texts)])


def test_discrete_headings():
    # Each heading is a section unless it would skip a level below its parent section.
    assert levels(1, 2, 3, 1, 3) == ("== h0\n\n=== h1\n\n==== h2\n\n== h3\n\n"
                                     "[discrete]\n==== h4\n")
    # A document that begins with a heading may open at any level.
    assert levels(3, 1, 2) == "==== h0\n\n== h1\n\n=== h2\n"
    assert levels(2, lead=[para(s("p"))]) == "p\n\n[discrete]\n=== h0\n"
    assert levels(1, 6, lead=[para(s("p"))]) == "p\n\n== h0\n\n======= h1\n"
    # A division's anchor is no content; its headings are the document's own.
    assert adoc(div(attr("d"), header(3, NO_ATTR, s("a"))), header(5, attr("z"), s("b"))) == (
        "[[d]]\n==== a\n\n[[z]]\n[discrete]\n====== b\n")
    # Headings inside other blocks open no sections.
    assert adoc(quote(header(3, NO_ATTR, s("q"))), header(2, NO_ATTR, s("x"))) == (
        "____\n==== q\n____\n\n[discrete]\n=== x\n")


def test_quotes_nest_by_fence_length():
    assert adoc(quote(para(s("a")))) == "____\na\n____\n"
    assert adoc(quote(quote(para(s("a"))))) == "_____\n____\na\n____\n_____\n"
    assert adoc(quote(quote(quote(para(s("a")))), para(s("b")))) == (
        "______\n_____\n____\na\n____\n_____\n\nb\n______\n")
    assert adoc(quote()) == "____\n____\n"


@pytest.mark.parametrize("img,expected", [
    (image([s("A"), SP, s("cat,"), SP, s("sitting")], "c.png"), 'image:c.png["A cat, sitting"]'),
    (image([s('a="b"')], "c.png", 'say "hi"'), 'image:c.png["a=\\"b\\"",title="say \\"hi\\""]'),
    (image([s("a"), SB, s("b"), LB, s("c\x01")], "c.png"), "image:c.png[a b + c]"),
])
def test_image_alt_texts(img, expected):
    assert para_out(img) == expected + "\n"


def test_block_titles_and_terms_stay_on_one_line():
    assert adoc(figure(NO_ATTR, [plain(s("a"), SB, s("b\x01c"))], para(image([], "x.png")))) == (
        ".a b c\nimage::x.png[x]\n")
    assert adoc(deflist(([s("a"), SB, s("b"), LB, s("c")], [[plain(s("d"))]]))) == (
        "a b + c::\n  d\n")


def test_link_url_with_space_is_passed_through():
    assert para_out(link([s("T")], "a b.html")) == "link:++a b.html++[T]\n"
    assert para_out(link([s("x y")], "x y")) == "link:++x y++[x y]\n"


def test_math_brackets_are_escaped():
    assert para_out(math("InlineMath", "[0,1]")) == "latexmath:[[0,1\\]]\n"
    assert para_out(math("InlineMath", "\\left[x\\right]")) == "latexmath:[\\left[x\\right\\]]\n"
    assert para_out(math("InlineMath", "a\\\\")) == "latexmath:[a\\\\ ]\n"
    assert adoc(para(math("DisplayMath", "a\n++++\nb"))) == (
        "[latexmath]\n+++++\na\n++++\nb\n+++++\n")


def cells(*texts):
    return row(*[cell(plain(s(t))) for t in texts])


TABLE_CASES = [
    (table([colspec("AlignLeft"), colspec("AlignLeft")], head=[cells("a", "b")],
           bodies=[([], [cells("c", "d")])]),
     '[cols="<,<",options="header",]\n|===\n|a |b\n|c |d\n|===\n'),
    (table([colspec()], head=[row(cell())], bodies=[([], [cells("a|b"), cells("x*|*y")])]),
     '[cols="",]\n|===\n|a{vbar}b\n|x++*++{vbar}++*++y\n|===\n'),
    (table([colspec(), colspec()], bodies=[([], [cells("a", "b")])]),
     '[cols=",",]\n|===\n|a |b\n|===\n'),
    (table([colspec("AlignRight", 0.125), colspec(width=0.875)], bodies=[([], [cells("a", "b")])]),
     '[width="100%",cols=">13%,88%",]\n|===\n|a |b\n|===\n'),
    (table([colspec()], bodies=[([], [row(cell(plain(code("a|b"), SP, s("|"))))])]),
     '[cols="",]\n|===\n|`a{vbar}b` {vbar}\n|===\n'),
    (table([colspec()], bodies=[([], [row(cell(plain(s("a"), SB, s("b"))))])]),
     '[cols="",]\n|===\n|a\nb\n|===\n'),
    (table([colspec()], bodies=[([cells("bh")], [cells("b")])], foot=[cells("f")],
           caption=[para(s("one")), para(s("two"))]),
     '.one  two\n[cols="",]\n|===\n|bh\n|b\n|f\n|===\n'),
    # Complex cells hold blocks; their own "|" would end the cell.
    (table([colspec(), colspec()], bodies=[([], [row(
        cell(para(s("p")), code_block("ls | grep", attr("", ["sh"]))), cell(plain(s("a|b"))))])]),
     '[cols=",",]\n|===\na|\np\n\n[source,sh]\n----\nls \\| grep\n----\n\n|a{vbar}b\n|===\n'),
    (table([colspec()], bodies=[([], [row(cell(table([colspec()], bodies=[([], [
        cells("x!y"), row(cell(para(s("!")), para(s("b"))))])])))])]),
     '[cols="",]\n|===\na|\n[cols="",]\n!===\n!x\\!y\n'
     'a!\n\\!\n\nb\n\n!===\n\n|===\n'),
]


@pytest.mark.parametrize("tbl,expected", TABLE_CASES)
def test_tables(tbl, expected):
    assert adoc(tbl) == expected


def test_table_spans_are_written_and_rows_filled():
    t = table([colspec(), colspec(), colspec()], bodies=[([], [
        row(cell(plain(s("wide")), cols=2), cell(plain(s("r")), rows=2)),
        row(cell(plain(s("x")))),
        row(cell(plain(s("cut")), cols=9)),
        row(),
        row(cell(plain(s("down")), rows=5, cols=2)),
    ])])
    assert adoc(t) == (
        '[cols=",,",]\n|===\n'
        '2+a|\nwide\n\n.2+a|\nr\n\n'
        '|x |\n'
        '3+a|\ncut\n\n'
        '| | |\n'
        '2+a|\ndown\n\n|\n'
        '|===\n')
