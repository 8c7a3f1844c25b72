"""The LaTeX writer's output compiles with lualatex in the documented preamble.

Documents compiled side by side: one with every block and inline kind, one with the hostile
inputs the writer must defuse, one with lists and quotes nested deeper than LaTeX allows, one
with tables inside table cells."""
import os
import re
import shutil
import struct
import subprocess
import urllib.parse
import zlib

import pytest
import velmoran

import fixtures.docx as docx

from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, code, code_block, colspec, div, every_kind,
    figure, header, image, link, math, note, ordered, para, plain, raw_inline, row,
    s, span, table, wrap, words)
from fixtures.latex import definitions, latex, line_block, link_problems, quote, unwrap_log

TOKEN_MACROS = [
    "NormalTok", "KeywordTok", "ControlFlowTok", "DataTypeTok", "DecValTok", "BaseNTok",
    "FloatTok", "BuiltInTok", "StringTok", "CharTok", "SpecialCharTok", "CommentTok",
    "OperatorTok", "PreprocessorTok", "ImportTok", "VariableTok", "AttributeTok",
    "SpecialStringTok", "FunctionTok", "ExtensionTok", "OtherTok", "VerbatimStringTok",
    "ConstantTok", "AlertTok", "InformationTok", "ErrorTok", "DocumentationTok", "WarningTok",
]

PREAMBLE = r"""\documentclass{article}
\usepackage{amsmath,amssymb,graphicx,longtable,booktabs,array,calc,fancyvrb}
\usepackage[soul]{lua-ul}
\usepackage{hyperref}
\VerbatimFootnotes
\newcommand{\VERB}{\Verb[commandchars=\\\{\}]}
\DefineVerbatimEnvironment{Highlighting}{Verbatim}{commandchars=\\\{\}}
\newenvironment{Shaded}{}{}
\providecommand{\tightlist}{\setlength{\itemsep}{0pt}\setlength{\parskip}{0pt}}
""" + "".join(f"\\newcommand{{\\{m}}}[1]{{#1}}\n" for m in TOKEN_MACROS + ["pandocbounded"])

IMAGES = ["img.png", "f.png", "pic.png", "my pic.png", "a<>^`|~&_b.png"]

SPECIALS = "# $ % & ~ _ ^ \\ { } < > | [ ] ' \" ` -- \u2013 \u2014 \u2018\u2019 \u201c\u201d \u2026"
CODE_SPECIALS = "#$%&~_^\\{}<>|[]'\"`--\u2026 @ tab\there"
URL_SPECIALS = "http://x.org/a b#c%d&e~f_g^h\\i{j}k<l>m|n`o\"p$q"


