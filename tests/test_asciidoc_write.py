"""The AsciiDoc writer: JSON trees in, AsciiDoc out."""
import collections
import html.parser
import re

import pytest

import real_words
import velmoran
from fixtures.asciidoc_shown import difference
from fixtures.asciidoctor import asciidoc_anchors, asciidoctor
from fixtures.html_anchors import html_anchors
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, code, code_block, colspec, div, document,
    figure, header, image, link, math, note, ordered, para, plain, raw_block, raw_inline, row,
    s, span, table, wrap, words, quote, deflist, line_block)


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
    ([bullets([])], "* {blank}\n"),
    ([bullets([plain(s("\u2612"), SP, s("Done"))], [para(s("\u2610"), SP, SP, s("To"))])],
     "* [x] Done\n* [ ]  To\n"),
    ([bullets([plain(s("\u2612"), s("x"))])], "* \u2612x\n"),
    ([bullets([plain(s("a")), para(s("b")), bullets([plain(s("c"))])])],
     "* a\n+\nb\n+\n** c\n"),
    ([bullets([code_block("x")])], "* {blank}\n+\n....\nx\n....\n"),
    ([bullets([bullets([plain(s("x"))])])], "* {blank}\n** x\n"),
    # Only a first paragraph is indented, and a first list goes right under the term; every
    # other block follows a "+" line.
    ([deflist(([s("T")], [[para(s("a")), code_block("x")], [plain(s("b"))]]))],
     "T::\n  a\n+\n....\nx\n....\n+\nb\n"),
    ([deflist(([s("T")], [[quote(para(s("q")))]]), ([s("U")], [[bullets([plain(s("i"))])]]))],
     "T::\n+\n____\nq\n____\nU::\n* i\n"),
    ([deflist(([s("T")], [[para(math("DisplayMath", "x"))]]))],
     "T::\n+\n[latexmath]\n++++\nx\n++++\n"),
    ([deflist(([s("T")], [[raw_block("latex", "x"), para(s("a"), SB, s("b"))]]))],
     "T::\n  a\n  b\n"),
    ([header(1, attr("intro"), s("Intro"))], "== Intro\n"),
    ([header(1, attr("intro-3"), s("Intro"))], "== Intro\n"),
    ([header(1, attr("intro-x"), s("Intro"))], "[[intro-x]]\n== Intro\n"),
    ([header(2, attr("start"), s("Intro"))], "[[start]]\n=== Intro\n"),
    ([header(1, attr("section"), s("?!"))], "== ?!\n"),
    ([header(1, attr("a-b.c"), *words("A  b.c"))], "== A b.c\n"),
    ([header(0, NO_ATTR, s("z")), header(9, NO_ATTR, s("y"))], "== z\n\n[discrete]\n====== y\n"),
    ([header(3, NO_ATTR), header(2, NO_ATTR, SP)], "==== {empty}\n\n=== {empty}\n"),
    ([figure(NO_ATTR, [plain(s("Caption"))], para(image([], "a.png"), SP, image([], "b.png")))],
     ".Caption\nimage:a.png[a] image:b.png[b]\n"),
    ([figure(NO_ATTR, [para(s("a")), para(s("b"))], para(s("c")))], ".a  b\nc\n"),
    ([div(attr("box", ["c"]), para(s("a")), para(s("b")))], "[[box]]\na\n\nb\n"),
    ([div(NO_ATTR), para(s("a"))], "a\n"),
    # A list right after a list would continue it or nest in it.
    ([bullets([plain(s("a"))]), bullets([plain(s("b"))]), ordered(1, "DefaultStyle", [plain(s("c"))]),
      deflist(([s("T")], [[plain(s("d"))]])), para(s("p")), bullets([plain(s("e"))])],
     "* a\n\n//\n\n* b\n\n//\n\n. c\n\n//\n\nT::\n  d\n\np\n\n* e\n"),
    ([bullets([plain(s("a"))]), bullets(), raw_block("html", "x"), bullets([plain(s("b"))])],
     "* a\n\n//\n\n* b\n"),
]


@pytest.mark.parametrize("blocks,expected", BLOCK_CASES)
def test_blocks(blocks, expected):
    assert adoc(*blocks) == expected


def para_out(*inlines):
    return adoc(para(*inlines))


INLINE_CASES = [
    ([s("a_b [x] 1+1 *+*")], "a++_++b ++[++x++]++ 1{plus}1 ++*++{plus}++*++\n"),
    ([s("}#^~")], "}++#^~++\n"),
    ([wrap("Strong", s("x"))], "*x*\n"),
    ([s("foo"), wrap("Strong", s("bar"))], "foo**bar**\n"),
    ([wrap("Strong", s("x")), s("$")], "**x**\n".replace("\n", "++$++\n").replace("++$++", "$")),
    ([s("("), wrap("Strong", s("x")), s(",")], "(*x*,\n"),
    ([s("1"), wrap("Emph", s("x")), s("2")], "1__x__2\n"),
    ([s("\u00e9"), wrap("Emph", s("x"))], "\u00e9__x__\n"),
    ([wrap("Emph", s("a"), LB), s("b")], "_a_ +\nb\n"),
    ([s("x"), wrap("Strong", LB, s("a")), s("b")], "x +\n**a**b\n"),
    ([wrap("Underline", s("u")), SP, wrap("Strikeout", s("d")), SP,
      wrap("Superscript", s("2")), SP, wrap("Subscript", s("i")), SP,
      wrap("SmallCaps", s("sc"))],
     "{empty}[.underline]##u## [line-through]#d# ^2^ ~i~ sc\n"),
    ([{"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("s")]]}, SP,
      {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("d")]]}], "\u2018s\u2019 \u201cd\u201d\n"),
    ([code("a|b"), SP, code("x`y")], "`a++|++b` `x++`++y`\n"),
    ([s("a"), LB, s("b")], "a +\nb\n"),
    ([math("InlineMath", "x^2")], "latexmath:[x^2]\n"),
    ([raw_inline("asciidoc", "*raw*"), raw_inline("html", "<b>")], "*raw*\n"),
    ([link([s("Docs")], "docs/a.html")], "link:docs/a.html[Docs]\n"),
    ([link([s("https://x.org/a_b")], "https://x.org/a_b")], "https://x.org/a_b\n"),
    ([link([s("a@b.org")], "mailto:a@b.org")], "a@b.org\n"),
    ([link([wrap("Emph", s("e"))], "https://x.org", "t")], "https://x.org[_e_]\n"),
    ([link([s("x")], "#anchor")], "link:#anchor[x]\n"),
    ([link([s("docs/a.html")], "docs/a.html")], "link:docs/a.html[docs/a.html]\n"),
    ([image([], "img/cat.png")], "image:img/cat.png[cat]\n"),
    ([image([], "img/chart.final.png", "T")], "image:img/chart.final.png[chart.final,title=\"T\"]\n"),
    ([image([s("a")], "pic")], "image:pic[a]\n"),
    ([s("x"), note(para(s("first"), SP, s("paragraph")), para(s("second"), SP, s("paragraph")))],
     "xfootnote:[first paragraph second paragraph]\n"),
    ([span(attr("x", ["a", "b"]), s("text")), SP, span(attr("", ["a"]), s("t")), SP,
      span(NO_ATTR, s("plain"))], "[[x]][.a.b]#text# [.a]#t# plain\n"),
]

SPAN_CASES = [
    # An identifier is an anchor before the text; a "." in it is no role.
    ([s("a"), SP, span(attr("term-0.anchor"), s("x"))], "a [[term-0.anchor]]x\n"),
    ([span(attr("x")), s("Text")], "[[x]]Text\n"),
    ([span(attr("term-2to3.anchor")), s("2to3"), link([s("\u00b6")], "#term-2to3")],
     "[[term-2to3.anchor]]2to3link:#term-2to3[\u00b6]\n"),
    ([s("a"), SP, span(attr("1st", ["c"]), s("x"))], "a [.c]#x#\n"),
    # An empty role mark would be read as text.
    ([s("a"), span(attr("", ["c"])), wrap("Underline"), s("b")], "ab\n"),
    # A single "#" is not recognised next to a word, after ";", ":", "}" or "&", around
    # white space, or at a line start.
    ([s("a"), wrap("Underline", s("b")), s("c")], "a[.underline]##b##c\n"),
    ([s("a;"), wrap("Strikeout", s("b")), SP, span(attr("", ["c"]), SP, s("d"))],
     "a;[line-through]##b## [.c]## d##\n"),
    ([s("("), span(attr("", ["c"]), s("d")), s(")")], "([.c]#d#)\n"),
    # No paragraph line starts with "[" and another character, nor is a whole-line anchor.
    ([wrap("Underline", s("a")), SP, s("see"), SP, link([s("x")], "http://e.org")],
     "{empty}[.underline]##a## see http://e.org[x]\n"),
    ([s("a"), SB, wrap("Strikeout", s("b")), SP, s("c"), LB, span(attr("", ["d"]), s("e"))],
     "a\n{empty}[line-through]##b## c +\n{empty}[.d]##e##\n"),
    ([span(attr("x")), SB, s("a"), SB, span(attr("y")), SP],
     "{empty}[[x]]\na\n{empty}[[y]] \n"),
]


@pytest.mark.parametrize("inlines,expected", SPAN_CASES)
def test_spans(inlines, expected):
    assert para_out(*inlines) == expected


def test_list_item_lines_after_the_first_are_guarded():
    assert adoc(bullets([plain(wrap("Underline", s("a")), SB, span(attr("", ["c"]), s("b")))])) \
        == "* [.underline]##a##\n{empty}[.c]##b##\n"


