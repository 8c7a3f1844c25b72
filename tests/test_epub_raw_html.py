"""Raw HTML in EPUB chapters: parsed within the list that holds it, apart from the writer's
own markup, and written as XHTML5 that epubcheck accepts whatever the raw HTML; identifiers
kept where links reach them; definitions for every term; languages as BCP 47 tags. Every
book these tests make goes through epubcheck."""
import json
import re
import xml.dom.minidom

import pytest
import velmoran

from fixtures.epub import book as epub_book
from fixtures.epubcheck import epubcheck_problems
from fixtures.epub_write import epub, meta_string, text
from fixtures.random_html import document
from fixtures.tree import NO_ATTR, attr, header, node, para, raw_block, s, span
from test_epub_write import body_of, chapters


def check_books(books):
    """Runs epubcheck on every book; fails on any ERROR or FATAL, and when a book's report
    did not come back."""
    problems = epubcheck_problems(books)
    assert not problems, problems


def book_of(cases, flavour="gfm"):
    """One chapter per Markdown case, in order: a level-1 heading, then the case."""
    source = "".join(f"# Case {n}\n\n{case}\n\n" for n, case in enumerate(cases))
    return velmoran.convert(source, flavour, "epub")


def bodies(book):
    return [body_of(page) for _, page in sorted(chapters(book).items())]


def case_bodies(book, cases):
    """The chapters of a book made by book_of, one per case: a case whose chapter is missing
    (a heading swallowed by what an earlier case left open) would go unchecked."""
    found = bodies(book)
    assert len(found) == len(cases), (len(found), len(cases))
    return found


def page_text(page):
    """The text a reader sees on a page: its XML parsed, markup left out."""
    dom = xml.dom.minidom.parseString(page.encode("utf-8"))

    def texts(n):
        return n.data if n.nodeType == n.TEXT_NODE else "".join(texts(c) for c in n.childNodes)

    return texts(dom)


def test_worked_examples():
    first = velmoran.convert("Use <i>italic and <code>x\n\n- one\n- two\n\nEnd[^1].\n\n[^1]: n\n",
                             "gfm", "epub")
    body = bodies(first)[0].replace("\n", "")
    # The elements of the same Markdown without the two raw tags, the raw ones closing with
    # their paragraph.
    assert "<p>Use <i>italic and <code>x</code></i></p>" in body
    assert "<ul><li>one</li><li>two</li></ul>" in body
    assert '<p>End<a href="#fn1" class="footnote-ref" id="fnref1"' in body
    assert '<ol><li id="fn1"><p>n<a href="#fnref1"' in body
    second = velmoran.convert("# One\n\na <script> b\n\nc\n\n# Two\n", "gfm", "epub")
    one, two = bodies(second)
    assert "<p>a </p>" in one and " b" not in one and "<p>c</p>" in one
    assert "<h1>Two</h1>" in two
    check_books({"first.epub": first, "second.epub": second})


# What raw HTML leaves open ends with the list that holds it: the blocks after it, notes
# and their targets, and the writer's own elements stay as written.
BLOCK_CASES = [
    # (Markdown, what the chapter holds, what it must not; both without line breaks, which
    # the two flavours place differently)
    ("a <b> c[^1]\n\nmore text\n\n[^1]: note\n",
     ['<p>a <b> c<a href="#fn1"', "<p>more text</p>", '<li id="fn1"><p>note'],
     ["<b><p>", "<b>more"]),
    ("a <style> b\n\nc\n", ["<p>a </p>", "<p>c</p>"], [" b"]),
    ("a <textarea> b\n\nc\n\n- d\n", ["<textarea> b</textarea>", "<p>c</p>", "<li>d</li>"],
     ["&lt;/p&gt;", "&lt;p&gt;"]),
    ("x <title>t\n\nc\n\n> q\n", ["<p>x t</p>", "<p>c</p>", "<blockquote>"], ["&lt;"]),
    ("x <plaintext> y\n\nc\n\n## d\n", ["<p>x  y</p>", "<p>c</p>", "<h2>d</h2>"], ["&lt;"]),
    # A formatting element that would hold blocks gives way, never the blocks.
    ("<b>\n\n- one\n- two\n\n</b>\n", ["<ul>", "<li>one</li>"], ["<b><ul>", "<b><li>"]),
    ("*a <u> b*\n\n1. c\n", ["<em>a <u> b</u></em>", "<ol", "<li>c</li>"], []),
    # Raw tags opened and closed around Markdown still hold it.
    ("<details><summary>S</summary>\n\n*text*\n\n</details>\n",
     ["<details><summary>S</summary>", "<p><em>text</em></p>", "</details>"], []),
    ('<div align="center">\n\ntext **bold**\n\n</div>\n',
     ["<div>", "<p>text <strong>bold</strong></p>", "</div>"], ["align"]),
    ("<table><tr><td>\n\n- cell item\n\n</td></tr></table>\n",
     ["<td>", "<li>cell item</li>", "</td></tr></tbody></table>"], []),
    # Stray end tags reach nothing of the writer's.
    ("- a\n\n  </li></ul></section></div>\n\n  b\n- c\n",
     ["<li><p>a</p>", "<p>b</p>", "<li><p>c</p></li>"], []),
    # A script a raw block leaves open ends with it; the element around it holds on. Last:
    # the markdown reader's div left open holds every case after it.
    ("<div><script>\n\nc\n", ["<div>", "<p>c</p>"], []),
]


