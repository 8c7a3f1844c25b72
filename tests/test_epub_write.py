"""The EPUB writer: JSON and Markdown documents written as EPUB 3 books, checked entry by
entry, and every book checked by epubcheck."""
import io
import json
import pathlib
import re
import urllib.parse
import xml.sax
import xml.sax.handler
import zipfile

import pytest
import velmoran

from fixtures.epub import book as epub_book
from fixtures.epubcheck import epubcheck_problems
from fixtures.epub_write import (
    data_uri, doc, entries, epub, gif, meta_inlines, meta_string, png, svg, text)
from fixtures.tree import (
    HR, NO_ATTR, SP, attr, cell, colspec, div, every_kind, header, image, link, note, para,
    plain, raw_block, raw_inline, row, s, span, table, wrap, words)
from fixtures.html_anchors import epub_landings
from test_html_write import CUT_SPANS

CONTAINER = (
    '<?xml version="1.0" encoding="UTF-8"?><container version="1.0" '
    'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile '
    'full-path="EPUB/content.opf" media-type="application/oebps-package+xml"/></rootfiles>'
    '</container>')
PAGE_START = (
    '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n'
    '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">\n'
    '<head>\n<meta charset="utf-8" />\n<title>velmoran</title>\n</head>\n')
EMPTY_UUID = "9ce7393c-a4b0-e5ea-0961-2b07b5ecb5a5"
RULE_UUID = "29e3a90d-46ad-941c-592c-f337e83bd8b7"


def page(kind, body):
    return f'{PAGE_START}<body epub:type="{kind}">\n{body}</body>\n</html>\n'


def opf(uuid, title, language, chapters, images=()):
    items = "".join(f'<item id="{c.replace(".", "_")}" href="text/{c}" '
                    'media-type="application/xhtml+xml"/>\n' for c in chapters)
    items += "".join(f'<item id="img{i}" href="{name}" media-type="{kind}"/>\n'
                     for i, (name, kind) in enumerate(images))
    refs = "".join(f'<itemref idref="{c.replace(".", "_")}"/>\n' for c in chapters)
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
        'unique-identifier="epub-id">\n'
        '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
        f'<dc:identifier id="epub-id">urn:uuid:{uuid}</dc:identifier>\n'
        f'<dc:title>{title}</dc:title>\n<dc:language>{language}</dc:language>\n'
        '<meta property="dcterms:modified">1980-01-01T00:00:00Z</meta>\n'
        '<meta property="schema:accessMode">textual</meta>\n'
        '<meta property="schema:accessModeSufficient">textual</meta>\n'
        '<meta property="schema:accessibilityFeature">alternativeText</meta>\n'
        '<meta property="schema:accessibilityFeature">readingOrder</meta>\n'
        '<meta property="schema:accessibilityFeature">structuralNavigation</meta>\n'
        '<meta property="schema:accessibilityFeature">tableOfContents</meta>\n'
        '<meta property="schema:accessibilityHazard">none</meta>\n'
        '</metadata>\n<manifest>\n'
        '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>\n'
        '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>\n'
        '<item id="title_page" href="text/title_page.xhtml" '
        'media-type="application/xhtml+xml"/>\n'
        f'{items}</manifest>\n<spine toc="ncx">\n'
        f'<itemref idref="title_page" linear="no"/>\n{refs}</spine>\n</package>\n')


def nav(entries_):
    lis = "".join(f'<li><a href="text/{href}">{label}</a></li>\n' for href, label in entries_)
    return page("frontmatter", (
        f'<nav epub:type="toc" id="toc">\n<h1>Contents</h1>\n<ol>\n{lis}</ol>\n</nav>\n'
        '<nav epub:type="landmarks" id="landmarks" hidden="hidden">\n<ol>\n'
        '<li><a href="text/title_page.xhtml" epub:type="titlepage">Title Page</a></li>\n'
        '</ol>\n</nav>\n'))


def ncx(uuid, title, points):
    nav_points = "".join(
        f'<navPoint id="nav{n}" playOrder="{n}"><navLabel><text>{label}</text></navLabel>'
        f'<content src="text/{file}"/></navPoint>\n'
        for n, (file, label) in enumerate(points, 1))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">\n'
            f'<head><meta name="dtb:uid" content="urn:uuid:{uuid}"/></head>\n'
            f'<docTitle><text>{title}</text></docTitle>\n<navMap>\n{nav_points}</navMap>\n'
            '</ncx>\n')


def title_page(lines=""):
    return page("frontmatter",
                f'<section epub:type="titlepage" class="titlepage">\n{lines}</section>\n')