# Lines after the first of a paragraph, a list item's text and a definition's text:
# (blocks, the AsciiDoc). Only what Asciidoctor would read as something else is guarded.
LATER_LINES = [
    ([para(s("one"), SB, s("////"), SB, s("two"))], "one\n{empty}////\ntwo\n"),
    ([para(s("one"), SB, s("//"), SP, s("c"))], "one\n{empty}// c\n"),
    ([para(s("one"), SB, s("///x"))], "one\n///x\n"),
    ([para(s("one"), LB, s("--"))], "one +\n++--++\n"),
    ([para(s("one"), SB, s(":==="))], "one\n{empty}:===\n"),
    # An underline makes a title only under a line as long to within a character.
    ([para(s("one"), SB, s("===="))], "one\n{empty}====\n"),
    ([para(s("one"), SB, s("~"))], "one\n++~++\n"),
    ([para(s("ab"), SB, s("^"))], "ab\n++^++\n"),
    ([para(s("one"), SB, s("~~"), SB, s("~~"))], "one\n++~~++\n++~~++\n"),
    # List markers end a paragraph only in a list.
    ([para(s("one"), SB, s("-"), SP, s("x"))], "one\n- x\n"),
    ([bullets([plain(s("dates"), SP, s("before"), SB, s("2011."), SP, s("The"), SP, s("end"))])],
     "* dates before\n{empty}2011. The end\n"),
    ([bullets([plain(s("a"), SB, s("-"), SP, s("b"), SB, s("c::"), SP, s("d"), SB, s("1)"), SP,
                     s("e"))])],
     "* a\n{empty}- b\nc:{empty}: d\n1) e\n"),
    ([bullets([plain(s("a"), SB, s("---"))])], "* a\n{empty}---\n"),
    # Carets that pair up get a backslash, which keeps the line from reading as an underline.
    ([bullets([plain(s("a"), SB, s("^^^^^^"))])], "* a\n\\^^^\\^^^\n"),
    ([bullets([plain(s("abc"), SB, s("----"))])], "* abc\n{empty}----\n"),
    ([deflist(([s("t")], [[para(s("a"), SB, s("ii)"), SP, s("b"), SB, s("x;;"), SB, s("--"))]]))],
     "t::\n  a\n  {empty}ii) b\n  x;{empty};\n  ++--++\n"),
]


@pytest.mark.parametrize("blocks,expected", LATER_LINES)
def test_later_lines_that_would_start_something_else_are_guarded(blocks, expected):
    assert adoc(*blocks) == expected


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
    ([raw_inline("asciidoc", "[x]")], "{empty}[x]\n"),
    # Starts that Asciidoctor reads as another block.
    ([s("//"), SP, s("x")], "{empty}// x\n"),
    ([s("--")], "++--++\n"),
    ([s(".NET")], "{empty}.NET\n"),
    ([s("'''")], "{empty}'''\n"),
    ([s("="), SP, s("x")], "{empty}= x\n"),
    ([s(":attr:"), SP, s("v")], "{empty}:attr: v\n"),
    ([SP, s("x")], "{empty} x\n"),
    ([s("\tx")], "{empty}\tx\n"),
    ([s("-"), SP, s("x")], "{empty}- x\n"),
    ([s("\u2022"), SP, s("x")], "{empty}\u2022 x\n"),
    ([s("###"), SP, s("x")], "++###++ x\n"),
    ([s("#######"), SP, s("x")], "++#######++ x\n"),
    ([s("A."), SP, s("Einstein")], "{empty}A. Einstein\n"),
    ([s("iv)"), SP, s("x")], "{empty}iv) x\n"),
    # Asciidoctor reads a Roman numeral of mixed case as a list marker too.
    ([s("Iv)"), SP, s("x")], "{empty}Iv) x\n"),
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
    assert levels(1, 6, lead=[para(s("p"))]) == "p\n\n== h0\n\n[discrete]\n====== h1\n"
    # A division's anchor is no content; its headings are the document's own.
    assert adoc(div(attr("d"), header(3, NO_ATTR, s("a"))), header(5, attr("z"), s("b"))) == (
        "[[d]]\n==== a\n\n[[z]]\n[discrete]\n====== b\n")
    # Headings inside other blocks open no sections.
    assert adoc(quote(header(3, NO_ATTR, s("q"))), header(2, NO_ATTR, s("x"))) == (
        "____\n[discrete]\n==== q\n____\n\n[discrete]\n=== x\n")


def test_quotes_nest_by_fence_length():
    assert adoc(quote(para(s("a")))) == "____\na\n____\n"
    assert adoc(quote(quote(para(s("a"))))) == "_____\n____\na\n____\n_____\n"
    assert adoc(quote(quote(quote(para(s("a")))), para(s("b")))) == (
        "______\n_____\n____\na\n____\n_____\n\nb\n______\n")
    assert adoc(quote()) == "____\n____\n"
    # Lines of "_" alone inside, in code, in list items and in definitions, whose lines lose a
    # carriage return before their ends.
    assert adoc(quote(quote(code_block("____\n______")))) == (
        "________\n_______\n....\n____\n______\n....\n_______\n________\n")
    assert adoc(quote(bullets([para(s("a")), quote(raw_block("asciidoc", "_____"))],
                              [para(s("b"))]))) == (
        "_______\n* a\n+\n______\n_____\n______\n* b\n_______\n")
    assert adoc(quote(deflist(([s("T")], [[para(s("x")), quote(
        raw_block("asciidoc", "x\r\n______\r"))]])))) == (
        "________\nT::\n  x\n+\n_______\nx\n______\n_______\n________\n")


@pytest.mark.parametrize("img,expected", [
    (image([s("A"), SP, s("cat,"), SP, s("sitting")], "c.png"), 'image:c.png["A cat, sitting"]'),
    (image([s('a="b"')], "c.png", 'say "hi"'), 'image:c.png["a=\\"b\\"",title="say \\"hi\\""]'),
    (image([s("a"), SB, s("b"), LB, s("c\x01")], "c.png"), "image:c.png[a b c]"),
])
def test_image_alt_texts(img, expected):
    assert para_out(img) == expected + "\n"


def test_block_titles_and_terms_stay_on_one_line():
    assert adoc(figure(NO_ATTR, [plain(s("a"), SB, s("b\x01c"))], para(image([], "x.png")))) == (
        ".a b c\nimage::x.png[x]\n")
    assert adoc(deflist(([s("a"), SB, s("b"), LB, s("c")], [[plain(s("d"))]]))) == (
        "a b c::\n  d\n")


def test_link_url_with_space_is_passed_through():
    assert para_out(link([s("T")], "a b.html")) == "link:a++ ++b.html[T]\n"
    assert para_out(link([s("x y")], "x y")) == "link:x++ ++y[x y]\n"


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
     '[cols="",]\n|===\n|a++\\|++b\n|x++*\\|*++y\n|===\n'),
    (table([colspec(), colspec()], bodies=[([], [cells("a", "b")])]),
     '[cols=",",]\n|===\n|a |b\n|===\n'),
    (table([colspec("AlignRight", 0.125), colspec(width=0.875)], bodies=[([], [cells("a", "b")])]),
     '[width="100%",cols=">13%,88%",]\n|===\n|a |b\n|===\n'),
    (table([colspec()], bodies=[([], [row(cell(plain(code("a|b"), SP, s("|"))))])]),
     '[cols="",]\n|===\n|`a++\\|++b` ++\\|++\n|===\n'),
    (table([colspec()], bodies=[([], [row(cell(plain(s("a"), SB, s("b"))))])]),
     '[cols="",]\n|===\n|a\nb\n|===\n'),
    (table([colspec()], bodies=[([cells("bh")], [cells("b")])], foot=[cells("f")],
           caption=[para(s("one")), para(s("two"))]),
     '.one  two\n[cols="",]\n|===\n|bh\n|b\n|f\n|===\n'),
    # Complex cells hold blocks; their own "|" would end the cell.
    (table([colspec(), colspec()], bodies=[([], [row(
        cell(para(s("p")), code_block("ls | grep", attr("", ["sh"]))), cell(plain(s("a|b"))))])]),
     '[cols=",",]\n|===\na|\np\n\n[source,sh]\n----\nls \\| grep\n----\n\n|a++\\|++b\n|===\n'),
    (table([colspec()], bodies=[([], [row(cell(table([colspec()], bodies=[([], [
        cells("x!y"), row(cell(para(s("!")), code_block("b")))])])))])]),
     '[cols="",]\n|===\na|\n[cols="",]\n!===\n!x\\!y\n'
     'a!\n\\!\n\n....\nb\n....\n\n!===\n\n|===\n'),
    # Paragraphs alone are the table's own paragraphs, one empty line apart; a hard line
    # break stays.
    (table([colspec(), colspec()], bodies=[([], [row(
        cell(para(s("p")), para(s("q"), LB, s("r"))), cell(plain(s("x"))))])]),
     '[cols=",",]\n|===\n|p\n\nq +\nr |x\n|===\n'),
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
        '2+|wide .2+|r\n'
        '|x |\n'
        '3+|cut\n'
        '| | |\n'
        '2+|down |\n'
        '|===\n')


# ---- Asciidoctor reads the output back ---------------------------------------------------

