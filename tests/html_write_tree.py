"""Builders of JSON document trees for the HTML writer's tests."""
import json

import velmoran

NO_ATTR = ["", [], []]
SP = {"t": "Space"}
SB = {"t": "SoftBreak"}
LB = {"t": "LineBreak"}
HR = {"t": "HorizontalRule"}


def attr(identifier="", classes=(), pairs=()):
    return [identifier, list(classes), [list(p) for p in pairs]]


def node(name, content):
    return {"t": name, "c": content}


def s(text):
    return node("Str", text)


def words(text):
    """Str and Space inlines for the words of text."""
    out = []
    for i, word in enumerate(text.split(" ")):
        if i:
            out.append(SP)
        out.append(s(word))
    return out


def wrap(name, *inlines):
    return node(name, list(inlines))


def para(*inlines):
    return node("Para", list(inlines))


def plain(*inlines):
    return node("Plain", list(inlines))


def code_block(text, a=NO_ATTR):
    return node("CodeBlock", [a, text])


def raw_block(fmt, text):
    return node("RawBlock", [fmt, text])


def raw_inline(fmt, text):
    return node("RawInline", [fmt, text])


def header(level, a, *inlines):
    return node("Header", [level, a, list(inlines)])


def div(a, *blocks):
    return node("Div", [a, list(blocks)])


def ordered(start, style, *items, delim="Period"):
    return node("OrderedList", [[start, {"t": style}, {"t": delim}], [list(i) for i in items]])


def bullets(*items):
    return node("BulletList", [list(i) for i in items])


def note(*blocks):
    return node("Note", list(blocks))


def link(inlines, url, title="", a=NO_ATTR):
    return node("Link", [a, list(inlines), [url, title]])


def image(inlines, url, title="", a=NO_ATTR):
    return node("Image", [a, list(inlines), [url, title]])


def span(a, *inlines):
    return node("Span", [a, list(inlines)])


def code(text, a=NO_ATTR):
    return node("Code", [a, text])


def math(kind, tex):
    return node("Math", [{"t": kind}, tex])


def citation(cid):
    return {"citationId": cid, "citationPrefix": [], "citationSuffix": [],
            "citationMode": {"t": "NormalCitation"}, "citationNoteNum": 0, "citationHash": 0}


def cite(ids, *inlines):
    return node("Cite", [[citation(i) for i in ids], list(inlines)])


def cell(*blocks, align="AlignDefault", rows=1, cols=1):
    return [NO_ATTR, {"t": align}, rows, cols, list(blocks)]


def row(*cells):
    return [NO_ATTR, list(cells)]


def colspec(align="AlignDefault", width=None):
    w = {"t": "ColWidthDefault"} if width is None else {"t": "ColWidth", "c": width}
    return [{"t": align}, w]


def table(colspecs, head=(), bodies=(), foot=(), caption=(), a=NO_ATTR):
    """bodies: a list of (head rows, body rows) pairs."""
    return node("Table", [
        a, [None, list(caption)], list(colspecs), [NO_ATTR, list(head)],
        [[NO_ATTR, 0, list(h), list(b)] for h, b in bodies], [NO_ATTR, list(foot)]])


def figure(a, caption, *blocks):
    return node("Figure", [a, [None, list(caption)], list(blocks)])


def document(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def html(*blocks):
    return velmoran.convert(document(*blocks), "json", "html")


def every_kind():
    """A document holding every block and inline kind, with markup valid in HTML and XHTML."""
    inlines = [
        s("a&b<c>\"'\x01"), SP, wrap("Emph", s("em")), wrap("Underline", s("u")),
        wrap("Strong", s("strong")), wrap("Strikeout", s("del")), wrap("Superscript", s("sup")),
        wrap("Subscript", s("sub")), wrap("SmallCaps", s("sc")), SB,
        {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("dq")]]},
        {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("sq")]]},
        cite(["one", "t&o"], s("[cite]")), code("x<y", attr("c1", ["haskell"], [("k", "v")])),
        code("plain"), LB, math("InlineMath", "x^2 + y_1"), math("DisplayMath", ""),
        raw_inline("html", "<kbd>k</kbd>"), raw_inline("latex", "\\relax"),
        link([s("outer"), SP, link([s("inner")], "#in", a=attr("i1"))], "http://x/?a=1&b=2",
             "title \"t\"", attr("l1", ["c"], [("rel", "next"), ("my key", "v")])),
        image([s("alt"), SP, wrap("Emph", s("text"))], "img.png", "t", attr("", ["pic"])),
        note(para(s("note"), note(plain(s("nested")))), code_block("n = 1", attr("", ["py"]))),
        span(attr("s1", ["a", "b"], [("title", "t"), ("data-x", "1"), ("odd=key", "v")]),
             s("span")),
    ]
    return [
        header(1, attr("top", ["title"], [("number", "1")]), *words("Every kind")),
        para(*inlines),
        plain(*words("plain text")),
        {"t": "LineBlock", "c": [words("line one"), [s("line two")]]},
        code_block("a < b\n", attr("cb", ["text"], [("k", "v")])),
        code_block("def f(x):\n    return 'y'  # c\n", attr("", ["python", "numberLines"])),
        code_block("fn main() {}\n", attr("", ["rust"])),
        raw_block("html", "<aside>raw</aside>"),
        raw_block("latex", "\\relax"),
        {"t": "BlockQuote", "c": [para(s("quoted"))]},
        ordered(3, "UpperAlpha", [plain(s("a"))], [para(s("b")), para(s("c"))]),
        ordered(1, "Example", [plain(s("ex"))]),
        bullets([plain(s("\u2612"), SP, s("done"))], [para(s("\u2610"), SP, s("todo"))]),
        bullets([plain(s("x")), bullets([plain(s("y"))])], []),
        {"t": "DefinitionList", "c": [[[s("term")], [[para(s("def"))], [plain(s("d2"))]]]]},
        HR,
        table([colspec("AlignLeft", 0.25), colspec("AlignRight", 0.25), colspec("AlignCenter")],
              head=[row(cell(plain(s("h1"))), cell(plain(s("h2"))), cell())],
              bodies=[([row(cell(plain(s("bh")), cols=3))],
                       [row(cell(para(s("a")), rows=2), cell(plain(s("b")), cols=2)),
                        row(cell(plain(s("c"), note(plain(s("in cell"))))), cell())])],
              foot=[row(cell(plain(s("f")), cols=3))], caption=[plain(s("caption"))],
              a=attr("t1")),
        figure(attr("fig"), [plain(s("alt"))], plain(image([s("alt")], "f.png"))),
        figure(NO_ATTR, [para(s("other"))], para(s("content"))),
        div(attr("sec", ["section"]), header(2, NO_ATTR, s("Section")), para(s("body"))),
        div(attr("", ["section", "intro"]), header(3, attr("", ["h"]), s("Intro")),
            para(s("x"))),
        div(attr("d", ["note"], [("role", "note")]), para(s("in div"))),
        div(NO_ATTR),
        header(4, NO_ATTR, s("h4")), header(5, NO_ATTR, s("h5")), header(6, NO_ATTR, s("h6")),
        para(s("last"), note(bullets([plain(s("listed"))]))),
    ]
