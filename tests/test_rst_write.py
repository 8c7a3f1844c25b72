"""The reStructuredText writer: JSON trees in, reStructuredText out, read back by docutils."""
import io
import json
import pathlib

import pytest

import velmoran
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, cite, code, code_block, colspec, div,
    document, figure, header, image, link, math, note, ordered, para, plain, raw_block,
    raw_inline, row, s, span, table, wrap, words)


def rst(*blocks):
    return velmoran.convert(document(*blocks), "json", "rst")


def quote(*blocks):
    return {"t": "BlockQuote", "c": list(blocks)}


def line_block(*lines):
    return {"t": "LineBlock", "c": [list(line) for line in lines]}


def deflist(*items):
    """items: (term inlines, [definition block lists])."""
    return {"t": "DefinitionList", "c": [[list(t), [list(d) for d in defs]] for t, defs in items]}


def quoted(kind, *inlines):
    return {"t": "Quoted", "c": [{"t": kind}, list(inlines)]}


def p(*inlines):
    """A paragraph of texts and inlines: plain strings become Str."""
    return para(*[s(i) if isinstance(i, str) else i for i in inlines])


def grid1(*texts):
    """A one-column (so grid) table of single-text rows."""
    return table([colspec()], bodies=[([], [row(cell(plain(s(t)))) for t in texts])])


SIMPLE = table([colspec(), colspec()], head=[row(cell(plain(s("h1"))), cell(plain(s("h2"))))],
               bodies=[([], [row(cell(plain(s("a"))), cell(plain(s("bbb")))),
                             row(cell(plain(s("c"))), cell(plain(s("d"))))])])
SIMPLE_TEXT = "== ===\nh1 h2\n== ===\na  bbb\nc  d\n== ===\n"

BLOCK_CASES = [
    # Document layout, blank lines and the separator before a quote.
    ([], ""),
    ([raw_block("html", ""), bullets(), div(NO_ATTR)], ""),
    ([bullets([plain(s("a"))]), quote(para(s("q")))], "- a\n\n..\n\n   q\n"),
    ([para(s("a")), quote(para(s("q")))], "a\n\n   q\n"),
    ([bullets(), quote(para(s("q")))], "   q\n"),
    ([para(s("a"), SP)], "a \n"),
    ([para(s("a")), code_block("x\n\n\n")], "a\n\n::\n\n   x\n"),
    # Notes after the body, a note in a note as text.
    ([para(s("a"), note(para(s("b"))))], "a [1]_\n\n.. [1]\n   b\n"),
    ([para(s("a"), note(para(s("b"))), SP, s("c"), note(para(s("d"))))],
     "a [1]_ c [2]_\n\n.. [1]\n   b\n\n.. [2]\n   d\n"),
    ([para(s("a"), note())], "a [1]_\n\n.. [1]\n"),
    ([para(s("a"), note(para(s("b"), note(para(s("c"))))), note(plain(s("d"))))],
     "a [1]_ [2]_\n\n.. [1]\n   b [3]\n\n.. [2]\n   d\n"),
    # Soft breaks continue at the item's indent, a line-block line's, or the line's own.
    ([bullets([plain(s("a"), SB, s("b"))])], "- a\n  b\n"),
    ([ordered(12, "Decimal", [plain(s("a"), SB, s("b"))])], "12. a\n    b\n"),
    ([ordered(1, "DefaultStyle", [plain(s("a"), SB, s("b"))], delim="DefaultDelim")],
     "#. a\n   b\n"),
    ([ordered(1, "Decimal", [plain(s("a"), SB, s("b"))], delim="TwoParens")], "(1) a\n    b\n"),
    ([p("#.", SP, "a", SB, "b")], "\\#. a\nb\n"),
    ([p("Dr.", SP, "Smith", SP, "went", SB, "to")], "Dr. Smith went\nto\n"),
    ([quote(p("a", SB, "b"))], "   a\n   b\n"),
    ([line_block([s("a"), SB, s("b")], [])], "| a\n  b\n|\n"),
    ([p("a", SB, "b", LB, "c")], "| a\n  b\n| c\n"),
    ([bullets([p("a", LB, "b", SB, "c")])], "- | a\n  | b\n    c\n"),
    # Paragraphs and line blocks.
    ([p("a", LB, "b", LB)], "| a\n| b\n"),
    ([p("a", note(plain(s("n"), LB, s("m"))), LB, "b")], "| a [1]_\n| b\n\n.. [1]\n   n\n   m\n"),
    ([p(LB, "a")], "| \n| a\n"),
    ([plain(s("a"), LB, s("b"))], "a\nb\n"),
    ([para(math("DisplayMath", "x^2"))], ".. math:: x^2\n"),
    ([para(math("DisplayMath", "a\nb"))], ".. math::\n\n   a\n   b\n"),
    ([para(math("DisplayMath", " \n"))], ""),
    ([p("a", SP, math("DisplayMath", "x"))], "a :math:`x`\n"),
    # Literal and raw blocks.
    ([code_block("x\n  y\n", attr("", ["sourceCode", "python"]))],
     ".. code:: python\n\n   x\n     y\n"),
    ([code_block("x")], "::\n\n   x\n"),
    ([code_block(" \n\n"), raw_block("html", "\n"), raw_block("latex", "")], ""),
    ([raw_block("html", "<b>\n\n</b>")], ".. raw:: html\n\n   <b>\n\n   </b>\n"),
    ([raw_block("tex", "\\x")], ".. raw:: latex\n\n   \\x\n"),
    ([raw_block("rst", "*raw*"), para(s("a"))], "*raw*\n\na\n"),
    # Lists.
    ([bullets([plain(s("a"))], [plain(s("b"))])], "- a\n- b\n"),
    ([bullets([para(s("a"))], [plain(s("b"))])], "- a\n\n- b\n"),
    ([bullets([plain(s("a"))], [], [plain(s("c"))])], "- a\n- ..\n- c\n"),
    ([ordered(3, "Decimal", [plain(s("a"))], [plain(s("b"))], delim="OneParen")],
     "3) a\n4) b\n"),
    ([ordered(5, "DefaultStyle", [plain(s("a"))], [plain(s("b"))], delim="DefaultDelim")],
     "#. a\n#. b\n"),
    ([ordered(2, "DefaultStyle", [plain(s("a"))], delim="Period")], "2. a\n"),
    ([ordered(3, "UpperRoman", [plain(s("a"))], delim="TwoParens")], "(III) a\n"),
    ([ordered(27, "LowerAlpha", [plain(s("a"))])], "a. a\n"),
    ([ordered(9223372036854775807, "Decimal", [plain(s("a"))], [plain(s("b"))])],
     "9223372036854775807. a\n9223372036854775807. b\n"),
    # An enumerator alone on its line would be read as text: an empty comment follows it.
    ([ordered(1, "Decimal", [ordered(1, "Decimal", [plain(s("a"))])], [HR, plain(s("b"))])],
     "1. ..\n\n   1. a\n2. ..\n\n   b\n"),
    ([ordered(1, "DefaultStyle", [raw_block("rst", ".. x\n   y")], delim="DefaultDelim")],
     "#. ..\n\n   .. x\n      y\n"),
    ([bullets([bullets([plain(s("a"))])])], "- \n\n  - a\n"),
    ([bullets([quote(para(s("q")))])], "- ..\n\n     q\n"),
    ([bullets([HR, plain(s("a"))])], "- \n\n  a\n"),
    ([bullets([raw_block("rst", ".. x\n   y")])], "- \n\n  .. x\n     y\n"),
    ([bullets([plain(s("a")), plain(s("b"))], [plain(s("c"))])], "- a\n\n  b\n\n- c\n"),
    # Definition lists.
    ([deflist(([s("t")], [[para(s("d"))], [plain(s("e"))]]))], "t\n   d\n\n   e\n"),
    ([deflist(([s("t")], [[quote(para(s("q")))]]))], "t\n   ..\n\n      q\n"),
    ([deflist(([s("t")], []), ([s("u")], [[], [raw_block("html", "")]]))],
     "t\n   ..\n\nu\n   ..\n"),
    ([deflist(([s("a"), SB, s("b"), LB, s("c")], [[plain(s("d"))]]))], "a b c\n   d\n"),
    # Titles, targets and rubrics.
    ([header(1, attr("a-b"), *words("A b"))], "A b\n===\n"),
    ([header(1, attr("x"), s("A"))], ".. _x:\n\nA\n=\n"),
    ([header(9, NO_ATTR, s("A")), header(0, NO_ATTR, s("B"))], "A\n'\n\nB\n=\n"),
    ([header(1, NO_ATTR, s("a"), LB, s("b"), SB, s("c"))], "a b c\n=====\n"),
    ([quote(header(2, NO_ATTR, s("A")))], "   .. rubric:: A\n"),
    ([quote(header(2, attr("x")))], "   .. _x:\n"),
    # A first "_" would make the target anonymous.
    ([header(1, attr("_Toc64"), s("A")), quote(header(2, attr("_t")))],
     ".. _\\_Toc64:\n\nA\n=\n\n   .. _\\_t:\n"),
    ([div(attr("_x"), raw_block("html", "")), p("a")], ".. _\\_x:\n\na\n"),
    # A rubric takes no content: an indented block after it is kept out by a comment.
    ([div(NO_ATTR, header(3, NO_ATTR, s("T")), quote(p("q")))],
     ".. container::\n\n   .. rubric:: T\n\n   ..\n\n      q\n"),
    ([header(1, NO_ATTR, s("1."), SP, s("Intro"))], "\\1. Intro\n=========\n"),
    ([header(1, NO_ATTR, SB, s("a"))], "\\ a\n===\n"),
    # Levels that would skip take the next level down, as docutils reads them.
    ([header(n, NO_ATTR, s(t)) for n, t in [(1, "a"), (2, "b"), (3, "c"), (1, "d"), (3, "e")]],
     "a\n=\n\nb\n-\n\nc\n~\n\nd\n=\n\ne\n-\n"),
    ([header(2, NO_ATTR, s("a")), header(4, NO_ATTR, s("b")), header(1, NO_ATTR, s("c")),
      header(4, NO_ATTR, s("d"))], "a\n-\n\nb\n^\n\nc\n=\n\nd\n^\n"),
    ([header(2, NO_ATTR), header(3, NO_ATTR, s("b"))], "\n\nb\n~\n"),
    # Transitions only between body elements of the top level.
    ([HR], ""),
    ([p("a"), HR, p("b")], "a\n\n--------------\n\nb\n"),
    ([p("a"), HR], "a\n"),
    ([p("a"), HR, HR, p("b")], "a\n\n--------------\n\nb\n"),
    ([p("a"), HR, para(), HR, p("b")], "a\n\n--------------\n\n\nb\n"),
    ([header(1, NO_ATTR, s("A")), HR, p("b")], "A\n=\n\nb\n"),
    ([quote(p("a"), HR, p("b"))], "   a\n\n   b\n"),
    ([p("a"), HR, raw_block("html", "")], "a\n"),
    # Figures and containers.
    ([figure(attr("f"), [plain(s("cap"))], plain(image([s("alt"), LB, s("x")], "a b.png")))],
     ".. figure:: a\\ b.png\n   :alt: alt x\n\n   cap\n"),
    ([figure(NO_ATTR, [], plain(image([], "a.png")))], ".. figure:: a.png\n"),
    ([figure(NO_ATTR, [plain(s("c"))], plain(image([s("i")], "")))], "i\n\n   c\n"),
    ([figure(NO_ATTR, [para(s("cap"))], para(s("body")))], "body\n\n   cap\n"),
    ([div(attr("i", ["a", "b"]), p("x"))], ".. container:: a b\n   :name: i\n\n   x\n"),
    ([div(NO_ATTR, quote(p("q")))], ".. container::\n\n   ..\n\n      q\n"),
    # Containers in containers: each line indented by all of them, less a carriage return
    # for each; an item's first line follows its marker, its soft breaks under its text.
    ([quote(quote(para(s("a\r\n\r\nb\r\r\nc"))))], "      a\n\n      b\n      c\n"),
    ([quote(bullets([para(s("a"), SB, s("b"))]))], "   - a\n     b\n"),
    ([bullets([figure(NO_ATTR, [], quote(para(s("q"), SB, s("r"))))])], "-    q\n  r\n"),
    ([bullets([div(attr("", ["c"]), para(s("x")))])], "- \n\n  .. container:: c\n\n     x\n"),
    ([bullets([plain(s("a")), quote(plain(s("x\r\n\r\ny")))], [plain(s("b"))])],
     "- a\n\n     x\n\n     y\n\n- b\n"),
    ([deflist(([s("T")], [[quote(para(s("q"))), para(s("p"))]]))],
     "T\n   ..\n\n      q\n\n   p\n"),
    ([div(attr("i"), raw_block("html", "")), p("a")], ".. _i:\n\na\n"),
]