class Elements(html.parser.HTMLParser):
    """Tallies what the HTML holds: tags, cell spans, image alt texts, headings."""

    def __init__(self, markup):
        super().__init__()
        self.tags = collections.Counter()
        self.classes = collections.Counter()
        self.spans = []
        self.alts = []
        self.headings = []
        self.quote_depth = self.max_quote_depth = 0
        self.feed(markup)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags[tag] += 1
        for name in (a.get("class") or "").split():
            self.classes[name] += 1
        if tag in ("td", "th"):
            self.spans.append((int(a.get("colspan", 1)), int(a.get("rowspan", 1))))
        elif tag == "img":
            self.alts.append(a.get("alt"))
        elif tag in ("h2", "h3", "h4", "h5", "h6"):
            self.headings.append((tag, a.get("id"), "discrete" in (a.get("class") or "")))
        elif tag == "blockquote":
            self.quote_depth += 1
            self.max_quote_depth = max(self.max_quote_depth, self.quote_depth)

    def handle_endtag(self, tag):
        if tag == "blockquote":
            self.quote_depth -= 1


def every_kind():
    """Every block and inline kind, within what Asciidoctor can hold."""
    inlines = [
        s("a_b*c<d>[e]\\f{g}|h+i"), SP, wrap("Emph", s("em")), s("x"), wrap("Strong", s("st")),
        SP, wrap("Underline", s("u")), SP, wrap("Strikeout", s("del")), SP,
        wrap("Superscript", s("sup")), SP, wrap("Subscript", s("sub")), SP,
        wrap("SmallCaps", s("sc")), SB,
        {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("dq")]]}, SP,
        {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("sq")]]}, SP,
        {"t": "Cite", "c": [[], [s("[cite]")]]}, SP, code("x`|*y", attr("c", ["py"])), LB,
        math("InlineMath", "x^2"), SP, math("DisplayMath", "y_1"), SP,
        raw_inline("asciidoc", "*raw*"), raw_inline("html", "<b>"), SP,
        link([s("docs")], "docs/a.html", "t"), SP, link([s("https://x.org/a_b")], "https://x.org/a_b"),
        SP, image([s("alt")], "img/a.png", "t"), SP, image([], "img/cat.png"),
        note(para(s("note"), SP, s("one")), para(s("two"))), SP,
        span(attr("s1", ["a"]), s("span")),
    ]
    return [
        header(1, attr("every"), *words("Every kind")),
        para(*inlines),
        plain(*words("plain text")),
        line_block(words("line one"), [s("line two")]),
        code_block("a < b\n", attr("cb", ["text"])),
        code_block("plain\n....\n"),
        raw_block("asciidoc", "raw block"), raw_block("html", "<p>"),
        para(math("DisplayMath", "\\frac{1}{2}")),
        quote(para(s("quoted")), quote(para(s("inner")))),
        header(2, attr("lists"), s("Lists")),
        ordered(3, "UpperAlpha", [plain(s("a"))], [para(s("b")), para(s("c"))]),
        ordered(1, "Example", [plain(s("ex"))], [bullets([plain(s("nested"))])]),
        bullets([plain(s("\u2612"), SP, s("done"))], [para(s("\u2610"), SP, s("todo"))], []),
        bullets([plain(s("x")), bullets([plain(s("y")), ordered(1, "Decimal", [plain(s("z"))])])]),
        deflist(([s("term")], [[para(s("def")), code_block("code")], [plain(s("d2"))]]),
                ([s("other")], [[bullets([plain(s("item"))])]])),
        HR,
        table([colspec("AlignLeft", 0.5), colspec("AlignRight", 0.3), colspec("AlignCenter")],
              head=[cells("h1", "h2", "h3")],
              bodies=[([], [row(cell(para(s("a")), rows=2), cell(plain(s("b")), cols=2)),
                            row(cell(plain(s("c"), note(plain(s("in cell"))))), cell())])],
              foot=[row(cell(plain(s("f")), cols=3))], caption=[plain(s("caption"))]),
        figure(attr("fig"), [plain(s("Figure"))], plain(image([s("fig alt")], "f.png"))),
        div(attr("sec", ["section"]), header(3, attr("deep"), s("Deep")), para(s("body"))),
        header(1, NO_ATTR, s("Back")),
    ]


def hostile():
    """The inputs that Asciidoctor would misread without the writer's care."""
    starts = ["// x", ".NET x", "''' x", "= x", ":k: v", "- x", "\u2022 x", "# x",
              "A. Einstein", "iv) x", "IV) x", "NOTE: x", "CAUTION: x", "1. x",
              "2) x", "a:: b", "a;; b", "a::: b", "x a::"]
    return [
        para(SP, s("leading")),
        *[para(*words(text)) for text in starts],
        header(1, attr("1st"), s("One"), LB, s("line\x01")),
        header(2, attr("a b"), s("Two")),
        header(3, attr("x,y"), s("Three")),
        header(1, attr('q"q'), s("Four")),
        header(3, attr("skip"), s("Five")),
        header(2, attr("empty")),
        div(attr("9div"), para(s("in div"))),
        quote(quote(quote(para(s("three deep")), para(s("after"))))),
        figure(NO_ATTR, [plain(s("cap\x01tion"), LB, s("end"))],
               plain(image([s("A cat, sitting=yes\x01"), LB, s('"q"')], "c.png", 't"t'))),
        deflist(([s("te\x01rm"), LB, s("end")], [[plain(s("def"))]])),
        para(math("InlineMath", "[0,1]"), SP, math("InlineMath", "\\left[x\\right]"), SP,
             math("InlineMath", "a\\\\")),
        para(link([s("spaced")], "my file.html")),
        table([colspec(), colspec()], bodies=[([], [
            row(cell(para(s("a|b")), code_block("ls | grep", attr("", ["sh"]))),
                cell(plain(code("c|d")))),
            row(cell(table([colspec(), colspec()], bodies=[([], [
                cells("x!y", "z"), row(cell(para(s("!")), para(s("|"))), cell())])]))),
        ])]),
        table([colspec(), colspec(), colspec()], bodies=[([], [
            row(cell(plain(s("wide")), cols=2), cell(plain(s("tall")), rows=2)),
            row(cell(plain(s("x")))),
            row(cell(plain(s("cut")), cols=5)),
            row(),
            row(cell(plain(s("r")), rows=9)),
        ])]),
        # Spans with identifiers and roles, and paragraph lines that start with "[".
        para(wrap("Underline", s("u1")), SP, s("see"), SP, link([s("x")], "http://e.org")),
        para(span(attr("term-2to3.anchor")), s("2to3"), link([s("\u00b6")], "#term-2to3")),
        para(span(attr("term-0.anchor", ["c"]), s("t0")), SP, link([s("to")], "#term-0.anchor")),
        para(span(attr("e")), s("Text"), span(attr("", ["c"])), s("u2"), wrap("Underline", s("u3")),
             s("u4;"), wrap("Strikeout", s("s1")), SP, span(attr("", ["c"]), SP, s("s2"))),
        para(s("l1"), SB, wrap("Strikeout", s("s3")), SP, link([s("l2")], "http://e.org"), LB,
             span(attr("f", ["c"]), s("s4")), SB, span(attr("g")), SP),
        bullets([plain(s("i1"), SB, span(attr("", ["c"]), s("s5")), SP,
                       link([s("i2")], "http://e.org"))]),
    ]


def test_asciidoctor_reads_the_output():
    sources = [adoc(*every_kind()), adoc(*hostile())]
    for source in sources:
        assert "\x00" not in source and "\x01" not in source
    (every_html, every_messages), (hostile_html, hostile_messages) = asciidoctor(sources)
    assert every_messages == []
    assert hostile_messages == []

    every = Elements(every_html)
    assert every.headings == [("h2", "every", False), ("h3", "_lists", False),
                              ("h4", "sec", False), ("h2", "_back", False)]
    assert every.tags["li"] == 12
    assert every.tags["table"] == 1
    assert every.spans == [(1, 1), (1, 1), (1, 1), (1, 2), (2, 1), (1, 1), (1, 1), (3, 1)]
    assert every.max_quote_depth == 2
    assert every.alts == ["alt", "cat", "fig alt"]
    assert (every.tags["dt"], every.tags["dd"]) == (2, 2)
    for name, count in [("checklist", 2), ("verseblock", 1), ("listingblock", 1),
                        ("literalblock", 2), ("stemblock", 1), ("imageblock", 1)]:
        assert every.classes[name] == count, name
    for text in ["a_b*c&lt;d&gt;[e]\\f{g}|h&#43;i", "<code>x`|*y</code>", "\\(x^2\\)",
                 '<a id="s1"></a><span class="a">span</span>', "<em>em</em>x<strong>st</strong>",
                 '<a href="https://x.org/a_b" class="bare">', "<strong>raw</strong>",
                 'id="_footnotedef_2"']:
        assert text in every_html

    hostile_ = Elements(hostile_html)
    assert hostile_.headings == [("h2", "1st", False), ("h3", "a b", False),
                                 ("h4", "x,y", False), ("h2", "_four", False),
                                 ("h4", "skip", True), ("h3", "empty", False)]
    assert hostile_.max_quote_depth == 3
    assert hostile_.alts == ['A cat, sitting=yes  "q"']
    assert hostile_.tags["table"] == 3
    assert hostile_.spans == [(1, 1)] * 8 + [
        (2, 1), (1, 2), (1, 1), (1, 1), (3, 1), (1, 1), (1, 1), (1, 1), (1, 1), (1, 1), (1, 1)]
    # Every paragraph stayed a paragraph: no list, admonition, literal or title came of one.
    for name in ["olist", "admonitionblock", "literalblock"]:
        assert hostile_.classes[name] == 0, name
    assert hostile_.classes["ulist"] == 1
    assert hostile_.classes["dlist"] == 1
    for text in ["<p> leading</p>", "<p>// x</p>", "<p>.NET x</p>", "<p>= x</p>",
                 "<p>:k: v</p>", "<p>\u2022 x</p>", "<p>A. Einstein</p>", "<p>iv) x</p>",
                 "<p>NOTE: x</p>", "<p>1. x</p>", "<p>a:: b</p>", "<p>a;; b</p>",
                 "<p>a::: b</p>", "<p>x a::</p>", "One line", '<div id="9div"',
                 "<dt class=\"hdlist1\">te rm end</dt>",
                 "\\([0,1]\\) \\(\\left[x\\right]\\) \\(a\\\\ \\)",
                 '<a href="my file.html">spaced</a>', "<p>a|b</p>", ">ls | grep</code>",
                 "<code>c|d</code>", ">x!y</p>", '<p class="tableblock">!</p>',
                 '<p class="tableblock">|</p>',
                 '<p><span class="underline">u1</span> see <a href="http://e.org">x</a></p>',
                 '<p><a id="term-2to3.anchor"></a>2to3<a href="#term-2to3">\u00b6</a></p>',
                 '<p><a id="term-0.anchor"></a><span class="c">t0</span> '
                 '<a href="#term-0.anchor">to</a></p>',
                 '<p><a id="e"></a>Textu2<span class="underline">u3</span>u4;'
                 '<span class="line-through">s1</span> <span class="c"> s2</span></p>',
                 '<p>l1\n<span class="line-through">s3</span> <a href="http://e.org">l2</a><br>\n'
                 '<a id="f"></a><span class="c">s4</span>\n<a id="g"></a></p>',
                 '<p>i1\n<span class="c">s5</span> <a href="http://e.org">i2</a></p>']:
        assert text in hostile_html