def chapters(book):
    return {name[len("EPUB/text/"):]: data.decode() for name, data in entries(book).items()
            if re.fullmatch(r"EPUB/text/ch\d+\.xhtml", name)}


def body_of(chapter_page):
    start = chapter_page.index('<body epub:type="bodymatter">\n') + 30
    return chapter_page[start:chapter_page.rindex("</body>")]


def test_small_book_entry_by_entry():
    meta = {"title": meta_inlines(*words("A Book")), "author": meta_string("Ann"),
            "lang": meta_string("de")}
    book = velmoran.convert(doc(para(s("one")), meta=meta), "json", "epub")
    uuid = velmoran.convert(doc(para(s("one"))), "json", "epub")  # same blocks, same id
    got = entries(book)
    assert list(got) == ["mimetype", "META-INF/container.xml", "EPUB/content.opf",
                         "EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/text/title_page.xhtml",
                         "EPUB/text/ch001.xhtml"]
    assert got["mimetype"] == b"application/epub+zip"
    assert got["META-INF/container.xml"].decode() == CONTAINER
    assert len(CONTAINER) == 237
    ident = re.search(r"urn:uuid:([0-9a-f-]{36})", got["EPUB/content.opf"].decode())[1]
    assert ident in text(uuid, "EPUB/content.opf")
    assert got["EPUB/content.opf"].decode() == opf(ident, "A Book", "de", ["ch001.xhtml"])
    assert got["EPUB/nav.xhtml"].decode() == nav([("ch001.xhtml#section", "A Book")])
    assert got["EPUB/toc.ncx"].decode() == ncx(ident, "A Book", [("ch001.xhtml", "A Book")])
    assert got["EPUB/text/title_page.xhtml"].decode() == title_page(
        '<h1 class="title">A Book</h1>\n<p class="author">Ann</p>\n')
    assert got["EPUB/text/ch001.xhtml"].decode() == page("bodymatter", (
        '<section id="section" class="level1 unnumbered">\n<h1 class="unnumbered"></h1>\n'
        '<p>one</p>\n</section>\n'))


def test_archive_layout_and_reruns():
    blocks = [header(1, NO_ATTR, s("T")), para(s("x"), note(para(s("n"))))]
    book = epub(*blocks)
    assert book == epub(*blocks)
    with zipfile.ZipFile(io.BytesIO(book)) as z:
        infos = z.infolist()
        assert [i.filename for i in infos[:3]] == ["mimetype", "META-INF/container.xml",
                                                   "EPUB/content.opf"]
        assert infos[0].compress_type == zipfile.ZIP_STORED
        assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos[1:])
        assert all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in infos)
    for name in ["EPUB/content.opf", "EPUB/nav.xhtml", "EPUB/toc.ncx",
                 "EPUB/text/title_page.xhtml", "EPUB/text/ch001.xhtml"]:
        assert text(book, name).endswith("\n")


def test_empty_document_has_one_empty_chapter():
    book = epub()
    assert text(book, "EPUB/content.opf") == opf(EMPTY_UUID, "Untitled", "en-US",
                                                 ["ch001.xhtml"])
    assert text(book, "EPUB/nav.xhtml") == nav([("ch001.xhtml", "Untitled")])
    assert text(book, "EPUB/toc.ncx") == ncx(EMPTY_UUID, "Untitled",
                                             [("ch001.xhtml", "Untitled")])
    assert text(book, "EPUB/text/title_page.xhtml") == title_page()
    assert chapters(book) == {"ch001.xhtml": page("bodymatter", "\n")}


@pytest.mark.parametrize("blocks, uuid", [([], EMPTY_UUID), ([HR], RULE_UUID)])
def test_identifier_hashes_the_blocks_not_the_metadata(blocks, uuid):
    for meta in [None, {"title": meta_string("changed")}]:
        assert f"urn:uuid:{uuid}<" in text(epub(*blocks, meta=meta), "EPUB/content.opf")
    assert uuid not in text(epub(para(s("x"))), "EPUB/content.opf")


@pytest.mark.parametrize("meta, title, language", [
    (None, "Untitled", "en-US"),
    ({"lang": meta_string("de")}, "Untitled", "de"),
    # A book read from an EPUB holds its language under "language".
    ({"language": meta_string("fr")}, "Untitled", "fr"),
    ({"lang": meta_string("de"), "language": meta_string("fr")}, "Untitled", "de"),
    ({"title": meta_inlines(s("A"), SP, s("&"), SP, s("B"))}, "A &amp; B", "en-US"),
    ({"title": meta_string("form\ffeed")}, "form\ufffdfeed", "en-US"),
    ({"title": {"t": "MetaBool", "c": True}}, "true", "en-US"),
])
def test_package_title_and_language(meta, title, language):
    book_text = text(epub(para(s("x")), meta=meta), "EPUB/content.opf")
    assert f"<dc:title>{title}</dc:title>\n<dc:language>{language}</dc:language>" in book_text


