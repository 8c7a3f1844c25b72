"""The HTML reader seen as JSON trees: blocks, inlines, header identifiers, source preparation,
metadata and the nesting limit."""
import json

import pytest

import velmoran
from fixtures.html_anchors import assert_links_reach
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, code, code_block, div, header, image, link, node,
    ordered, para, plain, s, span, words, wrap)

TOO_DEEP = "invalid html input: html nests deeper than 200 levels"


def read(text):
    return json.loads(velmoran.convert(text, "html", "json"))


def blocks(text):
    return read(text)["blocks"]


def inlines(text):
    """The inlines of a page holding one paragraph."""
    [paragraph] = blocks(text)
    assert paragraph["t"] == "Para"
    return paragraph["c"]


def meta_inlines(*inlines_):
    return {"t": "MetaInlines", "c": list(inlines_)}


def fails_too_deep(text):
    with pytest.raises(velmoran.ConversionError) as error:
        read(text)
    return str(error.value) == TOO_DEEP


def test_empty_text_is_an_empty_document():
    assert read("") == {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": []}


@pytest.mark.parametrize("head, expected", [
    ("<title> A  B </title>", {"title": meta_inlines(SP, s("A"), SP, s("B"), SP)}),
    ("<title> \n </title>", {}),
    ('<meta name="author" content="a"><meta name="author" content="b">',
     {"author": {"t": "MetaList", "c": [meta_inlines(s("a")), meta_inlines(s("b"))]}}),
    ('<meta name="" content="a"><meta name="x">', {}),
    ('<meta name="x" content="">', {"x": meta_inlines()}),
    # The reader's own rewriting leaves raw-text elements alone.
    ("<title>a<b/>c</title>", {"title": meta_inlines(s("a<b/>c"))}),
    # A self-closed title is empty; it no longer swallows the page.
    ("<title/><meta name='k' content='v'>", {"k": meta_inlines(s("v"))}),
])
def test_metadata_from_the_head(head, expected):
    assert read(f"<html><head>{head}</head><body><p>x</p></body></html>")["meta"] == expected


def test_lang_and_body_metadata():
    assert read('<html lang=""><p>x')["meta"] == {}
    page = read('<html lang="de"><body><title>t</title><meta name="a" content="b"><p>x</p>')
    assert page["meta"] == {"lang": meta_inlines(s("de"))}


@pytest.mark.parametrize("tag", ["title", "script", 'script src="a.js"', "style", "textarea"])
def test_self_closed_raw_text_elements_keep_the_page(tag):
    page = f"<html><head><{tag}/></head><body><h1 id='h'>Head</h1><p>text</p></body></html>"
    assert blocks(page) == [header(1, attr("h"), s("Head")), para(s("text"))]
    assert "title" not in read(page)["meta"]


@pytest.mark.parametrize("page, expected", [
    # Loose text beside paragraph-like blocks becomes Para in the body, stays Plain elsewhere.
    ("a<p>b</p>", [para(s("a")), para(s("b"))]),
    ("<div>a</div>", [div(NO_ATTR, plain(s("a")))]),
    ("<blockquote>a</blockquote>", [node("BlockQuote", [plain(s("a"))])]),
    ("<main>a<p>b</p></main><p>outside</p>", [plain(s("a")), para(s("b"))]),
    ('<div role="main">a<p>b</p></div>', [plain(s("a")), para(s("b"))]),
    # Promotion looks only at the result's own blocks.
    ("a<div><p>b</p></div>", [plain(s("a")), div(NO_ATTR, para(s("b")))]),
    ("<ul><li>a<ul><li>b</li></ul></li></ul>",
     [bullets([plain(s("a")), bullets([plain(s("b"))])])]),
    ("<ul><li>a<p>b</p></li></ul>", [bullets([para(s("a")), para(s("b"))])]),
    ("<p></p><p> \n </p>", []),
    ("<hr>", [HR]),
    ('<ol start="3" type="i"><li>a</li></ol>', [ordered(3, "LowerRoman", [plain(s("a"))],
                                                        delim="DefaultDelim")]),
    ('<ol start=" 3" type="disc"><li>a</li></ol>',
     [ordered(1, "DefaultStyle", [plain(s("a"))], delim="DefaultDelim")]),
    ('<ol start="-2" type="A"><li>a</li></ol>',
     [ordered(-2, "UpperAlpha", [plain(s("a"))], delim="DefaultDelim")]),
    ('<ol start="99999999999999999999"><li>a</li></ol>',
     [ordered(1, "DefaultStyle", [plain(s("a"))], delim="DefaultDelim")]),
    ("<ul>x<ul><li>a</li></ul><li>b</li></ul>", [bullets([plain(s("b"))])]),
    ('<ul><li id="i1">a <b>b</b><p>c</p></li></ul>',
     [bullets([para(span(attr("i1"), s("a"), SP, wrap("Strong", s("b")))), para(s("c"))])]),
    ('<ul><li id="i2"> <p>a</p></li></ul>', [bullets([div(attr("i2"), para(s("a")))])]),
    ('<ul><li id="">a</li></ul>', [bullets([plain(span(attr(""), s("a")))])]),
    ("<dl><dt>a</dt><dt>b</dt><dd>c</dd><dd>d</dd></dl>",
     [node("DefinitionList", [[[s("a"), LB, s("b")], [[plain(s("c"))], [plain(s("d"))]]]])]),
    ("<dl><dd>c</dd></dl>", [node("DefinitionList", [[[], [[plain(s("c"))]]]])]),
    ('<section id="s1"><h2 id="s1">T</h2></section>',
     [div(attr("s1", ["section"]), header(2, NO_ATTR, s("T")))]),
    ("<s><p>a</p></s>", [para(s("a"))]),
    ("<s>a</s>", [plain(wrap("Strikeout", s("a")))]),
    ("<nav><p>a</p></nav><aside>b</aside>", [para(s("a")), para(s("b"))]),
    ("<aside>b</aside>", [plain(s("b"))]),
    # An endnotes container that no reference calls stays; a title page goes.
    ('<div role="doc-endnotes"><p>a</p></div><section epub:type="titlepage"><p>b</p></section>',
     [div(attr("", [], [("role", "doc-endnotes")]), para(s("a")))]),
    ('<ol role="doc-endnotes"><li>a</li></ol>',
     [ordered(1, "DefaultStyle", [plain(s("a"))], delim="DefaultDelim")]),
    ("<details><p>a</p><p>b</p></details>", [plain(s("a"), SB, s("b"))]),
    ('<figure id="f"><img src="i.png"><figcaption>one</figcaption><figcaption>two</figcaption>'
     "</figure>",
     [node("Figure", [attr("f"), [None, [plain(s("two"))]],
                      [plain(image([], "i.png"))]])]),
    ("<header class='h'><h1 id='x'>T</h1></header>",
     [div(attr("", ["h"]), header(1, attr("x"), s("T")))]),
    # Templates are read as if their content stood in their place.
    ("<body><template><p>a</p></template><p>b</p>", [para(s("a")), para(s("b"))]),
    ("<svg:rect/><p>x</p>", [para(s("x"))]),
    ("<div/>text", [div(NO_ATTR), plain(s("text"))]),
    # The first nobr closes before the second opens, though a marquee's marker stands behind
    # it: the paragraph that follows is a block of the body, not text inside the first nobr.
    ("<nobr><table><marquee></table><nobr>x</nobr><p>y</p>", [para(s("x")), para(s("y"))]),
])
def test_blocks(page, expected):
    assert blocks(page) == expected


@pytest.mark.parametrize("page, expected", [
    ('<pre><code class="language-python">x = 1\n</code></pre>',
     [code_block("x = 1", attr("", ["python"]))]),
    # The code element's identifier, which the pre's own displaces, stays before the block.
    ('<pre class="x" id="p"><code class="language-python" id="c" data-k="v">y</code></pre>',
     [div(attr("c")), code_block("y", attr("p", ["x"], [("k", "v")]))]),
    # The code element is the source only when white space alone stands beside it; a pre
    # that holds other text or elements is read whole.
    ('<pre><code id="c">a<br>b</code>kept</pre>', [code_block("a\nbkept", attr("c"))]),
    ("<pre>one\n<strong>two</strong> three <code>four</code>\nfive</pre>",
     [code_block("one\ntwo three four\nfive")]),
    ('<pre><code>a</code><code class="language-c">b</code></pre>', [code_block("ab")]),
    ('<pre> \n<!-- c --><code class="language-c">x\n</code>\n</pre>',
     [code_block("x", attr("", ["c"]))]),
    ("<pre>a\tb</pre>", [code_block("a  b")]),
    ('<pre title=">">\nx</pre>', [code_block("\nx", attr("", [], [("title", ">")]))]),
    ("<pre>\r\nx</pre>", [code_block("x")]),
    ("<pre>\n\nx\n\n</pre>", [code_block("\n\nx\n")]),
    ("<pre><![CDATA[a<b]]></pre>", [code_block("a<b")]),
    ("<pre>" + "<span>" * 600 + "deep" + "</span>" * 600 + "</pre>", [code_block("deep")]),
])
def test_code_blocks(page, expected):
    assert blocks(page) == expected


def test_identifiers_inside_code_blocks_stay_link_targets():
    page = ('<pre><strong id="g-expr">expr</strong> ::= <a href="#g-term">term</a> "+" '
            '<a href="#g-expr">expr</a>\n<strong id="g-term">term</strong> ::= '
            '<a name="g-num">NUMBER</a></pre>'
            '<pre id="own"><span id="l1">one</span>\n<span id="l2">two</span></pre>'
            '<p><a href="#g-expr">expr</a> <a href="#g-term">term</a> <a href="#g-num">number</a> '
            '<a href="#l1">line 1</a> <a href="#l2">line 2</a> <a href="#own">own</a></p>')
    # The first identifier inside a block without one becomes its own; the others stand on
    # empty divisions before it.
    assert blocks(page)[:5] == [
        div(attr("g-term")), div(attr("g-num")),
        code_block('expr ::= term "+" expr\nterm ::= NUMBER', attr("g-expr")),
        div(attr("l1")), div(attr("l2"))]
    out = velmoran.convert(page, "html", "html")
    assert_links_reach(out, ["g-expr", "g-term", "g-num", "l1", "l2", "own"])
    assert 'term ::= NUMBER' in velmoran.convert(page, "html", "plain")


def test_header_identifiers():
    page = "".join(f"<h2>{t}</h2>" for t in
                   ["Intro", "Intro", "Intro", "1. Getting started", "2024", "", "A <q>b</q> "
                    "<code>c</code> <math>x</math>"])
    ids = [b["c"][1][0] for b in blocks(page)]
    assert ids == ["intro", "intro-1", "intro-2", "getting-started", "section", "section-1",
                   "a-c-x"]
    # Generated identifiers keep apart from the explicit ones, also from those that come later.
    explicit = '<h1 id="intro-1">x</h1><h1>Intro</h1><h1>Intro</h1><h1 id="intro">y</h1>'
    assert [b["c"][1][0] for b in blocks(explicit)] == ["intro-1", "intro-2", "intro-3", "intro"]


@pytest.mark.parametrize("page, expected", [
    # Every Sphinx page: the section's own id and the header's text agree.
    ('<section id="expressions"><span id="id1"></span><h1>Expressions</h1></section>',
     [div(attr("expressions", ["section"]), plain(span(attr("id1"))),
          header(1, attr("expressions-1"), s("Expressions")))]),
    # A section opened by the header it is named after keeps the name for itself alone, as
    # before; a header further down the section keeps apart from it.
    ('<section id="x"><h1>X</h1></section><section id="y"><p>a</p><h1>Y</h1></section>',
     [div(attr("x", ["section"]), header(1, attr(""), s("X"))),
      div(attr("y", ["section"]), para(s("a")), header(1, attr("y-1"), s("Y")))]),
    # Any element's id counts, before or after the header, and an anchor's name too.
    ('<h2>Later</h2><p id="later">x</p><p><a name="later-1"></a>y</p>',
     [header(2, attr("later-2"), s("Later")), para(span(attr("later")), s("x")),
      para(span(attr("later-1")), s("y"))]),
    # The markup of an svg is kept whole inside an image: its ids are not the page's.
    ('<h2>Shape</h2><p><svg id="shape"><g id="shape-1"/></svg></p>',
     [header(2, attr("shape"), s("Shape")), para(image([], "data:image/svg+xml;base64,"
      "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIGlkPSJzaGFwZSI+PGcgaWQ9InNoYXBlLTEiIC8+PC9zdmc+"))]),
])
def test_generated_identifiers_keep_apart_from_explicit_ones(page, expected):
    assert blocks(page) == expected


def test_headers_in_notes_keep_apart_from_the_page_identifiers():
    page = ('<p>a<a role="doc-noteref" href="#fn1">1</a></p><h2 id="note">N</h2>'
            '<section role="doc-endnotes"><ol><li id="fn1"><h3>Note</h3></li></ol></section>')
    [first, _] = blocks(page)
    assert first["c"][1]["c"][0]["c"][1][0] == "note-1"


@pytest.mark.parametrize("page, expected", [
    ("x<b> bold </b>y", [s("x"), SP, wrap("Strong", s("bold")), SP, s("y")]),
    ("x<b></b>", [s("x"), wrap("Strong")]),
    ("x<b>y</b><b>z</b>", [s("x"), wrap("Strong", s("y"), s("z"))]),
    ("<i>a</i><em>b</em><u>c</u><ins>d</ins><del>e</del><sup>f</sup><sub>g</sub>",
     [wrap("Emph", s("a"), s("b")), wrap("Underline", s("c"), s("d")), wrap("Strikeout", s("e")),
      wrap("Superscript", s("f")), wrap("Subscript", s("g"))]),
    ('<span class="smallcaps">a</span>', [wrap("SmallCaps", s("a"))]),
    ('<span class="smallcaps x">a</span>', [span(attr("", ["smallcaps", "x"]), s("a"))]),
    ('<span class="smallcaps" id="i">a</span>', [span(attr("i", ["smallcaps"]), s("a"))]),
    ("<kbd>Ctrl</kbd>", [span(attr("", ["kbd"]), s("Ctrl"))]),
    ('<abbr title="t">a</abbr>', [span(attr("", ["abbr"], [("title", "t")]), s("a"))]),
    ("<code>a\n  b</code>", [code("a b")]),
    ('<samp class="x">a</samp><var>v</var>',
     [code("a", attr("", ["sample", "x"])), code("v", attr("", ["variable"]))]),
    ("<q>a <q>b</q></q>", [node("Quoted", [{"t": "DoubleQuote"}, [
        s("a"), SP, node("Quoted", [{"t": "SingleQuote"}, [s("b")]])]])]),
    ('<a name="top">x</a>', [span(attr("top"), s("x"))]),
    ('<a id="i" name="n" href="#u" title="t" class="c">x</a>',
     [link([s("x")], "#u", "t", attr("i", ["c"]))]),
    ('<a role="doc-noteref" href="#fn1">1</a>',
     [link([s("1")], "#fn1", a=attr("", [], [("role", "doc-noteref")]))]),
    ('<img src="i.png" alt="a b" title="t" width="3">',
     [image([s("a"), SP, s("b")], "i.png", "t", attr("", [], [("width", "3")]))]),
    # Browsers strip the white space around a URL before they use it.
    ('<a href=" http://example.org/a \n">x</a><img src="\ti.png\f">',
     [link([s("x")], "http://example.org/a"), image([], "i.png")]),
    ('<a href="a b">x</a>', [link([s("x")], "a b")]),
    ("a<!-- c -->b", [s("ab")]),
    ("a<script>x</script><style>y</style>b", [s("ab")]),
    ("a <br> b", [s("a"), LB, s("b")]),
    ('<input type="checkbox" checked>x', [s("x")]),
    ("<cite>a</cite> <time>b</time>", [s("a"), SP, s("b")]),
    ('<span a=1 a b=2>x</span>', [span(attr("", [], [("a", "1"), ("b", "2")]), s("x"))]),
    # White space at the edges of a span or a link moves out of it and keeps the words apart;
    # a span of white space only gives it once, after the span.
    ("<span>a</span><span> </span><span>b</span>",
     [span(NO_ATTR, s("a")), span(NO_ATTR), SP, span(NO_ATTR, s("b"))]),
    ("<span>a </span>b", [span(NO_ATTR, s("a")), SP, s("b")]),
    ('a<a href="x"> b</a>', [s("a"), SP, link([s("b")], "x")]),
    ('<em>type<span class="w"> </span></em>PyNumberMethods',
     [wrap("Emph", s("type"), span(attr("", ["w"]))), SP, s("PyNumberMethods")]),
    ("a<span>\n b \n</span>c", [s("a"), SB, span(NO_ATTR, s("b")), SB, s("c")]),
    ('a<a name="q">\n</a>b', [s("a"), span(attr("q")), SB, s("b")]),
    ('a<span class="smallcaps"> x</span>', [s("a"), SP, wrap("SmallCaps", s("x"))]),
    # Formatting keeps its own rule, and the named spans stay trimmed.
    ("x<b> </b>y", [s("x"), SP, wrap("Strong"), SP, s("y")]),
    ("x<kbd> k </kbd>y", [s("x"), span(attr("", ["kbd"]), s("k")), s("y")]),
])
def test_inlines(page, expected):
    assert inlines(f"<p>{page}</p>") == expected


def dl(*items):
    return node("DefinitionList", [list(i) for i in items])


@pytest.mark.parametrize("page, expected", [
    # A paragraph, term or quotation keeps its id as an empty Span where its text begins...
    ('<p id="p1">a</p>', [para(span(attr("p1")), s("a"))]),
    ('<blockquote id="q"><p>a</p></blockquote>', [node("BlockQuote", [para(span(attr("q")), s("a"))])]),
    ('<dl><dt id="t">term</dt><dd id="d">def</dd><dt id="u">u</dt><dt>v</dt><dd><ul><li>w</li></ul></dd></dl>',
     [dl([[span(attr("t")), s("term")], [[plain(span(attr("d")), s("def"))]]],
         [[span(attr("u")), s("u"), LB, s("v")], [[bullets([plain(s("w"))])]]])]),
    # ... and as a Div around the node where it has no text of its own.
    ('<p id="p2"></p>', [div(attr("p2"))]),
    ('<blockquote id="q"><ul><li>a</li></ul></blockquote>',
     [div(attr("q"), node("BlockQuote", [bullets([plain(s("a"))])]))]),
    ('<ul id="u"><li>a</li></ul><hr id="h">', [div(attr("u"), bullets([plain(s("a"))])), div(attr("h"), HR)]),
    ('<dl><dd id="d"><ul><li>w</li></ul></dd></dl>', [dl([[], [[div(attr("d"), bullets([plain(s("w"))]))]]])]),
    # Elements that leave only their content: the anchor comes first and the blocks keep
    # their level.
    ('<article id="a"><h1 id="h">T</h1><p>x</p></article><aside id="b"><p>y</p></aside>',
     [div(attr("a")), header(1, attr("h"), s("T")), para(s("x")), para(span(attr("b")), s("y"))]),
    ('<figure><img src="i.png"><figcaption id="c">cap</figcaption></figure>',
     [node("Figure", [NO_ATTR, [None, [plain(span(attr("c")), s("cap"))]], [plain(image([], "i.png"))]])]),
    # Inline elements without an Attr.
    ('<p><sup id="r1"><a href="#n">1</a></sup> <q id="q">x</q> <cite id="c">c</cite>'
     '<b id="s"> y</b></p>',
     [para(wrap("Superscript", span(attr("r1")), link([s("1")], "#n")), SP,
           node("Quoted", [{"t": "DoubleQuote"}, [span(attr("q")), s("x")]]), SP,
           span(attr("c")), s("c"), SP, wrap("Strong", span(attr("s")), s("y")))]),
    ('<span>a<p id="p">x</p></span>', [plain(span(NO_ATTR, s("a"), SB, span(attr("p")), s("x")))]),
    # Nodes with an identifier of their own, list items (already kept) and empty ids: unchanged.
    ('<div id="d"><p id="">x</p></div><h2 id="h">H</h2><ul><li id="i">y</li></ul>',
     [div(attr("d"), para(s("x"))), header(2, attr("h"), s("H")),
      bullets([plain(span(attr("i"), s("y")))])]),
])
def test_identifiers_kept_as_anchors(page, expected):
    assert blocks(page) == expected


def test_links_into_a_book_arrive_at_their_anchors():
    from fixtures.epub import book
    doc = json.loads(velmoran.convert(book({
        "ch1.xhtml": '<p><a href="ch2.xhtml#p2">to</a> <a href="ch2.xhtml#api">api</a></p>',
        "ch2.xhtml": '<h1>Intro</h1><p id="p2">x</p><dl><dt id="api">f</dt><dd>d</dd></dl>'}),
        "epub", "json"))
    flat = json.dumps(doc)
    for target in ["ch2.xhtml_p2", "ch2.xhtml_api"]:
        assert f'"#{target}"' in flat and f'[["{target}", [], []], []]' in flat
    # Chapter headers keep the identifiers they carry, none generated.
    assert header(1, NO_ATTR, s("Intro")) in doc["blocks"]


# The shape of a Sphinx page: section ids beside header texts, API terms and footnotes as link
# targets, a word's space in a span of its own.
SPHINX_PAGE = """<div class="body" role="main">
<section id="number-protocol"><span id="number"></span><h1>Number Protocol<a class="headerlink"
href="#number-protocol">\u00b6</a></h1>
<dl class="c function"><dt class="sig sig-object c" id="c.PyNumber_Check"><span class="kt">int</span
><span class="w"> </span><span class="sig-name descname">PyNumber_Check</span>(<a
href="#c.PyObject">PyObject</a><span class="w"> </span>*o)</dt>
<dd><p>Returns 1 if <em>o</em> is a number.<a class="footnote-reference brackets" href="#id3"
id="id1" role="doc-noteref">1</a></p></dd></dl>
<p id="c.PyObject">The <em>type<span class="w"> </span></em>PyNumberMethods, see
<a href="#number">Number</a> and <a href="#c.PyNumber_Check">the check</a>.</p>
<section id="number-methods"><h2>Number methods</h2><p>See <a href="#number-protocol">above</a>.</p>
</section>
<aside class="footnote-list brackets"><aside class="footnote brackets" id="id3" role="doc-footnote">
<span class="label"><a role="doc-backlink" href="#id1">1</a></span><p>A footnote.</p></aside></aside>
</section></div>"""


def identifiers_and_targets(node, ids, targets):
    """Every identifier of an Attr under node, and every internal link's target."""
    if isinstance(node, dict):
        if node.get("t") == "Link" and node["c"][2][0].startswith("#"):
            targets.append(node["c"][2][0][1:])
        identifiers_and_targets(node.get("c"), ids, targets)
    elif isinstance(node, list):
        if (len(node) == 3 and isinstance(node[0], str) and isinstance(node[1], list)
                and isinstance(node[2], list) and all(isinstance(c, str) for c in node[1])):
            if node[0]:
                ids.append(node[0])
        for item in node:
            identifiers_and_targets(item, ids, targets)


def test_a_sphinx_page_keeps_its_words_and_link_targets():
    text = velmoran.convert(SPHINX_PAGE, "html", "plain")
    assert "int PyNumber_Check(PyObject *o)" in text
    assert "type PyNumberMethods" in text
    ids, targets = [], []
    identifiers_and_targets(read(SPHINX_PAGE)["blocks"], ids, targets)
    assert len(ids) == len(set(ids)), ids
    assert set(targets) <= set(ids), set(targets) - set(ids)


def test_a_sphinx_page_makes_a_book_that_epubcheck_accepts():
    from fixtures.epubcheck import epubcheck_problems
    assert epubcheck_problems({"page": velmoran.convert(SPHINX_PAGE, "html", "epub")}) == {}


def test_block_elements_inside_a_span():
    assert blocks("<span>a<p>x</p>b</span>") == [plain(span(NO_ATTR, s("a"), SB, s("x"), SB,
                                                               s("b")))]
    assert blocks("<span><p>x</p></span>") == [plain(span(NO_ATTR, s("x")))]


def test_checkboxes_only_in_lists():
    page = '<ul><li><input type="checkbox" checked> a</li><li><input type="checkbox">b</li></ul>'
    assert blocks(page) == [bullets([plain(s("\u2612"), SP, s("a"))],
                                    [plain(s("\u2610"), SP, s("b"))])]


@pytest.mark.parametrize("attrs, expected", [
    ('class="a  b a" epub:type="footnote a"',
     attr("", ["a", "b", "a", "footnote"], [("epub:type", "footnote a")])),
    ('data-foo="1" data-id="2" data-role="3" role="4" lang="5"',
     attr("", [], [("foo", "1"), ("data-id", "2"), ("data-role", "3"), ("role", "4"),
                   ("lang", "5")])),
])
def test_element_attributes(attrs, expected):
    assert blocks(f"<div {attrs}>x</div>") == [div(expected, plain(s("x")))]


def test_page_attributes_kept_for_a_span_with_many():
    names = [f"a{i}" for i in range(40000)]
    page = "<p><span " + " ".join(f'{n}="v"' for n in names) + ">x</span></p>"
    [[only]] = [inlines(page)]
    assert [k for k, _ in only["c"][0][2]] == names


@pytest.mark.parametrize("open_, close, limit", [
    ("<div>", "</div>", 100),
    ("<blockquote>", "</blockquote>", 200),
    ("<span>", "</span>", 200),
    ("<ul><li>", "</li></ul>", 100),
])
def test_nesting_limit(open_, close, limit):
    assert blocks(open_ * limit + "x" + close * limit)
    assert fails_too_deep(open_ * (limit + 1) + "x" + close * (limit + 1))


@pytest.mark.parametrize("page", [
    "<div>" * 100000,
    "<b><i><u><s>" * 50000,
    "<div>" * 500 + "</p>" * 250000,
], ids=["nested-div", "formatting", "stray-end-tags"])
def test_hostile_input_fails_too_deep(page):
    assert fails_too_deep(page)


def test_hostile_input_reads():
    assert blocks("<body>" + "<template>" * 100000 + "x") == [plain(s("x"))]
    assert blocks("<SCRIPT>a</SCRIPT>" * 100000) == []


def test_depth_failure_drops_the_metadata_too():
    assert fails_too_deep("<title>t</title>" + "<div>" * 101)