# Brackets in a footnote, or before a passthrough: (the paragraph's inlines, the HTML
# Asciidoctor must make of the paragraph, of the footnote's text).
BRACKETS = [
    ([s("a"), note(para(link([s("t]")], "http://e.org/a]b")))],
     "a[1]", '<a href="http://e.org/a]b">t]</a>'),
    ([s("a"), note(para(link([s("t")], "#a]b"), SP, image([s("al]t")], "i]m.png")))],
     "a[1]", '<a href="#a]b">t</a> <span class="image"><img src="i]m.png" alt="al]t"></span>'),
    ([s("a"), note(para(link([s("t")], "http://e.org/x"), s("]"), SP, s("b")))],
     "a[1]", '<a href="http://e.org/x">t</a>] b'),
    ([s("a"), note(para(s("q"), note(para(s("inner]")))))], "a[1]", "qfootnote:[inner]]"),
    ([s("a"), note(para(s("x"), SP, wrap("Underline", s("[u]")), SP, math("InlineMath", "a]"),
                        SP, code("c]")))],
     "a[1]", 'x <span class="underline">[u]</span> \\(a]\\) <code>c]</code>'),
    ([s("see"), SP, link([s("l")], "http://e.org/a[1]"), s("]")],
     'see <a href="http://e.org/a[1]">l</a>]', None),
    # A "]" inside a macro's brackets, with passthroughs after it in the same paragraph.
    ([image([s("al]t")], "a.png", "ti]tle *x* a_b\\"), SP, s("a_b")],
     '<span class="image"><img src="a.png" alt="al]t" title="ti]tle *x* a_b\\"></span> a_b',
     None),
    ([link([s("t]")], "http://e.org"), SP, s("a_b")], '<a href="http://e.org">t]</a> a_b', None),
    ([s("a"), note(para(s("t]"), SP, image([s("[x]")], "a.png", "t]"), SP, s("a_b"))), s("c_d")],
     "a[1]c_d", 't] <span class="image"><img src="a.png" alt="[x]" title="t]"></span> a_b'),
    # A role in a superscript is a passthrough with the role's attributes, which must not
    # take the footnote's "[" for its own; a URL at the footnote's start stays a link.
    ([s("a"), note(para(wrap("Superscript", s("x"), span(attr("", ["d"]), s("y")))))],
     "a[1]", '<sup>x<span class="d">y</span></sup>'),
    ([s("a"), note(para(link([s("u")], "https://x.org/"), s("v")))],
     "a[1]", '<a href="https://x.org/">u</a>v'),
]


def test_asciidoctor_reads_an_image_figure_as_written():
    """A figure of one image is a block macro: its description is plain text there."""
    descriptions = ["al]t", "a_b *c* {plus} {x y}", "a, b", "'q'", "end\\", ""]
    figures = [figure(NO_ATTR, [plain(s(f"cap{i}"))], plain(image([s(d)] if d else [],
                                                                 "pic.png")))
               for i, d in enumerate(descriptions)]
    untitled = figure(NO_ATTR, [], plain(image([s("x]")], "pic.png", "ti]tle *y*")))
    [(html_, messages)] = asciidoctor([adoc(*figures, untitled)])
    assert messages == []
    assert Elements(html_).alts == descriptions[:-1] + ["pic", "x]"]
    titles = re.findall(r'<div class="title">Figure \d+\. (.*?)</div>', html_)
    assert [html.unescape(t) for t in titles] == [f"cap{i}" for i in range(6)] + ["ti]tle *y*"]


def test_asciidoctor_keeps_every_image_of_a_figure():
    """Only an image alone in its paragraph becomes a block image; one amid text stays inline,
    and text that reads "image:" stays text."""
    figures = [
        figure(NO_ATTR, [plain(s("c1"))], para(s("text"), SP, image([s("one")], "1.png"))),
        figure(NO_ATTR, [plain(s("c2"))], para(s("image:"), SP, s("words")),
               plain(image([s("two")], "2.png")), para(image([s("three")], "3.png"), SP, s("x"))),
    ]
    [(html_, messages)] = asciidoctor([adoc(*figures)])
    assert messages == []
    assert Elements(html_).alts == ["one", "two", "three"]
    assert "image: words" in html_ and "image::" not in html_


# Notes holding blocks a footnote cannot hold: (blocks, the footnote's text as Asciidoctor
# shows it, tags left out).
NOTE_BLOCKS = [
    ([code_block("x = [1]\n----\n  y_z", attr("", ["python"]))], "x = [1] ---- y_z"),
    ([para(s("see")), code_block("a\n\nb"), para(s("after"))], "see a b after"),
    ([bullets([plain(s("one"))], [para(s("two")), bullets([plain(s("three"))])]),
      ordered(2, "Decimal", [plain(s("four"))])], "one two three four"),
    ([table([colspec(), colspec()], head=[cells("h1", "h2")],
            bodies=[([], [row(cell(para(s("c1")), code_block("c2")), cell(plain(s("c3"))))])],
            foot=[cells("f1", "f2")], caption=[plain(s("cap"))])],
     "cap h1 h2 c1 c2 c3 f1 f2"),
    ([quote(para(s("quoted"))), line_block([s("l1")], [s("l2")]), HR,
      para(math("DisplayMath", "x^2")), header(2, NO_ATTR, s("head"))],
     "quoted l1 l2 \\(x^2\\) head"),
    ([deflist(([s("term")], [[para(s("def"))], [code_block("c")]])),
      div(attr("d"), para(s("in"), SP, s("div"))), raw_block("asciidoc", "*raw*"),
      raw_block("html", "<b>no</b>"), figure(NO_ATTR, [plain(s("fcap"))], plain(s("fig")))],
     "term def c in div raw fcap fig"),
]


def test_asciidoctor_reads_block_content_of_a_note_as_its_text():
    sources = [adoc(para(s("a"), note(*blocks), SP, s("b"))) for blocks, _ in NOTE_BLOCKS]
    for (blocks, text), (html_, messages) in zip(NOTE_BLOCKS, asciidoctor(sources)):
        assert messages == [], text
        paragraphs = re.findall(r'<div class="paragraph">\n<p>(.*?)</p>', html_, re.S)
        assert [re.sub(r'<sup class="footnote">.*?</sup>', "[1]", p) for p in paragraphs] == \
            ["a[1] b"]
        notes = re.findall(r'<div class="footnote" id="_footnotedef_1">\n'
                           r'<a href="#_footnoteref_1">1</a>. (.*?)\n</div>', html_, re.S)
        assert [html.unescape(re.sub(r"<[^>]*>", "", n)) for n in notes] == [text]


def test_asciidoctor_reads_brackets_in_footnotes_and_before_passthroughs():
    sources = [adoc(para(*inlines)) for inlines, _, _ in BRACKETS]
    for (inlines, paragraph, footnote), (html, messages) in zip(BRACKETS, asciidoctor(sources)):
        assert messages == []
        # Inside a macro's brackets "]" is written, and so passed on, as a character reference,
        # and so are the brackets of a target.
        html = html.replace("&#93;", "]").replace("&#91;", "[")
        paragraphs = re.findall(r'<div class="paragraph">\n<p>(.*?)</p>', html, re.S)
        assert [re.sub(r'<sup class="footnote">.*?</sup>', "[1]", p) for p in paragraphs] == \
            [paragraph]
        notes = re.findall(r'<div class="footnote" id="_footnotedef_1">\n'
                           r'<a href="#_footnoteref_1">1</a>. (.*?)\n</div>', html, re.S)
        assert notes == ([footnote] if footnote else [])


# Line starts Asciidoctor reads as something else than more text (a comment, a block
# delimiter, a title's underline, a list marker, a description term, an attribute line), each
# written at the start of the second line of a paragraph, of a list item's text and of a
# definition's text.
LINE_STARTS = ["//", "// c", "//c", "////", "/////", "....", "----", "-----", "--", "====",
               "~~~", "~~~~~", "^^^^^", "!===", ",===", ":====", "- x", "-\tx", ". x", ".. x",
               "a. x", "Z. x", "ii) x", "Iv) x", "2011. x", "\u2022 x", "term:: x", "term;; x",
               "t::: x", "[x] y"]

