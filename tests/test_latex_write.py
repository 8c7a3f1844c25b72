"""The LaTeX writer: JSON trees in, LaTeX bodies out."""
import pytest

from fixtures.latex import definitions, latex, line_block, quote
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, cite, code, code_block, colspec, div,
    figure, header, image, link, math, note, ordered, para, plain, raw_block,
    raw_inline, row, s, span, table, wrap, words)


GUARD = "{\\def\\LTcaptype{none} % do not increment counter\n"


def held_mark(k):
    """The mark of the k-th note held back to follow the term or environment holding it."""
    return f"{{\\protect\\footnotemark[\\numexpr\\value{{footnote}}+{k}\\relax]}}"


# A held note's text, after the term or environment.
HELD_TEXT = "\\sbox0{\\footnotemark}\\footnotetext{"
TOP = "\\toprule\\noalign{}\n"
MID = "\\midrule\\noalign{}\n"
FOOT = "\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
END = "\\end{longtable}\n}\n"

DOCUMENT_CASES = [
    ([], "\n"),
    ([raw_block("html", "<hr>"), raw_block("LaTeX", "x")], "\n"),
    ([para(s("A")), para(s("B")), para()], "A\n\nB\n"),
    ([para(s("A")), raw_block("html", "x"), para(s("B"))], "A\n\nB\n"),
    # Trailing white space of the whole text goes; leading lines stay.
    ([raw_block("latex", "\n\nx \t\n\n")], "\n\nx\n"),
    ([para(s("a"), SB, s("b"))], "a\nb\n"),
    ([para(s("a"), SP, s("b"))], "a b\n"),
    ([para(SB, s("a"))], "\na\n"),
    ([para(s("a"), SP, SP, SB, s("b"))], "a b\n"),
    ([para(s("a"), SP, raw_inline("html", "<b>"), SP, s("b"))], "a b\n"),
    # A list item body line starts with two spaces, and so does the line after a soft break.
    ([bullets([para(s("a"), SB, s("b"))])], "\\begin{itemize}\n\\item\n  a\n  b\n\\end{itemize}\n"),
    # A footnote indents its soft breaks by two; after it closes they start at column 0.
    ([para(s("a"), note(para(s("b"), SB, s("c"))))], "a\\footnote{b\n  c}\n"),
    ([bullets([plain(s("a"), note(para(s("n"))), SP, s("b"), SB, s("c"))])],
     "\\begin{itemize}\n\\tightlist\n\\item\n  a\\footnote{n} b\nc\n\\end{itemize}\n"),
    # Marker bytes in the document's own text act as markers and never reach the output.
    ([para(s("a\x00b\x01c\x02d\x03e"))], "a b\ncde\n"),
    # Scripts in scripts, their notes after the outermost; one of notes alone is left out.
    ([para(s("a"), wrap("Superscript", s("b"), wrap("Superscript", s("c"), note(para(s("n")))),
                        note(para(s("m")))))],
     "a\\textsuperscript{b\\textsuperscript{c}}\\footnote{n}\\footnote{m}\n"),
    ([para(wrap("Superscript", note(para(s("n")))), s("x"))], "\\footnote{n}x\n"),
    # Lists past LaTeX's depth: each item a block led by its label.
    ([bullets([bullets([bullets([bullets([bullets([bullets([bullets([para(s("deep"))],
                                                                    [plain()])])])])])])])],
     "\\begin{itemize}\n\\item\n  \\begin{itemize}\n  \\item\n    \\begin{itemize}\n    \\item\n"
     "      \\begin{itemize}\n      \\item\n        \\textbullet{}\n        \\textbullet{}\n"
     "        \\textbullet{}\n        deep\n\n        \\textbullet{}\n      \\end{itemize}\n"
     "    \\end{itemize}\n  \\end{itemize}\n\\end{itemize}\n"),
]