@pytest.mark.parametrize("blocks,expected", BLOCK_CASES)
def test_blocks(blocks, expected):
    assert rst(*blocks) == expected


INLINE_CASES = [
    # Text escaping.
    ([s("a*b"), SP, s("*a"), SP, s("a*"), SP, s("a__b")], "a*b \\*a a\\* a\\__b"),
    ([s("a\\b"), SP, code("a\\b")], "a\\\\b ``a\\b``"),
    ([s("THROW_ERR_*"), SP, s("a_`")], "THROW_ERR\\_\\* a\\_\\`"),
    ([s("(*)"), SP, s("`|x|`")], "(\\*) \\`|x\\|\\`"),
    # Markup next to letters and punctuation.
    ([s("a"), wrap("Emph", s("b"))], "a\\ *b*"),
    ([s("a"), SP, wrap("Emph", s("b"))], "a *b*"),
    ([s("("), wrap("Emph", s("b")), s(").")], "(*b*)."),
    ([wrap("Emph", s("b")), s("c")], "*b*\\ c"),
    ([wrap("Emph", s("b")), wrap("Strong", s("c"))], "*b*\\ **c**"),
    ([s("a"), span(NO_ATTR, wrap("Emph", s("b")))], "a\\ *b*"),
    ([s("\u00e9"), wrap("Emph", s("b"))], "\u00e9\\ *b*"),
    # Split markup.
    ([wrap("Emph", s("a"), SP, wrap("Strong", s("b")), SP, s("c"))], "*a* **b** *c*"),
    ([wrap("Emph", s("a"), wrap("Strong", s("b")), s("c"))], "*a*\\ **b**\\ *\\ c*"),
    ([wrap("Emph", wrap("Strong", s("b")), s("c"))], "**b**\\ *\\ c*"),
    ([wrap("Strong", s("a"), link([s("l")], "u"), s("b"))], "**a**\\ `l <u>`__\\ **\\ b**"),
    ([wrap("Strong", wrap("Strong", s("a")), SP, wrap("Emph", s("b")))], "**a b**"),
    ([wrap("Strong", s("a"), wrap("Emph", s("b")))], "**a\\ b**"),
    # Each markup kind.
    ([wrap("Underline", s("u")), SP, wrap("Strikeout", s("d")), SP, wrap("SmallCaps", s("c"))],
     "*u* [STRIKEOUT:d] c"),
    ([wrap("Superscript", s("a"), SB, s("b")), wrap("Subscript", s("c"))],
     ":sup:`a b`\\ :sub:`c`"),
    ([quoted("DoubleQuote", s("a")), SP, quoted("SingleQuote", wrap("Emph", s("b")))],
     "\u201ca\u201d \u2018\\ *b*\u2019"),
    ([cite(["k"], s("[k]")), SP, code(" x "), SP, code("a`b"), SP, code("`a")],
     "[k] ``x`` :literal:`a\\`b` :literal:`\\`a`"),
    ([math("InlineMath", "x"), SP, raw_inline("latex", "\\y"), SP, raw_inline("tex", "z"),
      SP, raw_inline("rst", "*r*"), SP, raw_inline("html", "<b>"), s("e")],
     ":math:`x` :raw-latex:`\\y` :raw-latex:`z` *r* e"),
    ([s("a"), math("InlineMath", " "), raw_inline("latex", ""), s("b")], "ab"),
    ([math("InlineMath", " x "), SP, math("DisplayMath", "\ny\n")], ":math:`x` :math:`y`"),
    # Markup cannot start or end with white space.
    ([wrap("Strong", s("a"), LB), SP, wrap("Emph", s(" b ")), SP, wrap("Emph", LB)],
     "**a** *b* "),
    ([wrap("Emph", s("a"), LB, link([s("l")], "u"))], "*a* `l <u>`__"),
    # Empty content writes nothing; content of spaces writes a space.
    ([s("a"), wrap("Emph"), wrap("Superscript"), wrap("Subscript", s("")), wrap("Underline"),
      s("b")], "ab"),
    ([s("a"), wrap("Strong", SP), code("  "), s("b")], "a b"),
    ([s("a"), wrap("Strikeout"), s("b")], "a\\ [STRIKEOUT:]\\ b"),
    # Spaces and soft breaks collapse after a space.
    ([s("a"), SP, SB, SP, s("b")], "a b"),
    ([s("a"), SB, SP, s("b")], "a\nb"),
    # Links.
    ([link([s("a")], "u")], "`a <u>`__"),
    ([link([s("http://x.org")], "http://x.org")], "http://x.org"),
    ([link([s("me@x.org")], "mailto:me@x.org")], "me@x.org"),
    ([link([s("a")], "x y\\z")], "`a <x\\ y\\\\z>`__"),
    # A link without text shows nothing.
    ([s("a"), link([], "u"), s("b")], "ab"),
    ([link([s("a")], "b_"), SP, link([], "_")], "`a <b\\_>`__ "),
    ([link([s("a")], "x\ny"), SP, link([s("b")], "\x01")], "`a <x\\ y>`__ b"),
    ([link([s("a")], "")], "a"),
    ([link([s("a"), SP, link([s("b")], "v")], "u")], "`a b <u>`__"),
    ([link([s("a"), span(NO_ATTR, link([s("b")], "v"))], "u")], "`ab <u>`__"),
    ([link([s("a"), note(plain(s("n")))], "u")], "`a <u>`__ [1]_\n\n.. [1]\n   n"),
    # Note references.
    ([s("a"), note(plain(s("n")))], "a [1]_\n\n.. [1]\n   n"),
    ([note(plain(s("n"))), SP, s("a")], "\\ [1]_ a\n\n.. [1]\n   n"),
    ([s("a"), SB, note(plain(s("n"))), s("b"), LB, note(plain(s("m")))],
     "| a\n  [1]_\\ b\n|  [2]_\n\n.. [1]\n   n\n\n.. [2]\n   m"),
    ([s("a"), note(plain(s("n"))), s(".")], "a [1]_.\n\n.. [1]\n   n"),
    # Image substitutions: shared, generated, never twice the same name.
    ([image([s("alt")], "a.png"), SP, image([s("alt")], "a.png")],
     "|alt| |alt|\n\n.. |alt| image:: a.png"),
    ([image([s("alt")], "a.png"), SP, image([s("alt")], "b.png"), SP, image([], "c.png")],
     "|alt| |image1| |image2|\n\n.. |alt| image:: a.png\n.. |image1| image:: b.png\n"
     "   :alt: alt\n.. |image2| image:: c.png"),
    ([image([], "a.png"), SP, image([s("image1")], "b.png")],
     "|image1| |image2|\n\n.. |image1| image:: a.png\n.. |image2| image:: b.png\n"
     "   :alt: image1"),
    ([image([s("image1")], "b.png"), SP, image([], "a.png")],
     "|image1| |image2|\n\n.. |image1| image:: b.png\n.. |image2| image:: a.png"),
    ([image([s("image1")], "b.png"), SP, image([s("image1")], "b.png"), SP,
      image([], "a.png")],
     "|image1| |image1| |image2|\n\n.. |image1| image:: b.png\n.. |image2| image:: a.png"),
    ([image([s("a"), SB, s("b"), LB, s("c")], "x y.png")],
     "|a b c|\n\n.. |a b c| image:: x\\ y.png"),
    ([link([image([s("i")], "i.png")], "http://t u")],
     "|i|\n\n.. |i| image:: i.png\n   :target: http://t\\ u"),
    # A picture stands outside the emphasis, which cannot hold its substitution.
    ([wrap("Emph", image([s("i")], "i.png"))], "|i|\n\n.. |i| image:: i.png"),
    ([s("a"), image([s("i")], ""), SP, link([image([], "")], "u")], "a\\ i "),
    # A picture with words in a link: the link's text is a substitution.
    ([link([s("a"), image([s("i")], "i.png")], "u")],
     "|link1|_\n\n.. |i| image:: i.png\n.. |link1| replace::\n   a\\ |i|\n.. _link1: u"),
    # Blanks at either end of a target are percent escapes; inside it, escaped spaces.
    ([link([s("t")], " http://e.org/a b\t"), SP, image([s("i")], "a.png\n")],
     "`t <%20http://e.org/a\\ b%09>`__ |i|\n\n.. |i| image:: a.png%0A"),
    # The definition takes the name docutils reads from the reference, escapes resolved; a
    # name no definition can give back is generated. A picture whose name does not give its
    # description as plain text takes it as its alternative text.
    ([image([s("../_images/a.png")], "a.png")],
     "|../\\_images/a.png|\n\n.. |../_images/a.png| image:: a.png"),
    ([image([s("a"), wrap("Emph", s("b"))], "a.png"), SP, image([s("a\\b")], "b.png"), SP,
      image([s("a|"), SP, s("b")], "c.png")],
     "|a\\ *b*| |image1| |image2|\n\n.. |a*b*| image:: a.png\n   :alt: ab\n"
     ".. |image1| image:: b.png\n   :alt: a\\b\n.. |image2| image:: c.png\n   :alt: a| b"),
]


@pytest.mark.parametrize("inlines,expected", INLINE_CASES)
def test_inlines(inlines, expected):
    assert rst(para(*inlines)) == expected + "\n"


START_CASES = [
    (["-", SP, "a"], "\\- a"), (["+"], "\\+"), (["\u2022", SP, "a"], "\\\u2022 a"),
    (["\u2023", SB, "a"], "\\\u2023\na"), (["\u2043", SP, "a"], "\\\u2043 a"),
    (["..", SP, "a"], "\\.. a"), (["...", SP, "a"], "... a"), (["-a"], "-a"),
    (["1.", SP, "a"], "\\1. a"), (["a)", SP, "b"], "\\a) b"), (["(iv)", SP, "x"], "\\(iv) x"),
    (["#."], "\\#."), (["XIV.", SP, "x"], "\\XIV. x"), (["Ab.", SP, "x"], "Ab. x"),
    ([">>>", SP, "x"], "\\>>> x"), ([":key:", SP, "v"], "\\:key: v"), ([":key:"], "\\:key:"),
    (["----"], "\\----"), (["~~~~", SB, "a"], "\\~~~~\na"), (["---"], "---"),
    (["a", SB, "-"], "a\n\\-"), (["a", SB, "=="], "a\n\\=="),
    ([SP, "a"], "\\ a"), (["\\\\"], "\\ \\\\\\\\"),
    ([math("InlineMath", "x"), SP, "b:", SP, "c"], ":math:`x` b: c"),
]


@pytest.mark.parametrize("inlines,expected", START_CASES)
def test_paragraph_starts_that_read_as_other_blocks_are_escaped(inlines, expected):
    doc = [para(*[s(i) if isinstance(i, str) else i for i in inlines])]
    assert rst(*doc) == expected + "\n"
    assert rst(bullets([para(*doc[0]["c"])])) == "- " + expected.replace("\n", "\n  ") + "\n"


GRID_HEAD = table(
    [colspec(), colspec()], head=[row(cell(plain(s("h"))), cell(plain(s("i"))))],
    bodies=[([], [row(cell(para(s("p1")), para(s("p2"))), cell(plain(s("x"))))])])