BLOCK_TAGS = {"p", "ul", "ol", "li", "dl", "dt", "dd", "table", "pre", "hr", "blockquote",
              "h1", "h2", "h3", "h4", "h5", "h6"}


def second_lines(start):
    """A paragraph, a bullet item and a definition whose second line is start, each with its
    words and the block tags Asciidoctor must make of it."""
    lines = [s("abcd"), SB, *words(start), SB, s("end")]
    text = f"abcd {start} end"
    return [([para(*lines)], text, {"p": 1}),
            ([bullets([plain(*lines)])], text, {"ul": 1, "li": 1, "p": 1}),
            ([deflist(([s("term")], [[para(*lines)]]))], "term " + text,
             {"dl": 1, "dt": 1, "dd": 1, "p": 1})]


def html_words(markup):
    return real_words.words(html.unescape(re.sub(r"<[^>]*>", " ", markup)))


def test_asciidoctor_reads_later_lines_as_the_text_they_are():
    cases = [(adoc(*blocks), text, tags) for start in LINE_STARTS
             for blocks, text, tags in second_lines(start)]
    # Markdown whose later lines are a comment block's fence and a numbered list's marker,
    # and a paragraph whose second line is a run of "=" as long as a title's underline.
    for markdown, tags in [("one\n////\ntwo\n\nthree\n", {"p": 2}),
                           ("- dates before\n  2011. The end\n", {"ul": 1, "li": 1, "p": 1})]:
        cases.append((velmoran.convert(markdown, "gfm", "asciidoc"), markdown, tags))
    cases.append((adoc(para(s("one"), SB, s("===="))), "one ====", {"p": 1}))
    results = asciidoctor([source for source, _, _ in cases])
    for (source, text, tags), (markup, messages) in zip(cases, results):
        assert messages == [], source
        assert html_words(markup) == real_words.words(text), source
        found = collections.Counter(tag for tag in Elements(markup).tags.elements()
                                    if tag in BLOCK_TAGS)
        assert found == tags, source


# Internal links and the elements they name: each document's links must all reach an id in
# Asciidoctor's HTML, and so must each named target.
LINKED = [
    # A heading whose id is the one made from its text, a dotted heading id, a span, a div.
    ('<h1 id="head-a">Head A</h1>\n<p><a href="#head-a">1</a> <a href="#os.environ">2</a> '
     '<a href="#s">3</a> <a href="#d">4</a></p>\n<h2 id="os.environ">Environ</h2>\n'
     '<p><span id="s">Span target.</span></p>\n<div id="d"><p>Div target.</p></div>\n',
     ["head-a", "os.environ", "s", "d"]),
    # Ids Asciidoctor changes inside a link or an inline anchor, or that no anchor takes, and
    # the names made for them meeting ids the document holds.
    ('<p><a href="#class.__instancecheck__">1</a> <a href="#term-...">2</a> '
     '<a href="#a--b">3</a> <a href="#_x_">4</a> <a href="#it\'s">5</a> <a href="#a b">6</a> '
     '<a href="#9lives">7</a> <a href="#:c">8</a> <a href="#-_y">9</a> <a href="#y_.z">10</a> '
     '<a href="#class-instancecheck">11</a> <a href="#term">12</a></p>\n'
     '<p><span id="class.__instancecheck__">a</span> <span id="term-...">b</span> '
     '<span id="a--b">c</span> <span id="_x_">d</span> <span id="it\'s">e</span> '
     '<span id="a b">f</span> <span id="9lives">g</span> <span id="class-instancecheck">h</span> '
     '<span id="term">i</span></p>\n<h2 id=":c">C</h2>\n<h2 id="-_y">Y</h2>\n'
     '<div id="y_.z"><p>Z</p></div>\n',
     ["class.__instancecheck__", "term-...", "a--b", "_x_", "it's", "a b", "9lives", ":c",
      "-_y", "y_.z", "class-instancecheck", "term"]),
    # A division whose first block is a heading with its own anchor, divisions in divisions,
    # empty divisions before a heading, and a link's own id.
    ('<p><a href="#sec">1</a> <a href="#h-other">2</a> <a href="#outer">3</a> '
     '<a href="#inner">4</a> <a href="#e1">5</a> <a href="#e2">6</a> '
     '<a id="self" href="#self">7</a> <a href="#z">8</a></p>\n'
     '<div id="sec"><h2 id="h-other">Other</h2><p>x</p></div>\n'
     '<div id="outer"><div id="inner"><p>in</p></div></div>\n'
     '<div id="e1"></div><div id="e2"></div><h3 id="z">Z</h3>\n',
     ["sec", "h-other", "outer", "inner", "e1", "e2", "self", "z"]),
]


@pytest.mark.parametrize("source,targets", LINKED)
def test_asciidoctor_html_keeps_every_linked_id(source, targets):
    text = velmoran.convert(source, "html", "asciidoc")
    assert "xref:" not in text
    ids, links = asciidoc_anchors(text)
    assert len(links) == len(targets), text
    assert set(links) <= set(ids), text
    assert len(set(ids)) == len(ids), text


def test_asciidoctor_html_keeps_linked_ids_of_code_tables_figures_and_images():
    """Elements whose ids are written only when a link names them, and ids inside a link."""
    tbl = table([colspec(), colspec()], head=[cells("h1", "h2")], bodies=[([], [
        [attr("rw"), [cell(plain(s("a"))), [attr("cl"), *cell(plain(s("b")))[1:]]]],
        [attr("rw2"), [cell(plain(s("c"))), cell(code_block("d"))]],
        row(cell(), [attr("cl2"), *cell(code_block("e"), para(s("f")))[1:]])])],
        a=attr("tb"))
    tbl["c"][4][0][0] = attr("bd")
    names = ["cb", "tb", "bd", "rw", "cl", "rw2", "cl2", "fg", "ic", "im", "in-link", "x"]
    blocks = [
        para(*[x for i, n in enumerate(names) for x in (link([s(str(i))], "#" + n), SP)]),
        code_block("code", attr("cb")), tbl,
        figure(attr("fg"), [plain(s("Cap"))], plain(image([s("A")], "a.png"))),
        para(code("c", attr("ic")), SP, image([s("B")], "b.png", a=attr("im")), SP,
             link([span(attr("in-link", ["c"]), s("l"))], "#x"), SP, span(attr("x"), s("x"))),
        # Unlinked ids of those elements stay unwritten.
        code_block("z", attr("free")), para(code("c", attr("free2"))),
    ]
    text = adoc(*blocks)
    assert "free" not in text
    ids, links = asciidoc_anchors(text)
    assert links == names + ["x"]
    assert set(links) <= set(ids)
    assert len(set(ids)) == len(ids)


def test_anchor_names_made_for_links_are_used_in_anchor_and_link():
    text = velmoran.convert(LINKED[1][0], "html", "asciidoc")
    # The made names keep apart from the ids that already read like them.
    assert "link:#class-instancecheck-1[1]" in text
    assert "[[class-instancecheck-1]]a" in text
    assert "link:#class-instancecheck[11]" in text and "[[class-instancecheck]]h" in text


def test_a_division_and_its_first_heading_keep_both_ids():
    text = velmoran.convert(LINKED[2][0], "html", "asciidoc")
    assert "[[h-other]]\n[discrete]\n=== [[sec]]Other\n" in text
    assert "[[outer]]\n{empty}\n\n[[inner]]\nin\n" in text


DIRECTIVES = "include::/etc/hostname[]\nifdef::x[]\nifndef::y[] \nifeval::[1 == 1]\nendif::[]\n"


def pre_texts(markup):
    return [html.unescape(re.sub(r"<[^>]*>", "", t))
            for t in re.findall(r"<pre[^>]*>(.*?)</pre>", markup, re.S)]


def test_asciidoctor_shows_directive_lines_of_code_as_written():
    code_text = DIRECTIVES + "\\include::z[]\n  include::i[]\nnot include::a[]"
    source = adoc(code_block(code_text), code_block(code_text, attr("", ["text"])),
                  para(math("DisplayMath", "include::m[]")))
    [(markup, messages)] = asciidoctor([source])
    assert messages == []
    # The preprocessor leaves a line starting with two backslashes alone: a line that was
    # an escaped directive already shows the writer's backslash beside its own.
    shown = DIRECTIVES.replace("[] \n", "[]\n") + "\\\\include::z[]\n  include::i[]\n" \
        "not include::a[]"
    assert pre_texts(markup) == [shown, shown]
    assert "\\[include::m[]\\]" in markup


def shown_text(markup):
    """The text of HTML as a reader sees it, each run of white space one space."""
    return " ".join(html.unescape(re.sub(r"<[^>]*>", "", markup)).split())


def test_asciidoctor_keeps_every_line_of_cells_verses_and_paragraphs():
    starts = ["// two", "////", "----", "--", "[a]", "include::q[b]", "ifdef::x[]"]
    lines = [x for start in starts for x in (SB, *words(start))]
    blocks = [
        table([colspec(), colspec()], bodies=[([], [
            row(cell(plain(s("one"), *lines)), cell(plain(s("a")))),
            row(cell(plain(s("b"))), cell(plain(s("c"), SB, s("//"))))])]),
        line_block([s("one")], [s("--")], words("// c"), [s("x"), SB, s("--")],
                   [s("a"), SP, s("--")], [s("--"), SP, s("b")],
                   [s("include::/etc/hostname[]")], [s("last")]),
        para(s("x"), SB, s("include::a"), SP, note(plain(s("the"), SP, s("note")))),
    ]
    [(markup, messages)] = asciidoctor([adoc(*blocks)])
    assert messages == []
    cells = re.findall(r'<td class="tableblock[^"]*">(.*?)</td>', markup, re.S)
    assert [shown_text(c) for c in cells] == ["one " + " ".join(starts), "a", "b", "c //"]
    verses = re.findall(r'<pre class="content">(.*?)</pre>', markup, re.S)
    assert [html.unescape(v).split("\n") for v in verses] == [
        ["one", "--", "// c", "x --", "a --", "-- b", "include::/etc/hostname[]", "last"]]
    paragraphs = re.findall(r'<div class="paragraph">\n<p>(.*?)</p>', markup, re.S)
    assert [shown_text(p) for p in paragraphs] == ["x include::a [1]"]
    assert "the note" in shown_text(markup)


