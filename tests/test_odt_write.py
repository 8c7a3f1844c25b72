"""The ODT writer: JSON trees written as OpenDocument text packages, checked part by part."""
import io
import json
import shutil
import zipfile

import pytest
import velmoran

from fixtures import libreoffice
from fixtures.odt_write import WRITTEN, automatic_styles, body, data_uri, doc, entries, odt, png
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, code, code_block, colspec, div, every_kind,
    figure, header, image, link, math, note, ordered, para, plain, raw_block, raw_inline, row, s,
    span, table, wrap, words)

MIMETYPE = b"application/vnd.oasis.opendocument.text"
MANIFEST_START = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"'
    ' manifest:version="1.3">'
    '<manifest:file-entry manifest:full-path="/" manifest:version="1.3"'
    ' manifest:media-type="application/vnd.oasis.opendocument.text"/>'
    '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
    '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>')
CONTENT_START = (
    '<?xml version="1.0" encoding="UTF-8"?><office:document-content'
    ' xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
    ' xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"'
    ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
    ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
    ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
    ' xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"'
    ' xmlns:xlink="http://www.w3.org/1999/xlink"'
    ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
    ' office:version="1.3">')


def heading_style(n):
    return (f'<style:style style:name="Heading_20_{n}" style:display-name="Heading {n}"'
            ' style:family="paragraph" style:parent-style-name="Standard"/>')


def quotation_style(n, margin):
    return (f'<style:style style:name="Quotations_20_{n}" style:display-name="Quotations {n}"'
            ' style:family="paragraph" style:parent-style-name="Standard">'
            f'<style:paragraph-properties fo:margin-left="{margin}"'
            ' fo:margin-right="0.3937in"/></style:style>')


STYLES = "".join([
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
    ' xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"'
    ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
    ' xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"'
    ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
    ' office:version="1.3">',
    '<office:font-face-decls>',
    '<style:font-face style:name="Courier New" style:font-family-generic="modern"'
    ' style:font-pitch="fixed" svg:font-family="\'Courier New\'"/>',
    '</office:font-face-decls>',
    '<office:styles>',
    '<style:style style:name="Standard" style:family="paragraph"/>',
    '<style:style style:name="Text_20_body" style:display-name="Text body"'
    ' style:family="paragraph" style:parent-style-name="Standard"/>',
    '<style:style style:name="Title" style:family="paragraph"'
    ' style:parent-style-name="Standard"/>',
    '<style:style style:name="Author" style:family="paragraph"'
    ' style:parent-style-name="Standard"/>',
    '<style:style style:name="Date" style:family="paragraph"'
    ' style:parent-style-name="Standard"/>',
    *[heading_style(n) for n in range(1, 11)],
    *[quotation_style(n, m) for n, m in enumerate(
        ["0.3937in", "0.7874in", "1.1811in", "1.5748in", "1.9685in", "2.3622in"], 1)],
    '<style:style style:name="Preformatted_20_Text" style:display-name="Preformatted Text"'
    ' style:family="paragraph" style:parent-style-name="Standard">',
    '<style:text-properties style:font-name="Courier New" fo:font-size="10pt"/>',
    '</style:style>',
    '<style:style style:name="Horizontal_20_Line" style:display-name="Horizontal Line"'
    ' style:family="paragraph" style:parent-style-name="Standard">',
    '<style:paragraph-properties fo:border-bottom="0.06pt solid #000000"/>',
    '</style:style>',
    '<style:style style:name="Definition_20_Term" style:display-name="Definition Term"'
    ' style:family="paragraph" style:parent-style-name="Standard"/>',
    '<style:style style:name="Table_20_Contents" style:display-name="Table Contents"'
    ' style:family="paragraph" style:parent-style-name="Standard"/>',
    '<style:style style:name="Table_20_Heading" style:display-name="Table Heading"'
    ' style:family="paragraph" style:parent-style-name="Table_20_Contents">',
    '<style:text-properties fo:font-weight="bold"/>',
    '</style:style>',
    '<style:style style:name="Footnote" style:family="paragraph"'
    ' style:parent-style-name="Standard"/>',
    '<style:style style:name="Source_Text" style:display-name="Source Text"'
    ' style:family="text">',
    '<style:text-properties style:font-name="Courier New" fo:font-size="10pt"/>',
    '</style:style>',
    '</office:styles>',
    '</office:document-styles>',
])