TABLE_CASES = [
    ([SIMPLE], SIMPLE_TEXT),
    ([table([colspec(), colspec()], head=[row(cell(), cell())],
            bodies=[([], [row(cell(), cell(plain(s("b"))))])])],
     "== =\n\\  b\n== =\n"),
    ([table([colspec(), colspec()], head=[row(cell(plain(s("h"))), cell())])], "= =\nh \n= =\n"),
    ([table([colspec(), colspec()],
            bodies=[([], [row(cell(plain(s("a"), LB, s("b"), SB, s("c"))),
                              cell(plain(s("-"), SP, s("d"))))])])],
     "===== ====\na b c \\- d\n===== ====\n"),
    ([table([colspec(), colspec()]), p("a")], "a\n"),
    ([p("a"), table([colspec()]), p("b")], "a\n\n\nb\n"),
    ([grid1("a", "bb")], "+----+\n| a  |\n+----+\n| bb |\n+----+\n"),
    ([GRID_HEAD],
     "+----+---+\n| h  | i |\n+====+===+\n| p1 | x |\n|    |   |\n| p2 |   |\n+----+---+\n"),
    ([table([colspec(), colspec()],
            head=[row(cell(plain(s("h"))), cell(bullets([plain(s("l"))])))])],
     "+---+-----+\n| h | - l |\n+---+-----+\n"),
    ([table([colspec(width=0.5), colspec(), colspec()],
            bodies=[([], [row(cell(), cell(), cell())])])],
     "+" + "-" * 35 + "+---+---+\n|" + " " * 35 + "|   |   |\n+" + "-" * 35 + "+---+---+\n"),
    ([table([colspec(width=1e300), colspec(width=-1.0), colspec(width=0.0)],
            bodies=[([], [row(cell(plain(s("a"))), cell(), cell())])])],
     "+" + "-" * 70 + "+---+---+\n| a" + " " * 67 + " |   |   |\n+" + "-" * 70 + "+---+---+\n"),
    # A longer row widens the grid; shorter rows get empty cells.
    ([table([colspec()], bodies=[([], [row(cell(plain(s("a")))),
                                       row(cell(plain(s("b"))), cell(plain(s("c"))))])])],
     "+---+---+\n| a |   |\n+---+---+\n| b | c |\n+---+---+\n"),
    ([table([colspec(), colspec()], head=[row(cell(plain(s("h"))), cell(plain(s("i"))))],
            bodies=[([], [row(cell(plain(s("a"))), cell(plain(s("b"))))])],
            caption=[plain(s("cap"), SB, s("tion"))])],
     ".. table:: cap tion\n\n   = =\n   h i\n   = =\n   a b\n   = =\n"),
    ([table([colspec(), colspec()], caption=[plain(s("cap"))]), p("a")], "a\n"),
    ([table([colspec()], caption=[plain(s("cap"))]), p("a")], "a\n"),
]


@pytest.mark.parametrize("blocks,expected", TABLE_CASES)
def test_tables(blocks, expected):
    assert rst(*blocks) == expected


def nested_links(depth, via_span):
    inner = [s("x")]
    for i in range(depth):
        wrapped = [span(NO_ATTR, *inner)] if via_span else inner
        inner = [link(wrapped, f"u{i}")]
    return inner


def test_nested_links_are_written_once_as_text():
    # A link in link text is its text.
    assert rst(para(*nested_links(40, False))) == "`x <u39>`__\n"
    assert rst(para(*nested_links(19, True))) == "`x <u18>`__\n"


def test_other_input_formats_convert():
    out = velmoran.convert("# T\n\n- a\n- b *c*\n\n[^1]\n\n[^1]: n\n", "markdown", "rst")
    assert out == "T\n=\n\n- a\n- b *c*\n\n\\ [1]_\n\n.. [1]\n   n\n"


def test_threads_give_the_same_output():
    from concurrent.futures import ThreadPoolExecutor
    data = document(*[SIMPLE, para(s("a"), note(plain(s("n")))), GRID_HEAD] * 50)
    expected = velmoran.convert(data, "json", "rst")
    with ThreadPoolExecutor(4) as pool:
        outs = list(pool.map(lambda _: velmoran.convert(data, "json", "rst"), range(16)))
    assert outs == [expected] * 16


# ---- docutils reads the output back ----------------------------------------------------

import docutils.core as docutils_core  # noqa: E402  (tools/setup.sh installs docutils)

# The writer writes no header; a document using raw LaTeX inlines declares the role.
ROLE = ".. role:: raw-latex(raw)\n   :format: latex\n\n..\n\n"


def docutils_read(text):
    """The docutils tree of text and the messages of level 2 (warning) or more."""
    messages = io.StringIO()
    settings = {"report_level": 2, "halt_level": 5, "warning_stream": messages,
                "syntax_highlight": "none", "file_insertion_enabled": False,
                "raw_enabled": True, "doctitle_xform": False, "_disable_config": True}
    tree = docutils_core.publish_doctree(ROLE + text, settings_overrides=settings)
    return tree, messages.getvalue()


def read_back(text):
    """The docutils tree of text; any message fails the test."""
    tree, messages = docutils_read(text)
    assert messages == "", text
    return tree


def node_names(tree):
    return {type(n).__name__ for n in tree.findall()}


def every_kind():
    inlines = [
        s("a*b"), SP, wrap("Emph", s("em")), wrap("Underline", s("u")), SP,
        wrap("Strong", s("strong")), SP, wrap("Strikeout", s("del")), SP,
        wrap("Superscript", s("sup")), wrap("Subscript", s("sub")), SP, wrap("SmallCaps", s("sc")),
        SB, quoted("DoubleQuote", s("dq")), quoted("SingleQuote", s("sq")),
        cite(["c"], s("[cite]")), SP, code("x`y"), SP, code("plain"), SP,
        math("InlineMath", "x^2"), SP, math("DisplayMath", "y"), SP,
        raw_inline("latex", "\\relax"), raw_inline("html", "<b>"), SP,
        link([s("outer"), SP, link([s("inner")], "#in")], "http://x.org/a b"), SP,
        image([s("alt")], "img.png"), SP, link([image([s("alt2")], "i2.png")], "http://t"), SP,
        note(para(s("note"), note(plain(s("nested")))), code_block("n = 1", attr("", ["py"]))),
        SP, span(attr("s"), s("span")), SP, link([s("http://same.org")], "http://same.org"),
        SP, wrap("Emph", s("a"), wrap("Strong", s("b")), s("c")), SP,
        wrap("Emph", s("e"), link([s("l")], "http://l.org"), s("f")),
    ]
    return [
        header(1, attr("top"), *words("Every kind")),
        para(*inlines),
        plain(*words("plain text")),
        line_block(words("line one"), [s("two"), SB, s("more")]),
        para(s("l1"), LB, s("l2")),
        code_block("a < b\n", attr("", ["sourceCode", "python"])),
        code_block("x\n\n  y\n"),
        raw_block("html", "<b>x</b>"), raw_block("tex", "\\relax"),
        quote(para(s("quoted"))),
        ordered(3, "UpperAlpha", [plain(s("a"))], [para(s("b")), para(s("c"))],
                delim="TwoParens"),
        ordered(1, "DefaultStyle", [plain(s("x"))], [], delim="DefaultDelim"),
        ordered(1, "LowerRoman", [plain(s("x"))], [plain(s("y"))], delim="OneParen"),
        bullets([plain(s("x")), bullets([plain(s("y"))])], [], [para(s("z"))]),
        bullets([ordered(1, "Decimal", [plain(s("n"))])], [quote(para(s("q")))],
                [HR, para(s("after"))], [deflist(([s("t")], [[plain(s("d"))]]))]),
        deflist(([s("term")], [[para(s("def"))], [plain(s("d2"))]]),
                ([s("bq")], [[quote(para(s("in")))]])),
        HR,
        header(2, NO_ATTR, s("Two")),
        SIMPLE,
        GRID_HEAD,
        table([colspec("AlignLeft", 0.5), colspec(), colspec()],
              head=[row(cell(plain(s("h"))), cell(), cell())],
              bodies=[([], [row(cell(para(s("p1")), para(s("p2"))),
                                cell(bullets([plain(s("l"))])), cell(plain(s("c"))))])],
              caption=[plain(s("cap"), SB, s("tion"))]),
        figure(attr("fig"), [plain(s("caption"))], plain(image([s("falt")], "f g.png"))),
        figure(NO_ATTR, [para(s("other"))], para(s("content"))),
        div(attr("d", ["a", "b"]), header(3, attr("", ["h"]), s("In div")), para(s("x"))),
        header(3, NO_ATTR, s("Three")),
        para(math("DisplayMath", "a\nb")),
        para(s("last"), note(bullets([plain(s("listed"))]))),
    ]


def hostile():
    """One document per fault the writer guards against, each read back on its own."""
    return [
        # Soft breaks after markers that look like list items.
        [p("#.", SP, "a", SB, "b")], [p("(1)", SP, "a", SB, "b")],
        [p("Dr.", SP, "Smith", SP, "went", SB, "to")],
        [ordered(1, "Decimal", [plain(s("a"), SB, s("b"))])],
        # Markers and line breaks in names, captions, alt texts, terms, cells and titles.
        [p(image([s("a"), SB, s("b")], "x.png"), SP, image([s("a"), SP, s("b")], "x.png"))],
        [figure(NO_ATTR, [plain(s("c"))], plain(image([s("a"), LB, s("b")], "x.png")))],
        [table([colspec(), colspec()], bodies=[([], [row(cell(plain(s("a"), SB, s("b"))),
                                                         cell(plain(s("c"), LB, s("d"))))])],
               caption=[plain(s("x"), LB, s("y"))])],
        [deflist(([s("a"), SB, s("b")], [[plain(s("c"))]]))],
        [header(1, NO_ATTR, s("a"), LB, s("b"))],
        # Paragraph starts that read as other blocks.
        *[[p(*start)] for start in (
            ["-", SP, "a"], ["+"], ["\u2022", SP, "a"], ["..", SP, "a"], ["1.", SP, "a"],
            ["(a)", SP, "b"], ["#)"], ["iv.", SP, "x"], [">>>", SP, "x"], [":k:", SP, "v"],
            ["----"], ["====", SB, "a"], [SP, "a"], ["a", SB, "-"], ["a", SB, "~~~~~"])],
        # A backslash of an escape ending a reference name.
        [p("THROW_ERR_*", SP, "a_`", SP, "`|x|`")],
        # Spaces and backslashes in URIs.
        [p(link([s("a")], "http://x y/\\z"))],
        [p(link([image([s("i")], "a b.png")], "http://t u"))],
        [figure(NO_ATTR, [], plain(image([], "a b.png")))],
        # Multi-line display math; empty code, markup and directives.
        [para(math("DisplayMath", "a\\\\\nb"))],
        [p("a", code(""), wrap("Emph"), wrap("Strong", SP), wrap("Superscript"), "b")],
        [code_block(" \n"), raw_block("html", ""), para(math("DisplayMath", "")),
         quote(header(1, NO_ATTR)), table([colspec(), colspec()], caption=[plain(s("c"))]),
         div(attr("i"), raw_block("html", "")), p("end")],
        # Escaped spaces before closing delimiters.
        [p(wrap("Emph", s("a"), wrap("Strong", s("b")), s("c")))],
        [p(wrap("Emph", s("a"), link([s("l")], "http://l.org"), s("c")))],
        # Transitions first, last, doubled, after a title, nested.
        [HR, p("a"), HR, HR, p("b"), HR],
        [header(1, NO_ATTR, s("T")), HR, p("a"), HR, header(1, NO_ATTR, s("U")), p("b")],
        [quote(p("a"), HR, p("b"))], [p("a"), HR, para(), HR, p("b")],
        # Terms without definitions.
        [deflist(([s("t")], []), ([s("u")], [[]]), ([s("v")], [[plain(s("w"))]]))],
        # A described image named like a generated one.
        [p(image([s("image1")], "a.png"), SP, image([], "b.png"))],
        [p(image([], "a.png"), SP, image([s("image1")], "b.png"))],
        # Title levels that skip.
        [header(n, NO_ATTR, s(t)) for n, t in [(1, "a"), (2, "b"), (3, "c"), (1, "d"), (3, "e")]],
        [header(3, NO_ATTR, s("a")), header(1, NO_ATTR, s("b")), header(6, NO_ATTR, s("c")),
         header(2, NO_ATTR, s("d")), header(5, NO_ATTR, s("e"))],
        # A note in a note.
        [p("a", note(para(s("b"), note(para(s("c"))))))],
        # Outside numbers.
        [table([colspec(width=1e300), colspec()], bodies=[([], [row(cell(), cell())])])],
        # Links in links.
        [p(*nested_links(19, True))], [p(*nested_links(40, False))],
        # Empty list items keep numbered lists whole.
        [ordered(3, "Decimal", [plain(s("a"))], [], [plain(s("c"))], delim="OneParen")],
        # Images without a URI.
        [p(image([s("i")], ""), SP, link([image([], "")], "http://x.org")),
         figure(NO_ATTR, [plain(s("c"))], plain(image([s("i")], "")))],
        # Line ends and a final "_" in URIs; empty math and raw roles; a title after a break.
        [p(link([s("a")], "b_"), SP, link([], "_"), SP, link([s("c")], "x\ny"),
           SP, image([s("i")], "\ny"), math("InlineMath", ""), raw_inline("tex", "")),
         header(1, NO_ATTR, SB, s("a")), deflist(([SB, s("t")], [[plain(s("d"))]]))],
        # Note marks at the start of a line.
        [p("a", SB, note(plain(s("n"))), SP, "b"), plain(s("c"), LB, note(plain(s("m"))))],
        # Empty link text or target.
        [p(link([], "http://x.org"), SP, link([s("t")], ""))],
        # Substitution names with escapes, targets named with a first "_", a rubric before
        # a quote.
        [p(image([s("../_images/a.png")], "a.png"), SP, image([s("a\\b")], "b.png"), SP,
           image([s("a|"), SP, s("b")], "c.png"), SP,
           image([s("a"), wrap("Emph", s("b"))], "d.png"),
           link([image([s("_x_")], "e.png")], "http://t"))],
        [header(1, attr("_Toc64"), s("T")), div(attr("_x"), raw_block("html", "")),
         quote(header(2, attr("_toc65"), s("U")))],
        [div(NO_ATTR, header(3, NO_ATTR, s("T")), quote(p("q")), header(3, attr("_r")),
             quote(p("r")))],
    ]


