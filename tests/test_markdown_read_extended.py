"""The Markdown reader's extended flavour (`markdown`), seen as JSON trees."""
import io
import json
import re
import zipfile

import docutils.nodes
import html5lib
import pytest

import velmoran
from fixtures.markdown_shown import uncalled_notes
from fixtures.tree import (
    HR, NO_ATTR, SB, SP, attr, bullets, cell, code, code_block, colspec, div, figure, header,
    image, link, note, ordered, para, plain, raw_block, raw_inline, row, s, span, table, words)
from test_latex_compile import compile_body, pdf_lines, png
from test_rst_write import docutils_read


def read(text, fmt="markdown"):
    return json.loads(velmoran.convert(text, fmt, "json"))


def blocks(text, fmt="markdown"):
    return read(text, fmt)["blocks"]


def meta(text):
    return read(text)["meta"]


def emph(*inlines):
    return {"t": "Emph", "c": list(inlines)}


def quote(*content):
    return {"t": "BlockQuote", "c": list(content)}


def quoted(kind, *inlines):
    return {"t": "Quoted", "c": [{"t": kind}, list(inlines)]}


def smallcaps(*inlines):
    return {"t": "SmallCaps", "c": list(inlines)}


def meta_inlines(*inlines):
    return {"t": "MetaInlines", "c": list(inlines)}


def meta_blocks(*content):
    return {"t": "MetaBlocks", "c": list(content)}


def meta_bool(value):
    return {"t": "MetaBool", "c": value}


def meta_list(*items):
    return {"t": "MetaList", "c": list(items)}


def deflist(*items):
    return {"t": "DefinitionList", "c": [[list(term), [list(d) for d in defs]]
                                         for term, defs in items]}


def test_front_matter_and_small_caps():
    doc = read("---\ntitle: My *doc*\n---\n\n[Small]{.smallcaps}\n")
    assert doc["meta"] == {"title": meta_inlines(s("My"), SP, emph(s("doc")))}
    assert doc["blocks"] == [para(smallcaps(s("Small")))]


def test_empty_front_matter_is_removed():
    assert read("---\n---\n\n\nText\n") == read("Text\n")
    assert read("---\n---\n")["blocks"] == []
    assert read("---\n---\n")["meta"] == {}


@pytest.mark.parametrize("yaml, expected", [
    ("final: true\nq: \"true\"\na: 'false'", {"final": meta_bool(True), "q": meta_bool(True),
                                              "a": meta_bool(False)}),
    ("n: \"a b\"", {"n": meta_inlines(s("a"), SP, s("b"))}),
    ("h: # x", {"h": meta_inlines(s("# x"))}),
    ("r: ---", {"r": meta_inlines(s("---"))}),
    ("tags:\n- a\n# c\n\n- *b*", {"tags": meta_list(meta_inlines(s("a")),
                                                    meta_inlines(emph(s("b"))))}),
    ("tags:", {"tags": meta_list()}),
    ("k: 1\nk: 2", {"k": meta_inlines(s("2"))}),
    ("b: x\na: y\n\u00e9: z\n: e", {"": meta_inlines(s("e")), "a": meta_inlines(s("y")),
                                   "b": meta_inlines(s("x")), "\u00e9": meta_inlines(s("z"))}),
    ("abstract: |\n  One\n  two", {"abstract": meta_blocks(para(s("One"), SB, s("two")))}),
    ("abstract: |-\n  One\n  two", {"abstract": meta_inlines(s("One"), SB, s("two"))}),
    ("abstract: >-\n  One\n  two", {"abstract": meta_inlines(s("One"), SP, s("two"))}),
    # Folding turns a blank line into a line end, so the lines stay one paragraph.
    ("abstract: >\n  One\n\n  two", {"abstract": meta_blocks(para(s("One"), SB, s("two")))}),
    ("e: |-\nf: |", {"e": meta_inlines(), "f": meta_blocks()}),
    ("l: |-\n  - a\n  - b", {"l": meta_blocks(bullets([plain(s("a"))], [plain(s("b"))]))}),
    ("c: |\n  [x]{.y}", {"c": meta_blocks(para(span(attr("", ["y"]), s("x"))))}),
    ("p: |x", {"p": meta_inlines(s("|x"))}),
])
def test_metadata_block(yaml, expected):
    assert meta("---\n" + yaml + "\n---\n") == expected