# Texts with "~" and "^" that Asciidoctor would read as subscript and superscript pairs, or
# would not: each must show as written.
MARK_TEXTS = ["H~2~O", "x^2^", "a^b~c^d~", "~~x~", "a~ b~c", "^^", "~a~b~c~", "x^y^z^",
              "2^10 and 2^20", "~", "a~~b", "e.g.~x~"]


def test_asciidoctor_shows_tilde_and_caret_pairs_as_written():
    texts = [para(*words(text)) for text in MARK_TEXTS]
    texts.append(para(code("H~2~O"), SP, link([s("x^2^")], "http://e.org"), SP, s("y"),
                      wrap("Superscript", s("2")), SP, s("H"), wrap("Subscript", s("2")),
                      s("O")))
    # A link text ending in "^", which Asciidoctor would take for a new window's request.
    in_cell = table([colspec()], bodies=[([], [row(cell(plain(link([s("up^")], "http://e.org"))))])])
    [(markup, messages)] = asciidoctor([adoc(*texts, in_cell)])
    assert messages == []
    assert '<p class="tableblock"><a href="http://e.org">up^</a></p>' in markup
    paragraphs = re.findall(r'<div class="paragraph">\n<p>(.*?)</p>', markup, re.S)
    assert [html.unescape(p) for p in paragraphs] == MARK_TEXTS + [
        '<code>H~2~O</code> <a href="http://e.org">x^2^</a> y<sup>2</sup> H<sub>2</sub>O']


# Link texts that start with formatting, or that Asciidoctor could read as something else
# than a link's text: (the link's inlines, the text the link must show).
LINK_TEXTS = [
    ([wrap("Underline", *words("Francis Clause"))], "Francis Clause"),
    ([s("["), span(attr("", ["abbr"]), s("OCF3")), s("]")], "[OCF3]"),
    ([span(attr("", ["c"]), s("a;")), span(attr("", ["d"]), s("b")), s(":"),
      wrap("Strikeout", s("z"))], "a;b:z"),
    ([s("Fran"), wrap("Underline", s("cis")), s("x")], "Francisx"),
    ([wrap("Strikeout", s("gone")), SP, s("and"), SP, wrap("Underline", s("under"))],
     "gone and under"),
    ([wrap("Strong", s("bold")), SP, s("x")], "bold x"),
    ([code("[c]"), SP, s("x")], "[c] x"),
    ([wrap("Emph", s("em")), s("x")], "emx"),
    # White space at the start of a link's text is shown, as the HTML output shows it.
    ([span(attr("", ["c"]), SP, s("sp"), SP), s("aced")], " sp aced"),
    ([s("x=y,"), SP, s("z")], "x=y, z"),
    ([code("a=b")], "a=b"),
    ([s("up^")], "up^"),
]


def link_texts(markup):
    return [html.unescape(re.sub(r"<[^>]*>", "", t))
            for t in re.findall(r'<a href="[^"]*"[^>]*>(.*?)</a>', markup, re.S)]


def test_asciidoctor_reads_each_link_text_as_written():
    inlines = []
    for i, (text, _) in enumerate(LINK_TEXTS):
        url = "https://x.org/a" if i % 2 else "#r1"
        inlines += [link(text, url), SP, s("n"), SP]
    blocks = [para(*inlines, span(attr("r1"), s("r"))),
              # The same links in a note, in a superscript, and in a table cell.
              para(s("a"), note(para(*inlines))),
              para(s("x"), wrap("Superscript", link(LINK_TEXTS[0][0], "#r1"))),
              table([colspec()], bodies=[([], [row(cell(plain(*inlines)))])])]
    [(markup, messages)] = asciidoctor([adoc(*blocks)])
    assert messages == []
    texts = [t for t in link_texts(markup) if not t.isdigit()]   # notes' own links aside
    expected = [text for _, text in LINK_TEXTS]
    # The note's text comes last, after the table.
    assert texts == expected + ["Francis Clause"] + expected + expected
    assert html_words(markup).count("n") == 3 * len(LINK_TEXTS)


def test_asciidoctor_shows_a_note_in_superscript_as_a_note():
    blocks = [para(s("Licence."), wrap("Superscript", note(para(*words("The note."))))),
              para(s("H"), wrap("Subscript", s("2"), note(plain(*words("Second note."))), s("x")),
                   s("O"), SP, s("x"), wrap("Superscript", s("2"))),
              para(wrap("Strong", s("b"), wrap("Superscript", note(plain(s("third")))))),]
    source = adoc(*blocks)
    [(markup, messages)] = asciidoctor([source])
    assert messages == []
    paragraphs = re.findall(r'<div class="paragraph">\n<p>(.*?)</p>', markup, re.S)
    assert [re.sub(r'<sup class="footnote">.*?</sup>', "[n]", p) for p in paragraphs] == \
        ["Licence.[n]", "H<sub>2x</sub>[n]O x<sup>2</sup>", "<strong>b[n]</strong>"]
    notes = re.findall(r'<div class="footnote" id="_footnotedef_\d">\n'
                       r'<a href="#_footnoteref_\d">\d</a>. (.*?)\n</div>', markup, re.S)
    assert notes == ["The note.", "Second note.", "third"]


# Paragraphs of HTML whose spans, code, marks and links stand next to or inside each other,
# whose link targets hold what Asciidoctor would rewrite or cut, and whose link texts hold
# what it would read as attributes: Asciidoctor must show each as the HTML output does.
SHOWN_AS_WRITTEN = [
    # Spans and code beside and inside each other, touching words, marks and links.
    '<span class="b">y</span><span class="c">(</span><span class="c">)</span>',
    '<span class="sig-name"><span class="pre">range</span></span>(<em class="x">'
    '<span class="n"><span class="pre">stop</span></span></em>)',
    '<span class="a">x <span class="b">y <em>z</em></span> w</span>',
    '<span class="a"><span class="b"><span class="c">deep <em>e</em></span></span></span>',
    'a<span class="c">b</span>c 1<span class="c">2</span>3 (<span class="c">x</span>);'
    '<span class="c">y</span>',
    '<a href="https://x.org/a#frag">https://x.org/a#frag</a> <span class="c">z</span> #q',
    '<code>ArrayBuffer</code>s and <code>unref()</code>ed, x<code>y</code>, '
    '"<code>q</code>" <code>a::b</code> <code>Language :: Python</code>',
    '#1 and ## two #x# and <code>##NAME##</code> and {#x#} and <code>{#y#}</code>',
    '<strong>a</strong><strong>b</strong> <em>c</em><em>d</em> x<em>y</em>z '
    '<code>k</code><strong>s</strong>',
    'a--b, a -- b, --x, <code>a--b</code>, (C) and <code>x...y</code> '
    "<code>it's</code>, <code>def f((x)): pass</code> and g((y)), <code>a, b=c</code>",
    # Marks inside marks, superscripts holding blanks, roles and superscripts, lone carets.
    '<em><strong>b</strong> x</em> <strong><strong>n</strong>m</strong> '
    '<sup>a <span class="c">b</span> c<sup>2</sup></sup> a^<code>b</code>c^ ~x',
    'see https://x.org/a and a@b.org, not links',
    # Link targets.
    '<a href="https://github.com/o/r/compare/v1.0...v2.0">the diff</a> '
    '<a href="https://x.org/a--b/x->y">arrow</a>',
    '<em>by <a href="http://x.org/w/index.php?title=Artemis_Fowl_%28series%29">Artemis '
    'Fowl</a> author</em>',
    '<a href="https://en.wikipedia.org/wiki/S.M.A.R.T.">SMART</a> '
    '<a href="https://x.org/a,">comma</a> <a href="https://x.org/a;">semicolon</a>',
    '<a href="https://wiki.x.org/Faq">https://wiki.x.org/Faq</a>first',
    '[<a href="https://github.com/n/n/commit/b73ff52fe6"><code>b73ff52fe6</code></a>] - '
    '<strong>bindings</strong>: close',
    'Array&lt;<a href="https://m.org/E">Element</a>&gt;',
    '<a href="https://x.org/a++b">plus</a> <a href="https://x.org/a b[c]">space</a> '
    '<a href="https://x.org/_a_/*b*/^c^/~d~">marks</a> <a href="https://x.org/a&amp;copy;">ref</a> '
    '<a href="mailto:a+b_c@x.org">mail</a> <a href="https://x.org/it\'s">apostrophe</a> '
    '<a href="https://x.org/a/b@c.org">at</a> <a href="https://x.org/#x">fragment</a>',
    'see <a href="https://x.org">https://x.org</a>. And (<a href="https://y.org">'
    'https://y.org</a>)',
    # Link texts.
    '<a href="x.html"><span class="std">Numeric Types, int, float</span></a>',
    '<a href="x.html">a=b, c</a> <a href="#t">#10648</a> <a href="y.html">x]y</a> '
    '<a href="z.html"><code>c, d]</code></a> <a href="w.html"><em>em</em> and '
    '<strong>st</strong></a> <span id="t">t</span>',
    '#10648 <a href="https://x.org/clauses/net-zero/"><span class="u">Estelle Clause</span>'
    '</a>',
    '<span class="a"><a href="f.html#int"><span class="pre">int</span></a></span>',
    '<a href="#x"></a> <a href="https://x.org">https://x.org</a> <span id="x">x</span>',
    '<a href="x.html">"quoted" <img src="i.png" alt="a, b" title="t, u"></a> '
    '<a href="y.html"><em><img src="j.png" alt="j"></em>]</a>',
]