def test_docutils_reads_every_kind():
    tree = read_back(rst(*every_kind()))
    names = node_names(tree)
    for kind in ["section", "title", "paragraph", "emphasis", "strong", "superscript",
                 "subscript", "literal", "math", "math_block", "raw", "reference", "image",
                 "footnote", "footnote_reference", "substitution_definition", "line_block",
                 "literal_block", "block_quote", "enumerated_list", "bullet_list",
                 "definition_list_item", "transition", "table", "figure", "caption",
                 "container", "rubric", "comment", "target"]:
        assert kind in names, kind
    uris = {n["refuri"] for n in tree.findall() if type(n).__name__ == "reference"
            and "refuri" in n}
    assert {"http://x.org/a b", "http://t", "http://same.org", "http://l.org"} <= uris
    assert sum(1 for n in tree.findall() if type(n).__name__ == "section") == 3
    tables = [n for n in tree.findall() if type(n).__name__ == "table"]
    assert len(tables) == 3


@pytest.mark.parametrize("index", range(len(hostile())))
def test_docutils_reads_hostile_input(index):
    text = rst(*hostile()[index])
    assert "\x00" not in text and "\x01" not in text
    read_back(text)


def test_docutils_keeps_structure_of_mended_output():
    tree = read_back(rst(p("#.", SP, "a", SB, "b"),
                         ordered(1, "Decimal", [plain(s("a"), SB, s("b"))])))
    kinds = [type(n).__name__ for n in tree.children]
    assert kinds[-2:] == ["paragraph", "enumerated_list"]
    tree = read_back(rst(deflist(([s("t")], []), ([s("u")], [[plain(s("w"))]]))))
    assert len([n for n in tree.findall() if type(n).__name__ == "definition_list_item"]) == 2
    tree = read_back(rst(p(link([s("a")], "http://x y/\\z")),
                         figure(NO_ATTR, [], plain(image([], "a b.png")))))
    assert [n["refuri"] for n in tree.findall() if type(n).__name__ == "reference"] == \
        ["http://x y/\\z"]
    assert [n["uri"] for n in tree.findall() if type(n).__name__ == "image"] == ["a b.png"]
    tree = read_back(rst(*[header(n, NO_ATTR, s(t))
                           for n, t in [(1, "a"), (2, "b"), (3, "c"), (1, "d"), (3, "e")]]))
    sections = [n for n in tree.findall() if type(n).__name__ == "section"]
    assert len(sections) == 5
    tree = read_back(rst(p(image([s("../_images/a.png")], "a.png"), SP,
                           image([s("a\\b")], "b.png")),
                         header(1, attr("_Toc64"), s("T")), div(attr("_x"), raw_block("html", "")),
                         div(NO_ATTR, header(3, NO_ATTR, s("R")), quote(p("q")))))
    assert [(n["uri"], n["alt"]) for n in tree.findall() if type(n).__name__ == "image"
            and type(n.parent).__name__ == "paragraph"] == \
        [("a.png", "../_images/a.png"), ("b.png", "a\\b")]
    names = {name for n in tree.findall() if hasattr(n, "get") for name in n.get("names", [])}
    assert {"_toc64", "_x"} <= names
    assert not [n for n in tree.findall() if hasattr(n, "get") and n.get("anonymous")]
    container = next(n for n in tree.findall() if type(n).__name__ == "container")
    assert [type(n).__name__ for n in container.children] == ["rubric", "comment", "block_quote"]


# Inline text docutils once misread: (inlines, the markup nodes docutils must find with
# their text, the paragraph's text).
READ_AS_WRITTEN = [
    # Code holding backquotes, which docutils would take as the role's end, a reference or
    # a second role.
    ([code(":math:`x^2`"), SP, s("or"), SP, code("`x^2`:m:"), s(".")],
     [("literal", ":math:`x^2`"), ("literal", "`x^2`:m:")], ":math:`x^2` or `x^2`:m:."),
    ([code("`Python <https://www.python.org/>`_."), SP,
      code("Python_ is `my favourite programming language`__.")],
     [("literal", "`Python <https://www.python.org/>`_."),
      ("literal", "Python_ is `my favourite programming language`__.")],
     "`Python <https://www.python.org/>`_. Python_ is `my favourite programming language`__."),
    ([code("a`:doc: b` c`_ d\\`")], [("literal", "a`:doc: b` c`_ d\\`")], "a`:doc: b` c`_ d\\`"),
    # Markup at the edge of a span or a citation, next to a letter or a symbol.
    ([s("a"), span(attr("", ["c"]), wrap("Emph", s("b")))], [("emphasis", "b")], "ab"),
    ([span(NO_ATTR, wrap("Emph", s("d"))), s("\u239e")], [("emphasis", "d")], "d\u239e"),
    ([cite(["k"], wrap("Strong", s("x"))), s("y")], [("strong", "x")], "xy"),
    ([s("x"), span(NO_ATTR, span(NO_ATTR, link([s("l")], "http://l.org")))],
     [("reference", "l")], "xl"),
    ([span(NO_ATTR, code("c"), wrap("Superscript", s("2"))), s("d")],
     [("literal", "c"), ("superscript", "2")], "c2d"),
    # A role name written right before a reference or right after a role.
    ([s("den"), SP, s(":doc:"), link([span(attr("id2", ["problematic"]), s("`"))], "#id1"),
      s("Vorbereitung")], [("reference", "`")], "den :doc:`Vorbereitung"),
    ([wrap("Superscript", s("x")), s(":doc:"), SP, s("b")], [("superscript", "x")],
     "x:doc: b"),
]


@pytest.mark.parametrize("inlines,nodes,text", READ_AS_WRITTEN)
def test_docutils_reads_markup_and_literals_as_written(inlines, nodes, text):
    tree = read_back(rst(para(*inlines)))
    kinds = {kind for kind, _ in nodes}
    assert [(type(n).__name__, n.astext()) for n in tree.findall()
            if type(n).__name__ in kinds] == nodes
    paragraphs = [n for n in tree.findall() if type(n).__name__ == "paragraph"]
    assert [n.astext() for n in paragraphs] == [text]


def test_docutils_counts_wide_and_combining_characters_in_titles_and_tables():
    """docutils measures a wide character as two columns and a combining one as none in
    titles and simple tables, and a wide one as two in grid tables."""
    titles = ["\U0001F512 Security", "Added \u2728", "\u65e5\u672c\u8a9e", "x\u0301 y\u0302",
              "\u304b\u3099\uff21"]
    wide = ["\U0001F389 a", "\u65e5\u672c\u8a9e\u306e\u898b\u51fa\u3057", "b"]
    simple = table([colspec(), colspec()],
                   bodies=[([], [row(cell(plain(s(t))), cell(plain(s("v")))) for t in titles])])
    grid = table([colspec()], head=[row(cell(plain(s(wide[0]))))],
                 bodies=[([], [row(cell(para(s(wide[1])), para(s(wide[2]))))])])
    tree = read_back(rst(*[header(n, NO_ATTR, s(t)) for n, t in enumerate(titles, 1)],
                         simple, grid))
    assert [n.astext() for n in tree.findall() if type(n).__name__ == "title"] == titles
    entries = [n.astext() for n in tree.findall() if type(n).__name__ == "entry"]
    assert entries == [e for t in titles for e in (t, "v")] + [wide[0], wide[1] + "\n\n" + wide[2]]
    # A table that would be a grid but holds a combining character is read cell by cell as
    # written (no grid line can hold one: docutils cuts its cells a column late).
    tree = read_back(rst(grid1("x\u0301", "yy")))
    assert [n.astext() for n in tree.findall() if type(n).__name__ == "entry"] == \
        ["x\u0301", "yy"]


@pytest.mark.parametrize("before", [
    figure(NO_ATTR, [plain(s("caption"))], plain(image([], "a.png"))),
    figure(NO_ATTR, [], plain(image([s("alt")], "a.png"))),
    figure(NO_ATTR, [plain(s("caption"))], para(s("body"))),
    para(math("DisplayMath", "x^2")), plain(math("DisplayMath", "a\nb")),
    raw_block("html", "<b>x</b>"), raw_block("rst", ".. note:: n"),
    div(attr("d", ["c"]), para(s("x"))), div(attr("e"), raw_block("html", "")),
    table([colspec(), colspec()], bodies=[([], [row(cell(plain(s("a"))), cell(plain(s("b"))))])],
          caption=[plain(s("cap"))]),
])
def test_docutils_keeps_a_quote_after_a_directive_apart(before):
    tree = read_back(rst(before, quote(para(s("quoted")))))
    last = tree.children[-1]
    assert (type(last).__name__, last.astext()) == ("block_quote", "quoted")
    assert sum(1 for n in tree.findall() if n.astext() == "quoted"
               and type(n).__name__ == "paragraph") == 1


# A paragraph ending in "::" before another block, or at the end: docutils would read the
# "::" as a literal block's marker, drop a colon (both after a space) and take the block
# that follows as literal text. (blocks, the paragraph's text, the kinds read after it)
TRAILING_COLONS = [
    ([p("Example::"), quote(p("quoted"))], "Example::", ["block_quote"]),
    ([p("Example", SP, "::"), quote(p("quoted"))], "Example ::", ["block_quote"]),
    ([p("::"), quote(p("quoted"))], "::", ["block_quote"]),
    ([p("a\\::"), quote(p("quoted"))], "a\\::", ["block_quote"]),
    ([p("a:\\:"), quote(p("quoted"))], "a:\\:", ["block_quote"]),
    ([p("Example::", SP)], "Example::", []),
    ([p("Example::"), bullets([plain(s("item"))])], "Example::", ["bullet_list"]),
    ([bullets([plain(s("Example::")), bullets([plain(s("item"))])])], "Example::",
     ["bullet_list"]),
    ([grid1("Example::")], "Example::", []),
    ([table([colspec(), colspec()], bodies=[([], [row(cell(plain(s("Example::"))),
                                                      cell(plain(s("b"))))])])],
     "Example::", []),
]


@pytest.mark.parametrize("blocks,text,after", TRAILING_COLONS)
def test_docutils_reads_a_paragraph_ending_in_colons_as_written(blocks, text, after):
    tree = read_back(rst(*blocks))
    assert "literal_block" not in node_names(tree)
    paragraphs = [n for n in tree.findall() if type(n).__name__ == "paragraph"]
    assert paragraphs[0].astext() == text
    siblings = paragraphs[0].parent.children
    following = siblings[siblings.index(paragraphs[0]) + 1:]
    assert [type(n).__name__ for n in following] == after
    if after == ["block_quote"]:
        assert following[0].astext() == "quoted"