@pytest.mark.parametrize("line", ["- a", "  key: v", "key: [a, b]", "key: {a: 1}", "x: &a b",
                                  "x: *a", "just text"])
def test_metadata_errors(line):
    with pytest.raises(velmoran.ConversionError) as error:
        read("---\n" + line + "\n---\n\ntext\n")
    assert str(error.value) == (
        f"invalid pandoc_markdown input: metadata block: {line} is outside the YAML subset "
        "this reads (`key: value`, `key:` with `- item` lines, `#` comments)")


def test_metadata_only_in_the_extended_flavour():
    assert read("---\ntitle: x\n---\n", "gfm")["meta"] == {}


@pytest.mark.parametrize("text, expected", [
    ("```\ncode\n", [para(s("```"), SB, s("code"))]),
    ("~~~ a\n\nx\n", [para(s("~~~"), SP, s("a"), SB, SB, s("x"))]),
    ("```foo bar\nx\n```\n", [para(code("foo bar x"))]),
    ("```foo bar\n```\n", [para(code("foo bar"))]),
    ("```foo bar\nx\n\ny\n```\n", [code_block("x\n\ny", attr("", ["foo"]))]),
    ("```Python\nx\n```\n", [code_block("x", attr("", ["python"]))]),
    ("```math\nx\n```\n", [code_block("x", attr("", ["math"]))]),
    ("``` {#i .c k=v}\nx\n```\n", [code_block("x", attr("i", ["c"], [("k", "v")]))]),
    # Joining: an inline fence, a quote and the paragraphs after them join the paragraph.
    ("a\n```foo bar\nx\n```\n", [para(s("a"), SB, code("foo bar x"))]),
    ("text\n> quote\n", [para(s("text"), SB, s(">"), SP, s("quote"))]),
    ("text\n> a\n> b\n\nnext\n", [para(s("text"), SB, s(">"), SP, s("a"), SB, s(">"), SP,
                                       s("b")), para(s("next"))]),
    ("text\n> # h\n", [para(s("text"), SB, s(">"), SP, s("#"), SP, s("h"))]),
    ("text\n\n> q\n", [para(s("text")), quote(para(s("q")))]),
])
def test_code_fences_and_joining(text, expected):
    assert blocks(text) == expected


@pytest.mark.parametrize("text, expected", [
    ("a\nb\n# H\n", [plain(s("a"), SB, s("b")), header(1, attr("h"), s("H"))]),
    ("a\n\n# H\n", [para(s("a")), header(1, attr("h"), s("H"))]),
    ("a\n```\nx\n```\n", [para(s("a")), code_block("x")]),
    ("a\n***\n", [plain(s("a")), HR]),
    ("- a\n- b\n", [bullets([plain(s("a"))], [plain(s("b"))])]),
    ("![alt](a.png)\n", [figure(NO_ATTR, [plain(s("alt"))], plain(image([s("alt")], "a.png")))]),
    ("![alt](a.png){#f .c}\n",
     [figure(attr("f"), [plain(s("alt"))],
             plain(image([s("alt")], "a.png", a=attr("", ["c"]))))]),
    ("![](a.png)\n", [para(image([], "a.png"))]),
    ("Term\n: one\n: two\n", [deflist(([s("Term")], [[plain(s("one"))], [plain(s("two"))]]))]),
    ("T\n\n: d\n", [deflist(([s("T")], [[para(s("d"))]]))]),
    ("# A {#x .y}\n", [header(1, attr("x", ["y"]), s("A"))]),
])
def test_paragraphs_and_blocks(text, expected):
    assert blocks(text) == expected


