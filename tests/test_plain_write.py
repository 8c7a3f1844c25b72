"""The plain-text writer: JSON trees in, readable text out. Its reader is a person, so the
outputs are checked exactly."""
import collections
import re

import pytest

import real_words
import velmoran
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, bullets, cell, code, code_block, colspec, div, document,
    every_kind, figure, header, image, link, math, note, ordered, para, plain, raw_block,
    raw_inline, row, s, span, table, wrap, words, quote, deflist, line_block)

DASHES = "-" * 72


def text(*blocks):
    return velmoran.convert(document(*blocks), "json", "plain")


def p(*strs):
    return plain(*[s(x) for x in strs])


DOCUMENT_CASES = [
    ([], ""),
    ([para()], ""),
    ([para(), para()], "\n\n\n"),
    ([para(s("a")), para(s("b"))], "a\n\nb\n"),
    ([para(s("a")), para(), para(s("b"))], "a\n\n\n\nb\n"),
    ([para(s("a")), raw_block("html", "<hr>"), para(s("b"))], "a\n\nb\n"),
    ([para(s("a"), note(para(s("b"))))], "a[1]\n\n[1] b\n"),
    ([para(s("x"), note(para(s("a")), para(s("b"))))], "x[1]\n\n[1] a\n\nb\n"),
    ([para(s("x"), note())], "x[1]\n\n[1] \n"),
    ([para(s("x"), note(p("a")), note(p("b")))], "x[1][2]\n\n[1] a\n\n[2] b\n"),
    # A note inside a note keeps its number but gets no entry.
    ([para(s("x"), note(para(s("a"), note(p("n"))))), para(s("y"), note(p("m")))],
     "x[1]\n\ny[2]\n\n[1] a[3]\n\n[2] m\n"),
    ([para(s("a"), note(bullets([p("b")], [p("c")])))], "a[1]\n\n[1] - b\n- c\n"),
]


@pytest.mark.parametrize("blocks,expected", DOCUMENT_CASES)
def test_document_and_notes(blocks, expected):
    assert text(*blocks) == expected