def test_title_page_authors():
    meta = {"title": meta_string("T"),
            "author": {"t": "MetaList", "c": [meta_inlines(s("Ann")), meta_string(""),
                                              meta_inlines(s("B&b"))]}}
    assert text(epub(para(s("x")), meta=meta), "EPUB/text/title_page.xhtml") == title_page(
        '<h1 class="title">T</h1>\n<p class="author">Ann</p>\n<p class="author">B&amp;b</p>\n')


def test_sections_and_chapters():
    book = velmoran.convert("# A\n\ntext\n\n## B\n\nmore\n\n# C\n", "gfm", "epub")
    pages = chapters(book)
    assert list(pages) == ["ch001.xhtml", "ch002.xhtml"]
    assert body_of(pages["ch001.xhtml"]) == (
        '<section id="a" class="level1">\n<h1>A</h1>\n<p>text</p>\n'
        '<section id="b" class="level2">\n<h2>B</h2>\n<p>more</p>\n</section>\n</section>\n')
    assert body_of(pages["ch002.xhtml"]) == (
        '<section id="c" class="level1">\n<h1>C</h1>\n</section>\n')
    assert text(book, "EPUB/nav.xhtml") == nav([("ch001.xhtml#a", "A"), ("ch002.xhtml#c", "C")])


def test_section_identifiers():
    book = epub(header(1, NO_ATTR, s("Intro")), header(1, NO_ATTR, s("Intro")),
                header(2, NO_ATTR, s("!!")), header(2, NO_ATTR, s("?")),
                header(1, attr("intro"), s("again")),
                header(1, attr("top", ["x"], [("k", "v")]), s("Top")))
    pages = chapters(book)
    # Identifiers made from words pass over one a heading holds: "intro" stays its own.
    assert [body_of(p).split('"')[1] for p in pages.values()] == [
        "intro-1", "intro-2", "intro", "top"]
    assert 'id="section"' in pages["ch002.xhtml"]
    assert 'id="section-1"' in pages["ch002.xhtml"]
    assert body_of(pages["ch004.xhtml"]) == (
        '<section id="top" class="level1 x">\n<h1 class="x">Top</h1>\n</section>\n')


def test_sections_nest_at_most_200_deep():
    book = epub(*[header(level, NO_ATTR, s(f"h{level}")) for level in range(1, 100001)])
    page_text = chapters(book)["ch001.xhtml"]
    assert 'class="level200"' in page_text and 'class="level201"' not in page_text


def test_leading_heading_only_when_needed():
    first = chapters(epub(header(1, NO_ATTR, s("H")), para(s("x"))))
    assert "unnumbered" not in first["ch001.xhtml"]
    second = chapters(epub(header(2, NO_ATTR, s("H")), para(s("x"))))
    assert body_of(second["ch001.xhtml"]).startswith(
        '<section id="section" class="level1 unnumbered">\n<h1 class="unnumbered"></h1>\n'
        '<section id="h" class="level2">')


def test_media_preparation():
    pic, other = data_uri(png(2, 2)), data_uri(png(3, 3))
    # Percent-encoded, so the target itself ends in ".png": the bytes decide the type.
    gif_as_png = "data:image/png," + urllib.parse.quote(gif() + b"/a") + ".png"
    blocks = [
        para(image([s("a")], pic), image([s("b")], pic), image([s("c")], other),
             image([s("g")], gif_as_png),
             image([s("missing")], "nowhere.png"), image([], "gone.png"),
             image([s("bmp")], data_uri(b"BM" + b"\0" * 40, "image/bmp")),
             wrap("Emph", image([s("e")], pic)),
             link([s("rel")], "chapter2.html"), link([s("frag")], "#sec"),
             link([s("mail")], "mailto:x"), link([s("empty")], ""), span(attr("sec"))),
        raw_block("html", "a<!-- b -- c -->d"),
        para(raw_inline("html", "<!-- open"), raw_inline("html", "<!-- ok -->")),
    ]
    book = epub(*blocks)
    got = entries(book)
    assert [n for n in got if n.startswith("EPUB/media/")] == [
        "EPUB/media/image0.png", "EPUB/media/image1.png", "EPUB/media/image2.gif"]
    assert got["EPUB/media/image0.png"] == png(2, 2)
    assert got["EPUB/media/image2.gif"] == gif() + b"/a.png"
    assert '<item id="img2" href="media/image2.gif" media-type="image/gif"/>' in \
        got["EPUB/content.opf"].decode()
    body = body_of(got["EPUB/text/ch001.xhtml"].decode())
    # The image inside the emphasis is stored too.
    assert body.count('src="../media/image0.png"') == 3
    assert 'src="../media/image1.png"' in body and 'src="../media/image2.gif"' in body
    assert "missing" in body and "gone.png" not in body and "nowhere" not in body
    assert "bmp" in body and "image/bmp" not in body
    assert '<em><img src="../media/image0.png"' in body
    assert "chapter2.html" not in body and "rel" in body
    assert 'href="#sec"' in body and 'href="mailto:x"' in body and "empty" in body
    assert "ad" in body and "<!-- b" not in body
    assert "<!-- open--><!-- ok -->" in body


