"""The Markdown reader in its two published flavours, commonmark and gfm, seen as JSON trees."""
import json

import pytest

import velmoran
from fixtures.budget import overrun
from fixtures.tree import (
    HR, NO_ATTR, SB, SP, attr, bullets, cell, code, code_block, colspec, header, link, math,
    note, ordered, para, plain, raw_block, raw_inline, row, s, table, words)


def read(text, fmt="gfm"):
    return json.loads(velmoran.convert(text, fmt, "json"))


def blocks(text, fmt="gfm"):
    return read(text, fmt)["blocks"]


def emph(*inlines):
    return {"t": "Emph", "c": list(inlines)}


def strong(*inlines):
    return {"t": "Strong", "c": list(inlines)}


def quote(*content):
    return {"t": "BlockQuote", "c": list(content)}


UNCHECKED = s("\u2610")
CHECKED = s("\u2612")


@pytest.mark.parametrize("fmt", ["commonmark", "gfm", "markdown"])
def test_empty_text_is_an_empty_document(fmt):
    assert read("", fmt) == {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": []}


@pytest.mark.parametrize("text, expected", [
    ("a\r\nb", [para(s("a"), SB, s("b"))]),
    ("a\rb", [para(s("ab"))]),
    ("a\r\n\r\nb\r\n", [para(s("a")), para(s("b"))]),
    # Tabs become spaces to the next column of four, counted in characters.
    ("```\nab\tc\n\tx\n\u00e9\tx\n```", [code_block("ab  c\n    x\n\u00e9   x")]),
    ("\tx\n", [code_block("x")]),
    ("a  b\tc", [para(s("a"), SP, s("b"), SP, s("c"))]),
])
def test_normalisation(text, expected):
    assert blocks(text, "commonmark") == expected
    assert blocks(text, "gfm") == expected


FLAVOURS = ["commonmark", "gfm", "markdown"]


def per_flavour(common, **special):
    return [special.get(fmt, common) for fmt in FLAVOURS]


@pytest.mark.parametrize("text, expected", [
    # One byte order mark at the very start is dropped, before tabs are expanded.
    ("\ufeff# Hi\n", per_flavour([header(1, attr("hi"), s("Hi"))],
                                  commonmark=[header(1, NO_ATTR, s("Hi"))])),
    ("\ufeff\tx", per_flavour([code_block("x")])),
    ("\ufeff", per_flavour([])),
    # Any other U+FEFF is text.
    ("\ufeff\ufeffa\ufeffb", per_flavour([para(s("\ufeffa\ufeffb"))])),
    # A lazy line that is one complete tag continues the paragraph in the item or quote.
    ("- a\nb\n</script>\n",
     per_flavour([bullets([plain(s("a"), SB, s("b"), SB, raw_inline("html", "</script>"))])])),
    ("> a\n<span>\n", per_flavour([quote(para(s("a"), SB, raw_inline("html", "<span>")))])),
    # Other block starts still end the quote.
    ("> a\n2. b\n", per_flavour([quote(para(s("a"))), ordered(2, "Decimal", [plain(s("b"))])],
                                 markdown=[quote(plain(s("a"))),
                                           ordered(2, "Decimal", [plain(s("b"))])])),
])
def test_byte_order_mark_and_lazy_tag_lines(text, expected):
    assert [blocks(text, fmt) for fmt in FLAVOURS] == expected


def test_byte_order_mark_before_front_matter():
    assert read("\ufeff---\ntitle: T\n---\n", "markdown")["meta"] == {
        "title": {"t": "MetaInlines", "c": [s("T")]}}


@pytest.mark.parametrize("fmt, name", [("gfm", "gfm"), ("commonmark", "markdown")])
def test_nesting_limit(fmt, name):
    # 198 quotes, their paragraph and its text make 200 levels.
    doc = blocks("> " * 198 + "deep\n", fmt)
    for _ in range(198):
        assert len(doc) == 1 and doc[0]["t"] == "BlockQuote"
        doc = doc[0]["c"]
    assert doc == [para(s("deep"))]
    with pytest.raises(velmoran.ConversionError) as error:
        read("> " * 199 + "deep\n", fmt)
    assert str(error.value) == (f"invalid {name} input: document nests containers 200 or more "
                                "levels deep")


def test_nesting_limit_counts_inline_nodes():
    # 197 quotes, a paragraph, emphasis and its text: 200 levels read; one more fails.
    assert blocks("> " * 197 + "*x*\n")
    with pytest.raises(velmoran.ConversionError, match="200 or more levels deep"):
        read("> " * 198 + "*x*\n")


@pytest.mark.parametrize("text, gfm, commonmark", [
    ("- [ ] a\n- b\n- [x] c\n",
     [bullets([plain(UNCHECKED, SP, s("a"))]), bullets([plain(s("b"))]),
      bullets([plain(CHECKED, SP, s("c"))])],
     [bullets([plain(s("["), SP, s("]"), SP, s("a"))], [plain(s("b"))],
              [plain(s("[x]"), SP, s("c"))])]),
    ("1. [ ] a\n2. [X] b\n",
     [ordered(1, "Decimal", [plain(s("["), SP, s("]"), SP, s("a"))],
              [plain(s("[X]"), SP, s("b"))])],
     [ordered(1, "Decimal", [plain(s("["), SP, s("]"), SP, s("a"))],
              [plain(s("[X]"), SP, s("b"))])]),
    # A loose list divided into runs: each run is tight unless a blank line lies inside it.
    ("- [ ] a\n\n- [ ] b\n- c\n",
     [bullets([para(UNCHECKED, SP, s("a"))], [para(UNCHECKED, SP, s("b"))]),
      bullets([plain(s("c"))])], None),
    ("- [ ] a\n- [ ] b\n\n- c\n",
     [bullets([plain(UNCHECKED, SP, s("a"))], [plain(UNCHECKED, SP, s("b"))]),
      bullets([plain(s("c"))])], None),
    ("- a\n- [x] b\n  \n  more\n",
     [bullets([plain(s("a"))]), bullets([para(CHECKED, SP, s("b")), para(s("more"))])], None),
    # Undivided lists keep the parser's tightness.
    ("- [ ] a\n\n- [x] b\n",
     [bullets([para(UNCHECKED, SP, s("a"))], [para(CHECKED, SP, s("b"))])], None),
    ("7) a\n8) b\n", [ordered(7, "Decimal", [plain(s("a"))], [plain(s("b"))], delim="OneParen")],
     [ordered(7, "Decimal", [plain(s("a"))], [plain(s("b"))], delim="OneParen")]),
])
def test_lists_and_task_runs(text, gfm, commonmark):
    assert blocks(text, "gfm") == gfm
    if commonmark is not None:
        assert blocks(text, "commonmark") == commonmark


def test_commonmark_reads_task_syntax_as_text():
    assert blocks("- [ ] a\n- [x] c\n", "commonmark") == [
        bullets([plain(s("["), SP, s("]"), SP, s("a"))], [plain(s("[x]"), SP, s("c"))])]


@pytest.mark.parametrize("text, expected", [
    # An unclosed fence runs to the end of the document: its text stays whole.
    ("```\ncode\n", [code_block("code\n")]),
    ("```py\ncode\n\n  \n", [code_block("code\n\n  \n", attr("", ["py"]))]),
    ("```Python extra\nx\n```\n", [code_block("x", attr("", ["Python"]))]),
    ("~~~\n~~~\n", [code_block("")]),
    # Inside a container it ends with the container.
    ("> ```\n> code\n\nafter\n", [quote(code_block("code")), para(s("after"))]),
    ("```math\nx\n```\n", [code_block("x", attr("", ["math"]))]),
])
def test_code_blocks(text, expected):
    assert blocks(text) == expected


@pytest.mark.parametrize("text, expected", [
    ("a\nb\n# H\n", [para(s("a"), SB, s("b")), header(1, attr("h"), s("H"))]),
    ("- a\n- b\n", [bullets([plain(s("a"))], [plain(s("b"))])]),
    ("- a\n\n- b\n", [bullets([para(s("a"))], [para(s("b"))])]),
    ("- a\n  > q\n", [bullets([plain(s("a")), quote(para(s("q")))])]),
    ("text\n> quote\n", [para(s("text")), quote(para(s("quote")))]),
])
def test_plain_against_para(text, expected):
    assert blocks(text) == expected


@pytest.mark.parametrize("text, expected", [
    ("a  b", [s("a"), SP, s("b")]),
    ("a\tb", [s("a"), SP, s("b")]),
    ("a  \nb", [s("a"), {"t": "LineBreak"}, s("b")]),
    # Adjacent emphasis from the parser merges; text is never merged.
    ("*a*_b_", [emph(s("a"), s("b"))]),
    ("**a**__b__", [strong(s("a"), s("b"))]),
    ("~~x~~ ~y~", [{"t": "Strikeout", "c": [s("x")]}, SP, s("~y~")]),
    ("`a  b`", [code("a  b")]),
    ("<b>x</b>", [raw_inline("html", "<b>"), s("x"), raw_inline("html", "</b>")]),
    ("a <!DOCTYPE x>", [s("a"), SP, raw_inline("html", "<!DOCTYPE x>")]),
    ("[x](<a b> \"t\")", [link([s("x")], "a b", "t")]),
    ("<http://x.y>", [link([s("http://x.y")], "http://x.y")]),
    ("www.x.com", [link([s("www.x.com")], "http://www.x.com")]),
    ("![a](i.png)", [{"t": "Image", "c": [NO_ATTR, [s("a")], ["i.png", ""]]}]),
    ("$x$ $$y$$", [math("InlineMath", "x"), SP, math("DisplayMath", "y")]),
])
def test_inlines_gfm(text, expected):
    assert blocks(text) == [para(*expected)]


@pytest.mark.parametrize("text, inlines", [
    # The code span binds first: no math runs from "$2" into it.
    ("If $2 is empty, use `i=$((i+1))` here.",
     ["Str If", "Str $2", "Str is", "Str empty,", "Str use", "Code i=$((i+1))", "Str here."]),
    ("$`x^2`$ and $`` a`b ``$", ["Math x^2", "Str and", "Math a`b"]),
    ("$a `b` c$", ["Str $a", "Code b", "Str c$"]),
    ("$a$ `b` $c$", ["Math a", "Code b", "Math c"]),
    ("$$a `b` c$$", ["Str $$a", "Code b", "Str c$$"]),
    ("$`a` b$", ["Str $", "Code a", "Str b$"]),
])
def test_gfm_code_binds_before_dollar_math(text, inlines):
    [paragraph] = blocks(text)
    got = [f'{i["t"]} {i["c"] if i["t"] == "Str" else i["c"][-1]}' for i in paragraph["c"]
           if i["t"] != "Space"]
    assert got == inlines


def test_commonmark_has_no_extensions():
    assert blocks("~~x~~ $y$ www.x.com", "commonmark") == [
        para(s("~~x~~"), SP, s("$y$"), SP, s("www.x.com"))]


def test_footnotes():
    assert blocks("x[^1]\n\n[^1]: note\n") == [para(s("x"), note(para(s("note"))))]
    assert blocks("a[^1] b[^1]\n\n[^1]: n\n") == [
        para(s("a"), note(para(s("n"))), SP, s("b"), note(para(s("n"))))]
    # Two definitions of one name: the first in the text wins.
    assert blocks("x[^a]\n\n[^a]: one\n\n[^a]: two\n") == [para(s("x"), note(para(s("one"))))]
    # A reference inside a note finds no note.
    assert blocks("x[^a]\n\n[^a]: see[^b]\n\n[^b]: b\n") == [
        para(s("x"), note(para(s("see"), s(""))))]
    # commonmark has no footnotes: that is a link reference definition.
    assert blocks("x[^1]\n\n[^1]: note\n", "commonmark") == [para(s("x"), link([s("^1")], "note"))]


def test_footnote_copies_are_charged_to_the_document_tree():
    # Each reference copies the note's 100,000 nodes (a paragraph of 99,999 words and
    # spaces): for a text this size the document tree's limit refuses the 21st copy, long
    # before the note cap of 10,000,000 nodes.
    text = "[^n]: " + "a " * 50000 + "\n\n" + "[^n]" * 101 + "\n"
    with pytest.raises(velmoran.ConversionError) as error:
        read(text)
    assert str(error.value) == "invalid gfm input: " + overrun("the document tree", text)
    small = "[^n]: " + "a " * 100 + "\n\n" + "[^n]" * 100 + "\n"
    assert len(blocks(small)[0]["c"]) == 100


@pytest.mark.parametrize("fmt, name", [("gfm", "gfm"), ("markdown", "pandoc_markdown")])
def test_footnote_copies_cap_the_text_copied(fmt, name):
    # 257 copies of a note of one 1 MiB word pass the cap of 268,435,456 bytes (256 copies
    # read: src/markdown/read/driver_test.cpp). The document tree's limit for this text would
    # allow a little more: the cap holds all the same.
    text = "[^n]" * 257 + "\n\n[^n]: " + "a" * (1 << 20) + "\n"
    with pytest.raises(velmoran.ConversionError) as error:
        read(text, fmt)
    assert str(error.value) == (
        f"invalid {name} input: footnote references copy more than 268435456 bytes of text")


@pytest.mark.parametrize("text, expected", [
    ("| a | b |\n|:-|-:|\n| 1 | 2 |\n",
     table([colspec("AlignLeft"), colspec("AlignRight")],
           head=[row(cell(plain(s("a"))), cell(plain(s("b"))))],
           bodies=[([], [row(cell(plain(s("1"))), cell(plain(s("2"))))])])),
    # Short rows are padded, long ones cut; an empty cell holds no block.
    ("a | b\n:-: | --\n1\n1 | 2 | 3\n",
     table([colspec("AlignCenter"), colspec()],
           head=[row(cell(plain(s("a"))), cell(plain(s("b"))))],
           bodies=[([], [row(cell(plain(s("1"))), cell()),
                         row(cell(plain(s("1"))), cell(plain(s("2"))))])])),
    # In gfm an escaped pipe is a pipe, also inside a code span; a bare one still splits.
    ("| `a\\|b` | x |\n|---|---|\n| `c|d` |\n",
     table([colspec(), colspec()], head=[row(cell(plain(code("a|b"))), cell(plain(s("x"))))],
           bodies=[([], [row(cell(plain(s("`c"))), cell(plain(s("d`"))))])])),
])
def test_tables(text, expected):
    assert blocks(text) == [expected]


def test_table_cell_count_mismatch_is_a_paragraph():
    assert blocks("| a | b |\n| - |\n") == [para(s("|"), SP, s("a"), SP, s("|"), SP, s("b"),
                                                 SP, s("|"), SB, s("|"), SP, s("-"), SP, s("|"))]


@pytest.mark.parametrize("text, ids", [
    ("# Intro\n\n# Intro\n", ["intro", "intro-1"]),
    ("# Hello, World!\n# a - b\n# a.b\n", ["hello-world", "a---b", "ab"]),
    ("# !!!\n# !!!\n", ["", "-1"]),
    ("# \u00dcber Uns\n", ["\u00fcber-uns"]),
    ("# `x` *y*\n", ["x-y"]),
])
def test_header_ids(text, ids):
    assert [b["c"][1][0] for b in blocks(text)] == ids


def test_header_ids_nested_and_commonmark():
    assert blocks("> # A\n\n- # A\n") == [quote(header(1, attr("a"), s("A"))),
                                          bullets([header(1, attr("a-1"), s("A"))])]
    assert blocks("# Intro\n", "commonmark") == [header(1, NO_ATTR, s("Intro"))]


@pytest.mark.parametrize("text, expected", [
    ("<div>\nhi\n</div>\n", [raw_block("html", "<div>\nhi\n</div>\n")]),
    ("<!-- a -->\n", [raw_block("html", "<!-- a -->\n")]),
    ("<div>\n*x*\n\n*y*\n", [raw_block("html", "<div>\n*x*\n"), para(emph(s("y")))]),
    ("> <div>\n> x\n", [quote(raw_block("html", "<div>\nx\n"))]),
])
def test_raw_html_blocks(text, expected):
    assert blocks(text) == expected
    assert blocks(text, "commonmark") == expected


def test_thematic_breaks():
    assert blocks("***\n---\n") == [HR, HR]


EVERY_CONSTRUCT = """\
# Title *emph*

Para with **strong**, *emph*, ~~strike~~, `code`, [link](http://x.y "t"), ![img](i.png),
<http://a.b>, www.c.d, $x^2$, a break\\
and a note[^1].

> quote

- [ ] task
- [x] done

1. one
2. two

- tight
- list

```python
def f(): pass
```

    indented

<div>raw</div>

| a | b |
|:--|--:|
| 1 | 2 |

---

[^1]: The *note*.
"""

EVERY_CONSTRUCT_HTML = """\
<h1 id="title-emph">Title <em>emph</em></h1>
<p>Para with <strong>strong</strong>, <em>emph</em>, <del>strike</del>, <code>code</code>, \
<a href="http://x.y" title="t">link</a>, <img src="i.png" alt="img" />, \
<a href="http://a.b">http://a.b</a>, <a href="http://www.c.d">www.c.d</a>, \
<span class="math inline"><em>x</em><sup>2</sup></span>, a break<br />
and a note<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a>.</p>
<blockquote>
<p>quote</p>
</blockquote>
<ul class="task-list">
<li><label><input type="checkbox" />task</label></li>
<li><label><input type="checkbox" checked="" />done</label></li>
</ul>
<ol type="1">
<li>one</li>
<li>two</li>
</ol>
<ul>
<li>tight</li>
<li>list</li>
</ul>
<div class="sourceCode" id="cb1"><pre class="sourceCode python"><code class="sourceCode python">\
<span id="cb1-1"><a href="#cb1-1" aria-hidden="true" tabindex="-1"></a><span class="kw">def</span> \
f(): <span class="cf">pass</span></span></code></pre></div>
<pre><code>indented</code></pre>
<div>raw</div>

<table>
<thead>
<tr>
<th style="text-align: left;">a</th>
<th style="text-align: right;">b</th>
</tr>
</thead>
<tbody>
<tr>
<td style="text-align: left;">1</td>
<td style="text-align: right;">2</td>
</tr>
</tbody>
</table>
<hr />
<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">
<hr />
<ol>
<li id="fn1"><p>The <em>note</em>.<a href="#fnref1" class="footnote-back" \
role="doc-backlink">\u21a9\ufe0e</a></p></li>
</ol>
</section>
"""


def test_gfm_to_html():
    assert velmoran.convert(EVERY_CONSTRUCT, "gfm", "html") == EVERY_CONSTRUCT_HTML