def p(markup, style="Text_20_body"):
    return (f'<text:p text:style-name="{style}">{markup}</text:p>' if markup
            else f'<text:p text:style-name="{style}"/>')


def text_style(n, props):
    return (f'<style:style style:name="T{n}" style:family="text">'
            f'<style:text-properties{props}/></style:style>')


def quote_style(n, parent, margin):
    return (f'<style:style style:name="P{n}" style:family="paragraph"'
            f' style:parent-style-name="{parent}"><style:paragraph-properties'
            f' fo:margin-left="{margin}in" fo:margin-right="0.3937in"/></style:style>')


def bq(*blocks):
    return {"t": "BlockQuote", "c": list(blocks)}


def meta_inlines(*inlines):
    return {"t": "MetaInlines", "c": list(inlines)}


def test_empty_document_is_four_entries_with_fixed_dates():
    package = odt()
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == [
            "mimetype", "META-INF/manifest.xml", "content.xml", "styles.xml"]
        assert [i.compress_type for i in infos] == [zipfile.ZIP_STORED] + [zipfile.ZIP_DEFLATED] * 3
        assert all(i.date_time == (1980, 1, 1, 0, 0, 0) and not i.extra for i in infos)
        assert z.read("mimetype") == MIMETYPE
        assert z.read("META-INF/manifest.xml").decode() == MANIFEST_START + "</manifest:manifest>"
        assert z.read("content.xml").decode() == (
            CONTENT_START + "<office:automatic-styles></office:automatic-styles>"
            "<office:body><office:text></office:text></office:body></office:document-content>")
    # The local header of the first entry holds the stored mimetype itself, as readers expect.
    assert package[30:38] == b"mimetype" and package[38:38 + len(MIMETYPE)] == MIMETYPE
    # The DOS date and time fields of every local header: 1980-01-01, 00:00.
    offset = 0
    while package[offset:offset + 4] == b"PK\x03\x04":
        assert package[offset + 10:offset + 14] == b"\x00\x00\x21\x00"
        name_length = int.from_bytes(package[offset + 26:offset + 28], "little")
        extra_length = int.from_bytes(package[offset + 28:offset + 30], "little")
        size = int.from_bytes(package[offset + 18:offset + 22], "little")
        offset += 30 + name_length + extra_length + size
    assert offset > 0


def test_styles_are_fixed():
    styles = entries(odt(para(s("x"))))["styles.xml"]
    assert len(styles) == 5049
    assert styles.decode() == STYLES


def test_formatted_text_numbers_text_styles_when_lists_end():
    package = odt(para(s("Hello"), SP, wrap("Strong", s("world"))))
    assert body(package) == p('Hello <text:span text:style-name="T1">world</text:span>')
    assert automatic_styles(package) == text_style(1, ' fo:font-weight="bold"')
    package = odt(para(wrap("Strong", s("a"), wrap("Emph", s("b")), s("c"))))
    assert body(package) == p('<text:span text:style-name="T2">a</text:span>'
                              '<text:span text:style-name="T1">b</text:span>'
                              '<text:span text:style-name="T2">c</text:span>')
    assert automatic_styles(package) == (
        text_style(1, ' fo:font-weight="bold" fo:font-style="italic"')
        + text_style(2, ' fo:font-weight="bold"'))


BOLD, ITALIC = ' fo:font-weight="bold"', ' fo:font-style="italic"'


def t(n, text):
    return f'<text:span text:style-name="T{n}">{text}</text:span>'