def test_links_across_chapters_and_image_sizes():
    blocks = [header(1, attr("one"), s("One")), para(link([s("to two")], "#a&b"),
                                                     link([s("to self")], "#one")),
              header(1, attr("two"), s("Two")), para(span(attr("a&b"), s("target"))),
              para(image([s("w")], data_uri(png()), a=attr(
                  "", [], [("width", "1.5in"), ("height", "20"), ("style", "color: red")])),
                   image([s("h")], data_uri(png()), a=attr("", [], [("height", "2cm")])))]
    pages = chapters(epub(*blocks))
    assert 'href="ch002.xhtml#a&amp;b"' in pages["ch001.xhtml"]
    assert 'href="#one"' in pages["ch001.xhtml"]
    assert 'height="20" style="color: red; width: 1.5in"' in pages["ch002.xhtml"]
    assert 'style="height: 2cm"' in pages["ch002.xhtml"]
    nav_text = text(epub(header(1, attr('a&"b'), s("x"))), "EPUB/nav.xhtml")
    assert 'href="text/ch001.xhtml#a&amp;&quot;b"' in nav_text


def test_epub_round_trip():
    blocks = [header(1, NO_ATTR, s("Title")), para(*words("first paragraph")),
              para(s("second"), image([s("pic")], data_uri(png(2, 2))))]
    book = epub(*blocks, meta={"title": meta_string("Round"), "lang": meta_string("de")})
    back = velmoran.convert(book, "epub", "json")
    again = velmoran.convert(back, "json", "epub")
    assert ("<dc:title>Round</dc:title>\n<dc:language>de</dc:language>"
            in text(again, "EPUB/content.opf"))
    body = "".join(chapters(again).values())
    assert body.index("first paragraph") < body.index("second")
    # The JSON form carries no image bytes: the direct conversion keeps them.
    direct = velmoran.convert(book, "epub", "epub")
    assert entries(direct)["EPUB/media/image0.png"] == png(2, 2)
    assert "<dc:language>de</dc:language>" in text(direct, "EPUB/content.opf")


# epubcheck judges every kind of book the writer makes: one book with every kind of block and
# inline; one mixing identifiers that need escaping, links across chapters, nested sections,
# images of three types with sizes in units, notes inside notes and a raw HTML comment
# holding "--"; the empty book; a gfm book with a note and a table; a table whose spans
# run out of it; inline SVG read from HTML; and a section Div carrying a role.
def checked_books():
    kinds = every_kind()
    kinds.append(para(span(attr("in"), s("inner target"))))
    images = para(image([s("png")], data_uri(png(4, 4)), a=attr("", [], [("width", "1.5in")])),
                  image([s("gif")], data_uri(gif(), "image/gif"),
                        a=attr("", [], [("width", "2cm"), ("height", "3")])),
                  image([s("svg")], data_uri(svg(), "image/svg+xml")))
    mixed = [
        header(1, attr("a&b"), s("First")), para(link([s("next")], "#deep")),
        header(2, NO_ATTR, s("Nested")), header(3, NO_ATTR, s("Deeper")), images,
        para(s("n"), note(para(s("note"), note(plain(s("nested")))))),
        header(1, NO_ATTR, s("Second")), div(attr("deep"), para(link([s("back")], "#a&b"))),
        raw_block("html", "<!-- a -- b --><p>raw</p>"),
    ]
    return {
        "every_kind": epub(*kinds, meta={"title": meta_string("Every\fkind"),
                                         "author": meta_string("A & B")}),
        "mixed": epub(*mixed),
        "empty": epub(),
        "gfm": velmoran.convert("# A\n\ntext[^1]\n\n## B\n\n| a |\n|---|\n| b |\n\n[^1]: n\n",
                                "gfm", "epub"),
        # Spans of 0 or less, past the last column and past the last row of a section.
        "spans": epub(CUT_SPANS),
        # An inline SVG read from HTML is stored as a picture file of its own, which must be
        # an XML document: namespace declared, HTML's character references resolved.
        "html_svg": velmoran.convert(
            '<p>a <svg viewBox="0 0 4 4"><rect width="2" height="2"/><text>x&nbsp;y</text>'
            '</svg> b</p>', "html", "epub"),
        # A Div of class "section" is written as a section element, which takes no role.
        "html_section_role": velmoran.convert(
            '<div class="section" role="doc-tip"><p>t</p></div>', "html", "epub"),
    }