@pytest.mark.parametrize("text, expected", [
    ("a | b | c\n--|--\nx | y\n",
     table([colspec(), colspec()], head=[row(cell(plain(s("a"))), cell(plain(s("b"))))],
           bodies=[([], [row(cell(plain(s("x"))), cell(plain(s("y"))))])])),
    ("| a |\n|:-:|-:|\n",
     table([colspec("AlignCenter"), colspec("AlignRight")],
           head=[row(cell(plain(s("a"))), cell())], bodies=[([], [])])),
    # Cells that are not one paragraph stay empty.
    ("a | # b | c\n--|--\n",
     table([colspec()] * 2, head=[row(cell(plain(s("a"))), cell())], bodies=[([], [])])),
    # A GFM row holding code is split again, so its pipes inside code spans stay.
    ("| a | b |\n|---|---|\n| `x|y` | *z* |\n",
     table([colspec()] * 2, head=[row(cell(plain(s("a"))), cell(plain(s("b"))))],
           bodies=[([], [row(cell(plain(code("x|y"))), cell(plain(emph(s("z")))))])])),
])
def test_tables(text, expected):
    assert blocks(text) == [expected]


@pytest.mark.parametrize("text, expected", [
    ("- [ ] a\n- b\n- [x] c\n",
     [bullets([plain(s("\u2610"), SP, s("a"))], [plain(s("b"))],
              [plain(s("\u2612"), SP, s("c"))])]),
    ("- [x]\n", [bullets([plain(s("[x]"))])]),
    ("1. [ ] a\n", [ordered(1, "Decimal", [plain(s("\u2610"), SP, s("a"))])]),
])
def test_task_items(text, expected):
    assert blocks(text) == expected


@pytest.mark.parametrize("text, expected", [
    ("<http://x.y>", [link([s("http://x.y")], "http://x.y", a=attr("", ["uri"]))]),
    ("<a@b.c>", [link([s("a@b.c")], "mailto:a@b.c", a=attr("", ["email"]))]),
    ("www.x.com", [s("www.x.com")]),
    ("[x](<a b>)", [link([s("x")], "a%20b")]),
    ("[x](<\u00e9\u00a0{|}>)", [link([s("x")], "\u00e9%C2%A0%7B%7C%7D")]),
    ("[x](y){#i}", [link([s("x")], "y", a=attr("i"))]),
    ("a <!DOCTYPE x>", [s("a"), SP, s("<!DOCTYPE"), SP, s("x>")]),
    ("a <!-- c -->", [s("a"), SP, raw_inline("html", "<!-- c -->")]),
    ("`  a  `", [code("a")]),
    ("`a`{.b}", [code("a", attr("", ["b"]))]),
    ("x^2^ H~2~O", [s("x"), {"t": "Superscript", "c": [s("2")]}, SP, s("H"),
                    {"t": "Subscript", "c": [s("2")]}, s("O")]),
    ("a^[b *c*]", [s("a"), note(para(s("b"), SP, emph(s("c"))))]),
    ("a -- b --- c...", [s("a"), SP, s("\u2013"), SP, s("b"), SP, s("\u2014"), SP,
                         s("c\u2026")]),
    ("\"a b\"", [quoted("DoubleQuote", s("a"), SP, s("b"))]),
    ("\"a 'b' c\"", [quoted("DoubleQuote", s("a"), SP, quoted("SingleQuote", s("b")), SP,
                            s("c"))]),
    ("\"a *b* c\"", [quoted("DoubleQuote", s("a"), SP, emph(s("b")), SP, s("c"))]),
    ("\"*a* b\" c", [quoted("DoubleQuote", emph(s("a")), SP, s("b")), SP, s("c")]),
    ("[hello]{#h .note lang=en}", [span(attr("h", ["note"], [("lang", "en")]), s("hello"))]),
    ("[Small]{.smallcaps .x}", [span(attr("", ["x"]), smallcaps(s("Small")))]),
    ("[a]{}", [span(NO_ATTR, s("a"))]),
    ("[a]{b}", [s("[a]{b}")]),
    ("[a] {.x}", [s("[a]"), SP, s("{.x}")]),
    ("[a]{k=\"x y\"}", [span(attr("", [], [("k", "x y")]), s("a"))]),
    ("[a [b]{.x} c]{.y}", [span(attr("", ["x"]), s("a"), SP, s("[b")), SP, s("c]{.y}")]),
    ("<span class=a>x</span>", [span(attr("", ["a"]), s("x"))]),
    ("<span>x", [raw_inline("html", "<span>"), s("x")]),
])
def test_inlines(text, expected):
    assert blocks(text) == [para(*expected)]