class Shown(html.parser.HTMLParser):
    """The text, the links (target and text) and the span classes of a paragraph's HTML."""

    def __init__(self, markup):
        super().__init__(convert_charrefs=True)
        self.text, self.links, self.classes, self.marks = [], [], collections.Counter(), 0
        self.open_links = []
        self.feed(markup)
        self.close()
        # Asciidoctor writes an ellipsis for "..." in text, as it may.
        self.text = " ".join("".join(self.text).replace("\u2026\u200b", "...").split())

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "a" and "href" in a:
            self.open_links.append((a["href"], len(self.text)))
        elif tag == "span":
            # Asciidoctor puts each image in a span of its own class.
            self.classes.update(c for c in (a.get("class") or "").split() if c != "image")
        elif tag == "mark":
            self.marks += 1

    def handle_endtag(self, tag):
        if tag == "a" and self.open_links:
            href, start = self.open_links.pop()
            text = "".join(self.text[start:]).replace("\u2026\u200b", "...")
            self.links.append((href, " ".join(text.split())))

    def handle_data(self, data):
        self.text.append(data)


def test_asciidoctor_shows_spans_code_and_links_as_written():
    sources = [velmoran.convert(f"<p>{case}</p>", "html", "asciidoc")
               for case in SHOWN_AS_WRITTEN]
    for case, source, (markup, messages) in zip(SHOWN_AS_WRITTEN, sources,
                                                asciidoctor(sources)):
        assert messages == [], source
        expected = Shown(velmoran.convert(f"<p>{case}</p>", "html", "html"))
        [paragraph] = re.findall(r'<div class="paragraph">\n<p>(.*?)</p>', markup, re.S)
        shown = Shown(paragraph)
        assert (shown.text, shown.links, shown.classes, shown.marks) == (
            expected.text, expected.links, expected.classes, 0), source


def words_from(markup, ident):
    """The first word a reader sees from the element that holds the id on (its own text or
    what follows it), or None when no element holds it."""
    import html5lib
    root = html5lib.parse(markup, namespaceHTMLElements=False)
    found, texts, stack = False, [], [(False, root)]
    while stack:
        is_text, item = stack.pop()
        if is_text:
            if found:
                texts.append(item)
                if "".join(texts).split():
                    return "".join(texts).split()[0]
            continue
        if not isinstance(item.tag, str):
            continue
        found = found or item.get("id") == ident
        items = [(True, item.text or "")]
        for child in item:
            items += [(False, child), (True, child.tail or "")]
        stack.extend(reversed(items))
    return None


# Ids of Asciidoctor's own page around the document, and an id held twice, each linked to
# from the document: (the id, the first word of its element).
PAGE_TARGETS = [("header", "Headword"), ("content", "Contentword"), ("footer", "Footword"),
                ("footer-text", "Foottextword"), ("footnotes", "Notesword"), ("toc", "Tocword"),
                ("toctitle", "Toctitleword"), ("preamble", "Preambleword"), ("d", "Firstword")]


def test_asciidoctor_page_links_reach_their_own_elements():
    """In Asciidoctor's whole page, with its own parts around the document: every link lands
    on the element that holds its id, and no id is given twice."""
    linked = adoc(
        para(*[x for i, (ident, _) in enumerate(PAGE_TARGETS)
               for x in (link([s(str(i))], "#" + ident), SP)]),
        header(2, attr("header"), s("Headword")),
        div(attr("content"), para(s("Contentword"))),
        para(span(attr("footer"), s("Footword"))),
        header(3, attr("footer-text"), s("Foottextword")),
        para(span(attr("footnotes"), s("Notesword")), note(para(s("n")))),
        code_block("Tocword", attr("toc")),
        div(attr("toctitle"), para(s("Toctitleword"))),
        para(span(attr("preamble"), s("Preambleword"))),
        div(attr("d"), para(s("Firstword"))), para(span(attr("d"), s("Second"))))
    # The same ids with no link to them, an id held by two paragraphs (written from HTML),
    # and a link whose fragment names its id percent-encoded.
    unlinked = adoc(header(2, attr("content"), s("C")), para(span(attr("toc"), s("t"))),
                    div(attr("footnotes"), para(s("f"), note(para(s("n"))))))
    twice = velmoran.convert('<p id="d">one</p><p id="d">two</p><p><a href="#d">to</a></p>',
                             "html", "asciidoc")
    encoded = velmoran.convert('<p><a href="#%C3%BCber">to</a></p><h2 id="\u00fcber">\u00dc</h2>',
                               "html", "asciidoc")
    results = asciidoctor([linked, unlinked, twice, encoded], standalone=True)
    for source, (page, messages) in zip([linked, unlinked, twice, encoded], results):
        assert messages == [], source
        assert 'id="header"' in page and 'id="content"' in page  # the page's own parts
        ids, links = html_anchors(page, strict=False)
        assert len(ids) == len(set(ids)), source
        assert set(links) <= set(ids), source
    page = results[0][0]
    _, links = html_anchors(page, strict=False)
    named = [target for target in links if not target.startswith("_footnote")]
    assert [words_from(page, target) for target in named] == [w for _, w in PAGE_TARGETS]
    assert [words_from(results[2][0], t) for t in html_anchors(results[2][0], False)[1]] == \
        ["one"]
    assert [words_from(results[3][0], t) for t in html_anchors(results[3][0], False)[1]] == \
        ["\u00dc"]


# HTML whose blocks stand in list items, definitions and table cells, or whose breaks,
# notes, images and code Asciidoctor could read otherwise: Asciidoctor must show each as the
# HTML output does (words in order, links, list items, head rows, no markup, no rule), with
# no message and no id twice on its page.
def notes(*texts):
    return ('<section role="doc-endnotes"><ol>'
            + "".join(f'<li id="n{i}"><p>{t}</p></li>' for i, t in enumerate(texts, 1))
            + "</ol></section>")


def ref(i):
    return f'<a href="#n{i}" role="doc-noteref">{i}</a>'