def test_docutils_reads_the_markdown_example_suites():
    """Every CommonMark example and GFM extension example, written as rst, reads cleanly."""
    data = pathlib.Path(__file__).parent / "data" / "conformance"
    failures = []
    for path, fmt in [(data / "commonmark-0.31.2" / "spec.json", "commonmark"),
                      (data / "gfm-0.29" / "extensions.json", "gfm")]:
        for example in json.loads(path.read_text(encoding="utf-8")):
            text = velmoran.convert(example["markdown"], fmt, "rst")
            assert "\x00" not in text and "\x01" not in text
            messages = docutils_read(text)[1]
            if messages:
                failures.append((example["markdown"], text, messages))
    assert failures == []


def body_nodes(tree):
    """The top-level nodes of a tree but comments (the role declaration's among them)."""
    return [n for n in tree.children if type(n).__name__ != "comment"]


# Ordered items whose first block is not text: (the item's blocks, the node docutils must
# find first in the item).
ITEM_FIRST_BLOCKS = [
    ([ordered(1, "Decimal", [plain(s("c"))])], "enumerated_list"),
    ([bullets([plain(s("c"))])], "bullet_list"),
    ([table([colspec(), colspec()], bodies=[([], [row(cell(plain(s("c"))),
                                                      cell(plain(s("e"))))])])], "table"),
    ([table([colspec()], bodies=[([], [row(cell(para(s("c")), para(s("e"))))])])], "table"),
    ([deflist(([s("c")], [[plain(s("e"))]]))], "definition_list"),
    ([HR, plain(s("c"))], "paragraph"),
    ([code_block("c", attr("", ["python"]))], "literal_block"),
]


@pytest.mark.parametrize("style,delim", [("DefaultStyle", "DefaultDelim"), ("Decimal", "Period"),
                                         ("LowerAlpha", "OneParen"), ("UpperRoman", "TwoParens")])
@pytest.mark.parametrize("blocks,first", ITEM_FIRST_BLOCKS)
def test_docutils_reads_an_ordered_item_opening_with_a_block_in_its_list(blocks, first, style,
                                                                          delim):
    lists = [ordered(1, style, [plain(s("a"))], [plain(s("b"))], blocks, [plain(s("d"))],
                     delim=delim),
             ordered(1, style, [para(s("a"))], blocks, delim=delim)]
    for blocks_ in lists:
        [top] = body_nodes(read_back(rst(blocks_)))
        assert type(top).__name__ == "enumerated_list"
        items = top.children
        assert len(items) == len(blocks_["c"][1])
        third = items[-2] if len(items) == 4 else items[-1]
        kinds = [type(n).__name__ for n in third.children if type(n).__name__ != "comment"]
        assert kinds[0] == first
        assert "c" in third.astext()


def test_docutils_reads_a_table_of_contents_as_nested_lists():
    for text, fmt in [("1. a\n2. b\n3. 1. c\n4. d\n", "gfm"),
                      ("<ol><li>a</li><li>b</li><li><ol><li>c</li></ol></li><li>d</li></ol>",
                       "html")]:
        [top] = body_nodes(read_back(velmoran.convert(text, fmt, "rst")))
        assert [n.astext().strip() for n in top.children] == ["a", "b", "c", "d"]
        assert type(top.children[2].children[-1]).__name__ == "enumerated_list"


def test_docutils_reads_targets_with_blanks_at_their_ends():
    urls = ["http://example.org/a ", " http://example.org/b", "a b.png ", "\tc.png"]
    tree = read_back(rst(
        para(link([s("t")], urls[0]), SP, link([s("u")], urls[1]), SP, image([s("i")], urls[2])),
        figure(NO_ATTR, [plain(s("cap"))], plain(image([], urls[3])))))
    assert [n["refuri"] for n in tree.findall() if type(n).__name__ == "reference"] == \
        ["http://example.org/a%20", "%20http://example.org/b"]
    # The substitution's image stands in its definition and where it is referenced.
    assert {n["uri"] for n in tree.findall() if type(n).__name__ == "image"} == \
        {"a b.png%20", "%09c.png"}
    html = "<p><a href=\"http://example.org/a \">t</a></p>"
    tree = read_back(velmoran.convert(html, "html", "rst"))
    [reference] = [n for n in tree.findall() if type(n).__name__ == "reference"]
    assert reference.astext() == "t"


# ---- Internal links, as docutils' HTML follows them -------------------------------------

import html5lib  # noqa: E402

from fixtures.docutils_html import docutils_anchors, docutils_html  # noqa: E402


def link_arrivals(text):
    """{link text: the text where the link arrives} of docutils' HTML of text (the text of
    the element holding the id, or of the one around it when the id's own element is an
    empty marker), and what docutils reported."""
    html, messages = docutils_html(text)
    root = html5lib.HTMLParser(namespaceHTMLElements=False).parse(html)
    parents = {child: parent for parent in root.iter() for child in parent}
    by_id = {e.attrib["id"]: e for e in root.iter() if "id" in e.attrib}
    arrivals = {}
    for a in root.iter("a"):
        href = a.attrib.get("href", "")
        if not href.startswith("#"):
            continue
        element = by_id.get(href[1:])
        while element is not None and not "".join(element.itertext()).strip():
            element = parents.get(element)
        arrivals["".join(a.itertext())] = \
            None if element is None else " ".join("".join(element.itertext()).split())
    return arrivals, messages


def test_docutils_follows_internal_links_of_html_to_their_elements():
    html = ('<h1 id="head-a">Head A</h1>\n'
            '<p><a href="#head-a">1</a> <a href="#os.environ">2</a> <a href="#s">3</a> '
            '<a href="#d">4</a> <a href="#nowhere">5</a> <a href="#%C3%BCber">6</a></p>\n'
            '<h2 id="os.environ">Environ</h2>\n'
            '<p>Before. <span id="s">Span target.</span></p>\n'
            '<div id="d"><p>Div target.</p></div>\n'
            '<h2 id="\u00fcber">\u00dcber</h2>\n')
    text = velmoran.convert(html, "html", "rst")
    ids, targets, messages = docutils_anchors(text)
    assert messages == "", text
    assert set(targets) - {"nowhere"} <= set(ids), text
    arrivals, _ = link_arrivals(text)
    assert "Head A" in arrivals["1"] and arrivals["2"].startswith("Environ")
    assert "Span target." in arrivals["3"] and arrivals["4"] == "Div target."
    # A fragment that names an identifier once percent-decoded, as browsers read it.
    assert arrivals["6"].startswith("\u00dcber")
    # A link to an identifier no element holds stays as it was.
    assert "`5 <#nowhere>`__" in text


def cell_with(a, *blocks):
    return [a, {"t": "AlignDefault"}, 1, 1, list(blocks)]


# Identifiers on every kind of element, links to each: (the identifier, the block holding it),
# and in ANCHOR_WORDS the words a link to each must arrive at. Names docutils would fold
# together, read as a URI or an address, or take for a note's label, and names holding "__" or
# "...".
ANCHOR_CASES = [
    ("Case", para(span(attr("Case"), s("upper")))),
    ("case", para(span(attr("case"), s("lower")))),
    ("x:y", para(span(attr("x:y"), s("colon")))),
    ("X:Y", para(span(attr("X:Y"), s("colon2")))),
    ("mail@example.org", para(span(attr("mail@example.org"), s("address")))),
    ("class.__instancecheck__", para(span(attr("class.__instancecheck__"), s("dunder")))),
    ("term-...", para(span(attr("term-..."), s("dots")))),
    ("_under", para(span(attr("_under"), s("underscore")))),
    ("1", para(span(attr("1"), s("digits")), note(plain(s("the note"))))),
    ("a b", para(span(attr("a b"), s("spaced")))),
    ("back`quote<", para(span(attr("back`quote<"), s("odd")))),
    ("own", para(link([s("linked")], "#own", a=attr("own")))),
    ("img", para(image([s("pic")], "p.png", a=attr("img")), SP, s("imaged"))),
    ("lit", para(code("coded", attr("lit")))),
    ("deep", bullets([para(wrap("Emph", s("in"), SP, span(attr("deep"), s("item"))))])),
    ("auto-head", header(2, attr("auto-head"), *words("Auto head"))),
    ("cb", code_block("code block", attr("cb"))),
    ("tbl", table([colspec(), colspec()], bodies=[([], [row(cell(plain(s("tabled"))),
                                                            cell(plain(s("two"))))])],
                  a=attr("tbl"))),
    ("cellid", table([colspec()], bodies=[([], [[NO_ATTR, [cell_with(
        attr("cellid"), plain(s("celled")))]]])])),
    ("empty-div", div(attr("empty-div"))),
    ("in-note", para(s("noted"), note(para(span(attr("in-note"), s("inside"))))),),
    ("lb", line_block([span(attr("lb"), s("lined"))])),
    ("term", deflist(([span(attr("term"), s("termed"))], [[plain(s("def"))]]))),
    ("fig", figure(attr("fig"), [plain(s("figured"))], plain(image([s("f")], "f.png")))),
    ("figcap", figure(NO_ATTR, [plain(span(attr("figcap"), s("fig caption")))],
                      plain(image([s("g")], "g.png")))),
    ("tblcap", table([colspec(), colspec()], bodies=[([], [row(cell(plain(s("c1"))),
                                                               cell(plain(s("c2"))))])],
                     caption=[plain(span(attr("tblcap"), s("table caption")))])),
    ("tight", bullets([plain(span(attr("tight"), s("tight item")))], [plain(s("next"))])),
    # Names docutils lowers together as Python lowers a whole name (a final capital sigma,
    # full mappings), written apart.
    ("\u0391\u03a3", para(span(attr("\u0391\u03a3"), s("final sigma")))),
    ("\u03b1\u03c2", para(span(attr("\u03b1\u03c2"), s("small final sigma")))),
    ("\u039f\u03a3\u039f\u03a3-1",
     para(span(attr("\u039f\u03a3\u039f\u03a3-1"), s("two sigmas")))),
    ("\u03bf\u03c3\u03bf\u03c2-1",
     para(span(attr("\u03bf\u03c3\u03bf\u03c2-1"), s("small sigmas")))),
    ("\u0130x", para(span(attr("\u0130x"), s("dotted capital")))),
    ("i\u0307x", para(span(attr("i\u0307x"), s("i and dot")))),
    ("Stra\u1e9ee", para(span(attr("Stra\u1e9ee"), s("capital sharp s")))),
    ("stra\u00dfe", para(span(attr("stra\u00dfe"), s("sharp s")))),
]
ANCHOR_WORDS = {"Case": "upper", "case": "lower", "x:y": "colon", "X:Y": "colon2",
                "mail@example.org": "address", "class.__instancecheck__": "dunder",
                "term-...": "dots", "_under": "underscore", "1": "digits", "a b": "spaced",
                "back`quote<": "odd", "own": "linked", "img": "imaged", "lit": "coded",
                "deep": "item", "auto-head": "Auto head", "cb": "code block", "tbl": "tabled",
                "cellid": "celled", "in-note": "inside", "lb": "lined", "term": "termed",
                "fig": "figured", "figcap": "fig caption", "tblcap": "table caption",
                "tight": "tight item", "\u0391\u03a3": "final sigma",
                "\u03b1\u03c2": "small final sigma", "\u039f\u03a3\u039f\u03a3-1": "two sigmas",
                "\u03bf\u03c3\u03bf\u03c2-1": "small sigmas", "\u0130x": "dotted capital",
                "i\u0307x": "i and dot", "Stra\u1e9ee": "capital sharp s", "stra\u00dfe": "sharp s"}


def test_docutils_follows_every_internal_link_to_its_element():
    links = []
    for k, (ident, _) in enumerate(ANCHOR_CASES):
        links += [SP, link([s(f"L{k}")], "#" + ident)]
    blocks = [para(*links[1:])] + [b for _, b in ANCHOR_CASES] + [para(s("end"))]
    text = rst(*blocks)
    ids, targets, messages = docutils_anchors(text)
    assert messages == "", text
    assert len(ids) == len(set(ids)), text
    # The notes' references and back links among them.
    assert set(targets) <= set(ids), text
    arrivals, _ = link_arrivals(text)
    for k, (ident, _) in enumerate(ANCHOR_CASES):
        arrival = arrivals[f"L{k}"]
        if ident in ANCHOR_WORDS:
            assert ANCHOR_WORDS[ident] in arrival, (ident, arrival, text)
        else:
            assert arrival is not None, (ident, text)  # an empty div: its target's place