def link_targets(value):
    """The targets of the links in a JSON tree, in document order."""
    if isinstance(value, list):
        return [url for item in value for url in link_targets(item)]
    if not isinstance(value, dict):
        return []
    if value.get("t") == "Link":
        return [value["c"][2][0]] + link_targets(value["c"][1])
    return link_targets(value.get("c"))


def test_references_take_their_own_definitions_escaped_target():
    # Two targets of one length, one escaped and one not, named in turns by references, and
    # given by links in texts read again on their own between them (the cells of a pipe table
    # row holding code, a raw div), and references in a picture's description.
    text = ("[a][e] [b][p] [c][e]\n\n"
            "| x | y |\n|---|---|\n| [a](<a b>) `q` | [b](<a+b>) [c](<a b>) |\n\n"
            "[a][e] [b][p]\n\n"
            "<div>\n[c](<a+b>) [d](<a b>)\n</div>\n\n"
            "![[a][p] [b][e]](i.png)\n\n"
            "[e]: <a b>\n[p]: <a+b>\n")
    e, p = "a%20b", "a+b"
    # The figure's caption and its picture's description each hold the description's links.
    assert link_targets(blocks(text)) == [e, p, e, e, p, e, e, p, p, e, p, e, p, e]


@pytest.mark.parametrize("text, ids", [
    ("# Hello, World!\n# a  b\n# a.b\n# 1. Intro\n# 123\n# \u00dcber Uns\n",
     ["hello-world", "a-b", "a.b", "intro", "section", "\u00fcber-uns"]),
    ("# A {#intro}\n\n# Intro\n", ["intro", "intro-1"]),
    ("# A {#a}\n\n# B {#a}\n", ["a", "a"]),
])
def test_header_ids(text, ids):
    assert [b["c"][1][0] for b in blocks(text) if b["t"] == "Header"] == ids


@pytest.mark.parametrize("text, expected", [
    ("<div>\nhello\n</div>\n", [div(NO_ATTR, para(s("hello")))]),
    ("<section>\nhello\n<hr>\n", [raw_block("html", "<section>"), plain(s("hello")),
                                  raw_block("html", "<hr>")]),
    ("<pre>\n  *x*\n</pre>\n", [raw_block("html", "<pre>\n  *x*\n</pre>")]),
    ("<b>\n*a*\n</b>\n", [para(raw_inline("html", "<b>"), SB, emph(s("a")), SB,
                               raw_inline("html", "</b>"))]),
    ("<!-- a -->\n", [raw_block("html", "<!-- a -->")]),
    ("<div>\n    text\n</div>\n", [div(NO_ATTR, para(s("text")))]),
    ("<DIV class=x>\n\ny\n\n</Div>\n", [div(attr("", ["x"]), para(s("y")))]),
    ("<div id=a>\n\nrest\n", [div(attr("a"), para(s("rest")))]),
    ("<div>a</div>\n", [div(NO_ATTR, plain(s("a")))]),
    ("<p>one</p>\ntwo\n", [raw_block("html", "<p>"), plain(s("one")), raw_block("html", "</p>"),
                           para(s("two"))]),
])
def test_raw_html(text, expected):
    assert blocks(text) == expected


def test_raw_html_comment_in_commonmark():
    assert blocks("<!-- a -->\n", "commonmark") == [raw_block("html", "<!-- a -->\n")]


def nests(text):
    """The JSON text of the document, whatever it holds."""
    return velmoran.convert(text, "markdown", "json")


DEEP = "> " * 250 + "x"