def test_every_book_passes_epubcheck():
    # Not even a warning.
    assert epubcheck_problems(checked_books(), warnings=True) == {}


# Raw HTML reaches a chapter through the HTML parser: parsed as one body fragment with the
# chapter's own markup and written back as XHTML.
FLAVOURS = ("commonmark", "gfm", "markdown")
SECTION = '<section id="section" class="level1 unnumbered">\n<h1 class="unnumbered"></h1>\n'


def md_body(text, flavour="gfm"):
    return body_of(chapters(velmoran.convert(text, flavour, "epub"))["ch001.xhtml"])


@pytest.mark.parametrize("flavour", FLAVOURS)
@pytest.mark.parametrize("text, body", [
    ("a<br>b\n", "<p>a<br />b</p>\n</section>\n"),
    # An unclosed element closes with its paragraph, and opens nothing after it.
    ("a <b> c\n", "<p>a <b> c</b></p>\n</section>\n"),
    ("</div>\n", "\n</section>\n"),
    ("<p>\n", "<p>\n</p>\n</section>\n"),
    # A relative image the resolver cannot give becomes its alternative text (none here).
    ("x <img src=a> y\n", "<p>x  y</p>\n</section>\n"),
])
def test_raw_html_is_well_formed(flavour, text, body):
    got = md_body(text, flavour)
    assert got.startswith(SECTION)
    # Markdown flavours differ in the blank lines they keep around raw blocks.
    assert re.sub(r"\n+", "\n", got[len(SECTION):]) == body


def test_raw_html_keeps_what_xhtml5_allows():
    body = md_body(
        '<center><bab>t</bab></center> <xmp><i></xmp><title>T</title>\n\n'
        '<script>alert(1)</script><style>p {}</style>\n\n'
        '<p align="center" data-x="1" aria-label="l" role="note" epub:type="z note" onclick="f()" '
        'bgcolor="red">p</p>\n\n'
        '<table border="1" frame="box"><tr><td width="3">c</td></tr></table>\n\n'
        '<li>item</li> <dd>d</dd>\n\n<pre><p>in pre</p></pre>\n\n'
        '<div><span><div>block in span</div></span></div>\n')
    assert "<center" not in body and "bab" not in body and "<xmp" not in body
    assert "t &lt;i&gt;" in body and "<title" not in body and "T" in body
    assert "alert" not in body and "p {}" not in body
    assert '<p data-x="1" aria-label="l" role="note" epub:type="note">p</p>' in body
    assert "<table border=\"1\"><tbody><tr><td>c</td></tr></tbody></table>" in body
    # Elements standing where XHTML5 does not let them give way to their content.
    assert "item d" in body and "<li" not in body and "<dd" not in body
    assert "<pre>in pre</pre>" in body
    assert "<div><span>block in span</span></div>" in body


def test_tree_attributes_xhtml5_does_not_allow():
    # The HTML reader keeps a table's frame; a span takes no width.
    body = body_of(chapters(velmoran.convert(
        '<table frame="box"><tr><td>c</td></tr></table><p><span width="2" data-k="v">s</span>'
        '<img src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==" '
        'width="1.5in" height="2"></p>', "html", "epub"))["ch001.xhtml"])
    assert "frame" not in body and "width=\"2\"" not in body and 'data-k="v"' in body
    assert '<img src="../media/image0.gif" height="2" style="width: 1.5in" />' in body