def png():
    """A 1 x 1 grey PNG."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00\x80")) + chunk(b"IEND", b""))


def item(*inlines):
    return [plain(*inlines)]


def every_list_style():
    lists = []
    for style in ["DefaultStyle", "Example", "Decimal", "LowerRoman", "UpperRoman", "LowerAlpha",
                  "UpperAlpha"]:
        for delim in ["DefaultDelim", "Period", "OneParen", "TwoParens"]:
            lists.append(ordered(2, style, item(s(style)), item(s(delim)), delim=delim))
    return lists


def every_table_form():
    head = [row(cell(plain(s("h1"))), cell(plain(s("h2"))))]
    body = [row(cell(plain(s("a"), note(para(s("cell note"))))), cell()),
            row(cell(plain(*words("b c"))), cell(plain(s("d"), LB, s("e"))))]
    return [
        table([], head=head, bodies=[([], body)]),
        table([colspec("AlignLeft"), colspec("AlignRight")], head=head, bodies=[([], body[:1])]),
        table([colspec("AlignCenter"), colspec()], head=head, bodies=[([], body)],
              caption=[plain(*words("wrapped table"))]),
        table([colspec("AlignCenter", 0.3), colspec()], head=head,
              bodies=[(body[:1], body[:1])], foot=[row(cell(plain(s("foot"))))]),
        table([colspec(), colspec()],
              bodies=[([], [row(cell(para(s("p1")), code_block("verbatim")),
                                cell(code_block("x = 1", attr("", ["python"]))))])]),
    ]


def four_deep_lists():
    """Ordered lists nested as deep as LaTeX allows, each level another style."""
    inner = None
    for style in ["UpperAlpha", "LowerRoman", "LowerAlpha", "Decimal"]:
        last = [plain(s(style))] + ([inner] if inner else [])
        inner = ordered(1, style, item(s("first")), last)
    return inner


def every_kind_document():
    code_line = "int main(void) { return 0; } /* c */\n"
    return every_kind() + [
        para(*words(SPECIALS)),
        para(code(CODE_SPECIALS), SP, code(CODE_SPECIALS, attr("", ["c"])), SP,
             code(CODE_SPECIALS, attr("", ["unknown"]))),
        code_block(CODE_SPECIALS), code_block(CODE_SPECIALS, attr("", ["bash"])),
        code_block(code_line, attr("", ["c"])), code_block(code_line, attr("", ["haskell"])),
        para(link([s(URL_SPECIALS)], URL_SPECIALS), SP, link([s("a@b.c")], "mailto:a@b.c"), SP,
             link(words("any text"), URL_SPECIALS), SP, link([s("#")], "#")),
        para(image([], "pic.png"), image(words("alt text"), "my pic.png"),
             image([s("x")], "a<>^`|~&_b.png")),
        para(s("outer"), note(para(s("inner"), note(para(s("lost"))), SB, s("more"))),
             note(code_block("in note")), note(para(s("break"), LB)),
             note(bullets(item(s("listed"))), code_block("shaded", attr("", ["python"])))),
        line_block([s("one")], words("two three"), [s("four")]),
        quote(para(s("quoted")), bullets(item(s("in quote")))),
        bullets([para(s("\u2610"), SP, s("todo"))], [plain(s("\u2612"), SP, s("done"))],
                [header(3, NO_ATTR, s("header item")), para(s("after"))],
                [para(s("code")), code_block("x\n  y"), code_block("z", attr("", ["c"])),
                 para(s("footnote code"), note(code_block("w", attr("", ["c"]))))]),
        four_deep_lists(),
        *every_list_style(),
        definitions(([s("term")], [[para(s("def"))], [plain(s("two"))]]),
                    ([s("code")], [[code_block("c")]]), ([s("list")], [[bullets(item(s("l")))]]),
                    ([s("header")], [[header(3, NO_ATTR, s("h"))]]), ([s("none")], [])),
        *every_table_form(),
        header(1, attr("x y"), s("Image"), image([], "pic.png"), note(para(s("header note")))),
        header(2, NO_ATTR, wrap("Emph", s("emphasised")), SP, s("&"), SP, code("x")),
        header(5, NO_ATTR, s("five")), header(6, NO_ATTR, s("six")), header(9, NO_ATTR, s("nine")),
        figure(attr("g"), [plain(s("plain caption"))], plain(image([], "pic.png"))),
        div(attr("dd"), para(s("in div"))),
        para(math("InlineMath", "a^2 + b_1"), SP, math("DisplayMath", "\\frac{1}{2}"),
             raw_inline("latex", "\\relax"), raw_inline("html", "<b>")),
        HR,
    ]


def hostile_document():
    label = "a%b#c{d}~e\\f g"
    # Bytes 0 to 3 are kept: in the document's own text they act as the writer's markers.
    controls = "".join(chr(c) for c in range(4, 32) if chr(c) not in "\t\n\r") + "\x7f\ufffd"
    return [
        para(span(attr(label), s("span")), link([s("link")], "http://x", a=attr(label))),
        code_block("labelled", attr(label)), code_block("labelled", attr(label + "2", ["c"])),
        div(attr(label + "3"), para(s("div"))),
        line_block([], [s("after an empty line")]),
        line_block([SP, raw_inline("html", "x")], [s("after a blank line")], [], [s("end")]),
        figure(NO_ATTR, [plain(s("figure caption"), note(para(s("figure note"))),
                               wrap("Emph", note(para(s("second"), SB, s("note")))))],
               plain(s("figure"))),
        table([colspec()], bodies=[([], [row(cell(plain(s("t"))))])],
              caption=[plain(s("table caption"), note(para(s("table note"))),
                             note(code_block("z = {1}", attr("", ["python"]))))]),
        figure(NO_ATTR, [plain(s("c"), note(code_block("x%{"), para(code("y{", attr("", ["c"])))))],
               plain(s("verbatim in a caption's note"))),
        para(link([s("back\\slash")], "back\\slash"), SP, link([s("x")], "http://a\\b")),
        para(code("line\none\r\ntwo\rthree", attr("", ["c"]))),
        table([colspec(width=1e300), colspec(width=-1.0), colspec(width=0.2)],
              head=[row(cell(plain(s("h"))), cell(plain(s("i"))), cell(plain(s("j"))))],
              bodies=[([], [row(cell(plain(s("a"))), cell(plain(s("b"))), cell(plain(s("c"))))])]),
        table([colspec(), colspec()], bodies=[([], [
            row(cell(header(1, attr("h"), s("cell header")), line_block([s("l1")], [s("l2")])),
                cell(bullets([plain(s("x"), LB, s("y"), wrap("Emph", s("z"), LB, s("w")))]))),
            row(cell(plain(s("v"), LB, s("w"))), cell(plain(s("trailing"), LB)))])]),
        table([colspec(), colspec()], bodies=[([], [
            row(cell(plain(s("simple"), wrap("Strong", s("b"), LB, s("c")))),
                cell(plain(s("s"))))])]),
        para(s("controls" + controls), code(controls), code(controls, attr("", ["c"])),
             math("InlineMath", "x" + controls), raw_inline("latex", "\\relax" + controls),
             link([s("u")], "http://x/" + controls)),
        code_block("verbatim" + controls + "\r\nline"),
        code_block("shaded" + controls, attr("", ["python"])),
        bullets(), ordered(4, "Decimal"), definitions(),
        para(s("\x00\x01\x02\x03markers\x03\x03"), SB, s("after")),
        ordered(-5, "Decimal", item(s("negative start"))),
    ]


def block_captions():
    """Figure and table captions holding blocks a caption cannot set as they are."""
    blocks = [para(s("caption")), code_block("x = {1}\n\ny%", attr("c", ["python"])),
              code_block("plain ]"), bullets([plain(s("item"))], [para(s("p1")), para(s("p2"))]),
              ordered(1, "Decimal", [plain(s("one"))]), quote(para(s("quoted"))),
              definitions(([s("term")], [[para(s("def"))]])), header(2, attr("h"), s("H")),
              HR, line_block([s("l1")], [s("l2")]), para(math("DisplayMath", "x^2")),
              table([colspec(), colspec()], bodies=[([], [row(cell(plain(s("a"))),
                                                              cell(plain(s("b"))))])]),
              figure(NO_ATTR, [plain(s("inner"))], plain(image([], "pic.png"))),
              div(attr("cd"), para(s("in div"), note(code_block("noted"))))]
    return [figure(NO_ATTR, blocks, plain(image([], "pic.png"))),
            table([colspec()], bodies=[([], [row(cell(plain(s("t"))))])], caption=blocks)]


def moving_code():
    """Highlighted code in the moving arguments: headings, short titles and captions."""
    py = attr("", ["python"])
    return [
        header(1, NO_ATTR, code("os", py), SP, s("module")),
        header(2, attr("short"), s("with"), SP, code("a|b", py), note(para(code("n", py)))),
        header(3, NO_ATTR, wrap("Emph", code("x = {1}", attr("", ["c"])))),
        figure(NO_ATTR, [plain(s("figure"), SP, code("f(x)", py))], plain(image([], "pic.png"))),
        table([colspec()], bodies=[([], [row(cell(plain(code("cell", py))))])],
              caption=[plain(s("table"), SP, code("t[0]", py))]),
    ]


def code_in_arguments():
    """Highlighted code in a description term and in a link's text, and pictures whose
    targets are data: URIs, with a description and without."""
    py = attr("", ["python"])
    return [
        definitions(([code("$x", py)], [[plain(s("d"))]]),
                    ([s("t"), SP, link([code("{z}", py)], "http://example.org/z")],
                     [[plain(s("e"))]])),
        para(link([code("$y", py)], "http://example.org/"), SP,
             link([wrap("Emph", code("a|b", py))], "#anchor")),
        para(image([s("a_b%"), SP, wrap("Emph", s("described"))],
                   "data:image/png;base64,iVBORw0KGgo="),
             SP, image([], "data:,nothing"), SP,
             link([image([s("linked")], "data:image/gif;base64,R0lGOD")], "http://example.org/")),
        figure(NO_ATTR, [plain(s("caption"))], plain(image([s("figured")], "data:image/png,x"))),
    ]


def nested_tables():
    """Tables in table cells, three deep, in every form a table takes: letters, wrapped
    cells, explicit widths with minipage heads, no column specifications, a caption; with
    notes, code and a list around them. Every text is numbered in reading order."""
    def t(n):
        return plain(s(f"t{n}"))
    innermost = table([], bodies=[([], [row(cell(t(5), code_block("v{5}")))])])
    inner = table([colspec("AlignRight", 0.4), colspec()],
                  head=[row(cell(t(3)), cell(plain(s("t4"), note(para(s("t4note"))))))],
                  bodies=[([], [row(cell(innermost),
                                    cell(code_block("t6 = 1", attr("", ["python"])), t(7)))])],
                  foot=[row(cell(plain(s("t8"), LB, s("t9"))), cell(header(2, NO_ATTR, s("t10"))))],
                  caption=[plain(s("t2"), note(para(s("t2note"))))])
    listed = table([colspec("AlignCenter")], bodies=[([], [row(cell(t(12)))])])
    return [para(s("t0")), table([colspec(), colspec()], bodies=[([], [
        row(cell(t(1)), cell(inner)),
        row(cell(bullets([t(11), listed])), cell(plain(s("t13"), note(para(s("t13note")))))),
    ])]), para(s("t14"))]


def test_nested_tables_keep_their_texts_in_order():
    body = latex(*nested_tables())
    assert "longtable" not in body[body.index("t1 &"):body.index("t13")]
    places = [body.index(f"t{n}") for n in range(15)]
    assert places == sorted(places)
    for name in ["t2note", "t4note", "t13note"]:
        assert body.count(name) == 1
    # A tabular loses a footnote's text: each follows the outermost tabular, but for those of
    # a minipage head cell, which the minipage sets at its own foot.
    end_of_outermost = body.rindex("\\end{tabular}", 0, body.index("t11"))
    assert body.index("\\footnotetext{t2note}") > end_of_outermost
    assert "\\footnote{t4note}\n\\end{minipage}" in body


LEVEL_KINDS = {
    "bullet": lambda blocks, n: bullets(blocks, item(s(f"after{n}"))),
    "ordered": lambda blocks, n: ordered(n, "LowerAlpha", blocks, item(s(f"after{n}"))),
    "definition": lambda blocks, n: definitions(
        ([s(f"term{n}")], [blocks, [plain(s(f"after{n}"))]])),
    "quote": lambda blocks, n: quote(*blocks, para(s(f"after{n}"))),
}


def nested(kinds, tag):
    """Levels nested one in another, the first kind outermost, each holding its number and
    the next level; the innermost holds highlighted code and task items."""
    blocks = [code_block("x = 1", attr("", ["python"])),
              bullets([plain(s("\u2610"), SP, s("task"))]),
              ordered(1, "Decimal", [para(s("\u2612"), SP, s("done"))])]
    for n, kind in reversed(list(enumerate(kinds, 1))):
        blocks = [para(s(f"{tag}{n}")), LEVEL_KINDS[kind](blocks, n)]
    return blocks


def deep_document():
    mixed = ["quote", "bullet", "definition", "ordered", "bullet", "quote", "ordered",
             "definition"]
    blocks = []
    for kind in LEVEL_KINDS:
        blocks += nested([kind] * 8, kind)
    return blocks + nested(mixed, "mixed") + nested(["bullet"] * 4 + ["ordered"] * 4, "lists")


def test_deep_nesting_keeps_its_content_in_order():
    body = latex(*deep_document())
    for tag in list(LEVEL_KINDS) + ["mixed", "lists"]:
        places = [body.index(f"{tag}{n}\n") for n in range(1, 9)]
        assert places == sorted(places), tag


def test_output_compiles_with_lualatex(tmp_path):
    lualatex = shutil.which("lualatex")
    assert lualatex, "lualatex is missing: tools/setup.sh installs texlive-luatex"
    for name in IMAGES:
        (tmp_path / name).write_bytes(png())
    documents = {"every_kind": every_kind_document(),
                 "hostile": hostile_document() + moving_code() + block_captions()
                 + code_in_arguments(),
                 "deep": deep_document(), "nested": nested_tables()}
    runs = {}
    for name, blocks in documents.items():
        body = latex(*blocks)
        assert not any(c in body for c in "\x00\x01\x02\x03")
        (tmp_path / f"{name}.tex").write_text(
            PREAMBLE + "\\begin{document}\n" + body + "\\end{document}\n", encoding="utf-8")
        runs[name] = subprocess.Popen(
            [lualatex, "-halt-on-error", "-interaction=nonstopmode", "-no-shell-escape",
             f"{name}.tex"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env={**os.environ, "TEXMFOUTPUT": str(tmp_path)})
    for name, run in runs.items():
        log = run.communicate(timeout=300)[0].decode("utf-8", "replace")
        assert run.returncode == 0, f"{name}.tex failed:\n{log[-3000:]}"
        assert (tmp_path / f"{name}.pdf").stat().st_size > 0


def compile_body(folder, body, runs=1, name="doc"):
    """Compiles a body in the tests' preamble runs times over; returns the last run's log."""
    lualatex = shutil.which("lualatex")
    assert lualatex, "lualatex is missing: tools/setup.sh installs texlive-luatex"
    assert not any(c in body for c in "\x00\x01\x02\x03")
    (folder / f"{name}.tex").write_text(
        PREAMBLE + "\\begin{document}\n" + body + "\\end{document}\n", encoding="utf-8")
    for _ in range(runs):
        run = subprocess.run(
            [lualatex, "-halt-on-error", "-interaction=nonstopmode", "-no-shell-escape",
             f"{name}.tex"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env={**os.environ, "TEXMFOUTPUT": str(folder)}, timeout=300)
        log = run.stdout.decode("utf-8", "replace")
        assert run.returncode == 0, f"{name}.tex failed:\n{log[-3000:]}"
    assert (folder / f"{name}.pdf").stat().st_size > 0
    return (folder / f"{name}.log").read_text(encoding="utf-8", errors="replace")


# Identifiers that labels must carry whatever they hold; "a b" and "aux20b" would take the
# same label if it were only sanitized.
ODD_IDS = ["under_score", "hash#mark", "per%cent", "til~de", "br{ace", "\u00e9t\u00e9",
           "a b", "aux20b", "colon:dot.x"]


def cell_with(identifier, *blocks):
    return [attr(identifier), {"t": "AlignDefault"}, 1, 1, list(blocks)]


def targets_everywhere():
    """Every element kind that holds an identifier, each with its own, and a paragraph of
    links to them all from the places links stand in: text, a heading, a term, a caption,
    a cell and a note."""
    held = {}

    def held_id(name):
        held[name] = True
        return name
    table_with_ids = {"t": "Table", "c": [
        attr(held_id("tab")), [None, [plain(s("table caption"))]], [colspec(), colspec()],
        [attr(held_id("thead")), [[attr(held_id("hrow")),
                                   [cell_with(held_id("hcell"), plain(s("h1"))),
                                    cell_with("", plain(s("h2")))]]]],
        [[attr(held_id("tbody")), 0, [], [
            [attr(held_id("brow")), [cell_with("", plain(s("b1"))),
                                     cell_with(held_id("bcell"), plain(s("b2")))]],
            [NO_ATTR, [cell_with(held_id("wcell"), para(s("p")), code_block("v")),
                       cell_with("", header(2, attr(held_id("cellhead")), s("cell head")))]]]],
         [attr(held_id("emptybody")), 0, [], []]],
        [attr(held_id("tfoot")), []]]}
    blocks = [
        header(1, attr(held_id("h1")), s("One")),
        header(4, attr(held_id("h4")), s("Four")), para(s("quoted")),
        header(5, attr(held_id("h5")), s("Five")),
        header(6, attr(held_id("h6")), s("Six")), header(8, attr(held_id("h8")), s("Eight")),
        para(span(attr(held_id("sp")), s("span")), SP,
             link([s("self")], "http://example.org/", a=attr(held_id("ln"))), SP,
             code("c", attr(held_id("cd"))), SP, image([], "pic.png", a=attr(held_id("im")))),
        div(attr(held_id("dv")), para(s("in div"))),
        code_block("x = 1", attr(held_id("cb"), ["python"])),
        figure(attr(held_id("fig")), [plain(s("figure caption"))], plain(image([], "pic.png"))),
        figure(NO_ATTR, [plain(span(attr(held_id("capspan")), s("in caption")))],
               plain(image([], "pic.png"))),
        table_with_ids,
        para(s("noted"), note(para(span(attr(held_id("inote")), s("in note"))))),
        *[para(span(attr(held_id(i)), s("odd"))) for i in ODD_IDS],
    ]
    ids = list(held)
    links = [link([s(f"to {i}")], "#" + i) for i in ids]
    spaced = [x for pair in zip(links, [SP] * len(links)) for x in pair]
    blocks += [
        para(*spaced),
        header(2, attr("linking"), s("heading"), SP, link([s("to h1")], "#h1")),
        header(3, NO_ATTR, s("short"), SP, link([s("to fig")], "#fig"), note(para(s("n")))),
        definitions(([link([s("term")], "#tab")], [[plain(s("d"))]])),
        figure(NO_ATTR, [plain(link([s("to dv")], "#dv"))], plain(image([], "pic.png"))),
        table([colspec()], bodies=[([], [row(cell(plain(link([s("to sp")], "#sp"))))])]),
        para(s("x"), note(para(link([s("to cb")], "#cb")))),
        para(link([s("nowhere")], "#not-held")),
    ]
    return blocks, ids


def test_internal_links_reach_their_labels(tmp_path):
    (tmp_path / "pic.png").write_bytes(png())
    blocks, ids = targets_everywhere()
    body = latex(*blocks)
    # Six links to held identifiers besides those of the paragraph, one of them written in a
    # short title too.
    assert body.count("\\hyperref[") == len(ids) + 7
    log = compile_body(tmp_path, body, runs=2)
    # A link to an identifier the document does not hold stays a link to a PDF destination.
    assert link_problems(log) == ["unreferenced destination not-held"]
    aux = (tmp_path / "doc.aux").read_text(encoding="utf-8")
    labels = re.findall(r"\\newlabel\{([^}]*)\}", aux)
    assert len(labels) == len(set(labels)) >= len(ids)


def test_link_problems_reads_wrapped_log_lines():
    name = "x" * 60 + "_end"
    log = ("LaTeX Warning: Hyper reference `" + name + "' on page 1 undefined on input line 5.\n"
           "\nLaTeX Warning: Reference `r' on page 2 undefined on input line 9.\n"
           "warning  (pdf backend): unreferenced destination with name 'd'\n")
    wrapped = "\n".join(line[i:i + 79] for line in log.splitlines()
                        for i in range(0, max(len(line), 1), 79))
    expected = [f"undefined reference {name}", "undefined reference r",
                "unreferenced destination d"]
    assert link_problems(log) == expected
    assert link_problems(wrapped) == expected
    assert link_problems("LaTeX Warning: There were undefined references.\n") == []


def run_in_headings_first():
    """Headers of levels four and five as the first thing in quotes, in divisions in quotes,
    and in the places where they compiled before: list items, notes, definitions, cells."""
    blocks = []
    for level in (4, 5):
        first = header(level, attr(f"k{level}"), s("Keywords"))
        blocks += [
            quote(first, para(s("Text in the quote."))),
            quote(div(NO_ATTR, first, para(s("in a div")))),
            quote(div(attr(f"d{level}"), div(NO_ATTR, first))),
            quote(div(attr(f"e{level}")), first),
            quote(quote(first)),
            bullets([first, para(s("item"))]),
            para(s("noted"), note(first, para(s("note")))),
            definitions(([s("term")], [[first, para(s("definition"))]])),
            table([colspec()], bodies=[([], [row(cell(first))])]),
        ]
    return blocks


def test_run_in_headings_first_in_quotes_compile(tmp_path):
    body = latex(*run_in_headings_first())
    assert body.count("\\begin{quote}\n~\n") == 10
    compile_body(tmp_path, body)


# Picture targets -> the file each names.
PICTURE_NAMES = {
    "my%20pic.png": "my pic.png",
    "100%25%20%231.png": "100% #1.png",
    "raw 50%25 #2.png": "raw 50% #2.png",
    "back%5Cslash.png": "back\\slash.png",
    "br%7Ba%7Dce.png": "br{a}ce.png",
    "sub/t~i_l&d^e$.png": "sub/t~i_l&d^e$.png",
    "%C3%A9t%C3%A9.png": "\u00e9t\u00e9.png",
}


def test_pictures_are_found_by_the_names_their_targets_decode_to(tmp_path):
    (tmp_path / "sub").mkdir()
    for name in PICTURE_NAMES.values():
        (tmp_path / name).write_bytes(png())
    body = latex(para(*[image([s("a")], target) for target in PICTURE_NAMES]))
    log = compile_body(tmp_path, body)
    # A picture graphicx did not find stops lualatex; each found one is listed in the log.
    for name in PICTURE_NAMES.values():
        assert f"<./{name}>" in "".join(unwrap_log(log)), name


def pdf_lines(folder, name="doc"):
    """The lines of text of a compiled PDF, as poppler's pdftotext reads them."""
    pdftotext = shutil.which("pdftotext")
    assert pdftotext, "pdftotext is missing: tools/setup.sh installs poppler-utils"
    run = subprocess.run([pdftotext, "-enc", "UTF-8", f"{name}.pdf", "-"], cwd=folder,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert run.returncode == 0 and not run.stderr, run.stderr.decode("utf-8", "replace")
    return [line.strip() for line in run.stdout.decode("utf-8").splitlines() if line.strip()]


FORMATTING = ["Strong", "Emph", "Underline", "Strikeout", "Superscript", "Subscript",
              "SmallCaps"]


def test_term_lines_and_code_in_formatting_compile(tmp_path):
    many = [x for n in range(1, 101) for x in (s(f"line{n}"), LB)]
    body = latex(
        definitions(([s("-e"), LB, s("--edit")], [[plain(*words("edits the file"))]]),
                    (many, [[plain(s("hundred"))]])),
        *[para(wrap(kind, s(f"{kind}List"), SP, code("$HOME", attr("", ["literal"])), SP,
                    code("{x}%#&_^~\\", attr("", ["c"])), SP, s("values")))
          for kind in FORMATTING])
    assert body.count("\\item[") == 102
    compile_body(tmp_path, body)
    lines = pdf_lines(tmp_path)
    # Each line of a term is a line of the page.
    assert "-e" in lines
    assert "--edit edits the file" in lines
    assert [line for line in lines if line.startswith("line")] == [
        f"line{n}" for n in range(1, 100)] + ["line100 hundred"]
    # The code keeps every character inside each kind of formatting.
    for kind in FORMATTING:
        assert f"{kind}List $HOME {{x}}%#&_^~\\ values" in lines


def test_table_wider_than_the_page_keeps_every_word_on_it(tmp_path):
    sentence = [f"word{n}" for n in range(1, 61)]
    body = latex(
        table([colspec(), colspec(), colspec("AlignRight")],
              head=[row(cell(plain(s("Name"))), cell(plain(s("Meaning"))),
                        cell(plain(s("Default"))))],
              bodies=[([], [row(cell(plain(s("option"))), cell(plain(*words(" ".join(sentence)))),
                                cell(plain(s("none"))))])]),
        table([], bodies=[([], [row(cell(plain(*words(" ".join(f"solo{n}" for n in range(40))))))])]))
    compile_body(tmp_path, body)
    found = set(" ".join(pdf_lines(tmp_path)).split())
    assert not [w for w in sentence + [f"solo{n}" for n in range(40)] if w not in found]
    assert {"Name", "Meaning", "Default", "option", "none"} <= found


def noted(k):
    return note(para(s(f"NOTE{k:02d}")))


def docx_note_in_superscript():
    """A DOCX paragraph whose note reference run is set in superscript by its own
    properties, as some Word files have it; the note is the document's first."""
    package = docx.make_docx(
        docx.para(docx.run("Licence."),
                  docx.footnote_ref(2, props='<w:vertAlign w:val="superscript"/>')),
        footnotes={2: docx.para(docx.run("NOTE01"))})
    return velmoran.convert(package, "docx", "latex")


def notes_in_boxes():
    """Notes where LaTeX sets text in a box, which drops a footnote's text: scripts, a
    picture's description, a term, a longtable's caption and head, a tabular in a cell (whose
    task item the writer copies), a figure's body and caption; beside notes that keep their
    place. The notes are numbered in reading order from 2; a minipage head's own is not
    numbered."""
    task = [plain(s("\u2610"), SP, s("task"), noted(16))]
    return [
        para(s("Sup"), wrap("Superscript", s("A"), noted(2)), s(","), SP, s("sub"),
             wrap("Subscript", noted(3))),
        para(wrap("Emph", wrap("Superscript", s("E"), noted(4))), SP,
             link([wrap("Superscript", s("L"), noted(5))], "http://example.org/"), SP,
             image([s("pic"), noted(6)], "pic.png")),
        definitions(([s("term"), noted(7), SP, wrap("Strong", s("bold"), noted(8))],
                     [[plain(s("definition"), noted(9))]])),
        header(2, attr("noted"), s("Heading"), wrap("Superscript", noted(10))),
        table([colspec(), colspec()],
              head=[row(cell(plain(s("head"), noted(11))),
                        cell(plain(s("two"), noted(12), LB, s("lines"))))],
              bodies=[([], [row(cell(plain(s("body"), noted(13))), cell())])]),
        table([colspec(), colspec()], caption=[plain(s("caption"), noted(14))],
              head=[row(cell(plain(s("h"))), cell())],
              bodies=[([], [row(cell(plain(s("cell"), noted(15))), cell(bullets(task)))])]),
        table([colspec(), colspec()], bodies=[([], [row(cell(table([colspec()], bodies=[(
            [], [row(cell(bullets([plain(s("\u2612"), SP, s("inner"), noted(17))])))])])),
            cell())])]),
        figure(NO_ATTR, [plain(s("figure"), wrap("Superscript", s("F"), noted(19)))],
               plain(image([], "pic.png"), noted(18))),
        para(s("after"), noted(20)),
        table([colspec(width=0.5), colspec(width=0.5)], caption=[plain(s("sized"), noted(21))],
              head=[row(cell(plain(s("wide"), note(para(s("MINIPAGE"))))), cell())],
              bodies=[([], [row(cell(plain(s("c"), noted(22))), cell())])]),
    ]


LONG_ROWS = 80


def labels_held_twice():
    """Identifiers held by two elements, the first holder before a table long enough to run
    over pages and the second after it; a header cell's identifier in that table, whose head
    is written twice (for its first page and for the others), and in another such table
    without a caption, whose head is set on every page; links to all four."""
    rows = [row(cell(plain(s(f"row{k}"))), cell(plain(s("value")))) for k in range(LONG_ROWS)]
    return [
        para(span(attr("dup-span"), s("first"), SP, s("span"), SP, s("holder"))),
        header(2, attr("dup-head"), s("First"), SP, s("heading"), SP, s("holder")),
        table([colspec(), colspec()], caption=[plain(s("Long"), SP, s("table"))],
              head=[[NO_ATTR, [cell_with("col-type", plain(s("Type"))), cell(plain(s("Value")))]]],
              bodies=[([], rows)]),
        table([colspec(), colspec()],
              head=[[NO_ATTR, [cell_with("col-kind", plain(s("Kind"))), cell(plain(s("Value")))]]],
              bodies=[([], [row(cell(plain(s(f"line{k}"))), cell(plain(s("value"))))
                            for k in range(LONG_ROWS)])]),
        div(attr("dup-span"), para(s("second"), SP, s("div"), SP, s("holder"))),
        para(span(attr("dup-head"), s("second"), SP, s("span"), SP, s("holder"))),
        para(link([s("to type")], "#col-type"), SP, link([s("to span")], "#dup-span"), SP,
             link([s("to head")], "#dup-head"), SP, link([s("to kind")], "#col-kind")),
    ]


# Link targets holding characters that \href and \url cannot take as they are.
HOSTILE_TARGETS = [
    "http://example.org/{a}", "http://example.org/a}b{", "http://example.org/back\\slash",
    "http://example.org/tab\there", "http://example.org/line\nend",
    "http://example.org/blank\n\nline", "http://example.org/100%",
    "http://example.org/#one#two", "http://example.org/~_&$'", "http://example.org/\u00fcber",
]


def own_text(target):
    """Whether a target is also written as its link's text (text holds no line end)."""
    return "\n" not in target


def hostile_links():
    """Each target as a link with other text and as its own text, in a paragraph, in
    formatting and in a heading; a target without a scheme made only of braces."""
    links = [link([s("top")], "{a}")]
    for target in HOSTILE_TARGETS:
        links += [link([s("text")], target), SP]
        if own_text(target):
            links += [link([s(target)], target), SP]
    return [para(*links), para(wrap("Emph", *links)), header(3, NO_ATTR, *links)]


HEAD_PARAGRAPHS = ("<table>{}<tr><th><p>Line one<br>Line two</p><p>Second paragraph</p></th>"
                   "<th>b</th></tr><tr><td>x</td><td>y</td></tr></table>")


@pytest.fixture(scope="module")
def kept_document(tmp_path_factory):
    """A document of the cases above, with paragraphs in header cells and a link whose
    fragment names a heading's identifier percent-encoded, from HTML; compiled twice, so
    that links reach the labels of the first run. Returns the folder, the body and the
    log."""
    folder = tmp_path_factory.mktemp("kept")
    (folder / "pic.png").write_bytes(png())
    body = (docx_note_in_superscript() + "\n"
            + latex(*notes_in_boxes(), *labels_held_twice(), *hostile_links())
            + velmoran.convert(HEAD_PARAGRAPHS.format("") + HEAD_PARAGRAPHS.format(
                '<colgroup><col width="30%"><col width="70%"></colgroup>'), "html", "latex")
            + velmoran.convert('<p><a href="#%C3%BCber">to</a></p><h2 id="\u00fcber">\u00dc</h2>',
                               "html", "latex"))
    log = compile_body(folder, body, runs=2)
    return folder, body, log


def test_notes_in_boxes_keep_their_texts_and_numbers(kept_document):
    folder, _, _ = kept_document
    text = "\n".join(pdf_lines(folder))
    for k in range(1, 23):
        assert text.count(f"NOTE{k:02d}") == 1, k
    # Each text at the foot bears its mark's number: the notes are numbered in reading order.
    assert re.findall(r"^(\d+) NOTE(\d\d)$", text, re.M) == [
        (str(k), f"{k:02d}") for k in range(1, 23)]
    assert re.findall(r"^a MINIPAGE$", text, re.M) == ["a MINIPAGE"]
    # And so does each mark, after the word it follows (those after pictures follow none).
    marked = {1: "Licence.", 2: "SupA", 3: "sub", 4: "E", 5: "L", 7: "term", 8: "bold",
              9: "definition", 10: "Heading", 11: "head", 12: "two", 13: "body", 14: "caption",
              15: "cell", 16: "task", 17: "inner", 19: "figureF", 20: "after", 21: "sized",
              22: "c"}
    for k, word in marked.items():
        assert re.search(rf"(?<!\w){re.escape(word)}{k}(?!\d)", text), (word, k)
    assert "widea" in text


def label_pages(folder, name="doc"):
    """Each label of the aux file with the page it stands on, in the order defined."""
    aux = (folder / f"{name}.aux").read_text(encoding="utf-8")
    return re.findall(r"\\newlabel\{([^}]*)\}\{\{[^}]*\}\{(\d+)\}", aux)


def page_of(folder, words_on_page, name="doc"):
    """The number of the one page whose text holds the words."""
    run = subprocess.run(["pdftotext", "-enc", "UTF-8", f"{name}.pdf", "-"], cwd=folder,
                         stdout=subprocess.PIPE, check=True, timeout=120)
    pages = [n for n, page in enumerate(run.stdout.decode("utf-8").split("\f"), 1)
             if words_on_page in " ".join(page.split())]
    assert len(pages) == 1, (words_on_page, pages)
    return str(pages[0])


def test_labels_are_written_once_at_their_first_holder(kept_document):
    folder, body, log = kept_document
    assert "multiply defined" not in "".join(unwrap_log(log))
    assert link_problems(log) == []
    pages = dict(label_pages(folder))
    assert len(pages) == len(label_pages(folder))
    # The second holders stand on a later page, so a link to the last label would miss.
    for label, first, second in [("dup-span", "first span holder", "second div holder"),
                                 ("dup-head", "First heading holder", "second span holder")]:
        assert pages[label] == page_of(folder, first) != page_of(folder, second), label
    # The head repeated on the table's later pages holds no label: links reach the first.
    assert page_of(folder, "row0") != page_of(folder, f"row{LONG_ROWS - 1}")
    assert pages["col-type"] == page_of(folder, "Long table")
    assert body.count("\\hyperref[col-type]") == 1
    # So does the head of a table without a caption, set on each of its pages.
    assert page_of(folder, "line0") != page_of(folder, f"line{LONG_ROWS - 1}")
    assert pages["col-kind"] == page_of(folder, "line0")
    # The link's PDF destination is made once, on that page.
    anchors = dict(re.findall(r"\\newlabel\{([^}]*)\}\{\{[^}]*\}\{\d+\}\{[^}]*\}\{([^}]*)\}",
                              (folder / "doc.aux").read_text(encoding="utf-8")))
    run = subprocess.run(["pdfinfo", "-dests", "doc.pdf"], cwd=folder, stdout=subprocess.PIPE,
                         check=True, timeout=120)
    dests = [line.split()[0] for line in run.stdout.decode("utf-8").splitlines()
             if line.split()[-1:] == [f'"{anchors["col-kind"]}"']]
    assert dests == [page_of(folder, "line0")], run.stdout.decode("utf-8")[:2000]


def test_links_to_hostile_targets_keep_them(kept_document):
    folder, _, _ = kept_document
    run = subprocess.run(["pdfinfo", "-url", "doc.pdf"], cwd=folder, stdout=subprocess.PIPE,
                         check=True, timeout=120)
    uris = [line.split(None, 2)[2] for line in run.stdout.decode("utf-8").splitlines()[1:]]
    found = [urllib.parse.unquote(uri) for uri in uris if uri.startswith("http://example.org/")
             and uri != "http://example.org/"]
    # Three places, one link or two for each target; a link broken over lines is an
    # annotation per line.
    assert set(found) == set(HOSTILE_TARGETS)
    for target in HOSTILE_TARGETS:
        assert found.count(target) >= 3 * (2 if own_text(target) else 1), target
    assert "top" in " ".join(pdf_lines(folder))


def test_paragraphs_of_header_cells_stay_apart(kept_document):
    folder, _, _ = kept_document
    lines = pdf_lines(folder)
    cell = ["Line one", "Line two", "Second paragraph"]
    starts = [n for n, line in enumerate(lines) if line.startswith("Line one")]
    assert [lines[n:n + 3] for n in starts] == [cell, cell]


def test_percent_encoded_fragment_reaches_its_heading(kept_document):
    folder, body, log = kept_document
    assert "\\hyperref[uxfcber]{to}" in body
    assert ("uxfcber", page_of(folder, "\u00dc")) in label_pages(folder)
    assert link_problems(log) == []