@pytest.mark.parametrize("text, check", [
    # A block scalar too deep to read again is its plain text.
    ("---\nk: |\n  " + DEEP + "\n---\n",
     lambda d: d["meta"]["k"] == meta_blocks(para(*words(DEEP)))),
    # A pipe-table cell in a paragraph.
    ("a | b | c\n--|--\nz | " + DEEP + "\n",
     lambda d: d["blocks"][0]["c"][4][0][3][0][1][1] == cell(plain(*words(DEEP)))),
    # A GFM row with code, split again.
    ("| a | b |\n|---|---|\n| `c` | " + DEEP + " |\n",
     lambda d: d["blocks"][0]["c"][4][0][3][0][1][1] == cell(plain(*words(DEEP)))),
    # A quote joined to the paragraph before it: a lazy line reads deeper on its own.
    ("text\n   > a\nabc" + "- " * 250 + "x\n",
     lambda d: [b["t"] for b in d["blocks"]] == ["Plain", "BlockQuote"]),
    # An HTML segment.
    ("<div>\n" + DEEP + "\n</div>\n",
     lambda d: d["blocks"] == [div(NO_ATTR, para(*words(DEEP)))]),
    # An HTML block of inline tags read as the rest of a paragraph.
    ("<b>\n" + DEEP + "\n",
     lambda d: d["blocks"] == [raw_block("html", "<b>\n" + DEEP + "\n")]),
])
def test_deep_texts_read_again_fall_back(text, check):
    assert check(json.loads(nests(text)))


@pytest.mark.parametrize("depth, nested", [(197, True), (198, False)])
def test_texts_read_again_count_the_depth_they_stand_at(depth, nested):
    # The div's block stands at depth 1: 197 quotes, a paragraph and its text fit in 200.
    doc = blocks("<div>\n" + "> " * depth + "x\n</div>\n")
    inner = doc[0]["c"][1][0]
    assert (inner["t"] == "BlockQuote") == nested


def tree_depth(json_text):
    """The most tree nodes (objects with a "t") nested in a JSON text, counted without recursion."""
    text = re.sub(r'"(?:[^"\\]|\\.)*"', lambda m: '"t"' if m.group(0) == '"t"' else '""', json_text)
    nodes, depth, deepest = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "{[":
            nodes.append(text.startswith('{"t"', i))
            depth += nodes[-1]
            deepest = max(deepest, depth)
        elif ch in "}]":
            depth -= nodes.pop()
    return deepest


def inside(items, kind, count=1):
    """The content of `count` containers of a kind, each the only item of the one before."""
    for _ in range(count):
        assert len(items) == 1 and items[0]["t"] == kind, (kind, [i["t"] for i in items])
        content = items[0]["c"]
        items = content[-1] if kind in ("Div", "Span") else content
    return items


def test_div_groups_stop_at_200_levels_in_the_whole_tree():
    # Seven quotes, each inside the one before and opening 199 divs of its own: counted per
    # list, the divs nested 1393 deep, and the HTML writer left out the text below its limit.
    lines = []
    for q in range(1, 8):
        lines += ["> " * q + "<div>"] * 199 + ["> " * q]
    text = "\n".join(lines) + "\n" + "> " * 7 + "end\n"
    # The first quote's blocks stand at depth 2, so 198 divs fill 199 levels; the other
    # quotes' tags stay raw, and the six quotes, the paragraph and its text follow.
    assert tree_depth(nests(text)) == 207
    assert "end" in velmoran.convert(text, "markdown", "html")


S, E = "<span>", "</span>"


@pytest.mark.parametrize("text, path, limit", [
    # 150 divs put the quote at depth 151; its blocks stand at 152, so 48 more divs reach 199.
    (lambda m: "<div>\n\n" * 150 + "> <div>\n>\n" * m + "> x\n",
     [("Div", 150), ("BlockQuote", 1)], 48),
    # The paragraph's inlines stand at 2; 150 spans put the emphasis's inlines at 153.
    (lambda m: S * 150 + "*" + S * m + "x" + E * m + "*" + E * 150 + "\n",
     [("Para", 1), ("Span", 150), ("Emph", 1)], 47),
    # A bracketed span is found before the spans around it are paired, yet counts them.
    (lambda m: S * 150 + "[" + S * m + "x" + E * m + "]{.a}" + E * 150 + "\n",
     [("Para", 1), ("Span", 151)], 47),
    # A note's blocks stand below its reference, wherever the note is defined.
    (lambda m: S * 150 + "[^1]" + E * 150 + "\n\n[^1]: " + S * m + "y" + E * m + "\n",
     [("Para", 1), ("Span", 150), ("Note", 1), ("Para", 1)], 46),
])
def test_groups_count_the_depth_their_list_stands_at(text, path, limit):
    kind = "Div" if path[0][0] == "Div" else "Span"
    # What the innermost group holds at the limit, and one tag past it, which stays raw.
    held = {"Div": (["Para"], ["RawBlock", "Para"]),
            "Span": (["Str"], ["RawInline", "Str", "RawInline"])}[kind]
    for m, expected in zip((limit, limit + 1), held):
        items = blocks(text(m))
        for outer, count in path:
            items = inside(items, outer, count)
        assert [i["t"] for i in inside(items, kind, limit)] == expected