READ_AS_WRITTEN = [
    # A division of two paragraphs in an item, and a list after an item's second paragraph.
    '<ul><li><p>item</p><div class="note"><p>N1.</p><p>N2.</p></div><p>after</p></li>'
    '<li>next</li></ul>',
    '<ol><li><p>Import.</p><p>By using yield:</p><ul><li>run</li><li>go</li></ul></li>'
    '<li>next</li></ol>',
    '<ul><li><p>a</p><div id="d"><p>b</p><ul><li>c</li></ul><p>d</p></div></li><li>e</li></ul>',
    # Lists in definitions, with blocks in their items and blocks after them; a definition
    # list in a definition.
    '<dl><dt>HTML5:</dt><dd><ul><li><p>Example:</p><pre>..class:: details</pre></li>'
    '<li><p>Do not add.</p></li></ul></dd><dt>Next</dt><dd><p>n</p></dd></dl>',
    '<dl><dt>T</dt><dd><p>p</p><ul><li>x</li><li>y</li></ul><p>A</p><p>B</p>'
    '<ol><li>z</li></ol><ul><li>w</li></ul></dd><dt>U</dt><dd>u</dd></dl>',
    '<dl><dt>T</dt><dd><p>p</p><dl><dt>inner</dt><dd>i</dd><dt>second</dt><dd>s</dd></dl>'
    '</dd><dt>U</dt><dd>u</dd></dl>',
    # A nested list with blocks after it, two lists in a row, an item's first block a list.
    '<ul><li><p>a</p><ul><li>b</li></ul><p>c</p><pre>code</pre></li><li>d</li></ul>',
    '<ul><li><p>a</p><ul><li>b</li></ul><ul id="s"><li>c</li><li>d</li></ul><p>e</p></li>'
    '<li>f</li></ul>',
    '<ol><li><ul><li>x</li></ul><p>after</p></li><li>y</li></ol>',
    # Lists three and four deep with blocks after the innermost and after the middle ones,
    # in items that a list and more blocks after it already hold apart.
    '<ul><li><p>T</p><ul><li><p>M</p><ul><li>x</li><li>y</li></ul><p>PM</p></li><li>M2</li>'
    '</ul><p>PT</p></li><li>T2</li></ul>',
    '<ol><li><p>T</p><ol><li><p>M</p><ol><li>x</li><li>y</li></ol><p>PM</p></li><li>M2</li>'
    '</ol><p>PT</p></li><li>T2</li></ol>',
    '<ol><li><p>T</p><ul><li><p>M</p><ol><li>x</li></ol><pre>code</pre><p>PM</p></li>'
    '<li>M2</li></ul><p>PT</p></li><li>T2</li></ol>',
    '<ul><li><p>T</p><ul><li><p>M</p><ol><li><p>N</p><ul><li>x</li></ul><p>PN</p></li>'
    '<li>N2</li></ol></li><li>M2</li></ul><p>PT</p></li><li>T2</li></ul>',
    '<ul><li><p>O</p><ul><li><p>X</p><ul><li><p>Y</p><ul><li>z</li></ul><p>a</p><p>b</p></li>'
    '<li>Y2</li></ul><p>PX</p></li><li>X2</li></ul></li><li>O2</li></ul>',
    '<dl><dt>T</dt><dd><p>p</p><ul><li><p>M</p><ul><li>x</li></ul><p>PM</p></li></ul>'
    '<p>PD</p></dd><dt>U</dt><dd>u</dd></dl>',
    '<ul><li><p>T</p><ul><li><p>M</p><blockquote><ul><li><p>q</p><ul><li>x</li></ul>'
    '<p>PQ</p></li></ul></blockquote><p>PM</p></li></ul><p>PT</p></li></ul>',
    # A note ending an item held in an open block, with a list and a paragraph after it.
    '<ul><li><p>T</p><ul><li><p>M</p><div class="note"><p>n</p><ul><li>x</li></ul>'
    '<p>after</p></div></li><li>M2</li></ul><p>PT</p><p>PT2</p></li><li>U</li></ul>',
    # A division of several blocks ending with a list, a block after it.
    '<ul><li><p>T</p><div id="d"><pre>c</pre><ol><li>x</li><li>y</li></ol></div>'
    '<p>after</p></li><li>U</li></ul>',
    # Two lists in a row two and three deep, alike and unlike, with and without a block after.
    '<ul><li><p>T</p><ul><li><p>M</p><ul><li>a1</li><li>a2</li></ul><ul><li>b1</li></ul></li>'
    '<li>M2</li></ul><p>PT</p></li><li>T2</li></ul>',
    '<ul><li><p>T</p><ul><li><p>M</p><ul><li>a1</li></ul><ol><li>b1</li></ol></li></ul>'
    '<p>PT</p></li></ul>',
    '<ul><li><p>T</p><ul><li><p>M</p><ul><li>a1</li></ul><ul><li>b1</li></ul><p>PM</p></li>'
    '</ul><p>PT</p></li></ul>',
    '<ol><li><p>T</p><ol><li><p>M</p><ol><li><p>N</p><ol><li>a</li></ol><ol><li>b</li></ol>'
    '</li></ol></li></ol><p>PT</p></li></ol>',
    '<ul><li><p>a</p><dl><dt>t</dt><dd>d</dd></dl><p>b</p></li></ul>'
    '<dl><dt>T</dt><dd><div id="q"><ul><li>x</li></ul></div><p>after</p></dd></dl>',
    # Items that show nothing.
    '<ul><li><span></span></li><li>a</li><li></li></ul><ol><li></li><li>b</li></ol>',
    # Line breaks in a term, a cell, a heading, an image's description.
    '<dl><dt>one<br>two</dt><dd><p>d</p></dd></dl>',
    '<table><tr><td>one<br>two</td><td>x</td></tr></table>',
    '<h6>deep<br>est</h6><p>text</p>',
    # Head rows with spanning cells and cells of two paragraphs; body cells of paragraphs.
    '<table><thead><tr><th>A</th><th colspan="2">B</th></tr></thead><tbody><tr><td>C</td>'
    '<td>D</td><td>E</td></tr></tbody></table>',
    '<table><thead><tr><th rowspan="2"><p>A1</p><p>A2</p></th><th>B</th></tr><tr><th>C</th>'
    '</tr></thead><tbody><tr><td><p>x</p><p>y</p></td><td>z</td></tr></tbody></table>',
    # Notes in cells of paragraphs and in cells that need blocks, nested tables among them.
    f'<p>Before{ref(1)}.</p><table><tr><td><ul><li>x{ref(2)}</li></ul></td>'
    f'<td><p>p1{ref(3)}</p><p>p2</p></td></tr><tr><td><table><tr><td><pre>c</pre>'
    f'<p>y{ref(4)}</p></td></tr></table></td><td>z</td></tr></table>'
    f'<ul><li><p>item</p><table><tr><td><pre>c</pre><p>w{ref(5)}</p></td></tr></table>'
    f'<p>after</p></li></ul>' + notes("One.", "Two.", "Three.", "Four.", "Five."),
    # Headings in a list item, a quote, a definition and a table cell, levels skipping there.
    '<ul><li><h3>x</h3></li><li><p>item</p><h1>one</h1><p>after</p></li></ul>',
    '<blockquote><p>a</p><h5>x y</h5></blockquote><h2>Top</h2>',
    '<dl><dt>t</dt><dd><h4>x</h4></dd></dl>',
    '<table><tr><td><h2>a</h2><h4>b</h4><p>p</p></td><td>c</td></tr></table>',
    # Lists side by side where one stands in a division, and in a table cell.
    '<div><ul><li><p>item</p></li></ul></div><dl><dt>term</dt><dd><p>Definition.</p></dd></dl>'
    '<div><ul><li><p>a</p></li></ul></div><ol><li><p>b</p></li></ol>',
    '<ul><li>a</li></ul><div class="note"><ul><li>b</li></ul></div>',
    '<table><tr><td><ul><li>a</li></ul><ol><li>b</li></ol></td><td>c</td></tr></table>',
    '<table><tr><td><ul><li><p>a</p><ul><li>x</li></ul><ol><li>y</li></ol><p>z</p></li></ul>'
    '</td></tr></table>',
    # Terms without a definition, and a definition that is empty, with a block after the list,
    # at the top and in a list item.
    '<dl><dt>term</dt><dd></dd></dl><p>Paragraph after the list.</p>',
    '<dl><dt>kilo</dt></dl><p>india</p><dl><dt>lima</dt></dl><ul><li>mike</li></ul>',
    '<ol><li><p>a</p><dl><dt>k</dt></dl></li></ol><p>after</p>',
    '<ul><li><p>a</p><dl><dt>k</dt><dd></dd><dt>l</dt><dd>m</dd></dl><p>after</p></li></ul>',
    # Blocks after nested lists: definition lists three deep with blocks after each nested
    # list, and lists two, three and four deep with two blocks after the nested list at each
    # level, one level holding a division and a term without a definition.
    '<dl><dt>TestCase</dt><dd><p>Intro.</p><dl><dt>assertLogs</dt><dd><p>A.</p><dl>'
    '<dt>records</dt><dd><p>R.</p></dd></dl><p>Example:</p><pre>code</pre></dd></dl><dl>'
    '<dt>assertNoLogs</dt><dd><p>B.</p></dd></dl><p>After.</p></dd></dl>',
    '<ul><li><p>T</p><ul><li><p>M</p><ul><li>x</li></ul><p>PM1</p><pre>PM2</pre></li>'
    '<li>M2</li></ul><p>PT</p><p>PT2</p></li><li>T2</li></ul>',
    '<ul><li><p>T</p><ol><li><p>M</p><ul><li><p>N</p><ol><li>x</li></ol><p>PN1</p><p>PN2</p>'
    '</li></ul><p>PM1</p><p>PM2</p></li></ol><p>PT1</p><p>PT2</p></li><li>T2</li></ul>',
    '<dl><dt>A</dt><dd><p>a</p><dl><dt>B</dt><dd><p>b</p><dl><dt>C</dt><dd><p>c</p><dl>'
    '<dt>D</dt><dd><p>d</p></dd></dl><p>C1</p><pre>C2</pre></dd></dl><p>B1</p><p>B2</p></dd>'
    '</dl><p>A1</p><p>A2</p></dd></dl>',
    '<ul><li><p>T</p><ul><li><p>M</p><ul><li>x</li></ul><p>P1</p><p>P2</p></li></ul>'
    '<div id="g"><dl><dt>k</dt></dl><p>after</p></div></li><li>U</li></ul>',
    # Breaks at the start and end of cells, items, paragraphs and marked text.
    '<table><tr><td><br>one</td><td>x<br></td></tr><tr><td><br></td><td><br>y<br>z</td></tr>'
    '</table>',
    '<p><span class="c"><span class="a">one<br></span> <span class="b">two<br></span></span></p>'
    '<p><br>lead <em><br>in</em> <strong>out<br></strong>end</p>',
    '<ul><li><p>a<br></p></li><li><br></li><li><p><br>b</p></li><li>c</li></ul>',
    '<ul><li><em> </em>\nLine1</li><li>Two</li></ul><ol><li>\n<br>x</li></ol>',
    # Rows wholly covered by the row spans above them.
    '<table><tr><td rowspan="2">a</td><td rowspan="2">b</td></tr><tr></tr><tr><td>c</td>'
    '<td>d</td></tr></table>',
    '<table><tr><td rowspan="3">a</td><td>b</td></tr><tr id="r"><td rowspan="2">c</td></tr>'
    '<tr></tr><tr><td>d</td><td>e</td></tr></table><p><a href="#r">row</a></p>',
    '<table>' + '<tr>' + ''.join(f'<td rowspan="30">s{i}</td>' for i in range(30)) + '</tr>'
    + '<tr></tr>' * 29 + ''.join('<tr>' + ''.join(f'<td>r{r}c{i}</td>' for i in range(30))
                                 + '</tr>' for r in range(3)) + '</table>',
    # A picture of a data: URI in a link's text; code with a passthrough ending in a quote.
    '<p><a href="https://e.org/"><img src="data:image/png;base64,iVBO" alt="logo"> Home</a>'
    '</p>',
    '<p>Run "<code>a*"</code>" or "<code>b</code>" now.</p>',
]


def test_asciidoctor_shows_blocks_breaks_heads_and_notes_as_the_html_output_does():
    sources = [velmoran.convert(case, "html", "asciidoc") for case in READ_AS_WRITTEN]
    pages = asciidoctor(sources)
    whole_pages = asciidoctor(sources, standalone=True)
    for case, source, (markup, messages), (page, _) in zip(READ_AS_WRITTEN, sources, pages,
                                                           whole_pages):
        assert messages == [], source
        assert difference(markup, velmoran.convert(case, "html", "json")) is None, source
        ids, _ = html_anchors(page, strict=False)
        assert len(ids) == len(set(ids)), source