def test_raw_links_and_images_as_the_tree_has_them():
    pic = data_uri(png(2, 2))
    book = epub(
        header(1, attr("one"), s("One")),
        raw_block("html", f'<p><a href="rel.html">rel</a> <a href="#two">to two</a> '
                          f'<a href="#nowhere">dangling</a> <a href="http://e.com/a b">abs</a> '
                          f'<img src="{pic}" alt="raw"> <img src="gone.png" alt="gone" '
                          f'width="50%"></p>'),
        para(wrap("Strong", image([s("tree")], pic)), link([s("t")], "#nowhere")),
        header(1, attr("two"), s("Two")), raw_block("html", '<span id="raw">r</span>'),
        para(link([s("to raw")], "#raw")))
    pages = chapters(book)
    one, two = body_of(pages["ch001.xhtml"]), body_of(pages["ch002.xhtml"])
    assert "rel.html" not in one and "rel " in one
    assert '<a href="ch002.xhtml#two">to two</a>' in one
    assert "dangling" in one and "#nowhere" not in one
    assert '<a href="http://e.com/a%20b">abs</a>' in one
    # The raw image and the tree's one share one stored copy.
    assert one.count('src="../media/image0.png"') == 2 and "gone.png" not in one
    assert '<img src="../media/image0.png" alt="raw" />' in one
    assert [n for n in entries(book) if n.startswith("EPUB/media/")] == ["EPUB/media/image0.png"]
    assert '<a href="#raw">to raw</a>' in two


@pytest.mark.parametrize("url, href", [
    ("http://e.com/a b\"<>\\^`{|}", "http://e.com/a%20b%22%3C%3E%5C%5E%60%7B%7C%7D"),
    ("http://e.com/caf\u00e9?q=\u00fc", "http://e.com/caf%C3%A9?q=%C3%BC"),
    ("http://e.com/%41%zz%4", "http://e.com/%41%25zz%254"),
    ("http://[::1]:8/[x]", "http://[::1]:8/%5Bx%5D"),
    ("http://e.com/a#b#c", "http://e.com/a#b%23c"),
    ("mailto:a\tb", "mailto:a%09b"),
])
def test_urls_are_percent_encoded(url, href):
    body = body_of(chapters(epub(para(link([s("x")], url))))["ch001.xhtml"])
    assert f'href="{html_escape(href)}"' in body


def html_escape(text):
    return text.replace("&", "&amp;").replace('"', "&quot;")


def test_identifiers_are_unique_per_chapter():
    text = ('# A {#x}\n\n[one]{#x} [two]{#x} text[^1] <span id="fn1">raw</span> '
            '<span id="x">again</span> <span id="y">y</span> <span id="y">y2</span>\n\n'
            '[to x](#x) [to y](#y)\n\n[^1]: the note\n')
    body = md_body(text, "markdown")
    ids = re.findall(r' id="([^"]*)"', body)
    assert len(ids) == len(set(ids)), ids
    # The document's span keeps its identifier; the note's take another start.
    assert ids.count("fn1") == 1 and '<span id="fn1">raw</span>' in body
    assert 'id="note-fn1"><p>the note' in body.replace("\n", "")
    assert '<a href="#x">to x</a>' in body and '<a href="#y">to y</a>' in body
    # Without raw HTML the tree's own duplicates go the same way.
    body = md_body("# A {#x}\n\n[one]{#x} [two]{#fn1} text[^1]\n\n[^1]: n\n", "markdown")
    ids = re.findall(r' id="([^"]*)"', body)
    assert len(ids) == len(set(ids)), ids


def test_table_style_is_one_attribute():
    # A table's own style and the width its columns add up to: two style attributes would
    # make the chapter XML that no parser reads.
    book = epub(table([colspec(width=0.5)], bodies=[([], [row(cell(plain(s("c"))))])],
                      a=attr(pairs=[("style", "color: red")])))
    chapter = chapters(book)["ch001.xhtml"]
    xml.sax.parseString(chapter.encode("utf-8"), xml.sax.handler.ContentHandler())
    assert '<table style="color: red; width:50%;">' in chapter


# One book of every CommonMark and GFM example, each read as gfm and as Markdown: a level-1
# heading per example, then the example's blocks with their own headings one level down (so
# that each example stays one chapter), plus the raw HTML cases above. Two examples are
# YAML metadata blocks the Markdown reader refuses; they are left out of its half.
RAW_HTML_CASES = [
    "a<br>b\n", "a <b> c\n", "<img src=a>\n", "</div>\n", "<p>\n",
    '<p align="center"><img src="https://example.com/logo.png" width="100"></p>\n\n'
    '<details><summary>More</summary>\n\n*text*\n\n</details>\n',
    '<a name="top"></a><div align=center><table border=1><tr><td>x</td></tr></table></div>\n',
    "<svg><path d='M0 0'/><a xlink:href='#top'>s</a></svg> <math><mi>x</mi></math>\n",
    '# A {#x}\n\n[]{#x} <span id="fn1">raw</span> note[^1]\n\n[^1]: n\n',
    "<script>x()</script><style>p{}</style><center><bab>c</bab></center><xmp><b></xmp>\n",
    "<foo:bar x:y=1 data-Q=2>q</foo:bar> <!-- a -- b --> <!-- c --->\n",
    '<a href="rel/a b.html">r</a> <a href="http://e.com/a b|c">u</a> <img src="x.png">\n',
]