@pytest.mark.parametrize("inlines, markup, styles", [
    # A span of the list's format written before the format has a number, and after a list
    # nested in it of the same format gave it one.
    ([wrap("Emph", s("a"), span(NO_ATTR, s("b")), s("c"))], t(1, "a") + t(1, "b") + t(1, "c"),
     [ITALIC]),
    # The innermost list ends first: its format takes T1, the outer one's T2.
    ([wrap("Strong", s("a"), wrap("Emph", s("b"), wrap("Strong", s("c"))), s("d"))],
     t(2, "a") + t(1, "b") + t(1, "c") + t(2, "d"), [BOLD + ITALIC, BOLD]),
    # A link's text inside emphasis, text of the emphasis on both sides of it.
    ([wrap("Emph", s("a"), link([wrap("Strong", s("x"))], "u"), s("b"))],
     t(2, "a") + '<text:a xlink:type="simple" xlink:href="../u">' + t(1, "x") + "</text:a>"
     + t(2, "b"), [BOLD + ITALIC, ITALIC]),
    # A span that a link names is a bookmark around its text, inside the emphasis's spans.
    ([wrap("Emph", s("a"), span(attr("i"), wrap("Strong", s("b"))), s("c")), link([], "#i")],
     t(2, "a") + '<text:bookmark-start text:name="i"/>' + t(1, "b")
     + '<text:bookmark-end text:name="i"/>' + t(2, "c")
     + '<text:a xlink:type="simple" xlink:href="#i"></text:a>', [BOLD + ITALIC, ITALIC]),
])
def test_nested_formats_number_their_styles(inlines, markup, styles):
    # A later paragraph's emphasis names the number its format has, or takes the next one.
    package = odt(para(*inlines), para(wrap("Emph", s("again"))))
    if ITALIC not in styles:
        styles = styles + [ITALIC]
    italic = styles.index(ITALIC) + 1
    assert body(package) == p(markup) + p(t(italic, "again"))
    assert automatic_styles(package) == "".join(
        text_style(n, props) for n, props in enumerate(styles, 1))


@pytest.mark.parametrize("inlines, markup", [
    ([], ""),
    ([raw_inline("odt", "<x/>")], ""),
    ([s("  a"), SP, s(" b"), s("c   d"), s("   ")],
     '<text:s text:c="2"/>a <text:s text:c="1"/>bc <text:s text:c="2"/>d<text:s text:c="3"/>'),
    ([wrap("Emph", s("a"), LB, s("b"))],
     '<text:span text:style-name="T1">a<text:line-break/>b</text:span>'),
    ([wrap("Strong", s("a"), code("x  <y>"), s("b"))],
     '<text:span text:style-name="T1">a</text:span><text:span text:style-name="Source_Text">'
     'x <text:s text:c="1"/>&lt;y&gt;</text:span><text:span text:style-name="T1">b</text:span>'),
    ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("q")]]},
      {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("r")]]}], "\u201cq\u201d\u2018r\u2019"),
    ([math("DisplayMath", "a<b"), SB, span(attr("i", ["c"]), s("t"))],
     "a&lt;b t"),
    ([s("\"it's\""), link([s("x")], "a\"b'&.html")],
     '"it\'s"<text:a xlink:type="simple" xlink:href="../a&quot;b&#39;&amp;.html">x</text:a>'),
    ([link([], "#top"), link([], "mailto:a@b"), link([], "a/b:c"), link([], "")],
     '<text:a xlink:type="simple" xlink:href="#top"></text:a>'
     '<text:a xlink:type="simple" xlink:href="mailto:a@b"></text:a>'
     '<text:a xlink:type="simple" xlink:href="../a/b:c"></text:a>'
     '<text:a xlink:type="simple" xlink:href="../"></text:a>'),
    ([s("form\ffeed\x00nul")], "form\ufffdfeed\ufffdnul"),
])
def test_inlines(inlines, markup):
    assert body(odt(para(*inlines))) == p(markup)


def test_quoted_paragraphs_and_code_take_automatic_paragraph_styles():
    package = odt(para(s("out")), bq(para(s("a")), para(s("b")), code_block("c")))
    assert body(package) == p("out") + p("a", "P1") + p("b", "P1") + p("c", "P2")
    assert automatic_styles(package) == (
        quote_style(1, "Text_20_body", "0.3937") + quote_style(2, "Preformatted_20_Text", "0.3937"))
    deep = para(s("deep"))
    for _ in range(7):
        deep = bq(deep)
    package = odt(deep)
    assert body(package) == p("deep", "P1")
    assert automatic_styles(package) == quote_style(1, "Text_20_body", "2.3622")