INLINE_CASES = [
    ([s("a\\b")], "a\\textbackslash b"),
    ([s("a\\ b")], "a\\textbackslash{} b"),
    ([s("a\\"), SP, s("b")], "a\\textbackslash{} b"),
    ([s("wait\u2026")], "wait\\ldots{}"),
    ([s("\u2026\u00e9t\u00e9")], "\\ldots \u00e9t\u00e9"),
    ([s("a--b\u2013c")], "a-\\/-b--c"),
    ([s("#$%&_{}~^<>|[]'\"`")],
     "\\#\\$\\%\\&\\_\\{\\}\\textasciitilde\\^{}\\textless\\textgreater\\textbar{[}{]}"
     "\\textquotesingle\"`"),
    ([LB, s("a"), LB, s("b")], "\\hfill\\break\na\\\\\nb"),
    ([raw_inline("html", "x"), LB, s("a")], "\\hfill\\break\na"),
    ([wrap("Emph", s("e")), wrap("Underline", s("u")), wrap("Strong", s("s")),
      wrap("Strikeout", s("d")), wrap("Superscript", s("p")), wrap("Subscript", s("b")),
      wrap("SmallCaps", s("c"))],
     "\\emph{e}\\ul{u}\\textbf{s}\\st{d}\\textsuperscript{p}\\textsubscript{b}\\textsc{c}"),
    ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("q")]]},
      {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("r")]]}], "``q''`r'"),
    ([cite(["k"], s("[k]"))], "{[}k{]}"),
    ([math("InlineMath", "x^2"), math("DisplayMath", "y")], "\\(x^2\\)\\[y\\]"),
    ([raw_inline("tex", "\\a"), raw_inline("latex", "\\b"), raw_inline("LaTeX", "\\c")],
     "\\a\\b"),
    # Code: plain text with ligatures off, an unknown language, a known one.
    ([code("a `b` {c}--\u2013")],
     "\\texttt{a\\ \\textasciigrave{}b\\textasciigrave{}\\ \\{c\\}-\\/-\u2013}"),
    ([code("x\\y'")], "\\texttt{x\\textbackslash{}y\\textquotesingle{}}"),
    ([code("a b", attr("", ["haskell"]))], "\\VERB|\\NormalTok{a b}|"),
    ([code("x = 1", attr("", ["nope", "Python"]))],
     "\\VERB|\\NormalTok{x }\\OperatorTok{=} \\DecValTok{1}|"),
    # Links: the URL as its own text, mailto, anything else.
    ([link([s("http://a.b/c")], "http://a.b/c")], "\\url{http://a.b/c}"),
    ([link([s("me@x.org")], "mailto:me@x.org")],
     "\\href{mailto:me@x.org}{\\nolinkurl{me@x.org}}"),
    ([link(words("the text"), "http://a.b/c d%e#f{g}\"<>^`|~_&")],
     "\\href{http://a.b/c\\%20d\\%e\\#f\\%7Bg\\%7D\\%22\\%3C\\%3E\\%5E\\%60\\%7C~_&}{the\x00text}"
     .replace("\x00", " ")),
    ([image([], "a.png")], "\\pandocbounded{\\includegraphics[keepaspectratio]{a.png}}"),
    ([image([s("an"), SB, wrap("Emph", s("alt"))], "a.png")],
     "\\pandocbounded{\\includegraphics[keepaspectratio,alt={an \\emph{alt}}]{a.png}}"),
    ([s("a"), note(para(s("b"), note(para(s("c")))))], "a\\footnote{b\\footnotemark{}}"),
    ([s("a"), note()], "a\\footnote{}"),
    ([s("a"), note(para(s("b")), para(s("c")))], "a\\footnote{b\n\n  c}"),
    ([s("a"), note(para(s("b"), LB))], "a\\footnote{b\\\\\n}"),
    ([s("a"), note(code_block("x\n  y"))],
     "a\\footnote{\\begin{verbatim}\nx\n  y\n\\end{verbatim}\n}"),
    ([span(attr("s1", ["c"], [("k", "v")]), s("x"))],
     "\\protect\\phantomsection\\label{s1}{x}"),
    ([span(NO_ATTR, s("x"))], "{x}"),
]


@pytest.mark.parametrize("blocks, expected", DOCUMENT_CASES)
def test_document_layout(blocks, expected):
    assert latex(*blocks) == expected


@pytest.mark.parametrize("inlines, expected", INLINE_CASES)
def test_inlines(inlines, expected):
    assert latex(para(*inlines)) == expected + "\n"