def conformance_book():
    data = pathlib.Path(__file__).parent / "data" / "conformance"
    sources = [e["markdown"] for suite in sorted(data.glob("*/*.json"))
               for e in json.loads(suite.read_text(encoding="utf-8"))] + RAW_HTML_CASES
    blocks = []
    for n, source in enumerate(sources):
        for flavour in ("gfm", "markdown"):
            try:
                tree = json.loads(velmoran.convert(source, flavour, "json"))
            except velmoran.ConversionError:
                assert flavour == "markdown" and source.startswith("---")
                continue
            blocks.append(header(1, NO_ATTR, s(f"{n} {flavour}")))
            for block in tree["blocks"]:
                if block["t"] == "Header":
                    block["c"][0] = min(block["c"][0] + 1, 6)
                blocks.append(block)
    return epub(*blocks)


def test_every_markdown_example_passes_epubcheck():
    book = conformance_book()
    for name, part in entries(book).items():
        if name.endswith((".xhtml", ".opf", ".ncx", ".xml")):
            parser = xml.sax.make_parser()
            parser.setFeature(xml.sax.handler.feature_namespaces, True)
            parser.setFeature(xml.sax.handler.feature_external_ges, False)
            parser.parse(io.BytesIO(part))
    # Warnings may stay: URLs with a scheme epubcheck does not know, or a host it cannot read.
    problems = epubcheck_problems({"examples": book})
    assert not problems, problems.get("examples", [])[:20]


def test_a_book_epubcheck_never_reported_on_fails(monkeypatch):
    # The checker's machine stopped before its report: the book must fail, not pass unchecked.
    import fixtures.epubcheck as checker

    class Stopped:
        folder = pathlib.Path(checker.tempfile.gettempdir())

        class run:
            @staticmethod
            def poll():
                return 1 if Stopped.asked else None

        asked = False

        def check(self, paths):
            Stopped.asked = True
            return {}

    monkeypatch.setattr(checker, "_checker", Stopped())
    with pytest.raises(pytest.fail.Exception, match="no report on .'lost'. .*status 1"):
        checker.epubcheck_problems({"lost": epub()})


def page_ids_and_links(page):
    """(every id, every "#..." link target) of a chapter page, read as XML."""
    ids, targets = [], []

    class Handler(xml.sax.handler.ContentHandler):
        def startElement(self, name, attrs):
            if "id" in attrs:
                ids.append(attrs["id"])
            if attrs.get("href", "").startswith("#"):
                targets.append(attrs["href"][1:])

    xml.sax.parseString(page.encode("utf-8"), Handler())
    return ids, targets


def test_headers_without_an_element_pass_epubcheck():
    blocks = [header(1, attr("top"), s("Top")), header(7, attr("seven"), s("Seven")),
              header(9, attr("nine"), s("Nine")),
              para(link([s("to 7")], "#seven"), SP, link([s("to 0")], "#zero")),
              # Levels below 1 come only from JSON; the writer leaves them out of sections.
              header(0, attr("zero"), s("Zero")), header(-2, NO_ATTR, s("Minus"))]
    book = epub(*blocks)
    body = body_of(chapters(book)["ch001.xhtml"])
    assert '<p role="heading" aria-level="7">Seven</p>' in body
    assert '<p role="heading" aria-level="9">Nine</p>' in body
    assert '<p role="heading" aria-level="1" id="zero">Zero</p>' in body
    assert '<p role="heading" aria-level="1">Minus</p>' in body
    ids, targets = page_ids_and_links(chapters(book)["ch001.xhtml"])
    assert {"seven", "nine", "zero"} <= set(ids) and set(targets) == {"seven", "zero"}
    as_html = velmoran.convert(doc(*blocks), "json", "html")
    assert "<h7" not in as_html and "<h0" not in as_html
    assert not epubcheck_problems({"levels.epub": book})


def test_note_references_in_links_pass_epubcheck():
    books = {
        "gfm": velmoran.convert("[site[^1]](http://x.org)\n\n[^1]: Note.\n", "gfm", "epub"),
        "nested": epub(header(1, attr("t"), s("T")), para(
            link([wrap("Emph", s("a"), note(para(s("one")))),
                  link([s("in"), note(para(s("two")))], "#t")], "http://x.org"))),
    }
    for book in books.values():
        body = body_of(chapters(book)["ch001.xhtml"])
        assert re.search(r'</a><a href="#fn1" class="footnote-ref"', body), body
        ids, targets = page_ids_and_links(chapters(book)["ch001.xhtml"])
        assert set(targets) <= set(ids) and len(ids) == len(set(ids))
    assert not epubcheck_problems(books)