INLINE_CASES = [
    ([wrap("Superscript", s("2"))], "²"),
    ([wrap("Subscript", s("10"))], "₁₀"),
    ([wrap("Superscript", s("-1"))], "⁻¹"),
    ([wrap("Superscript", s("(1+2=3)\u2212"))], "⁽¹⁺²⁼³⁾⁻"),
    ([wrap("Subscript", s("(0-9)"))], "₍₀₋₉₎"),
    ([wrap("Superscript", s("n"))], "^(n)"),
    ([wrap("Subscript", s("i"), SP, s("j"))], "_(i j)"),
    ([s("a"), wrap("Superscript")], "a"),
    ([SP, SP, s("a")], " a"),
    ([s("a"), SB, SP, s("b")], "a b"),
    ([s("a"), SP, raw_inline("html", "x"), SP, s("b")], "a b"),
    ([SP, wrap("Emph", SP, s("a"))], "  a"),
    ([s("a"), wrap("Emph"), SP, SP, s("b")], "a b"),
    ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("hi")]]}], "“hi”"),
    ([{"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("hi")]]}], "‘hi’"),
    ([wrap("SmallCaps", s("straße"), SP, s("ǆ"))], "STRASSE Ǆ"),
    ([wrap("Strikeout", s("gone"))], "~~gone~~"),
    ([wrap("Emph", s("e")), wrap("Strong", s("s")), wrap("Underline", s("u"))], "esu"),
    ([code("a  *b*")], "a  *b*"),
    ([link([s("site")], "http://x")], "site"),
    ([image([s("logo")], "logo.png")], "[logo]"),
    ([span(NO_ATTR, s("in"))], "in"),
    ([{"t": "Cite", "c": [[], [s("[@k]")]]}], "[@k]"),
    ([s("a"), LB, s("b")], "a\nb"),
    ([s("a\x00b\x01c")], "a b c"),
    ([math("InlineMath", "\\frobnicate{x}")], "$\\frobnicate{x}$"),
    ([math("DisplayMath", "\\frobnicate{x}")], "$$\\frobnicate{x}$$"),
    ([math("InlineMath", "x^2")], "x²"),
    # Scripts inside scripts and small capitals inside small capitals.
    ([wrap("Superscript", s("1"), wrap("Superscript", s("2"), s("x")), wrap("Subscript", s("3"))),
      SP, wrap("Subscript", wrap("Superscript", s("(1)")), s("+"))], "^(1^(2x)₃) _(⁽¹⁾+)"),
    ([wrap("SmallCaps", s("ab"), wrap("Superscript", s("1")),
           wrap("SmallCaps", s("ßc"), wrap("SmallCaps", s("ŉ"))))], "AB¹SSCʼN"),
]


@pytest.mark.parametrize("inlines,expected", INLINE_CASES)
def test_inlines(inlines, expected):
    assert text(plain(*inlines)) == expected + "\n"


BLOCK_CASES = [
    ([header(1, NO_ATTR, s("Intro"))], "Intro\n"),
    ([header(2, NO_ATTR, s("a"), LB, s("b"), SB, s("c"))], "a b c\n"),
    ([line_block([s("a"), SP, s("b")], [], [s("c")])], "a b\n\nc\n"),
    ([code_block("a\nb\n\n")], "    a\n    b\n"),
    ([code_block("a\x00b")], "    a\x00b\n"),
    ([quote(p("x"), code_block("a\nb"))], "  x\n\n      a\n      b\n"),
    ([quote(code_block("a\nb"))], "  a\n      b\n"),
    ([para(s("a")), quote(code_block("")), para(s("b"))], "a\n\n\n\nb\n"),
    ([quote(para(s("a")), para(s("b")))], "  a\n\n  b\n"),
    ([quote()], "  \n"),
    ([quote(quote(p("a")))], "    a\n"),
    ([raw_block("latex", "\\x"), raw_block("plain", "y")], ""),
    ([div(NO_ATTR, p("a"), p("b"))], "a\n\nb\n"),
    ([figure(NO_ATTR, [p("caption")], p("body"))], "[caption]\n"),
    ([figure(NO_ATTR, [para(s("one")), para(s(" two "))], p("body"))], "[one\n two]\n"),
    ([figure(NO_ATTR, [], p("body"))], "body\n"),
    ([HR], DASHES + "\n"),
    ([quote(HR)], "  \n\n  " + DASHES + "\n"),
    ([quote(p("a"), HR)], "  a\n\n  " + DASHES + "\n"),
    # lists
    ([bullets([p("a")], [p("b")])], "- a\n- b\n"),
    ([bullets([p("a")], [para(s("b"))])], "- a\n\n- b\n"),
    ([bullets([p("a"), bullets([p("b")])])], "- a\n  - b\n"),
    ([bullets([p("a"), bullets([p("b")]), p("c")])], "- a\n  - b\n\n  c\n"),
    ([bullets([para(s("a")), para(s("b"))])], "- a\n\n  b\n"),
    ([bullets([p("a\n\nb")])], "- a\n\n  b\n"),
    ([bullets([code_block("a\nb")])], "- a\n      b\n"),
    ([bullets([HR])], "- \n\n  " + DASHES + "\n"),
    ([bullets([])], "- \n"),
    ([bullets()], ""),
    ([bullets([raw_block("html", "x"), p("a")])], "- a\n"),
    ([ordered(9, "Decimal", [p("a")], [p("b")])], "9.  a\n10. b\n"),
    ([ordered(1, "Decimal", [p("a")], delim="TwoParens")], "(1) a\n"),
    ([ordered(1, "UpperAlpha", [p("a")], delim="OneParen")], "A)  a\n"),
    ([ordered(3, "LowerRoman", [p("a")])], "iii. a\n"),
    ([ordered(1, "DefaultStyle", *[[p("x")]] * 100)],
     "".join(f"{n}.{' ' * (5 - len(str(n)) - 1)}x\n" for n in range(1, 101))),
    ([ordered(9223372036854775806, "Decimal", [p("a")], [p("b")], [p("c")])],
     "9223372036854775806. a\n9223372036854775807. b\n9223372036854775807. c\n"),
    ([quote(bullets([p("a")], [p("b")]))], "  - a\n  - b\n"),
    # An item's blocks stand behind its indent and its marker on their first line: a code
    # block first, a rule in a division, blocks that write nothing, lists in lists.
    ([bullets([code_block("\n+")])], "- \n      +\n"),
    ([bullets([div(NO_ATTR, HR)])], "- " + DASHES + "\n"),
    ([bullets([para(), plain(), p("a")])], "- a\n"),
    ([bullets([p("a"), bullets([p("b")], [p("c")])], [para(s("d"))])],
     "- a\n\n  - b\n  - c\n\n- d\n"),
    ([bullets([bullets([HR])])], "- - \n\n    " + DASHES + "\n"),
    ([quote(bullets([code_block("a\nb")], [p("c")]))], "  - a\n        b\n  - c\n"),
    ([ordered(1, "Decimal", [quote(para(s("\nx")))])], "1.  \n      x\n"),
    # definitions
    ([deflist(([s("Term")], [[p("Text")]]))], "Term\n    Text\n"),
    ([deflist(([s("Term")], [[para(s("Text"))]]))], "Term\n\n    Text\n"),
    ([deflist(([s("T")], [[p("a")], [p("b")]]), ([s("U")], []))], "T\n    a\n    b\n\nU\n"),
    ([deflist(([s("T")], [[p("a"), code_block("c")]]))], "T\n    a\n        c\n"),
    ([deflist(([s("T")], [[code_block("c\nd")]]))], "T\n\n    c\n        d\n"),
    ([deflist(([s("T")], [[p("a"), bullets([p("b")], [p("c")])]]))], "T\n    a\n    - b\n    - c\n"),
]


@pytest.mark.parametrize("blocks,expected", BLOCK_CASES)
def test_blocks(blocks, expected):
    assert text(*blocks) == expected


def name_age(spec2=None, head=True):
    specs = [colspec(), spec2 or colspec()]
    names = row(cell(p("Name")), cell(p("Age")))
    bob = row(cell(p("Bob")), cell(p("42")))
    if head:
        return table(specs, head=[names], bodies=[([], [bob])])
    return table(specs, bodies=[([], [names, bob])])


def grid_cell(*strs):
    """A cell of two paragraphs, which asks for the grid layout."""
    return cell(*[para(s(x)) for x in strs])


R36 = "-" * 36
TABLE_CASES = [
    ([table([colspec()])], ""),
    ([table([colspec()], caption=[p("cap")])], "  : cap\n"),
    ([name_age()], "  Name   Age\n  ------ -----\n  Bob    42\n"),
    ([name_age(colspec("AlignRight"))], "  Name     Age\n  ------ -----\n  Bob       42\n"),
    ([name_age(colspec("AlignCenter"))], "  Name    Age\n  ------ -----\n  Bob     42\n"),
    ([name_age(head=False)], "  ------ -----\n  Name   Age\n  Bob    42\n  ------ -----\n"),
    # Head rows without content are left out.
    ([table([colspec()], head=[row(cell())], bodies=[([], [row(cell(p("a")))])])],
     "  ---\n  a\n  ---\n"),
    ([table([colspec()], bodies=[([], [row(cell(p("a"))), row(cell())])])],
     "  ---\n  a\n  ---\n"),
    ([table([colspec(width=0.5)], bodies=[([], [row(cell(p("a"))), row(cell())])])],
     f"  {R36}\n  a\n\n  {R36}\n"),
    ([table([colspec(), colspec()], head=[row(cell(p("H")), cell(p("I")))],
            bodies=[([], [row(cell(plain(s("a"), LB, s("bb"))), cell(p("c")))])])],
     "  --------\n  H    I\n  ---- ---\n  a    c\n  bb   \n\n  --------\n"),
    ([table([colspec(width=0.5), colspec(), colspec()],
            bodies=[([], [row(cell(p("a")), cell(p("b")), cell(p("c")))])])],
     "  " + "-" * 35 + " --- ---\n  a" + " " * 35 + "b   c\n\n  " + "-" * 35 + " --- ---\n"),
    # Bodies' head rows, body rows and the foot, in that order.
    ([table([colspec()], head=[row(cell(p("h")))], bodies=[([row(cell(p("bh")))],
                                                            [row(cell(p("b")))])],
            foot=[row(cell(p("f")))])],
     "  h\n  ----\n  bh\n  b\n  f\n"),
    ([table([colspec()], bodies=[([], [row(cell(p("a")))])], caption=[p("cap")])],
     "  ---\n  a\n  ---\n\n  : cap\n"),
    ([quote(name_age())], "  \n    Name   Age\n    ------ -----\n    Bob    42\n"),
    ([quote(name_age(head=False))],
     "  ------ -----\n    Name   Age\n    Bob    42\n    ------ -----\n"),
    ([bullets([name_age()])], "- \n    Name   Age\n    ------ -----\n    Bob    42\n"),
    ([bullets([name_age(head=False)])],
     "- ------ -----\n    Name   Age\n    Bob    42\n    ------ -----\n"),
    # grid tables
    ([table([colspec(), colspec()], head=[row(cell(p("Names")), cell(p("Age")))],
            bodies=[([], [row(grid_cell("a", "b"), cell(p("42")))])])],
     "+-------+-----+\n| Names | Age |\n+=======+=====+\n| a     | 42  |\n|       |     |\n"
     "| b     |     |\n+-------+-----+\n"),
    ([table([colspec("AlignLeft"), colspec("AlignRight")],
            bodies=[([], [row(cell(p("x"), align="AlignLeft", cols=2)), row(cell(), cell())])])],
     "+:--+-:+\n| x |  |\n+---+--+\n|   |  |\n+---+--+\n"),
    # Measured without a width, a rule in a cell is 72 wide; written, it fills its cell.
    ([table([colspec("AlignCenter")], head=[row(cell(p("h")))],
            bodies=[([], [row(cell(bullets([p("a")], [p("b")]))), row(cell(HR))])])],
     f"+{'-' * 74}+\n| h{' ' * 71} |\n+:{'=' * 72}:+\n| - a{' ' * 69} |\n| - b{' ' * 69} |\n"
     f"+{'-' * 74}+\n| {'-' * 72} |\n+{'-' * 74}+\n"),
    ([table([colspec(width=0.1), colspec(width=0.2)],
            bodies=[([], [row(cell(HR), grid_cell("a"))])])],
     f"+{'-' * 74}+{'-' * 63}+\n| {'-' * 72} | a{' ' * 60} |\n+{'-' * 74}+{'-' * 63}+\n"),
]


@pytest.mark.parametrize("blocks,expected", TABLE_CASES)
def test_tables(blocks, expected):
    assert text(*blocks) == expected


def test_huge_fraction_takes_the_available_width():
    one = table([colspec(width=1e300)], bodies=[([], [row(cell(p("a")))])])
    assert text(one) == "  " + "-" * 72 + "\n  a\n\n  " + "-" * 72 + "\n"
    grid = table([colspec(width=1e300), colspec()],
                 bodies=[([], [row(grid_cell("a", "b"), cell(p("c")))])])
    assert text(grid).split("\n")[0] == "+" + "-" * 70 + "+---+"
    negative = table([colspec(width=-1e300)], bodies=[([], [row(cell(p("a")))])])
    assert text(negative) == "  ---\n  a\n\n  ---\n"


def test_grid_note_marks_match_the_note_list():
    grid = table([colspec(), colspec()],
                 bodies=[([], [row(cell(para(s("a"), note(p("n1"))), para(s("b"))),
                                   cell(plain(s("c"), note(p("n2")))))])])
    out = text(para(s("x"), note(p("n0"))), grid, para(s("y"), note(p("n3"))))
    assert out == ("x[1]\n\n+------+------+\n| a[2] | c[3] |\n|      |      |\n| b    |      |\n"
                   "+------+------+\n\ny[4]\n\n[1] n0\n\n[2] n1\n\n[3] n2\n\n[4] n3\n")


def nest_grids(depth):
    inner = [p("core")]
    for _ in range(depth):
        inner = [table([colspec()], bodies=[([], [row(cell(p("x"), *inner))])])]
    return inner[0]


def test_nested_grids_stop_at_five_levels():
    out = text(nest_grids(11))
    # The innermost text stands inside one "| ... |" pair per enclosing grid.
    [core] = [line for line in out.split("\n") if "core" in line]
    assert core.count("|") == 2 * 5


def nested_html_tables(depth, spans):
    """Tables nested depth deep as HTML pages hold them: with spans, each level's row of one
    wide cell over a row holding the next table; without, the next table in the first of
    two cells."""
    inner = "core"
    for n in range(depth, 0, -1):
        if spans:
            inner = (f'<table><tr><td colspan="2">head {n}</td></tr>'
                     f"<tr><td>left {n}</td><td>{inner}</td></tr></table>")
        else:
            inner = f"<table><tr><td>{inner}</td><td>cell {n}</td></tr></table>"
    return inner


@pytest.mark.parametrize("depth,spans", [(15, True), (24, False), (30, False)])
def test_nested_tables_convert_with_every_word_once(depth, spans):
    """Each cell is rendered once for each width it is given, so that what the conversion
    does grows with the text the tables write rather than by a factor per level."""
    page = nested_html_tables(depth, spans)
    out = velmoran.convert(page, "html", "plain")
    assert collections.Counter(real_words.words(out)) == \
        collections.Counter(real_words.words(re.sub(r"<[^>]*>", " ", page)))


def test_grid_lines_have_the_length_of_their_rules():
    grid = table([colspec(), colspec("AlignRight"), colspec()],
                 head=[row(cell(p("ä")), cell(p("longer head")), cell())],
                 bodies=[([], [row(grid_cell("one", "two three"), cell(p("β")),
                                   cell(bullets([p("a")], [p("bc")]))),
                               row(cell(p("x"), rows=2), cell(), cell(code_block("c\nd")))])])
    lines = text(grid).rstrip("\n").split("\n")
    assert len(lines) > 8
    assert {len(line) for line in lines} == {len(lines[0])}


def test_every_kind_leaves_no_marker_bytes():
    out = velmoran.convert(document(*every_kind()), "json", "plain")
    assert "\x00" not in out and "\x01" not in out
    assert "a&b<c>\"' " in out
    assert out.endswith("\n") and not out.endswith("\n\n")