def test_docutils_follows_a_link_to_an_identifier_held_twice_to_the_first():
    text = rst(para(link([s("go")], "#x")), para(span(attr("x"), s("first"))),
               header(1, attr("x"), s("Second")), para(s("after")))
    ids, targets, messages = docutils_anchors(text)
    assert messages == "" and set(targets) <= set(ids), text
    assert "first" in link_arrivals(text)[0]["go"]


def test_a_title_keeps_its_identifier_without_a_target_when_no_link_names_it():
    assert rst(header(1, attr("intro"), s("Intro")), para(s("a"))) == "Intro\n=====\n\na\n"
    text = rst(header(1, attr("intro"), s("Intro")), para(link([s("to")], "#intro")))
    assert text.startswith(".. _intro:\n\nIntro\n")


def test_an_image_wrapped_in_an_internal_link_targets_the_element():
    text = rst(para(link([image([s("pic")], "p.png")], "#far")),
               para(span(attr("far"), s("faraway"))))
    assert ":target: far_" in text
    ids, targets, messages = docutils_anchors(text)
    assert messages == "" and targets == ["far"] and "far" in ids, text


# ---- Lines docutils reads: none past its length limit ------------------------------------

LINE_LIMIT = 10000  # docutils' default line_length_limit


def docutils_default_read(text):
    """The docutils tree of text read with docutils' default settings; anything it reports
    fails the test."""
    messages = io.StringIO()
    tree = docutils_core.publish_doctree(
        text, settings_overrides={"warning_stream": messages, "_disable_config": True})
    assert messages.getvalue() == "", messages.getvalue()[:2000]
    return tree


def numbered_words(stem, count):
    inlines = []
    for k in range(count):
        inlines += [SP, s(f"{stem}{k}")]
    return inlines[1:]


def test_docutils_reads_the_whole_of_a_document_with_long_lines():
    import base64
    data = "data:image/png;base64," + base64.b64encode(bytes(range(256)) * 30).decode()
    assert len(data) > LINE_LIMIT  # a picture of 7.5 KB
    url = "http://example.org/" + "a" * 12000
    long_words = numbered_words("word", 2500)
    blocks = [
        para(s("pic"), SP, image([s("a picture")], data)),
        para(*long_words),
        deflist(([s("short")], [[plain(s("d1"))]]),
                (numbered_words("term", 2500), [[plain(s("d2"))]]),
                ([s("after")], [[plain(s("d3"))]])),
        table([colspec(), colspec()],
              bodies=[([], [row(cell(plain(*numbered_words("left", 1500))),
                                cell(plain(*numbered_words("right", 1500))))])]),
        para(link([s("long"), SP, s("link")], url)),
        para(link([image([s("linked picture")], "p.png")], url)),
        figure(NO_ATTR, [plain(s("cap"))], plain(image([], data))),
        bullets([plain(*long_words)]),
        line_block(long_words),
        para(s("last")),
    ]
    text = rst(*blocks)
    assert max(len(line) for line in text.split("\n")) <= LINE_LIMIT
    tree = docutils_default_read(text)
    words = tree.astext().split()
    for stem, count in [("word", 2500), ("term", 2500), ("left", 1500), ("right", 1500)]:
        for k in range(count):
            assert f"{stem}{k}" in words, f"{stem}{k}"
    assert {n["uri"] for n in tree.findall() if type(n).__name__ == "image"} == {data, "p.png"}
    # The picture's reference stands in its definition and where it is used.
    assert {n["refuri"] for n in tree.findall() if type(n).__name__ == "reference"} == {url}
    kinds = [type(n).__name__ for n in tree.findall()]
    assert kinds.count("table") == 1 and kinds.count("bullet_list") == 1
    assert "last" in words
    # The long term is a paragraph with its definition quoted under it; the items around it
    # stay a definition list's.
    assert kinds.count("definition") == 2
    [quoted] = [n for n in tree.findall() if type(n).__name__ == "block_quote"]
    assert quoted.astext() == "d2"
    assert type(quoted.previous_sibling()).__name__ == "paragraph"
    assert quoted.previous_sibling().astext().split() == [f"term{k}" for k in range(2500)]


@pytest.mark.parametrize("first,lines", [(10, 1), (11, 2)])
def test_a_paragraph_breaks_only_past_the_line_length_limit(first, lines):
    # A first word of ten characters and 999 of nine, a space before each: 10,000
    # characters; one more and the line breaks at a space.
    inlines = [s("x" * first)]
    for _ in range(999):
        inlines += [SP, s("y" * 9)]
    text = rst(para(*inlines))
    body = text.rstrip("\n").split("\n")
    assert len(body) == lines and max(map(len, body)) <= LINE_LIMIT
    tree = docutils_default_read(text)
    assert tree.astext().split() == ["x" * first] + ["y" * 9] * 999


@pytest.mark.parametrize("blocks,indent", [
    (lambda i: bullets([plain(*i)]), 2),
    (lambda i: ordered(1, "Decimal", [plain(*i)]), 3),
    (lambda i: line_block(i), 2),
    (lambda i: quote(para(*i)), 3),
    (lambda i: bullets([plain(s("a"))], [plain(s("b")), bullets([plain(*i)])]), 4),
])
def test_a_long_line_continues_under_the_text_of_its_block(blocks, indent):
    inlines = numbered_words("w", 2000)
    text = rst(blocks(inlines))
    lines = text.rstrip("\n").split("\n")
    assert len(lines) > 1 and max(map(len, lines)) <= LINE_LIMIT
    continued = [line for line in lines if "w1999" in line][0]
    assert len(continued) - len(continued.lstrip(" ")) == indent, text[:200]
    tree = docutils_default_read(text)
    assert tree.astext().split()[-2000:] == [f"w{k}" for k in range(2000)]


@pytest.mark.parametrize("extra,lines", [(0, 1), (1, 2)])
def test_a_data_uri_continues_on_lines_only_past_the_limit(extra, lines):
    prefix = ".. |p| image:: "
    data = "data:," + "z" * (LINE_LIMIT - len(prefix) - len("data:,") + extra)
    text = rst(para(image([s("p")], data)))
    definition = text.split("\n\n")[1].rstrip("\n").split("\n")
    assert (len(definition) > 1) == (lines > 1) and max(map(len, definition)) <= LINE_LIMIT
    tree = docutils_default_read(text)
    assert {n["uri"] for n in tree.findall() if type(n).__name__ == "image"} == {data}


# ---- Note references inside formatting --------------------------------------------------

def inline_note(text):
    return note(plain(s(text)))


# Formatting that cannot hold a reference, around a note: the note's text, and the text the
# formatting keeps.
NOTE_IN_FORMATTING = [
    ([s("Licence."), wrap("Superscript", inline_note("The note."))], None),
    ([s("a"), wrap("Superscript", s("x"), inline_note("The note."))], ("superscript", "x")),
    ([s("a"), wrap("Subscript", inline_note("The note."), s("x"))], ("subscript", "x")),
    ([wrap("Emph", s("e"), SP, inline_note("The note."))], ("emphasis", "e")),
    ([wrap("Strong", s("st"), inline_note("The note."))], ("strong", "st")),
    ([wrap("Strikeout", inline_note("The note."))], None),
    ([wrap("Superscript", wrap("Emph", s("deep"), inline_note("The note.")))],
     ("superscript", "deep")),
    ([wrap("Emph", s("e"), SP, wrap("Strong", s("st"), inline_note("The note.")))],
     ("strong", "st")),
    ([link([s("text"), inline_note("The note.")], "http://x.org")], ("reference", "text")),
]


@pytest.mark.parametrize("inlines,kept", NOTE_IN_FORMATTING)
def test_docutils_reads_a_note_inside_formatting_as_a_note(inlines, kept):
    text = rst(para(*inlines, SP, s("after")))
    tree = docutils_default_read(text)
    [reference] = [n for n in tree.findall() if type(n).__name__ == "footnote_reference"]
    [footnote] = [n for n in tree.findall() if type(n).__name__ == "footnote"]
    assert footnote.astext().endswith("The note.") and reference["refid"] == footnote["ids"][0]
    # The reference stands outside the formatting, which shows no stray mark.
    assert type(reference.parent).__name__ == "paragraph", text
    marks = [n.astext() for n in tree.findall()
             if type(n).__name__ in ("superscript", "subscript", "emphasis", "strong")
             or (type(n).__name__ == "reference" and "refuri" in n)]
    assert all("[" not in m and "`" not in m and "*" not in m for m in marks), text
    if kept:
        kind, words_ = kept
        assert any(type(n).__name__ == kind and n.astext() == words_
                   for n in tree.findall()), text
    paragraph = reference.parent.astext()
    assert "[" not in paragraph.replace("[1]", "") and "after" in paragraph, text


def test_docutils_reads_a_word_a_title_and_a_code_line_past_the_line_length_limit():
    # A word continues after escaped line ends, which docutils reads as nothing; a title
    # that long is written as a paragraph; a code line is cut into lines that fit.
    word = "ab*c_d\\e|f`g" * 1500
    code_text = "x = '" + "\u00e9" * 12000 + "'\nshort\n"
    text = rst(header(1, NO_ATTR, s("Title"), SP, s(word)),
               para(s("a"), SP, s(word), SP, s("b")),
               para(wrap("Emph", s(word))),
               bullets([plain(s(word))]),
               code_block(code_text, attr("", ["python"])),
               header(1, NO_ATTR, s("Short")), para(s("end")))
    assert max(len(line) for line in text.split("\n")) <= LINE_LIMIT
    tree = docutils_default_read(text)
    paragraphs = [n.astext() for n in tree.findall() if type(n).__name__ == "paragraph"]
    assert paragraphs[:4] == ["Title " + word, "a " + word + " b", word, word]
    assert [n.astext() for n in tree.findall() if type(n).__name__ == "emphasis"] == [word]
    [literal] = [n.astext() for n in tree.findall() if type(n).__name__ == "literal_block"]
    assert literal.replace("\n", "") == code_text.replace("\n", "")
    assert [n.astext() for n in tree.findall() if type(n).__name__ == "title"] == ["Short"]


# ---- What docutils shows: links of every text, terms, spaces, long content ---------------

from fixtures.rst_rendering import Page, letters, rendering_problems  # noqa: E402


def shown(text):
    """docutils' page of text (its default settings); anything it reports fails the test."""
    html, messages = docutils_html(text)
    assert messages == "", (messages, text)
    return Page(html)


def link_words(page, a):
    """A link's text as compared: its letters and digits."""
    return "".join(c for c in page.text(a) if c.isalnum())


# Link texts: (inlines, the letters and digits docutils' link shows, the url of a link whose
# text is its own url or None for one written to each of the targets below).
LINK_TEXTS = [
    ([code("abs()")], "abs", None),
    ([s("the"), SP, code("-e"), SP, s("option")], "theeoption", None),
    ([math("InlineMath", "x^2")], "x2", None),
    ([wrap("Emph", s("emphasised"))], "emphasised", None),
    ([s("run"), SP, wrap("Strong", code("make"))], "runmake", None),
    ([image([s("logo")], "logo.png"), SP, s("Home")], "Home", None),
    ([s("LICENSE")], "LICENSE", "LICENSE"),
    ([s("docs/x.md")], "docsxmd", "docs/x.md"),
    ([s("https://example.org/p")], "httpsexampleorgp", "https://example.org/p"),
    ([s("https://example.org/a.")], "httpsexampleorga", "https://example.org/a."),
    ([s("www.example.org")], "wwwexampleorg", "www.example.org"),
    ([s("me@example.org")], "meexampleorg", "mailto:me@example.org"),
]