def test_document_identifiers_win_over_the_writer_s_own():
    source = ("# A {#fn1}\n\n[to A](#fn1), [to B](#footnotes), [to C](#cb1-1) x[^1]\n\n"
              "# B {#footnotes}\n\nb\n\n```python\nprint(1)\n```\n\n[C]{#cb1-1} y[^2]\n\n"
              "[^1]: one\n\n[^2]: two\n")
    book = velmoran.convert(source, "markdown", "epub")
    pages = chapters(book)
    first, second = body_of(pages["ch001.xhtml"]), body_of(pages["ch002.xhtml"])
    assert '<section id="fn1" class="level1">' in first
    assert ('<a href="#fn1">to A</a>, <a href="ch002.xhtml#footnotes">to B</a>, '
            '<a href="ch002.xhtml#cb1-1">to C</a>') in first
    assert '<li id="note-fn1">' in first and 'href="#note-fnref1"' in first
    assert '<section id="footnotes" class="level1">' in second
    assert '<span id="cb1-1">C</span>' in second and 'id="code-cb1"' in second
    assert 'id="note-footnotes"' in second and '<li id="note-fn1">' in second
    for page_text in pages.values():
        ids, targets = page_ids_and_links(page_text)
        assert len(ids) == len(set(ids)) and set(targets) <= set(ids), (ids, targets)
    assert not epubcheck_problems({"ids.epub": book})


# Books whose identifiers the writer's own (sections, code lines) would meet, whose links
# name identifiers percent-encoded, or whose identifiers XHTML cannot carry as they are; each
# with the words every link between its chapters lands on, in order.
ODD_IDS = ["a b", "a%20b", "a\x01", "a\x02", "a_b", "a_", "a\tb"]


def chapter_files_book():
    return epub_book({
        "one.xhtml": '<h1>One</h1><p>first <a href="two.xhtml">to two</a> '
                     '<a href="three.xhtml#s">to s</a></p>',
        "two.xhtml": "<h1>Two</h1><p>second</p>",
        "three.xhtml": '<h1 id="s">Three</h1><p>third <a href="one.xhtml">to one</a></p>'})


LANDING_BOOKS = {
    "untitled start": (
        lambda: velmoran.convert('<p>Intro.</p><div id="section"><h3>Section</h3><p>Body.</p>'
                                 '</div><p><a href="#section">to</a></p>', "html", "epub"),
        [("to", "Section Body.")]),
    "percent-encoded": (
        lambda: velmoran.convert('<p><a href="#%C3%BCber">to</a></p><h2 id="\u00fcber">\u00dc</h2>'
                                 '<h1>Next</h1><p><a href="#%C3%BCber">back</a></p>',
                                 "html", "epub"),
        [("to", "\u00dc"), ("back", "\u00dc")]),
    "code lines": (
        lambda: velmoran.convert("# Example 1\n\n[to](#example-1)\n\n```{#example .python}\n"
                                 "a = 1\n```\n", "markdown", "epub"),
        # A heading's identifier moves to the section it opens.
        [("to", "Example 1 to a = 1"), ("", "a = 1")]),
    "odd ids": (
        lambda: epub(
            para(*[link([s(f"to{n}")], "#" + ident) for n, ident in enumerate(ODD_IDS)]),
            *[para(span(attr(ident), s(f"at{n}"))) for n, ident in enumerate(ODD_IDS[:4])],
            header(1, NO_ATTR, s("Next")),
            para(*[link([s(f"back{n}")], "#" + ident) for n, ident in enumerate(ODD_IDS)]),
            *[para(span(attr(ident), s(f"at{n}"))) for n, ident in enumerate(ODD_IDS[4:], 4)]),
        [(f"{word}{n}", f"at{n}") for word in ("to", "back") for n in range(len(ODD_IDS))]),
    "anchor before a chapter": (
        lambda: velmoran.convert('<p><a href="#two">to two</a></p><div id="two"></div>'
                                 '<h1>Two</h1><p>second</p>', "html", "epub"),
        [("to two", "Two")]),
    "chapter files": (
        lambda: velmoran.convert(chapter_files_book(), "epub", "epub"),
        [("to two", "Two"), ("to s", "Three third to one"), ("to one", "One")]),
}


def test_every_link_lands_on_its_element():
    books = {name: make() for name, (make, _) in LANDING_BOOKS.items()}
    for name, book in books.items():
        landings = [(text, words) for page, text, _, words in epub_landings(book)
                    if page.startswith("EPUB/text/ch")]
        assert landings == LANDING_BOOKS[name][1], name
    assert epubcheck_problems(books, warnings=True) == {}