@pytest.mark.parametrize("text, made, kept", [
    # 195 quotes, a paragraph and two emphases put the inner list at depth 199.
    ('*a _"b"_*', emph(s("a"), SP, emph(quoted("DoubleQuote", s("b")))),
     emph(s("a"), SP, emph(s("\u201cb\u201d")))),
    # A bracketed span needs room for two levels (a Span around SmallCaps).
    ("*[a]{.c}*", emph(span(attr("", ["c"]), s("a"))), emph(s("[a]{.c}"))),
])
def test_quotes_and_bracketed_spans_stop_at_the_group_limit(text, made, kept):
    for quotes, expected in [(195, made), (196, kept)]:
        doc = blocks("> " * quotes + text + "\n")
        assert inside(doc, "BlockQuote", quotes) == [para(expected)]


# ---- A note in the caption of a lone image's figure ----------------------------------------

CAPTION_NOTE = "Text.\n\n![A caption^[The note.]](i.png)\n"


def test_figure_of_a_lone_image_keeps_the_note_in_its_caption_only():
    [_, fig] = blocks(CAPTION_NOTE)
    note_ = note(para(s("The"), SP, s("note.")))
    assert fig == figure(NO_ATTR, [plain(s("A"), SP, s("caption"), note_)],
                         plain(image([s("A"), SP, s("caption")], "i.png")))


def html_text_and_notes(pages):
    """The text of HTML pages as html5lib reads them, and their note back links that lead
    nowhere."""
    roots = [html5lib.HTMLParser(namespaceHTMLElements=False).parse(page) for page in pages]
    return "".join("".join(r.itertext()) for r in roots), sum(map(uncalled_notes, pages))


def test_note_in_a_figure_caption_is_written_once_by_every_writer(tmp_path):
    text, uncalled = html_text_and_notes([velmoran.convert(CAPTION_NOTE, "markdown", "html")])
    assert text.count("The note.") == 1 and uncalled == 0

    book = zipfile.ZipFile(io.BytesIO(velmoran.convert(CAPTION_NOTE, "markdown", "epub")))
    pages = [book.read(n).decode("utf-8") for n in book.namelist() if n.endswith(".xhtml")
             and "nav" not in n]
    text, uncalled = html_text_and_notes(pages)
    assert text.count("The note.") == 1 and uncalled == 0

    (tmp_path / "i.png").write_bytes(png())
    compile_body(tmp_path, velmoran.convert(CAPTION_NOTE, "markdown", "latex"))
    shown = "\n".join(pdf_lines(tmp_path))
    assert shown.count("The note.") == 1, shown

    doctree, messages = docutils_read(velmoran.convert(CAPTION_NOTE, "markdown", "rst"))
    assert messages == ""
    assert len(list(doctree.findall(docutils.nodes.footnote))) == 1
    assert len(list(doctree.findall(docutils.nodes.footnote_reference))) == 1
    assert [n["alt"] for n in doctree.findall(docutils.nodes.image)] == ["A caption"]

    # The extended flavour writes the caption once, and its reader reads the one note back.
    out = velmoran.convert(CAPTION_NOTE, "markdown", "markdown")
    assert out == "Text.\n\n![A caption[^1]](i.png)\n\n[^1]: The note.\n"
    assert blocks(out) == blocks(CAPTION_NOTE)