BLOCK_CASES = [
    ([line_block([s("a")], words("b c"))], "a\\\\\nb c\n"),
    ([code_block("\n  x\t\n\n \n")], "\\begin{verbatim}\n\n  x\n\\end{verbatim}\n"),
    ([code_block("\tx = 1\n\n", attr("", ["python"]))],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{    x }\\OperatorTok{=} "
     "\\DecValTok{1}\n\\end{Highlighting}\n\\end{Shaded}\n"),
    ([code_block("a\tb\n{c}", attr("", ["haskell"]))],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{a    b}\n\\NormalTok{\\{c\\}}\n"
     "\\end{Highlighting}\n\\end{Shaded}\n"),
    ([code_block("", attr("", ["c"]))],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\n\\end{Highlighting}\n\\end{Shaded}\n"),
    ([code_block("x", attr("a b"))],
     "\\protect\\phantomsection\\label{aux20b}%\n\\begin{verbatim}\nx\n\\end{verbatim}\n"),
    ([raw_block("tex", "\\x"), raw_block("html", "<p>")], "\\x\n"),
    ([quote(para(s("a")), para(s("b")))], "\\begin{quote}\na\n\nb\n\\end{quote}\n"),
    ([HR], "\\begin{center}\\rule{0.5\\linewidth}{0.5pt}\\end{center}\n"),
    ([header(1, attr("a b"), s("T"))], "\\section{T}\\label{aux20b}\n"),
    ([header(0, NO_ATTR, s("a")), header(2, NO_ATTR, s("b")), header(3, NO_ATTR, s("c")),
      header(4, NO_ATTR, s("d")), header(5, NO_ATTR, s("e"))],
     "\\section{a}\n\n\\subsection{b}\n\n\\subsubsection{c}\n\n\\paragraph{d}\n\n"
     "\\subparagraph{e}\n"),
    ([header(2, attr("\u00e9"), *words("a & b"))], "\\subsection{a \\& b}\\label{uxe9}\n"),
    ([header(1, NO_ATTR, s("a"), SP, wrap("Emph", s("b")))],
     "\\section{\\texorpdfstring{a \\emph{b}}{a b}}\n"),
    ([header(1, NO_ATTR, s("a"), image([], "x.png"), note(para(s("n"))))],
     "\\section[a]{\\texorpdfstring{a\\protect\\pandocbounded{\\includegraphics"
     "[keepaspectratio]{x.png}}\\footnote{n}}{a}}\n"),
    ([header(1, NO_ATTR, image([], "x.png"))],
     "\\section{\\texorpdfstring{\\protect\\pandocbounded{\\includegraphics"
     "[keepaspectratio]{x.png}}}{}}\n"),
    # Headers past level five and figures carry their identifiers as labels.
    ([header(7, attr("x"), *words("plain text"))],
     "\\protect\\phantomsection\\label{x}plain text\n"),
    ([figure(attr("f"), [plain(s("cap"))], plain(image([], "a.png")))],
     "\\begin{figure}\n\\centering\n\\protect\\phantomsection\\label{f}\n\\pandocbounded{\\includegraphics[keepaspectratio]{a.png}}\n"
     "\\caption{cap}\n\\end{figure}\n"),
    ([figure(NO_ATTR, [], para(s("x")))], "\\begin{figure}\n\\centering\nx\n\\end{figure}\n"),
    ([div(attr("d", ["c"]), para(s("a")), para(s("b")))],
     "\\protect\\phantomsection\\label{d}\na\n\nb\n"),
]

LIST_CASES = [
    ([ordered(1, "DefaultStyle", [plain(s("a"))], [plain(s("b"))], delim="DefaultDelim")],
     "\\begin{enumerate}\n\\tightlist\n\\item\n  a\n\\item\n  b\n\\end{enumerate}\n"),
    ([ordered(1, "Decimal", [para(s("a"))])],
     "\\begin{enumerate}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\item\n  a\n\\end{enumerate}\n"),
    ([ordered(2, "LowerAlpha", [plain(s("a"))], delim="TwoParens")],
     "\\begin{enumerate}\n\\setcounter{enumi}{1}\n\\def\\labelenumi{(\\alph{enumi})}\n"
     "\\tightlist\n\\item\n  a\n\\end{enumerate}\n"),
    ([ordered(1, "UpperRoman", [plain(s("a"))], delim="OneParen")],
     "\\begin{enumerate}\n\\def\\labelenumi{\\Roman{enumi})}\n\\tightlist\n\\item\n  a\n"
     "\\end{enumerate}\n"),
    ([ordered(0, "LowerRoman", [plain(s("a"))], delim="DefaultDelim")],
     "\\begin{enumerate}\n\\setcounter{enumi}{-1}\n\\def\\labelenumi{\\roman{enumi}.}\n"
     "\\tightlist\n\\item\n  a\n\\end{enumerate}\n"),
    ([ordered(-9223372036854775808, "DefaultStyle", [plain(s("a"))], delim="DefaultDelim")],
     "\\begin{enumerate}\n\\setcounter{enumi}{9223372036854775807}\n\\tightlist\n\\item\n  a\n"
     "\\end{enumerate}\n"),
    ([ordered(1, "Example", [plain(s("a")), ordered(3, "UpperAlpha", [plain(s("b"))])])],
     "\\begin{enumerate}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\tightlist\n\\item\n  a\n"
     "\n  \\begin{enumerate}\n  \\setcounter{enumii}{2}\n  \\def\\labelenumii{\\Alph{enumii}.}\n"
     "  \\tightlist\n  \\item\n    b\n  \\end{enumerate}\n\\end{enumerate}\n"),
    # An item holding only a list of compact items is compact; a Para first is not.
    ([bullets([bullets([plain(s("a"))])], [plain(s("b"))])],
     "\\begin{itemize}\n\\tightlist\n\\item\n  \\begin{itemize}\n  \\tightlist\n  \\item\n    a\n"
     "  \\end{itemize}\n\\item\n  b\n\\end{itemize}\n"),
    ([bullets([plain(s("a"))], [para(s("b"))])],
     "\\begin{itemize}\n\\item\n  a\n\\item\n  b\n\\end{itemize}\n"),
    ([bullets([], [plain(s("b"))])],
     "\\begin{itemize}\n\\item\n\\item\n  b\n\\end{itemize}\n"),
    ([bullets([para(s("\u2610"), SP, s("todo"))], [plain(s("\u2612"), SP, *words("is done"))],
              [plain(s("\u2610"))])],
     "\\begin{itemize}\n\\item[$\\square$]\n  todo\n\\item[$\\boxtimes$]\n  is done\n\\item\n"
     "  \u2610\n\\end{itemize}\n"),
    ([bullets([header(2, NO_ATTR, s("h")), para(s("p"))])],
     "\\begin{itemize}\n\\item ~\n  \\subsection{h}\n\n  p\n\\end{itemize}\n"),
    # Verbatim lines inside an item are not indented; a footnote's are, as its environment
    # does not start its line.
    ([bullets([para(s("a")), code_block(" x\n\ny"), para(s("b"), note(code_block("z")))])],
     "\\begin{itemize}\n\\item\n  a\n\n\\begin{verbatim}\n x\n\ny\n\\end{verbatim}\n\n"
     "  b\\footnote{\\begin{verbatim}\n  z\n\\end{verbatim}\n  }\n\\end{itemize}\n"),
    ([definitions(([s("t")], [[code_block("c")]]), ([s("u")], [[plain(s("d"))], [para(s("e"))]]))],
     "\\begin{description}\n\\item[t] ~ \n\\begin{verbatim}\nc\n\\end{verbatim}\n"
     "\\item[u]\nd\n\ne\n\\end{description}\n"),
    ([definitions(([s("t")], [[plain(s("d"))]]), ([s("u")], []))],
     "\\begin{description}\n\\tightlist\n\\item[t]\nd\n\\item[u]\n\\end{description}\n"),
    ([definitions(([s("t")], [[bullets([plain(s("d"))])], [header(1, NO_ATTR, s("h"))]]))],
     "\\begin{description}\n\\item[t]\n\\hfill\n\\begin{itemize}\n\\tightlist\n\\item\n  d\n"
     "\\end{itemize}\n\n\\section{h}\n\\end{description}\n"),
]


@pytest.mark.parametrize("blocks, expected", BLOCK_CASES + LIST_CASES)
def test_blocks(blocks, expected):
    assert latex(*blocks) == expected


def one_cell_rows(*texts):
    return [row(*[cell(plain(s(t))) for t in texts])]


TABLE_CASES = [
    # No column specifications: the rows' cells give the table its columns.
    (table([], head=one_cell_rows("h", "x"), bodies=[([], one_cell_rows("a", "b"))]),
     GUARD + "\\begin{longtable}[]{@{}ll@{}}\n" + TOP + "h & x \\\\\n" + MID + FOOT
     + "a & b \\\\\n" + END),
    (table([colspec("AlignLeft"), colspec("AlignRight")], head=one_cell_rows("h1", "h2"),
           bodies=[([], one_cell_rows("a", "b"))]),
     GUARD + "\\begin{longtable}[]{@{}lr@{}}\n" + TOP + "h1 & h2 \\\\\n" + MID + FOOT
     + "a & b \\\\\n" + END),
    # Empty cells at the ends keep their "&"; missing cells are padded, and a row with
    # more cells than the table has columns widens it.
    (table([colspec(), colspec("AlignCenter")],
           bodies=[([], [row(cell(plain(s("a"))), cell()), row(cell(), cell(plain(s("b")))),
                         row(cell(plain(s("c")))), row(*[cell(plain(s(t))) for t in "def"])])]),
     GUARD + "\\begin{longtable}[]{@{}lcl@{}}\n" + TOP + FOOT
     + "a &  & \\\\\n& b & \\\\\nc &  & \\\\\nd & e & f \\\\\n" + END),
    # A cell of two paragraphs wraps the whole table into p-columns.
    (table([colspec("AlignLeft"), colspec("AlignRight")],
           bodies=[([], [row(cell(para(s("a")), para(s("b"))), cell(plain(s("c"))))])]),
     GUARD + "\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
     "  >{\\raggedleft\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
     + TOP + FOOT + "a\n\nb & c \\\\\n" + END),
    # An explicit width puts head cells into minipages; default columns get zero.
    (table([colspec("AlignCenter", 0.3), colspec()], head=one_cell_rows("h1", "h2"),
           bodies=[([], one_cell_rows("a", "b"))]),
     GUARD + "\\begin{longtable}[]{@{}\n"
     "  >{\\centering\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.3000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.0000}}@{}}\n"
     + TOP + "\\begin{minipage}[b]{\\linewidth}\\centering\nh1\n\\end{minipage} & "
     "\\begin{minipage}[b]{\\linewidth}\\raggedright\nh2\n\\end{minipage} \\\\\n" + MID + FOOT
     + "a & b \\\\\n" + END),
    # A caption replaces the counter guard, and the head is written twice.
    (table([colspec()], head=one_cell_rows("h"), bodies=[([], one_cell_rows("a"))],
           caption=[plain(s("cap"))]),
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{cap}\\tabularnewline\n" + TOP + "h \\\\\n" + MID
     + "\\endfirsthead\n" + TOP + "h \\\\\n" + MID + FOOT + "a \\\\\n\\end{longtable}\n"),
    # Without a caption, a head holding a label has a first copy of its own, which alone
    # holds the label: longtable sets the other on every page.
    (table([colspec()], head=[row(cell(plain(span(attr("k"), s("h")))))],
           bodies=[([], one_cell_rows("a"))]),
     GUARD + "\\begin{longtable}[]{@{}l@{}}\n" + TOP
     + "\\protect\\phantomsection\\label{k}{h} \\\\\n" + MID + "\\endfirsthead\n" + TOP
     + "{h} \\\\\n" + MID + FOOT + "a \\\\\n" + END),
    # Body head rows, body rows, foot rows, in that order; no head rows, no midrule.
    (table([colspec()], bodies=[(one_cell_rows("bh"), one_cell_rows("b1")),
                                ([], one_cell_rows("b2"))], foot=one_cell_rows("f")),
     GUARD + "\\begin{longtable}[]{@{}l@{}}\n" + TOP + FOOT + "bh \\\\\nb1 \\\\\nb2 \\\\\nf \\\\\n"
     + END),
    # Line breaks stack a wrapped cell's lines; a final one is dropped with its \vtop.
    (table([colspec(), colspec()],
           bodies=[([], [row(cell(plain(s("a"), LB, s("b"))), cell(para(s("c"), LB)))])]),
     GUARD + "\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}@{}}\n"
     + TOP + FOOT + "\\vtop{\\hbox{\\strut a}\\hbox{\\strut b}} & c \\\\\n" + END),
    # A simple cell's soft breaks and line ends become spaces.
    (table([colspec()], bodies=[([], [row(cell(plain(s("a"), SB, s("b"), wrap("Emph", LB),
                                                     s("c"))))])]),
     GUARD + "\\begin{longtable}[]{@{}l@{}}\n" + TOP + FOOT
     + "a\nb\\emph{\\hfill\\break }c \\\\\n" + END),
]


P_HALF = "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.5000}}"
TABLE_CASES.append(
    # A table in a cell is a tabular as wide as the cell, its columns wrapping their text,
    # its caption a paragraph above it, and the texts of its notes after it.
    (table([colspec(), colspec()], bodies=[([], [row(
        cell(plain(s("a"))),
        cell(table([colspec("AlignRight")], head=one_cell_rows("h"),
                   bodies=[([], [row(cell(plain(s("in"), note(para(s("n"))))))])],
                   caption=[plain(s("cap"), note(para(s("c"))))])))])]),
     GUARD + "\\begin{longtable}[]{@{}\n" + P_HALF + "\n" + P_HALF + "@{}}\n" + TOP + FOOT
     + "a & cap" + held_mark(1) + "\n\n\\begin{tabular}[t]{@{}\n"
     "  >{\\raggedleft\\arraybackslash}p{(\\linewidth - 0\\tabcolsep) * \\real{1.0000}}@{}}\n"
     + TOP + "h \\\\\n" + MID + "in" + held_mark(2) + " \\\\\n\\bottomrule\\noalign{}\n"
     "\\end{tabular}\n" + HELD_TEXT + "c}\n" + HELD_TEXT + "n} \\\\\n" + END))


@pytest.mark.parametrize("block, expected", TABLE_CASES)
def test_tables(block, expected):
    assert latex(block) == expected


HOSTILE_LABEL = "a%b#c{d}~e\\f"
SAFE_LABEL = "aux25bux23cux7bdux7dux7eeux5cf"

def in_quotes(depth, block):
    for _ in range(depth):
        block = quote(block)
    return block


MEND_CASES = [
    # Identifiers of spans, links, code blocks and divisions go through the label filter.
    ([para(span(attr(HOSTILE_LABEL), s("x")))],
     "\\protect\\phantomsection\\label{" + SAFE_LABEL + "}{x}\n"),
    ([para(link([s("t")], "u", a=attr(HOSTILE_LABEL)))],
     "\\protect\\phantomsection\\label{" + SAFE_LABEL + "}\\href{u}{t}\n"),
    ([code_block("x", attr(HOSTILE_LABEL))],
     "\\protect\\phantomsection\\label{" + SAFE_LABEL
     + "}%\n\\begin{verbatim}\nx\n\\end{verbatim}\n"),
    ([div(attr(HOSTILE_LABEL), para(s("x")))],
     "\\protect\\phantomsection\\label{" + SAFE_LABEL + "}\nx\n"),
    # A line block's first line may not be empty: "\\" would have no line to end.
    ([line_block([], [s("a")])], "~\\\\\na\n"),
    ([line_block([SP, SB], [s("a")], [], [s("b")])], "~\\\\\na\\\\\n\\\\\nb\n"),
    ([line_block([])], "\n"),
    # Notes in captions: protected marks, their texts after the environment.
    ([figure(NO_ATTR, [plain(s("cap"), note(para(s("n1"))), wrap("Emph", note(para(s("n2")))))],
             plain(s("x")))],
     "\\begin{figure}\n\\centering\nx\n"
     "\\caption{cap" + held_mark(1) + "\\emph{" + held_mark(2) + "}}\n"
     "\\end{figure}\n" + HELD_TEXT + "n1}\n" + HELD_TEXT + "n2}\n"),
    ([table([colspec()], bodies=[([], one_cell_rows("a"))],
            caption=[plain(s("cap"), note(para(s("n"), SB, s("m"))))])],
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{cap" + held_mark(1) + "}\\tabularnewline\n"
     + TOP + "\\endfirsthead\n" + TOP + FOOT + "a \\\\\n\\end{longtable}\n"
     + HELD_TEXT + "n\n  m}\n"),
    # Code in a description term or a link's text is set as code in other arguments is.
    ([definitions(([code("$x", attr("", ["python"]))], [[plain(s("d"))]]))],
     "\\begin{description}\n\\tightlist\n\\item[\\texttt{\\$x}]\nd\n\\end{description}\n"),
    ([para(link([code("$y", attr("", ["python"])), SP, code("z")], "http://example.org/"))],
     "\\href{http://example.org/}{\\texttt{\\$y} \\texttt{z}}\n"),
    # No file bears a data: URI's name: the picture gives way to its description.
    ([para(image([s("a_b"), SP, wrap("Emph", s("c"))], "data:image/png;base64,iVBORw0KGgo="),
           SP, image([], "data:,x"), s("."))],
     "a\\_b \\emph{c} .\n"),
    # A backslash in a URL is percent-encoded; image paths are written as they stand.
    ([para(link([s("t")], "a\\b"), link([s("a\\b")], "a\\b"))],
     "\\href{a\\%5Cb}{t}\\url{a\\%5Cb}\n"),
    ([para(image([], "my pic.png"), image([], "a<>^`|~&_b.png"))],
     "\\pandocbounded{\\includegraphics[keepaspectratio]{my pic.png}}"
     "\\pandocbounded{\\includegraphics[keepaspectratio]{a<>^`|~&_b.png}}\n"),
    # Highlighted inline code is one line: each line end becomes a space.
    ([para(code("a\nb\r\nc\rd", attr("", ["c"])))], "\\VERB|\\NormalTok{a b c d}|\n"),
    # Widths LaTeX cannot take are clamped to the line.
    ([table([colspec(width=1e300), colspec(width=-0.5)])],
     GUARD + "\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{1.0000}}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 2\\tabcolsep) * \\real{0.0000}}@{}}\n"
     + TOP + FOOT + END),
    # In a cell, at any depth, headers are their titles and "\\" is "\newline{}".
    ([table([colspec()], bodies=[([], [row(cell(
        header(2, attr("x"), s("h")), line_block([s("a")], [s("b")]),
        bullets([plain(s("c"), LB, s("d"), wrap("Emph", s("e"), LB, s("f")))])))])])],
     GUARD + "\\begin{longtable}[]{@{}\n"
     "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 0\\tabcolsep) * \\real{1.0000}}@{}}\n"
     + TOP + FOOT + "\\protect\\phantomsection\\label{x}h\n\na\\newline{}\nb\n\n\\begin{itemize}\n\\tightlist\n\\item\n"
     "  c\\newline{}\n  d\\emph{e\\newline{}\n  f}\n\\end{itemize} \\\\\n" + END),
    ([table([colspec()], bodies=[([], [row(cell(plain(s("a"), wrap("Strong", s("b"), LB,
                                                                    s("c")))))])])],
     GUARD + "\\begin{longtable}[]{@{}l@{}}\n" + TOP + FOOT
     + "a\\textbf{b\\newline{} c} \\\\\n" + END),
    # Characters LuaTeX refuses are dropped from every text taken from the tree.
    ([para(s("a\x04\x1f\x7fb\ufffdc"), code("x\x07y"), math("InlineMath", "z\x1b"),
           raw_inline("latex", "\\relax\x08"), link([s("v")], "http://a\x05b"))],
     "abc\\texttt{xy}\\(z\\)\\relax\\href{http://ab}{v}\n"),
    ([code_block("a\x0cb\ufffd\tc\r", attr("", ["c"])), code_block("d\x0e\r\ne")],
     "\\begin{Shaded}\n\\begin{Highlighting}[]\n\\NormalTok{ab    c}\n\\end{Highlighting}\n"
     "\\end{Shaded}\n\n\\begin{verbatim}\nd\r\ne\n\\end{verbatim}\n"),
    # Lists without items write nothing: LaTeX wants at least one \item.
    ([bullets(), ordered(3, "Decimal"), definitions(), para(s("x"))], "x\n"),
    # Highlighted code in a heading or caption is written as code without classes.
    ([header(1, NO_ATTR, code("os", attr("", ["python"])), SP, s("module"))],
     "\\section{\\texorpdfstring{\\texttt{os} module}{os module}}\n"),
    ([header(7, NO_ATTR, code("os", attr("", ["python"])))], "\\VERB|\\NormalTok{os}|\n"),
    ([figure(NO_ATTR, [plain(code("a b", attr("", ["c"])), note(para(code("n", attr("", ["c"])))))],
             plain(s("x")))],
     "\\begin{figure}\n\\centering\nx\n\\caption{\\texttt{a\\ b}" + held_mark(1) + "}\n"
     "\\end{figure}\n" + HELD_TEXT + "\\VERB|\\NormalTok{n}|}\n"),
    ([table([colspec()], caption=[plain(code("{t}", attr("", ["c"])))])],
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{\\texttt{\\{t\\}}}\\tabularnewline\n"
     + TOP + "\\endfirsthead\n" + TOP + FOOT + "\\end{longtable}\n"),
    # A caption holds text alone: its blocks give their text one space apart, code as
    # inline code on one line, display math inline, identified blocks a label.
    ([figure(NO_ATTR, [para(s("a")), code_block("x = {1}\n\ny", attr("c", ["python"])),
                       bullets([plain(s("i"))], [para(s("j")), quote(para(s("q")))]),
                       definitions(([s("t")], [[plain(s("d"))]])), HR,
                       para(math("DisplayMath", "x^2")),
                       div(attr("d"), header(2, attr("h"), s("H")))],
             plain(s("x")))],
     "\\begin{figure}\n\\centering\nx\n\\caption{a \\protect\\phantomsection\\label{c}"
     "\\texttt{x\\ =\\ \\{1\\}\\ \\ y} i j q t d \\(x^2\\) \\protect\\phantomsection\\label{d} "
     "\\protect\\phantomsection\\label{h}H}\n\\end{figure}\n"),
    ([table([colspec()], caption=[line_block([s("l1")], [s("l2")]), table(
        [colspec(), colspec()], bodies=[([], [row(cell(plain(s("c1"))),
                                                  cell(para(s("c2")), para(s("c3"))))])],
        caption=[plain(s("inner"))])])],
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{l1 l2 inner c1 c2 c3}\\tabularnewline\n"
     + TOP + "\\endfirsthead\n" + TOP + FOOT + "\\end{longtable}\n"),
    # Past LaTeX's nesting limits lists and quotes open no environment: items are led by
    # their labels, terms set in bold, and highlighted code loses its highlighting.
    ([in_quotes(5, bullets([
        plain(s("a")),
        ordered(3, "LowerRoman", [plain(s("b")), code_block("c", attr("", ["c"]))],
                [plain(s("\u2610"), SP, s("d"))]),
        definitions(([s("t")], [[plain(s("e"))], [quote(para(s("f")))]]))]))],
     "\\begin{quote}\n" * 5 + "\\begin{itemize}\n\\tightlist\n\\item\n  a\n\n"
     "  iii.{}\n  b\n\n\\begin{verbatim}\nc\n\\end{verbatim}\n\n  $\\square${}\n  d\n\n"
     "  \\textbf{t}{}\n  e\n\n  f\n\\end{itemize}\n" + "\\end{quote}\n" * 5),
    ([bullets([bullets([bullets([bullets([bullets([plain(s("x"))])])])])])],
     "".join("  " * i + "\\begin{itemize}\n" + "  " * i + "\\tightlist\n" + "  " * i
             + "\\item\n" for i in range(4))
     + "        \\textbullet{}\n        x\n"
     + "".join("  " * i + "\\end{itemize}\n" for i in reversed(range(4)))),
]


@pytest.mark.parametrize("blocks, expected", MEND_CASES)
def test_mended_faults(blocks, expected):
    assert latex(*blocks) == expected


def test_notes_in_a_note_become_marks_even_in_captions():
    out = latex(para(s("a"), note(
        para(s("b"), note(para(s("c")))),
        table([colspec()], caption=[plain(s("t"), note(para(s("d"))))]))))
    assert "b\\footnotemark{}" in out
    assert "\\caption{t\\protect\\footnotemark{}}" in out
    assert "footnotetext" not in out and "addtocounter" not in out


def test_no_marker_byte_reaches_the_output():
    for text in ["\x00\x01\x02\x03", "a\x02\x02b\x03", "\x03\x03x"]:
        out = latex(para(s(text), SB, s("y")), code_block(text), para(code(text)),
                    para(note(para(s(text), SB, s("z")))))
        assert not any(c in out for c in "\x00\x01\x02\x03"), repr(out)


INTERNAL_LINK_CASES = [
    # A link to an identifier the document holds goes to its label.
    ([header(1, attr("h"), s("H")), para(link([s("to")], "#h"))],
     "\\section{H}\\label{h}\n\n\\hyperref[h]{to}\n"),
    ([para(span(attr("a b"), s("x")), link([s("#a b")], "#a b"))],
     "\\protect\\phantomsection\\label{aux20b}{x}\\hyperref[aux20b]{\\#a b}\n"),
    # One that it does not hold stays a link to a PDF destination.
    ([para(link([s("to")], "#h"))], "\\href{\\#h}{to}\n"),
    # Two identifiers that sanitize alike take distinct labels.
    ([div(attr("aux20b"), para(s("x"))), div(attr("a b"), para(s("y"))),
      para(link([s("1")], "#aux20b"), link([s("2")], "#a b"))],
     "\\protect\\phantomsection\\label{aux20b}\nx\n\n\\protect\\phantomsection\\label{aux20b-1}"
     "\ny\n\n\\hyperref[aux20b]{1}\\hyperref[aux20b-1]{2}\n"),
    # In an optional argument the link is braced, so that its bracket does not end it.
    ([definitions(([link([s("term")], "#t")], [[plain(s("d"))]]))],
     "\\begin{description}\n\\tightlist\n\\item[\\href{\\#t}{term}]\nd\n\\end{description}\n"),
    ([para(span(attr("t"))), definitions(([link([s("term")], "#t")], [[plain(s("d"))]]))],
     "\\protect\\phantomsection\\label{t}{}\n\n\\begin{description}\n\\tightlist\n"
     "\\item[{\\hyperref[t]{term}}]\nd\n\\end{description}\n"),
    # Tables carry the labels of their row groups, rows and cells.
    ([{"t": "Table", "c": [
        attr("t"), [None, []], [colspec()], [attr("hd"), []],
        [[attr("bd"), 0, [], [[attr("r"), [[attr("c"), {"t": "AlignDefault"}, 1, 1,
                                           [plain(s("x"))]]]]]]],
        [NO_ATTR, []]]}],
     "\\protect\\phantomsection\\label{t}\\protect\\phantomsection\\label{hd}%\n" + GUARD
     + "\\begin{longtable}[]{@{}l@{}}\n" + TOP + FOOT
     + "\\protect\\phantomsection\\label{bd}\\protect\\phantomsection\\label{r}"
     "\\protect\\phantomsection\\label{c}x \\\\\n" + END),
]


@pytest.mark.parametrize("blocks, expected", INTERNAL_LINK_CASES)
def test_internal_links(blocks, expected):
    assert latex(*blocks) == expected


QUOTE_CASES = [
    # A run-in heading first in a quote, even after labels, gets a paragraph started first.
    ([quote(header(4, NO_ATTR, s("K")), para(s("t")))],
     "\\begin{quote}\n~\n\\paragraph{K}\n\nt\n\\end{quote}\n"),
    ([quote(div(attr("d"), header(5, attr("h"), s("K"))))],
     "\\begin{quote}\n~\n\\protect\\phantomsection\\label{d}\n\\subparagraph{K}\\label{h}\n"
     "\\end{quote}\n"),
    # Other headings and text first stay as they are.
    ([quote(header(3, NO_ATTR, s("K")))], "\\begin{quote}\n\\subsubsection{K}\n\\end{quote}\n"),
    ([quote(para(s("paragraph")))], "\\begin{quote}\nparagraph\n\\end{quote}\n"),
]


@pytest.mark.parametrize("blocks, expected", QUOTE_CASES)
def test_quotes(blocks, expected):
    assert latex(*blocks) == expected


def picture(target):
    return "\\pandocbounded{\\includegraphics[keepaspectratio]{" + target + "}}\n"


PICTURE_CASES = [
    ("a.png", picture("a.png")),
    # Escapes of a path name the file's own characters; "%", "#", "\" and braces are written
    # as control words, a space right after one as \space.
    ("my%20pic%25.png", picture("my pic\\csname @percentchar\\endcsname .png")),
    ("a%25%20#b.png",
     picture("a\\csname @percentchar\\endcsname \\space \\csname c_hash_str\\endcsname b.png")),
    ("a\\%7B%7D.png", picture("a\\csname c_backslash_str\\endcsname \\csname c_left_brace_str"
                              "\\endcsname \\csname c_right_brace_str\\endcsname .png")),
    ("t~i_l&d^e$ x.png", picture("t~i_l&d^e$ x.png")),
    # A target with a scheme is not decoded; an escape of a control character stays.
    ("http://x.org/a%20b", picture("http://x.org/a\\csname @percentchar\\endcsname 20b")),
    ("a%0Ab.png", picture("a\\csname @percentchar\\endcsname 0Ab.png")),
    ("a%C3%A9%FF.png", picture("a\\csname @percentchar\\endcsname C3\\csname @percentchar"
                               "\\endcsname A9\\csname @percentchar\\endcsname FF.png")),
]


@pytest.mark.parametrize("target, expected", PICTURE_CASES)
def test_picture_targets(target, expected):
    assert latex(plain(image([], target))) == expected


TERM_AND_CODE_CASES = [
    # Each line of a term is a label of its own; a break that ends the term adds none.
    ([definitions(([s("-e"), LB, s("--edit"), LB], [[plain(s("d"))]]))],
     "\\begin{description}\n\\tightlist\n\\item[-e]\n\\item[-\\/-edit]\nd\n\\end{description}\n"),
    ([definitions(([LB, s("a"), LB, LB, s("b")], [[plain(s("d"))]]))],
     "\\begin{description}\n\\tightlist\n\\item[]\n\\item[a]\n\\item[]\n\\item[b]\nd\n"
     "\\end{description}\n"),
    # A break inside formatting in a term is a space; one in a note of the term stays. The
    # term's box would drop the note's text: its mark stays, its text follows the term.
    ([definitions(([wrap("Strong", s("a"), LB, s("b")), note(para(s("n"), LB, s("m")))],
                   [[plain(s("d"))]]))],
     "\\begin{description}\n\\tightlist\n\\item[\\textbf{a b}" + held_mark(1) + "]\n"
     + HELD_TEXT + "n\\\\\n  m}\nd\n"
     "\\end{description}\n"),
    # Classed code inside formatting is written as plain code, outside it through \VERB.
    ([para(wrap("Strong", s("List"), SP, code("$HOME", attr("", ["literal"]))), SP,
           wrap("Emph", code("x", attr("", ["c"]))), SP, span(NO_ATTR, code("y", attr("", ["c"]))))],
     "\\textbf{List \\texttt{\\$HOME}} \\emph{\\texttt{x}} {\\VERB|\\NormalTok{y}|}\n"),
]


@pytest.mark.parametrize("blocks, expected", TERM_AND_CODE_CASES)
def test_terms_and_code_in_formatting(blocks, expected):
    assert latex(*blocks) == expected


NOTE_LABEL_AND_TARGET_CASES = [
    # A script's box drops a footnote's text: its notes follow it, and a script that held
    # only notes is left out. So are a picture description's, which is never set.
    ([para(s("x"), wrap("Superscript", note(para(s("n")))), SP, s("H"),
           wrap("Subscript", s("2"), note(para(s("m")))))],
     "x\\footnote{n} H\\textsubscript{2}\\footnote{m}\n"),
    ([para(image([s("a"), note(para(s("n")))], "p.png"))],
     "\\pandocbounded{\\includegraphics[keepaspectratio,alt={a}]{p.png}}\\footnote{n}\n"),
    # An identifier held four times (first in a note) is labelled once, at its first holder.
    ([para(s("x"), note(para(span(attr("d"), s("n"))))), div(attr("d"), para(s("y"))),
      code_block("z", attr("d")), header(2, attr("d"), s("h"))],
     "x\\footnote{\\protect\\phantomsection\\label{d}{n}}\n\ny\n\n"
     "\\begin{verbatim}\nz\n\\end{verbatim}\n\n\\subsection{h}\n"),
    # The head written for a longtable's first page holds the labels and notes of its cells;
    # the copy for the other pages holds neither.
    ([table([colspec()], caption=[plain(s("cap"))], bodies=[([], one_cell_rows("b"))],
            head=[[NO_ATTR, [[attr("hc"), {"t": "AlignDefault"}, 1, 1,
                              [plain(s("h"), note(para(s("hn"))))]]]]])],
     "\\begin{longtable}[]{@{}l@{}}\n\\caption{cap}\\tabularnewline\n" + TOP
     + "\\protect\\phantomsection\\label{hc}h" + held_mark(1) + " \\\\\n" + MID
     + "\\endfirsthead\n" + TOP + "h \\\\\n" + MID + FOOT + "b \\\\\n\\end{longtable}\n"
     + HELD_TEXT + "hn}\n"),
    # Braces, a second "#" and white space in a target are percent-encoded.
    ([para(link([s("t")], "{a}#b#c\td\ne"))], "\\href{\\%7Ba\\%7D\\#b\\%23c\\%09d\\%0Ae}{t}\n"),
]


@pytest.mark.parametrize("blocks, expected", NOTE_LABEL_AND_TARGET_CASES)
def test_notes_labels_and_targets(blocks, expected):
    assert latex(*blocks) == expected


def p_column(fraction, columns=2, align="\\raggedright"):
    return (f"\n  >{{{align}\\arraybackslash}}p{{(\\linewidth - {2 * columns - 2}\\tabcolsep)"
            f" * \\real{{{fraction}}}}}")


WIDE_TABLE_CASES = [
    # Longest texts of 10 and 62 characters fit the page side by side: letters stay.
    ([colspec(), colspec("AlignRight")], ["a" * 10, "b" * 62], "lr"),
    # 10 and 63 do not: paragraph columns. The short one keeps its text's width and a
    # character more (11 of 72), the other takes the rest.
    ([colspec(), colspec("AlignRight")], ["a" * 10, "b" * 63],
     p_column("0.1528") + p_column("0.8472", align="\\raggedleft")),
    # Texts wider than an even share each share the page in proportion to them.
    ([colspec(), colspec()], ["a" * 40, "b" * 120], p_column("0.2500") + p_column("0.7500")),
    ([colspec(), colspec(), colspec()], ["a" * 4, "b" * 100, "c" * 200],
     p_column("0.0694", 3) + p_column("0.3102", 3) + p_column("0.6204", 3)),
    # A table without column specifications has one column.
    ([], ["c" * 73], p_column("1.0000", columns=1)),
    ([], ["c" * 72], "l"),
]


@pytest.mark.parametrize("colspecs, texts, spec", WIDE_TABLE_CASES)
def test_tables_wider_than_the_page(colspecs, texts, spec):
    cells = [cell(plain(s(t))) for t in texts]
    body = latex(table(colspecs, head=[row(*[cell(plain(s("h"))) for _ in cells])],
                       bodies=[([], [row(*cells)])]))
    assert body.startswith(GUARD + "\\begin{longtable}[]{@{}" + spec + "@{}}\n")