@pytest.mark.parametrize("flavour", ["gfm", "markdown"])
def test_raw_html_stays_in_its_list(flavour):
    book = book_of([case for case, _, _ in BLOCK_CASES], flavour)
    for body, (case, present, absent) in zip(case_bodies(book, BLOCK_CASES), BLOCK_CASES):
        body = body.replace("\n", "")
        for piece in present:
            assert piece in body, (case, piece, body)
        for piece in absent:
            assert piece not in body, (case, piece, body)
    check_books({"blocks.epub": book})


def test_the_html_writer_keeps_raw_html_as_written():
    assert velmoran.convert("a <b> c\n\nd <script> e\n", "gfm", "html") == (
        "<p>a <b> c</p>\n<p>d <script> e</p>\n")


def test_identifiers_stay_where_links_reach_them():
    cases = [
        ('[l](#x) <img id="x" src="missing.png" alt="pic">', '<span id="x">pic</span>'),
        ('[l](#y) <center id="y">centred</center>', '<span id="y">centred</span>'),
        ('[l](#z) <bdo id="z"><p>a</p></bdo>', '<span id="z">a</span>'),
        ('[l](#v)\n\n<center id="v"><p>a</p></center>', '<span id="v"></span><p>a</p>'),
        ('[l](#w) <a id="w" href="elsewhere.html">w</a>', '<a id="w">w</a>'),
    ]
    book = book_of([case for case, _ in cases])
    for body, (case, kept) in zip(case_bodies(book, cases), cases):
        assert kept in body, (case, body)
        target = re.search(r"\]\(#(\w)\)", case)[1]
        assert f'<a href="#{target}">l</a>' in body, (case, body)
    # The tree's own image and link that give way keep theirs too.
    tree = velmoran.convert("[l](#x) ![pic](missing.png){#x} [m](#v) [rel](other.html){#v}\n",
                            "markdown", "epub")
    body = bodies(tree)[0]
    assert '<a href="#x">l</a> <span id="x">pic</span>' in body
    assert '<a href="#v">m</a> <span id="v">rel</span>' in body
    check_books({"raw.epub": book, "tree.epub": tree})


# Values, elements and content that XHTML5 does not allow: each gives way, and the book draws
# no error.
INVALID_CASES = [
    ('<p dir="x" hidden="x" tabindex="x" lang="x y" contenteditable="x">a</p>', "<p>a</p>"),
    ('<ol start="x"><li value="x">b</li></ol>', "<ol><li>b</li></ol>"),
    ('<time datetime="not a date">t</time> <time datetime="2020-01-31">u</time>',
     't <time datetime="2020-01-31">u</time>'),
    ('<span epub:type="a,b" role="bogus" xml:space="x">c</span>', "<span>c</span>"),
    ('<span epub:type="note bogus" role="note">d</span>', '<span epub:type="note" role="note">d</span>'),
    ('<td colspan="0">e</td> <table><tr><td colspan="0" rowspan="x">f</td></tr></table>',
     "<td>f</td>"),
    ("<bdo>g</bdo> <data>h</data> <meter>i</meter> <ruby>j</ruby>", "g h i j"),
    ('<meter value="2" max="1">k</meter> <meter value="0.5" low="3">l</meter>',
     'k <meter value="0.5">l</meter>'),
    ("<details><p>m</p></details> <hgroup><p>n</p></hgroup>", "m"),
    ("<ul>o<li>p</li></ul> <ol>q</ol> <dl>r<dt>s</dt></dl>", "o"),
    ("<hgroup>t<h2>u</h2></hgroup> <details>v<summary>w</summary></details>", "t"),
    ("<svg>x<circle r='1'/></svg> <table>y<tr><td>z</td></tr></table>", "z"),
    ('<a href="http://e.com">a<input type="text"></a> <button><a href="#top">b</a></button>',
     '<a href="http://e.com">a</a>'),
    ('<label for="nothing">c</label> <label for="f1">d</label><input id="f1">',
     '<label for="f1">d</label>'),
    ('<span style="color">e</span> <span style="color: red; x: url(a.png)">f</span> '
     '<span style="color: red">g</span>', '<span style="color: red">g</span>'),
    ('<span lang="pt_BR">h</span> <span lang="not a tag!">i</span>', '<span lang="pt-BR">h</span>'),
    ('<video controls>j</video> <audio>k</audio> <canvas>l</canvas>', "j k l"),
    ('<math><mfrac><mi>a</mi></mfrac></math> <math><mi>x</mi></math>', "a"),
]