def test_blocks():
    assert body(odt(code_block("a\r\nb\rc\n\n  d\n"), code_block(""))) == (
        p("a", "Preformatted_20_Text") + p("b\rc", "Preformatted_20_Text")
        + p("", "Preformatted_20_Text") + p('<text:s text:c="2"/>d', "Preformatted_20_Text"))
    assert body(odt(header(0, NO_ATTR, s("a")), header(-1, attr('i"d'), s("b")),
                    header(12, NO_ATTR))) == (
        '<text:h text:style-name="Heading_20_1" text:outline-level="1">a</text:h>'
        '<text:h text:style-name="Heading_20_1" text:outline-level="1">'
        '<text:bookmark-start text:name="i&quot;d"/>b<text:bookmark-end text:name="i&quot;d"/>'
        '</text:h><text:h text:style-name="Heading_20_10" text:outline-level="10"></text:h>')
    assert body(odt({"t": "LineBlock", "c": [[], []]}, {"t": "LineBlock", "c": []},
                    raw_block("odt", "<text:p/>"), HR,
                    {"t": "DefinitionList", "c": [[[s("t")], [[para(s("d"))]]]]},
                    figure(attr("f"), [plain(s("cap"))], para(s("in"))),
                    div(attr("d"), para(s("div"))))) == (
        p("<text:line-break/>") + p("") + p("", "Horizontal_20_Line") + p("t", "Definition_20_Term")
        + p("d") + p("in") + p("cap") + p("div"))


def test_metadata_front_matter():
    meta = {
        "author": {"t": "MetaList", "c": [meta_inlines(s("A")), meta_inlines(s("B"))]},
        "title": {"t": "MetaBool", "c": True},
        "date": {"t": "MetaMap", "c": {"x": meta_inlines(s("d"))}},
        "Title": meta_inlines(s("unread")),
    }
    assert body(odt(para(s("x")), meta=meta)) == (
        p("true", "Title") + p("A", "Author") + p("B", "Author") + p("x"))
    meta = {"title": {"t": "MetaBlocks", "c": [para(s("t"), SP, s("x")), code_block("no")]},
            "date": meta_inlines(raw_inline("html", "<b>")),
            "author": {"t": "MetaString", "c": "one two"}}
    assert body(odt(meta=meta)) == p("t x", "Title") + p("one two", "Author") + p("", "Date")


def frame(n, width, height, path):
    return (f'<draw:frame draw:name="img{n}" svg:width="{width}" svg:height="{height}">'
            f'<draw:image xlink:href="{path}" xlink:type="simple" xlink:show="embed"'
            ' xlink:actuate="onLoad"/></draw:frame>')


def test_pictures():
    picture = png(100, 50, per_metre=3780)  # 96 dots per inch
    other = png(3, 2)
    uri = data_uri(picture)
    sized = attr("", [], [("width", '5"cm'), ("height", "50%")])
    package = odt(para(image([s("one")], uri), image([s("lost")], "missing.png"),
                       image([], "missing.png"), image([s("two")], uri, a=sized),
                       image([], data_uri(other))))
    # Every drawing is a frame of its own; each distinct target is stored once, numbered in
    # the order first drawn.
    assert body(package) == p(
        frame(1, "75.0pt", "37.5pt", "Pictures/0.png")
        + '<text:span text:style-name="T1">lost</text:span>'
        + frame(2, "5&quot;cm", "50%", "Pictures/0.png")
        # Without a resolution the pixels count at 72 per inch.
        + frame(3, "3.0pt", "2.0pt", "Pictures/1.png"))
    assert automatic_styles(package) == text_style(1, ' fo:font-style="italic"')
    parts = entries(package)
    assert list(parts) == ["mimetype", "META-INF/manifest.xml", "content.xml", "styles.xml",
                           "Pictures/0.png", "Pictures/1.png"]
    assert parts["Pictures/0.png"] == picture
    assert parts["Pictures/1.png"] == other
    assert parts["META-INF/manifest.xml"].decode() == MANIFEST_START + "".join(
        f'<manifest:file-entry manifest:full-path="Pictures/{k}.png"'
        ' manifest:media-type="image/png"/>' for k in range(2)) + "</manifest:manifest>"