def test_docutils_shows_every_link_with_its_text_and_target():
    links, places = [], []
    for k, (inlines, _, url) in enumerate(LINK_TEXTS):
        urls = [url] if url else [f"#dest-{k}", f"https://example.org/{k}"]
        for u in urls:
            links += [s("then"), SP, link(inlines, u), s(","), SP]
        if not url:
            places.append(para(span(attr(f"dest-{k}"), s(f"Destination{k}"))))
    # Links without text show nothing, wherever they lead.
    empty = para(s("none"), link([], "https://example.org/none"), SP,
                 link([], "#dest-0"), s("here"))
    text = rst(para(*links, s("end")), empty, *places)
    page = shown(text)
    for k, (inlines, words_, url) in enumerate(LINK_TEXTS):
        found = [a for a in page.links if link_words(page, a) == words_]
        if url:
            assert [a.attrib["href"] for a in found] == [url], (k, text)
            continue
        hrefs = sorted(a.attrib["href"] for a in found)
        assert hrefs[1] == f"https://example.org/{k}", (k, hrefs, text)
        arrival = letters(page.text(page.reached(hrefs[0][1:])))
        assert arrival == f"Destination{k}".replace(str(k), ""), (k, arrival, text)
        if any(i["t"] == "Image" for i in inlines):
            assert all(a.find("img").attrib["src"] == "logo.png" for a in found), text
    assert not [a for a in page.links if "none" in a.attrib["href"]]
    assert "nonehere" in letters(page.shown_text())
    # No markup of a reference or a literal shows as text.
    for mark in ("`", "<", ">", "__", "|"):
        assert mark not in page.shown_text(), (mark, text)


# Definition terms with identifiers, each linked: (term inlines, identifiers, its definition).
TERMS = [
    ([s("alpha")], ["term-alpha"], "First"),
    ([s("beta")], ["term-beta"], "Second"),
    ([s("beta")], ["term-beta-again"], "Third"),
    ([s("Overview")], ["term-overview"], "Fourth"),
    ([s("run"), SP, code("make")], ["term-make"], "Fifth"),
    ([s("link1")], ["term-link"], "Sixth"),
    ([s("42")], ["term-digits"], "Seventh"),
    ([s("gamma"), LB, s("delta")], ["term-gamma", "term-delta"], "Eighth"),
    ([s("epsilon")], ["term-epsilon"], "Ninth"),
]


def test_docutils_takes_each_link_to_a_term_to_that_term():
    items = []
    for term, ids, definition in TERMS:
        inlines = [span(attr(i)) for i in ids] + term
        items.append((inlines, [[para(s(definition))]]))
    links = []
    for _, ids, definition in TERMS:
        for i in ids:
            links += [link([s(f"to-{i}")], "#" + i), SP]
    text = rst(para(*links, link([code("made")], "https://example.org/made")),
               deflist(*items), header(1, attr("overview-head"), s("Overview")),
               para(link([s("to-head")], "#overview-head")))
    page = shown(text)
    parents = page.parents
    for term, ids, definition in TERMS:
        words_ = letters("".join(i["c"] if i["t"] == "Str" else i["c"][1] if i["t"] == "Code"
                                 else "" for i in term) + definition)
        for i in ids:
            [a] = [a for a in page.links if page.text(a) == f"to-{i}"]
            element = page.reached(a.attrib["href"][1:])
            # The term, inside it, or an element that starts with it.
            dt = element
            while dt is not None and dt.tag != "dt":
                dt = parents.get(dt)
            if dt is not None:
                siblings = list(parents[dt])
                arrival = letters(page.text(dt) + page.text(siblings[siblings.index(dt) + 1]))
            else:
                arrival = letters(page.text(element))
            assert arrival.startswith(words_), (i, arrival[:60], text)
    # The title of the same words keeps its own link.
    [a] = [a for a in page.links if page.text(a) == "to-head"]
    element = page.reached(a.attrib["href"][1:])
    assert page.text(element).startswith("Overview") and element.tag not in ("dt", "dl")


# Spaces at the edges of markup, links of spaces, targets holding angle brackets, marks
# beside punctuation of other scripts: (input, its format, the paragraph docutils shows,
# the links it shows as (text, target)).
EDGES = [
    ("`split `and `csplit`", "gfm", "split and csplit", []),
    ("**`good first issue`**: issues", "gfm", "good first issue: issues", []),
    ("<p>a<em> b </em>c <strong>d </strong>e</p>", "html", "a b c d e", []),
    ("<p>x<a href=\"https://example.org/\"> text </a>y</p>", "html", "x text y",
     [("text", "https://example.org/")]),
    ("<p>Kapitel<a href=\"https://example.org/k\"> </a>10</p>", "html", "Kapitel 10", []),
    ("<p><a href=\"a&lt;b&gt;c\">top</a></p>", "html", "top", [("top", "a<b>c")]),
    ("<p>\u6587\u5b57\u3002**\u5f3a\u8c03**\u3001*x*\u300c*y*\u300d</p>", "html",
     "\u6587\u5b57\u3002**\u5f3a\u8c03**\u3001*x*\u300c*y*\u300d", []),
    ("<p>a<code> b </code>c</p>", "html", "a b c", []),
]


def test_docutils_keeps_spaces_and_targets_at_markup_edges():
    texts = [velmoran.convert(source, fmt, "rst") for source, fmt, _, _ in EDGES]
    page = shown("\n\n".join(texts))
    paragraphs = [" ".join(page.text(p).split()) for p in page.root.iter("p")]
    assert paragraphs == [shows for _, _, shows, _ in EDGES], texts
    assert [(page.text(a), a.attrib["href"]) for a in page.links] == \
        [link_ for _, _, _, links in EDGES for link_ in links], texts
    literals = [page.text(t) for t in page.root.iter("tt")]
    assert literals == ["split", "csplit", "good first issue", "b"], texts


# Inputs whose every link, picture description and word docutils shows as the HTML output
# does: bare addresses after one of a scheme docutils does not know, code and emphasis right
# after an opening quote or bracket, pictures whose names do not give their descriptions.
SHOWN_AS_HTML = [
    ("Keeps xr:uid, see https://example.org/a for why.\n", "gfm"),
    ("Keeps xr:uid, mail me@example.org or https://example.org/b.\n", "gfm"),
    ("See https://example.org/c, then xr:uid and https://example.org/d.\n", "gfm"),
    ("Keeps xr:uid *and* https://example.org/e, then xr:uid and https://example.org/f.\n",
     "gfm"),
    ("<p>Keeps <span>xr:uid</span>, see <a href=\"https://example.org/g\">"
     "https://example.org/g</a>.</p>", "html"),
    ("<p>Keeps (xr:uid)<a href=\"https://example.org/h\">https://example.org/h</a> and "
     "xr:<a href=\"https://example.org/i\">https://example.org/i</a>.</p>", "html"),
    ("<p><a href=\"mailto:m@example.org\">m@example.org</a><q>xr:q</q> "
     "<a href=\"https://example.org/l\">https://example.org/l</a></p>", "html"),
    ("<p><a href=\"https://example.org/m\">https://example.org/m</a>)v8::x and "
     "<a href=\"https://example.org/n\">https://example.org/n</a>.b</p>", "html"),
    ("- xr:uid\n- https://example.org/j\n", "gfm"),
    ("Expose v8::Isolate callbacks (Shelley Vohr) https://example.org/pull/35512\n", "gfm"),
    ("Must be `'pem'`, or '`'jwk'`, or \"`\"q\"`\".\n", "gfm"),
    ("Call (`)x`), [`]y`] or {`}z`}; <code>>w</code>.\n", "gfm"),
    ("Say '*'a'*' and \"**\"b\"**\" or '[`'c'`](https://example.org/k)'.\n", "gfm"),
    ("See ![the icon](i.png) and ![the icon](j.png).\n", "gfm"),
    ("See ![use `f()` here](i.png), ![use *g* here](j.png) and ![a\\\\b](k.png).\n", "gfm"),
    ("<figure><img src=\"i.png\" alt=\"call `d` now\"><figcaption>Cap</figcaption></figure>",
     "html"),
    ("![call `d` now](i.png)\n", "markdown"),
    ("![call *d* \\| now](i.png)\n", "markdown"),
]


def pictures(page):
    """The source and description of each picture a page shows, in order."""
    return [(i.attrib["src"], i.attrib.get("alt")) for i in page.root.iter("img")]


@pytest.mark.parametrize("source,fmt", SHOWN_AS_HTML)
def test_docutils_shows_links_descriptions_and_words_as_html_does(source, fmt):
    text = velmoran.convert(source, fmt, "rst")
    ours = Page(velmoran.convert(source, fmt, "html"))
    page = shown(text)
    assert [(page.text(a), a.attrib["href"]) for a in page.links] == \
        [(ours.text(a), a.attrib["href"]) for a in ours.links], text
    assert pictures(page) == pictures(ours), text
    assert page.shown_text().split() == ours.shown_text().split(), text


# Line breaks inside markup and link text with spaces, links and note references after them;
# pictures inside emphasis and strong text, inside and outside links; lists side by side:
# (input, its format). docutils must read each as the HTML output shows it: the same words,
# marks, links, list items and pictures.
BREAKS_PICTURES_LISTS = [
    ("<p><strong>golf <strong>juliet<br></strong> india</strong></p>", "html"),
    ('<p><a href="https://e.org/g">echo <em>alpha<br></em> beta</a> india</p>', "html"),
    ("<ul><li><em>kilo<br></em> lima</li><li><span>mike<br></span> "
     '<a href="https://e.org/m">nov</a></li></ul>', "html"),
    (document(para(span(NO_ATTR, s("echo"), LB), SP, note(para(s("noted"))), s("india"))),
     "json"),
    (document(plain(s("oscar"), LB, SP, s("papa"), LB, SB, s("quebec"))), "json"),
    (document(para(wrap("Strong", s("golf"), LB, note(para(s("noted"))), SP, s("india")))),
     "json"),
    ('<p>a <strong><img src="kilo.png" alt="golf"> fox</strong> b</p>', "html"),
    ('<p><a href="https://e.org/alpha">x <strong><img src="kilo.png" alt="golf"> fox</strong>'
     "</a></p>", "html"),
    ('<p>a<em>b<img src="k.png" alt="c">d</em>e</p>', "html"),
    ('<p><strong>x <a href="https://e.org/k"><img src="k.png" alt="kilo"></a> y</strong></p>',
     "html"),
    ('<p><strong>a <em><img src="k.png" alt="pic"> b</em> c</strong></p>', "html"),
    ('<p><em><a href="https://e.org/n">n <strong>o <img src="o.png" alt="oh"></strong></a>'
     "</em></p>", "html"),
    # Line breaks at the end of markup inside markup, and two in a row in markup and in a
    # link's substitution; a note inside markup inside such a link.
    ("<p><strong>delta<em><br> </em></strong>x <em>echo<em><br></em></em><code>k</code>a</p>",
     "html"),
    ("<p><strong>bravo <strong><br><br>kilo</strong></strong></p>", "html"),
    ('<p><a href="https://e.org/f"><strong>charlie</strong><span><br><span><br>hotel</span>'
     "</span> <code>x</code></a></p>", "html"),
    (document(para(link([wrap("Strong", s("a"), SP, image([s("i")], "i.png"),
                              note(para(s("noted")))), SP, s("bravo")], "https://e.org/g"))),
     "json"),
    ("<ul><li>a</li></ul><ul><li>b</li><li>c</li></ul>", "html"),
    ("<ol><li>a</li></ol><ol><li>b</li></ol><ol start=\"3\"><li>c</li></ol>", "html"),
]


@pytest.mark.parametrize("source,fmt", BREAKS_PICTURES_LISTS)
def test_docutils_shows_breaks_pictures_and_lists_in_text_as_html_does(source, fmt):
    text = velmoran.convert(source, fmt, "rst")
    html = velmoran.convert(source, fmt, "html")
    assert rendering_problems(docutils_default_read(text), html,
                              velmoran.convert(source, fmt, "json")) == [], text
    assert pictures(shown(text)) == pictures(Page(html)), text