def test_raw_values_xhtml5_does_not_allow():
    book = book_of([case for case, _ in INVALID_CASES])
    for body, (case, kept) in zip(case_bodies(book, INVALID_CASES), INVALID_CASES):
        assert kept in body, (case, body)
    assert 'dir="x"' not in "".join(bodies(book))
    check_books({"invalid.epub": book})


def test_tree_values_xhtml5_does_not_allow():
    pairs = [("dir", "x"), ("lang", "pt_BR"), ("tabindex", "2"), ("hidden", "x"),
             ("style", "color"), ("width", "3"), ("role", "note"), ("class", "twice"),
             ("id", "twice"), ("dir", "rtl")]
    book = epub(para(span(attr("s", [], pairs), s("x")),
                     node("Link", [attr("", [], [("target", "_top"), ("href", "x")]), [s("y")],
                                   ["http://e.com", ""]])))
    body = bodies(book)[0]
    assert '<span id="s" lang="pt-BR" tabindex="2" role="note" dir="rtl">x</span>' in body
    assert '<a href="http://e.com" target="_top">y</a>' in body
    check_books({"tree.epub": book})


def test_every_term_has_a_definition():
    items = [[[s("term")], []], [[s("other")], [[para(s("def"))]]]]
    book = epub(node("DefinitionList", items),
                raw_block("html", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl><dl><dd>d</dd></dl>"))
    body = bodies(book)[0].replace("\n", "")
    assert "<dt>term</dt><dd></dd><dt>other</dt><dd><p>def</p></dd>" in body
    assert "<dt>c</dt><dd></dd></dl>" in body and "<dl><dt></dt><dd>d</dd></dl>" in body
    check_books({"terms.epub": book})


@pytest.mark.parametrize("language, written", [
    ("pt_BR", "pt-BR"), ("de", "de"), ("zh-Hant-TW", "zh-Hant-TW"), ("x-klingon", "x-klingon"),
    ("not a tag", "en-US"), ("en_", "en-US"), ("", "en-US"),
])
def test_book_language_is_a_bcp47_tag(language, written):
    book = epub(para(s("x")), meta={"lang": meta_string(language)})
    assert f"<dc:language>{written}</dc:language>" in text(book, "EPUB/content.opf")
    html = velmoran.convert(f'<html lang="{language}"><p>x</p></html>', "html", "epub")
    assert f"<dc:language>{written}</dc:language>" in text(html, "EPUB/content.opf")


RAW_SHAPES = [
    # A caption that an element giving way (center) holds amid its figure's content goes
    # with it; one that stays first in the figure is kept.
    ("<figure>a<center><figcaption>c</figcaption>\n\nb",
     "<figure>\na\n\n\nc\n\n<p>b</p>\n</figure>"),
    ("<figure><center><figcaption>c</figcaption></center>\n\nb\n\n</figure>",
     "<figure>\n\n<figcaption>\nc\n</figcaption>\n\n<p>b</p>\n</figure>"),
    # Ruby keeps its annotations and their parentheses, an empty annotation too.
    ("a <ruby>b<rt></rt></ruby> c", "<p>a <ruby>b<rt></rt></ruby> c</p>"),
    ("a <ruby>漢<rt>かん</rt></ruby> c", "<p>a <ruby>漢<rt>かん</rt></ruby> c</p>"),
    ("a <ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby> c",
     "<p>a <ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby> c</p>"),
    ("<ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>", "<ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>"),
    ('<table><tr><th abbr="Temp">Temperature</th></tr><tr><td>1</td></tr></table>',
     "<th>\nTemperature\n</th>"),
    # The writer's content that raw HTML leaves inside SVG or MathML stays, the picture or
    # formula around it giving way.
    ("<svg><circle r=\"1\"/><title><p>x\n\nafter[^1]\n\n[^1]: n", "<p>x</p>\n<p>after<a"),
    ('<math><annotation-xml encoding="text/html"><p>x\n\nafter', "<p>x</p>\n<p>after</p>"),
]


def test_raw_html_shapes_reading_systems_accept():
    cases = [case for case, _ in RAW_SHAPES]
    book = book_of(cases, "markdown")
    for (case, expected), body in zip(RAW_SHAPES, case_bodies(book, cases)):
        assert expected in body, (case, body)
    check_books({"shapes.epub": book})


def language_read_back(book):
    """The language of a written book as the EPUB reader finds it in its package."""
    meta = json.loads(velmoran.convert(book, "epub", "json"))["meta"]
    return "".join(i.get("c", " ") for i in meta["language"]["c"])


@pytest.mark.parametrize("source, source_format, expected", [
    (epub_book({"c.xhtml": "<p>x</p>"},
               metadata="<dc:title>T</dc:title><dc:language>\n de\n</dc:language>"), "epub",
     "de"),
    ('<html lang="de "><p>x</p></html>', "html", "de"),
    ('<html lang="\tpt_BR\n"><p>x</p></html>', "html", "pt-BR"),
])
def test_language_with_white_space_around_it_is_kept(source, source_format, expected):
    book = velmoran.convert(source, source_format, "epub")
    assert f"<dc:language>{expected}</dc:language>" in text(book, "EPUB/content.opf")
    assert language_read_back(book) == expected
    # Read again and written again, the book keeps it.
    assert language_read_back(velmoran.convert(book, "epub", "epub")) == expected
    check_books({"language.epub": book})


def test_language_books_pass_epubcheck():
    books = {f"{n}.epub": epub(para(span(attr("", [], [("lang", value)]), s("x"))),
                               meta={"lang": meta_string(value)})
             for n, value in enumerate(["pt_BR", "not a tag", "en_"])}
    check_books(books)


# A property of the writer: random raw HTML (elements and attributes of the HTML standard,
# values valid and not, random nesting, tags left open and stray) between Markdown blocks,
# each document its own chapter, never draws an error, and every word of the Markdown
# between the raw blocks stays in its chapter. A seed that once failed stays listed. Books
# of 50 documents from seeds 0 to 299; books of 30 from seeds 10000 to 10719, among them
# raw HTML that leaves the writer's content inside SVG or MathML (seed 10451).
DOCUMENTS_PER_BOOK = 50
BOOKS = 6
FAILED_SEEDS = []
SMALL_BOOK = 30
SMALL_BOOK_SEEDS = list(range(10000, 10000 + SMALL_BOOK * 24))


def property_books(seeds, per_book):
    books, expected = {}, {}
    for first in range(0, len(seeds), per_book):
        group = seeds[first:first + per_book]
        blocks = []
        for seed in group:
            doc_blocks, words = document(seed)
            blocks += [header(1, NO_ATTR, s(f"Document {seed}"))] + doc_blocks
            expected[seed] = words
        books[f"random{group[0]}.epub"] = (group, epub(*blocks))
    return books, expected


@pytest.mark.parametrize("seeds, per_book", [
    (FAILED_SEEDS + list(range(DOCUMENTS_PER_BOOK * BOOKS)), DOCUMENTS_PER_BOOK),
    (SMALL_BOOK_SEEDS, SMALL_BOOK),
])
def test_random_raw_html_makes_valid_books(seeds, per_book):
    books, expected = property_books(seeds, per_book)
    assert sum(len(group) for group, _ in books.values()) == len(seeds)
    for name, (group, book) in books.items():
        pages = [page for _, page in sorted(chapters(book).items())]
        assert len(pages) == len(group), name
        for seed, page in zip(group, pages):
            seen = page_text(page)
            missing = [word for word in expected[seed] if word not in seen]
            assert not missing, (seed, missing)
    check_books({name: book for name, (_, book) in books.items()})