def test_notes_and_nested_notes():
    package = odt(para(s("a"), note(para(s("n1"), note(para(s("x")), para(wrap("Emph", s("y"))),
                                                      code_block("dropped"))))),
                  para(note(plain(s("n2")))))
    assert body(package) == (
        p('a<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1'
          '</text:note-citation><text:note-body>'
          + p('n1x <text:span text:style-name="T1">y</text:span>')
          + '</text:note-body></text:note>')
        + p('<text:note text:id="ftn2" text:note-class="footnote"><text:note-citation>2'
            '</text:note-citation><text:note-body>' + p("n2") + '</text:note-body></text:note>'))


def list_style_level(level, numbered=None):
    indent = f"{level * 0.25:.2f}"
    props = (f'<style:list-level-properties text:space-before="{indent}in"'
             ' text:min-label-width="0.25in"/>')
    if numbered is None:
        return (f'<text:list-level-style-bullet text:level="{level}" text:bullet-char="\u2022">'
                f'{props}</text:list-level-style-bullet>')
    fmt, prefix, suffix, start = numbered
    return (f'<text:list-level-style-number text:level="{level}" style:num-format="{fmt}"'
            f' style:num-prefix="{prefix}" style:num-suffix="{suffix}"'
            f' text:start-value="{start}">{props}</text:list-level-style-number>')


def test_lists():
    package = odt(bullets([plain(s("a"))], [plain(s("b"))]))
    assert body(package) == (
        '<text:list text:style-name="L1"><text:list-item>' + p("a")
        + '</text:list-item><text:list-item>' + p("b") + '</text:list-item></text:list>')
    assert automatic_styles(package) == (
        '<text:list-style style:name="L1">' + list_style_level(1) + '</text:list-style>')
    package = odt(ordered(0, "UpperRoman", [para(s("x")), ordered(-3, "LowerAlpha",
                                                                  [plain(s("y"))], delim="OneParen")],
                          [], delim="TwoParens"), bullets())
    assert body(package) == (
        '<text:list text:style-name="L1"><text:list-item>' + p("x")
        + '<text:list text:style-name="L2"><text:list-item>' + p("y")
        + '</text:list-item></text:list></text:list-item><text:list-item></text:list-item>'
        '</text:list><text:list text:style-name="L3"></text:list>')
    assert automatic_styles(package) == (
        '<text:list-style style:name="L1">' + list_style_level(1, ("I", "(", ")", 0))
        + '</text:list-style><text:list-style style:name="L2">'
        + list_style_level(1, ("a", "", ")", -3)) + list_style_level(2, ("a", "", ")", -3))
        + '</text:list-style><text:list-style style:name="L3">' + list_style_level(1)
        + '</text:list-style>')
    deep = [plain(s("deep"))]
    for _ in range(12):
        deep = [bullets(deep)]
    styles = automatic_styles(odt(*deep))
    assert styles.count("<text:list-style ") == 12
    last = styles[styles.rindex('<text:list-style style:name="L12">'):]
    assert last == ('<text:list-style style:name="L12">'
                    + "".join(list_style_level(j) for j in range(1, 11)) + '</text:list-style>')


def tcell(markup, span=1, covered=0, rows=1):
    attr_text = f' table:number-columns-spanned="{span}"' if span > 1 else ""
    attr_text += f' table:number-rows-spanned="{rows}"' if rows > 1 else ""
    return (f'<table:table-cell{attr_text} office:value-type="string">{markup}'
            '</table:table-cell>' + "<table:covered-table-cell/>" * covered)


COVERED = "<table:covered-table-cell/>"