# Tables that are no simple tables, holding combining characters (on the first line of a
# cell, on lines above others of the same cell, in the last column, in a nested table, beside
# a span) or wide ones: docutils must read every cell as the HTML output shows it.
COL3 = "<colgroup><col width=\"33%\"><col width=\"33%\"><col width=\"33%\"></colgroup>"
COMBINING_TABLES = [
    "<table>" + COL3 + "<tr><td><i>\u03b3\u0302</i> <code>\\hat{\\gamma}</code></td>"
    "<td><i>a\u0301</i> <code>\\acute{a}</code></td><td><i>x\u0306</i> breve</td></tr>"
    "<tr><td><i>t</i> <code>\\dot{t}</code></td><td>plain</td>"
    "<td><i>\u03b1\u0303</i> <code>\\tilde{\\alpha}</code></td></tr></table>",
    "<table><tr><th>Name</th><th>Note</th></tr><tr><td><p>cafe\u0301 one</p><p>two</p>"
    "<p>three</p></td><td><p>left</p><p>right</p></td></tr></table>",
    "<table><tr><td><p>a</p><p>b</p></td><td>last e\u0301</td></tr></table>",
    "<table><tr><td colspan=\"2\">wide n\u0303</td><td>c</td></tr>"
    "<tr><td>d</td><td>e</td><td><ul><li>f\u0327</li></ul></td></tr></table>",
    "<table><tr><td><table><tr><td>in o\u0308</td><td>x</td></tr></table></td>"
    "<td><p>y</p><p>z</p></td></tr></table>",
    "<table><tr><td><p>\u304b\u3099</p><p>wide and combining</p></td><td>y</td></tr>"
    "</table>",
    "<table>" + COL3 + "<tr><td>\u65e5\u672c\u8a9e</td><td>\uff21\uff22</td>"
    "<td>ascii</td></tr><tr><td>x</td><td>\u304c</td><td>y</td></tr></table>",
]


@pytest.mark.parametrize("source", COMBINING_TABLES)
def test_docutils_reads_each_cell_of_a_table_holding_combining_characters(source):
    text = velmoran.convert(source, "html", "rst")
    html = velmoran.convert(source, "html", "html")
    page, ours = shown(text), Page(html)

    def cells(page_):
        """The texts of the page's non-empty cells, in order (a covered position is an empty
        cell where docutils cannot span)."""
        texts = [" ".join(page_.text(c).split()) for c in page_.root.iter()
                 if c.tag in ("td", "th")]
        return [c for c in texts if c]

    assert cells(page) == cells(ours), text
    assert "|" not in page.shown_text(), text
    assert rendering_problems(docutils_default_read(text), html,
                              velmoran.convert(source, "html", "json")) == [], text


def test_docutils_reads_inline_content_longer_than_a_line():
    tex = "x_{1}+\\alpha^2+" * 1000
    code_text = "x" * 12000
    spaced_code = ("y" * 50 + " ") * 300
    description = "d" * 11000
    word20 = "abcdefghijklmnopqrst"
    dashes = "a-" * 6000 + "a"
    blocks = [
        para(s("code"), SP, code(code_text), SP, code(spaced_code.strip())),
        para(s("math"), SP, math("InlineMath", tex)),
        para(s("picture"), SP, image([s(description)], "p.png")),
        para(link([s("long"), SP, code("x" * 6000)], "https://example.org/long")),
        table([colspec() for _ in range(500)],
              head=[row(*[cell(plain(s(f"h{e}"))) for e in range(500)])],
              bodies=[([], [row(*[cell(plain(s(word20))) for _ in range(500)])])]),
        para(s(dashes), SP, s("*" * 20000)),
        para(link([s("far")], "#" + "n" * 10000)),
        para(span(attr("n" * 10000), s("reached"))),
        para(raw_inline("latex", "\\relax" * 2000)),
        para(s("end")),
    ]
    text = rst(*blocks)
    assert max(len(line) for line in text.split("\n")) <= LINE_LIMIT
    tree = docutils_default_read(ROLE + text)
    nodes = list(tree.findall())
    literals = [n.astext() for n in nodes if type(n).__name__ == "literal"]
    assert literals[:2] == [code_text, spaced_code.strip()]
    # TeX's spaces and line ends are one to TeX.
    [formula] = [n.astext() for n in nodes if type(n).__name__ == "math"]
    assert "".join(formula.split()) == tex
    [picture] = [n for n in nodes if type(n).__name__ == "image"
                 and type(n.parent).__name__ == "paragraph"]
    assert picture["uri"] == "p.png" and description.startswith(picture["alt"])
    assert [n["refuri"] for n in nodes if type(n).__name__ == "reference"
            and n.astext().startswith("long")] == ["https://example.org/long"]
    entries = [n.astext() for n in nodes if type(n).__name__ == "entry"]
    assert entries == [f"h{e}" for e in range(500)] + [word20] * 500
    [raw] = [n.astext() for n in nodes if type(n).__name__ == "raw"]
    assert raw.replace("%\n", "") == "\\relax" * 2000
    paragraphs = [n.astext() for n in nodes if type(n).__name__ == "paragraph"]
    assert f"{dashes} {'*' * 20000}" in paragraphs and paragraphs[-1] == "end"
    [far] = [n for n in nodes if type(n).__name__ == "reference" and n.astext() == "far"]
    [reached] = [n for n in nodes if hasattr(n, "get") and far["refid"] in n.get("ids", ())]
    assert reached.astext() == "reached"


def test_the_rendering_check_finds_what_docutils_loses():
    """The real-document test's comparison of docutils' page with the HTML output: each kind
    of loss is found, and the writer's rendering passes."""
    tree = document(para(s("See"), SP, link([code("f()")], "https://example.org/f"), SP,
                         link([s("there")], "#t"), SP, link([s("home")], "https://example.org/")),
                    para(span(attr("t"), s("Target"), SP, s("words"))), para(s("Other")))
    html = velmoran.convert(tree, "json", "html")
    written = velmoran.convert(tree, "json", "rst")
    assert rendering_problems(docutils_default_read(written), html, tree) == []

    def rst_of(links, targets="\n\n.. _t:\n\nTarget words\n\nOther\n"):
        return ("See " + links + targets + "\n.. |c| replace:: ``f()``\n"
                ".. _c: https://example.org/f\n")
    faithful = "|c|_ `there <t_>`__ `home <https://example.org/>`__"
    faults = [
        # The literal no longer the link's text: the name alone linked, markup shown.
        ("```f()`` <https://example.org/f>`__ `there <t_>`__ `home <https://example.org/>`__",
         None, ["link 'f' to 'https://example.org/f'", "'`' shown", "'<…>`__' shown"]),
        # A link that lands on another element.
        (faithful, "\n\nTarget words\n\n.. _t:\n\nOther\n", ["link 'there' to #t"]),
        # A link written as text.
        ("|c|_ `there <t_>`__ home", None, ["link 'home' to 'https://example.org/'"]),
    ]
    assert rendering_problems(docutils_default_read(rst_of(faithful)), html, tree) == []
    for links, targets, expected in faults:
        text = rst_of(links, *([targets] if targets else []))
        problems = " ".join(rendering_problems(docutils_default_read(text), html, tree))
        for part in expected:
            assert part in problems, (part, problems)


# Pages of the paragraph below as docutils might show them: (the rst text, what the
# comparison must report), an empty list for a faithful rendering.
FORMATTED_PAGES = [
    ("Some *emphasised* and **strong** words, x\\ :sup:`2` :math:`y^2` end.\n", []),
    ("Some \\*emphasised\\* and **strong** words, x\\ :sup:`2` :math:`y^2` end.\n",
     ["2 more '*' shown"]),
    ("Some *emphasised* and \\*\\*strong\\*\\* words, x\\ :sup:`2` :math:`y^2` end.\n",
     ["2 more '**' shown"]),
    ("Some *emphasised* and **strong** words, x :sup:\\`2\\` :math:`y^2` end.\n",
     ["1 more ':role:' shown", "2 more '`' shown"]),
    ("Some *emphasised* and **strong** words, x\\ :sup:`2` :math:\\ `y^2` end.\n",
     ["2 words shown by docutils, not by HTML: "]),
    ("Some *emphasised* and **strong** x\\ :sup:`2` :math:`y^2` end.\n",
     ["1 words of HTML lost by docutils: Some emphasised and strong words"]),
    ("Some **strong** and *emphasised* words, x\\ :sup:`2` :math:`y^2` end.\n",
     ["words of HTML lost", "words shown by docutils, not by HTML"]),
    ("Some *emphasised* and **strong** words, x\\ :sup:`2` :math:`y^2` end\\_.\n",
     ["1 more '_' shown"]),
    ("Some *emphasised* and **strong** words, x\\ :sup:`2` :math:`y^2` end\\\\.\n",
     ["1 more '\\\\' shown"]),
    ("Some *emphasised* and **strong** words, x\\ :sup:`2` :math:`y^2` end \\|.\n",
     ["1 more '|' shown"]),
    ("Some *emphasised* and **strong** words, x\\ :sup:`2` :math:`y^2` end.\n\n"
     "Some words more.\n", ["3 words shown by docutils, not by HTML: "]),
]


@pytest.mark.parametrize("text,expected", FORMATTED_PAGES)
def test_the_rendering_check_compares_every_word_and_mark(text, expected):
    tree = document(para(s("Some"), SP, wrap("Emph", s("emphasised")), SP, s("and"), SP,
                         wrap("Strong", s("strong")), SP, s("words,"), SP, s("x"),
                         wrap("Superscript", s("2")), SP, math("InlineMath", "y^2"), SP,
                         s("end.")))
    html = velmoran.convert(tree, "json", "html")
    assert rendering_problems(docutils_default_read(velmoran.convert(tree, "json", "rst")),
                              html, tree) == []
    problems = rendering_problems(docutils_default_read(text), html, tree)
    assert bool(problems) == bool(expected), problems
    for part in expected:
        assert part in " ".join(problems), (part, problems)


# A paragraph with a note glued to a word, two lists side by side, a paragraph and a table
# with a head row; then pages of it as docutils might show them: (the rst text, what the
# comparison must report), an empty list for a faithful rendering.
STRUCTURED = document(
    para(s("one"), note(para(s("glued"))), SP, s("two")),
    bullets([plain(s("alpha"))], [plain(s("bravo"))]), bullets([plain(s("charlie"))]),
    para(s("delta")),
    table([colspec(), colspec()], head=[row(cell(plain(s("h1"))), cell(plain(s("h2"))))],
          bodies=[([], [row(cell(plain(s("a"))), cell(plain(s("b"))))])]))
STRUCTURED_TABLE = "== ==\nh1 h2\n== ==\na  b\n== ==\n"
STRUCTURED_NOTE = "\n.. [1] glued\n"
STRUCTURED_PAGES = [
    # The note's mark glued to "one" in the HTML output, apart in docutils' page.
    ("one [1]_ two\n\n- alpha\n- bravo\n\n..\n\n- charlie\n\ndelta\n\n" + STRUCTURED_TABLE, []),
    ("one [1]_ two\n\n- alpha\n\n..\n\n- bravo\n\n..\n\n- charlie\n\ndelta\n\n"
     + STRUCTURED_TABLE, ["list 1 (list, items): [('ul', 1)] where the document has "
                          "[('ul', 2)] (3 lists shown of 2)"]),
    ("one [1]_ two\n\n- alpha\n- bravo\n- charlie\n\ndelta\n\n" + STRUCTURED_TABLE,
     ["list 1 (list, items): [('ul', 3)] where the document has [('ul', 2)]"]),
    ("one [1]_ two\n\n- alpha\n- bravo\n\n..\n\n- charlie\n\n  delta\n\n" + STRUCTURED_TABLE,
     ["list item 3 holds [2] words where the document's holds [1]"]),
    ("one [1]_ two\n\n- alpha\n- bravo\n\n..\n\n- charlie\n\ndelta\n\n"
     "== ==\nh1 h2\na  b\n== ==\n", ["table 1: head row [None] where the document has "
                                      "[[['h1'], ['h2']]]"]),
]


@pytest.mark.parametrize("text,expected", STRUCTURED_PAGES)
def test_the_rendering_check_compares_lists_items_and_head_rows(text, expected):
    html = velmoran.convert(STRUCTURED, "json", "html")
    written = velmoran.convert(STRUCTURED, "json", "rst")
    assert rendering_problems(docutils_default_read(written), html, STRUCTURED) == [], written
    problems = rendering_problems(docutils_default_read(text + STRUCTURED_NOTE), html,
                                  STRUCTURED)
    assert len(problems) == len(expected), problems
    for part in expected:
        assert part in " ".join(problems), (part, problems)