def test_tables():
    package = odt(
        table([colspec(), colspec()], head=[row(cell(plain(s("h"))), cell())],
              bodies=[([row(cell(plain(s("bh")), cols=2))],
                       [row(cell(plain(s("a")), rows=2), cell(plain(s("b")), cols=-1)),
                        row(cell(plain(s("c"))))])],
              foot=[row(cell())], caption=[para(s("cap"))]),
        bq(table([], head=[row(cell(), cell(plain(s("x")), cols=3))])))
    assert body(package) == (
        '<table:table table:name="Table1">' + "<table:table-column/>" * 2
        + "<table:table-header-rows><table:table-row>" + tcell(p("h"))
        + tcell(p("", "Table_20_Heading")) + "</table:table-row></table:table-header-rows>"
        + "<table:table-row>" + tcell(p("bh"), 2, 1) + "</table:table-row>"
        + "<table:table-row>" + tcell(p("a"), rows=2) + tcell(p("b")) + "</table:table-row>"
        + "<table:table-row>" + COVERED + tcell(p("c")) + "</table:table-row>"
        + "<table:table-row>" + tcell(p("", "Table_20_Contents")) + "</table:table-row>"
        + "</table:table>" + p("cap")
        # Without column specifications the cells decide the columns, and a span has no
        # columns to cover.
        + '<table:table table:name="Table2">' + "<table:table-column/>" * 2
        + "<table:table-header-rows><table:table-row>" + tcell(p("", "P1"))
        + tcell(p("x", "P2")) + "</table:table-row></table:table-header-rows>"
        + "</table:table>")
    assert automatic_styles(package) == (
        quote_style(1, "Table_20_Heading", "0.3937") + quote_style(2, "Text_20_body", "0.3937"))
    # Spans end at the last column; a cell past it still gets a column of its own. A row
    # that ends left of a span from above gets empty cells up to it.
    spans = body(odt(table([colspec()] * 3, bodies=[([], [
        row(cell(cols=1000)), row(cell(cols=2, rows=-1), cell(), cell()),
        row(cell(), cell(), cell(plain(s("z")), rows=2)), row(cell(plain(s("y"))))])])))
    assert spans.count("<table:table-column/>") == 4
    assert spans.count('table:number-columns-spanned="3"') == 1
    assert spans.count('table:number-columns-spanned="2"') == 1
    assert spans.count('table:number-rows-spanned="2"') == 1
    assert spans.count(COVERED) == 4
    assert spans.endswith("<table:table-row>" + tcell(p("y")) + tcell(p("", "Table_20_Contents"))
                          + COVERED + "</table:table-row></table:table>")


def test_tables_in_list_items_and_notes_are_written_as_their_blocks():
    inner = table([colspec()], head=[row(cell(plain(s("h"))))],
                  bodies=[([], [row(cell(plain(s("c"))), cell())])], caption=[plain(s("cap"))])
    assert body(odt(bullets([inner]), para(note(div(NO_ATTR, inner))), inner)).startswith(
        '<text:list text:style-name="L1"><text:list-item>' + p("h") + p("c") + p("cap")
        + '</text:list-item></text:list>' + p('<text:note text:id="ftn1" text:note-class='
        '"footnote"><text:note-citation>1</text:note-citation><text:note-body>' + p("h")
        + p("c") + p("cap") + '</text:note-body></text:note>')
        + '<table:table table:name="Table1">')


def test_output_is_byte_identical_across_runs():
    blocks = [header(1, attr("h"), *words("A title")),
              para(s("x"), note(para(s("n"))), image([s("i")], data_uri(png(2, 2))))]
    assert odt(*blocks) == odt(*blocks)
    markdown = velmoran.convert("# Title\n\n*em* text[^1]\n\n[^1]: note\n", "markdown", "odt")
    assert markdown == velmoran.convert("# Title\n\n*em* text[^1]\n\n[^1]: note\n", "markdown",
                                        "odt")
    assert list(entries(markdown)) == ["mimetype", "META-INF/manifest.xml", "content.xml",
                                       "styles.xml"]


# LibreOffice opens what the tests wrote: every package above, the document of every kind,
# and the faults the writer mends, each with words its text export must hold (a package
# LibreOffice cannot load gives no export at all).
def mend_cases():
    one_cell_table = table([colspec()], bodies=[([], [row(cell(plain(s("incell"))))])])
    return {
        "every_kind": ([*every_kind()], ["Every kind", "quoted", "caption", "h1", "last"]),
        "form_feed": ([para(s("form\ffeed"), SP, s("nul\x00byte"))], ["form", "feed", "nul"]),
        "three_cells": ([table([colspec()], bodies=[([], [row(
            cell(plain(s("c1"))), cell(plain(s("c2"))), cell(plain(s("c3"))))])])],
            ["c1", "c2", "c3"]),
        "spans": ([table([colspec()], bodies=[([], [
            row(cell(plain(s("span1000")), cols=1000)),
            row(cell(plain(s("span1001")), cols=1001), cell(plain(s("after"))))])])],
            ["span1000", "span1001", "after"]),
        "table_in_item": ([bullets([plain(s("item")), one_cell_table])], ["item", "incell"]),
    }


def html_cases():
    """Notes are left out of the text export: these are checked in an HTML export."""
    note_table = table([colspec()], bodies=[([], [row(cell(plain(s("notecell"))))])])
    return {
        "nested_note": ([para(s("outer"), note(para(s("first"), note(para(s("nested"))))))],
                        ["outer", "first", "nested"]),
        "table_in_note": ([para(s("body"), note(para(s("n")), note_table))], ["body", "notecell"]),
    }


def soffice_export(packages, target, tmp_path):
    """Converts every package in one LibreOffice run; returns name -> exported text or None."""
    return {name: None if data is None else data.decode("utf-8").lstrip("\ufeff")
            for name, data in libreoffice.convert(packages, "odt", target, tmp_path).items()}


def test_every_package_opens_in_libreoffice(tmp_path):
    assert shutil.which("soffice"), "LibreOffice is missing: tools/setup.sh installs it"
    cases = mend_cases()
    notes = html_cases()
    packages = {f"written{i}": package for i, package in enumerate(WRITTEN)}
    packages.update({name: odt(*blocks) for name, (blocks, _) in cases.items()})
    texts = soffice_export(packages, "txt:Text", tmp_path)
    unopened = [name for name, text in texts.items() if text is None]
    assert not unopened
    for name, (_, expected) in cases.items():
        for word in expected:
            assert word in texts[name], (name, word, texts[name])
    htmls = soffice_export({name: odt(*blocks) for name, (blocks, _) in notes.items()}, "html",
                           tmp_path)
    for name, (_, expected) in notes.items():
        assert htmls[name] is not None, name
        for word in expected:
            assert word in htmls[name], (name, word)


def round_trip_document():
    inlines = [s("plain"), SP, wrap("Strong", s("bold")), SP,
               wrap("Emph", s("it"), SP, wrap("Strong", s("both"))), SP,
               wrap("Strikeout", s("gone")), SP, wrap("Superscript", s("up")), SP,
               wrap("Subscript", s("down")), SP, code("a b c"), LB, s("next"), SP,
               link([s("site")], "https://example.com/a"), s("."),
               note(para(s("note"), SP, s("one")), para(s("two")))]
    return [
        para(*inlines),
        bq(para(*words("a quoted paragraph"))),
        bullets([plain(s("a"))], [plain(s("b"))]),
        ordered(3, "LowerAlpha", [para(s("p")), bullets([plain(s("in"))])], delim="OneParen"),
        ordered(1, "UpperRoman", [plain(s("x"))], delim="TwoParens"),
        ordered(2, "Decimal", [plain(s("y"))], delim="Period"),
        table([colspec(), colspec()], head=[row(cell(plain(s("h1"))), cell(plain(s("h2"))))],
              bodies=[([], [row(cell(plain(s("a"))), cell(plain(s("b")))),
                            row(cell(plain(s("c"))), cell(plain(s("d"))))])]),
    ]


def test_round_trip_through_the_reader():
    blocks = round_trip_document()
    back = velmoran.convert(odt(*blocks), "odt", "json")
    assert json.loads(back)["blocks"] == json.loads(doc(*blocks))["blocks"]


def test_formatting_around_a_link_comes_back_inside_it():
    # Formatting is written as styled runs of text, so the link holds the run of its text,
    # and the link itself is kept.
    blocks = [para(wrap("Emph", link([s("a")], "#x"), s(",")))]
    back = velmoran.convert(odt(*blocks), "odt", "json")
    assert json.loads(back)["blocks"] == [para(link([wrap("Emph", s("a"))], "#x"),
                                               wrap("Emph", s(",")))]
