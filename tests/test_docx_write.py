"""The DOCX writer: JSON trees in, packages out, compared part by part."""
import io
import json
import re
import xml.dom.minidom
import zipfile
from xml.etree import ElementTree

import pytest
import velmoran

from fixtures.docx_write import (
    IMAGES, PARTS, W, body, bookmarks_and_anchors, data_uri, docx, part, parts, png, tree)
from fixtures.html_anchors import PERCENT_ENCODED_LINKS, assert_links_reach, html_anchors
from fixtures.tree import (
    HR, LB, NO_ATTR, SB, SP, attr, bullets, cell, code, code_block, colspec, div, figure,
    header, image, link, math, note, ordered, para, plain, raw_block, raw_inline, row, s,
    span, table, wrap, words)


DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
OOXML = "http://schemas.openxmlformats.org"
RELS = f"{OOXML}/officeDocument/2006/relationships"
NAMESPACES = (f' xmlns:w="{OOXML}/wordprocessingml/2006/main" xmlns:r="{RELS}"'
              f' xmlns:a="{OOXML}/drawingml/2006/main"'
              f' xmlns:pic="{OOXML}/drawingml/2006/picture"'
              f' xmlns:wp="{OOXML}/drawingml/2006/wordprocessingDrawing"')
SEPARATORS = ('<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p>'
              '</w:footnote><w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r>'
              '<w:continuationSeparator/></w:r></w:p></w:footnote>')
R = "\ufffd"


def p(style=None, content="", props=""):
    pstyle = f'<w:pStyle w:val="{style}"/>' if style else ""
    return f"<w:p><w:pPr>{pstyle}{props}</w:pPr>{content}</w:p>"


def t(text, rpr=""):
    rpr = f"<w:rPr>{rpr}</w:rPr>" if rpr else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r>'


def numpr(ilvl, num_id):
    return f'<w:numPr><w:ilvl w:val="{ilvl}"/><w:numId w:val="{num_id}"/></w:numPr>'


def code_run(text):
    return t(text, '<w:rStyle w:val="VerbatimChar"/>')


BR = "<w:r><w:br/></w:r>"


def footnote_ref(n):
    return (f'<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr>'
            f'<w:footnoteReference w:id="{n}"/></w:r>')


def abstract_num(id_, fmt, text):
    levels = "".join(
        f'<w:lvl w:ilvl="{k}"><w:start w:val="1"/><w:numFmt w:val="{fmt}"/>'
        f'<w:lvlText w:val="{text.replace("%1", f"%{k + 1}")}"/><w:lvlJc w:val="left"/>'
        f'<w:pPr><w:ind w:left="{720 * (k + 1)}" w:hanging="360"/></w:pPr></w:lvl>'
        for k in range(9))
    return (f'<w:abstractNum w:abstractNumId="{id_}"><w:multiLevelType w:val="multilevel"/>'
            f"{levels}</w:abstractNum>")


STYLES = [
    ("Normal", "paragraph", "Normal", None), ("BodyText", "paragraph", "Body Text", "Normal"),
    ("Compact", "paragraph", "Compact", "BodyText"),
    ("SourceCode", "paragraph", "Source Code", "Normal"),
    ("BlockText", "paragraph", "Block Text", "BodyText"),
    ("FootnoteText", "paragraph", "Footnote Text", "Normal"),
    ("DefinitionTerm", "paragraph", "Definition Term", "Normal"),
    ("Definition", "paragraph", "Definition", "Normal"), ("Title", "paragraph", "Title", "Normal"),
    ("Subtitle", "paragraph", "Subtitle", "Normal"), ("Author", "paragraph", "Author", "Normal"),
    ("Date", "paragraph", "Date", "Normal"),
    ("CaptionedFigure", "paragraph", "Captioned Figure", "Normal"),
    ("ImageCaption", "paragraph", "Image Caption", "Normal"),
    ("TableCaption", "paragraph", "Table Caption", "Normal"),
    *[(f"Heading{n}", "paragraph", f"heading {n}", "Normal") for n in range(1, 10)],
    ("VerbatimChar", "character", "Verbatim Char", None),
    ("Hyperlink", "character", "Hyperlink", None),
    ("FootnoteReference", "character", "Footnote Reference", None),
    ("Table", "table", "Table", None),
]


def styles_part():
    out = DECL + f'<w:styles xmlns:w="{OOXML}/wordprocessingml/2006/main">'
    for id_, kind, name, base in STYLES:
        default = ' w:default="1"' if id_ == "Normal" else ""
        based = f'<w:basedOn w:val="{base}"/>' if base else ""
        out += (f'<w:style w:type="{kind}"{default} w:styleId="{id_}">'
                f'<w:name w:val="{name}"/>{based}</w:style>')
    return out + "</w:styles>"


def rel(n, kind, target, external=False):
    mode = ' TargetMode="External"' if external else ""
    return f'<Relationship Id="rId{n}" Type="{RELS}/{kind}" Target="{target}"{mode}/>'


def test_empty_document_parts():
    got = parts(docx())
    assert list(got) == PARTS
    texts = {name: data.decode("utf-8") for name, data in got.items()}
    rels_open = f'<Relationships xmlns="{OOXML}/package/2006/relationships">'
    fixed = (rel(1, "styles", "styles.xml") + rel(2, "numbering", "numbering.xml")
             + rel(3, "footnotes", "footnotes.xml"))
    ct = "application/vnd.openxmlformats-officedocument.wordprocessingml"
    expected = {
        "[Content_Types].xml": (
            DECL + f'<Types xmlns="{OOXML}/package/2006/content-types">'
            '<Default Extension="rels" '
            'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="/word/document.xml" ContentType="{ct}.document.main+xml"/>'
            f'<Override PartName="/word/styles.xml" ContentType="{ct}.styles+xml"/>'
            f'<Override PartName="/word/numbering.xml" ContentType="{ct}.numbering+xml"/>'
            f'<Override PartName="/word/footnotes.xml" ContentType="{ct}.footnotes+xml"/>'
            "</Types>"),
        "_rels/.rels": (DECL + rels_open + rel(0, "officeDocument", "word/document.xml")
                        + "</Relationships>"),
        "word/document.xml": (DECL + f"<w:document{NAMESPACES}><w:body><w:sectPr/></w:body>"
                              "</w:document>"),
        "word/_rels/document.xml.rels": DECL + rels_open + fixed + "</Relationships>",
        "word/styles.xml": styles_part(),
        "word/numbering.xml": (
            DECL + f'<w:numbering xmlns:w="{OOXML}/wordprocessingml/2006/main">'
            + abstract_num(900, "bullet", " ")
            + '<w:num w:numId="1000"><w:abstractNumId w:val="900"/></w:num></w:numbering>'),
        "word/footnotes.xml": DECL + f"<w:footnotes{NAMESPACES}>{SEPARATORS}</w:footnotes>",
        "word/_rels/footnotes.xml.rels": DECL + rels_open + "</Relationships>",
    }
    assert texts == expected
    assert len(got["word/styles.xml"]) == 3239
    assert len(DECL) == 55 and len(f"<w:document{NAMESPACES}><w:body>") == 384


def test_archive_entries():
    package = docx(para(s("x")), para(image([s("alt")], data_uri(png()))))
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        assert z.testzip() is None
        infos = z.infolist()
        assert [i.filename for i in infos] == PARTS + ["word/media/image1.png"]
        for info in infos:
            assert info.date_time == (1980, 1, 1, 0, 0, 0)
            assert info.external_attr >> 16 == 33188
            assert info.compress_type == zipfile.ZIP_DEFLATED
            assert info.extra == b""
        assert z.read("word/media/image1.png") == png()
    assert docx(para(s("x")), para(image([s("alt")], data_uri(png())))) == package


def meta_inlines(*inlines):
    return {"t": "MetaInlines", "c": list(inlines)}


def test_metadata_paragraphs():
    meta = {
        "title": meta_inlines(s("T")),
        "subtitle": {"t": "MetaString", "c": "Sub"},
        "author": {"t": "MetaList", "c": [meta_inlines(s("A")), {"t": "MetaList", "c": [
            {"t": "MetaBlocks", "c": [para(s("B")), HR, plain(s("C"))]}]},
            {"t": "MetaBool", "c": True}]},
        "date": meta_inlines(s("D")),
        "abstract": meta_inlines(s("no")),
    }
    assert body(para(s("x")), meta=meta) == (
        p("Title", t("T")) + p("Subtitle", t("Sub")) + p("Author", t("A")) + p("Author", t("B"))
        + p("Author", t("C")) + p("Date", t("D")) + p("BodyText", t("x")))


def nested_note_doc():
    return para(s("a"), note(para(s("n1"), note(plain(s("inner"))))), note(para(s("n2"))))


TABLE_OPEN = ('<w:tbl><w:tblPr><w:tblStyle w:val="Table"/><w:tblW w:type="auto" w:w="0"/>'
              '<w:tblLook w:firstRow="{f}" w:val="0020"/></w:tblPr><w:tblGrid>{cols}'
              "</w:tblGrid>")


def table_open(widths, first_row=0):
    cols = "".join(f'<w:gridCol w:w="{w}"/>' for w in widths)
    return TABLE_OPEN.format(f=first_row, cols=cols)


def tc(content, props=""):
    props = f"<w:tcPr>{props}</w:tcPr>" if props else ""
    return f"<w:tc>{props}{content}</w:tc>"


COVERED = tc("<w:p/>", "<w:vMerge/>")
RESTART = '<w:vMerge w:val="restart"/>'

BLOCK_CASES = [
    ("header levels clamped", [header(0, attr("id", ["c"]), s("a")), header(12, NO_ATTR, s("b")),
                               header(3, NO_ATTR, s("c"))],
     p("Heading1", t("a")) + p("Heading9", t("b")) + p("Heading3", t("c"))),
    ("plain, para and raw", [plain(s("a")), raw_block("html", "<b>"), para(s("b"))],
     p("Compact", t("a")) + p("BodyText", t("b"))),
    ("code lines", [code_block("a\n\nb\n", attr("i", ["py"]))],
     p("SourceCode", code_run("a") + BR + code_run("") + BR + code_run("b"))),
    ("empty code", [code_block("")], p("SourceCode", code_run(""))),
    ("code keeps tabs and drops CR", [code_block("\ta\r\n\n")],
     p("SourceCode", code_run("\ta") + BR + code_run(""))),
    ("line block", [{"t": "LineBlock", "c": [[s("a")], [], [s("b")]]}],
     p("BodyText", t("a") + BR + BR + t("b"))),
    ("rule", [HR], p(props='<w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" '
                           'w:color="auto"/></w:pBdr>')),
    ("quote and div", [{"t": "BlockQuote", "c": [para(s("q")), plain(s("r"))]},
                       div(attr("d"), para(s("d")))],
     p("BlockText", t("q")) + p("Compact", t("r")) + p("BodyText", t("d"))),
    ("definitions", [{"t": "DefinitionList", "c": [[[s("term")], [[para(s("d1"))],
                                                                   [plain(s("d2"))]]]]}],
     p("DefinitionTerm", t("term")) + p("Definition", t("d1")) + p("Compact", t("d2"))),
    ("bullet item of two paragraphs",
     [bullets([para(s("a")), para(s("b"))], [plain(s("c"))])],
     p("BodyText", t("a"), numpr(0, 1001)) + p("BodyText", t("b"), numpr(0, 1000))
     + p("Compact", t("c"), numpr(0, 1001))),
    ("nested list one level deeper",
     [ordered(1, "Decimal", [plain(s("a")), bullets([plain(s("b"))]), plain(s("c"))])],
     p("Compact", t("a"), numpr(0, 1001)) + p("Compact", t("b"), numpr(1, 1002))
     + p("Compact", t("c"), numpr(0, 1000))),
    ("list before the item's first paragraph",
     [bullets([bullets([plain(s("b"))]), plain(s("c"))])],
     p("Compact", t("b"), numpr(1, 1002)) + p("Compact", t("c"), numpr(0, 1001))),
    ("list inside a quote in an item starts at level 0",
     [bullets([{"t": "BlockQuote", "c": [bullets([plain(s("x"))])]}])],
     p("Compact", t("x"), numpr(0, 1002))),
    ("table and note suspend numbering",
     [bullets([table([colspec()], bodies=[([], [row(cell(plain(s("c"))))])]),
               plain(s("n"), note(para(s("in"))))])],
     table_open([9360]) + "<w:tr>" + tc(p("Compact", t("c"))) + "</w:tr></w:tbl><w:p/>"
     + p("Compact", t("n") + footnote_ref(2), numpr(0, 1001))),
    ("table widths, head and alignment",
     [table([colspec("AlignCenter"), colspec(), colspec("AlignRight", 0.25)],
            head=[row(cell(), cell(plain(s("h")), cols=2))],
            bodies=[([], [row(cell(plain(s("a")), align="AlignLeft"), cell(), cell())])])],
     table_open([3120, 3120, 2340], 1) + '<w:tr><w:trPr><w:tblHeader w:val="on"/></w:trPr>'
     + tc(p("BodyText", props='<w:jc w:val="center"/>'))
     + tc(p("Compact", t("h")), '<w:gridSpan w:val="2"/>') + "</w:tr><w:tr>"
     + tc(p("Compact", t("a"), '<w:jc w:val="left"/>')) + tc(p("BodyText"))
     + tc(p("BodyText", props='<w:jc w:val="right"/>')) + "</w:tr></w:tbl><w:p/>"),
    ("odd widths", [table([colspec(width=-1), colspec(width=1e300), colspec(width=0.00001)])],
     table_open([1, 9223372036854775807, 1]) + "</w:tbl><w:p/>"),
    ("table caption and empty paragraph after it",
     [table([colspec()], caption=[plain(s("cap")), HR])],
     table_open([9360]) + "</w:tbl><w:p/>" + p("TableCaption", t("cap"))
     + p(props='<w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="auto"/>'
               "</w:pBdr>")),
    ("row span: covered positions keep later cells in their columns",
     [table([colspec(), colspec()],
            bodies=[([], [row(cell(plain(s("A")), rows=2), cell(plain(s("B")))),
                          row(cell(plain(s("C"))))])])],
     table_open([4680, 4680]) + "<w:tr>" + tc(p("Compact", t("A")), RESTART)
     + tc(p("Compact", t("B"))) + "</w:tr><w:tr>" + COVERED + tc(p("Compact", t("C")))
     + "</w:tr></w:tbl><w:p/>"),
    ("row and column span covered together, alignment counts covered columns",
     [table([colspec(), colspec(), colspec("AlignRight")],
            bodies=[([], [row(cell(plain(s("A")), rows=2, cols=2), cell(plain(s("B")))),
                          row(cell(plain(s("C"))))])])],
     table_open([3120, 3120, 3120]) + "<w:tr>"
     + tc(p("Compact", t("A")), '<w:gridSpan w:val="2"/>' + RESTART)
     + tc(p("Compact", t("B"), '<w:jc w:val="right"/>')) + "</w:tr><w:tr>"
     + tc("<w:p/>", '<w:gridSpan w:val="2"/><w:vMerge/>')
     + tc(p("Compact", t("C"), '<w:jc w:val="right"/>')) + "</w:tr></w:tbl><w:p/>"),
    ("coverage ends with its section and trails the last cell",
     [table([colspec(), colspec()],
            bodies=[([], [row(cell(plain(s("A"))), cell(plain(s("B")), rows=3)),
                          row(cell(plain(s("C"))))])],
            foot=[row(cell(plain(s("F"))))])],
     table_open([4680, 4680]) + "<w:tr>" + tc(p("Compact", t("A")))
     + tc(p("Compact", t("B")), RESTART) + "</w:tr><w:tr>" + tc(p("Compact", t("C")))
     + COVERED + "</w:tr><w:tr>" + tc(p("Compact", t("F"))) + "</w:tr></w:tbl><w:p/>"),
    ("spans wider than the columns left are cut to them; a cell past them widens the grid",
     [table([colspec(), colspec()],
            bodies=[([], [row(cell(plain(s("A"))), cell(plain(s("B")), rows=2,
                                                          cols=9223372036854775807),
                              cell(plain(s("X")), cols=5)),
                          row(cell(plain(s("C"))))])])],
     table_open([3120, 3120, 3120]) + "<w:tr>" + tc(p("Compact", t("A")))
     + tc(p("Compact", t("B")), RESTART) + tc(p("Compact", t("X"))) + "</w:tr><w:tr>"
     + tc(p("Compact", t("C"))) + COVERED + "</w:tr></w:tbl><w:p/>"),
    ("a row ending left of a span from above is filled up to it; spans of 0 count as 1",
     [table([colspec(), colspec("AlignCenter"), colspec()],
            bodies=[([], [row(cell(plain(s("A")), rows=0, cols=0), cell(plain(s("B")), rows=-2),
                              cell(plain(s("C")), rows=2)),
                          row(cell(plain(s("D"))))])])],
     table_open([3120, 3120, 3120]) + "<w:tr>" + tc(p("Compact", t("A")))
     + tc(p("Compact", t("B"), '<w:jc w:val="center"/>')) + tc(p("Compact", t("C")), RESTART)
     + "</w:tr><w:tr>" + tc(p("Compact", t("D")))
     + tc(p("BodyText", props='<w:jc w:val="center"/>')) + COVERED
     + "</w:tr></w:tbl><w:p/>"),
    ("figure", [figure(attr("f"), [plain(s("cap"))], plain(s("img")), code_block("c"))],
     p("CaptionedFigure", t("img")) + p("SourceCode", code_run("c"))
     + p("ImageCaption", t("cap"))),
    ("quote in a note, then footnote text again",
     [para(note({"t": "BlockQuote", "c": [para(s("q"))]}, para(s("after"))))],
     p("BodyText", footnote_ref(2))),
    ("inlines", [para(s("a"), SP, s("b"), SB, s("c"), SP, SP, s("d"), LB, s("e"))],
     p("BodyText", t("a b") + t(" ") + t("c") + t(" ") + t(" ") + t("d") + BR + t("e"))),
    ("formatting", [para(wrap("Strong", wrap("Emph", s("x"))),
                         wrap("Strong", code("c", attr("i"))),
                         wrap("SmallCaps", wrap("Strikeout", wrap("Underline", s("u")))),
                         wrap("Superscript", wrap("Subscript", s("s"))),
                         wrap("Emph", LB))],
     p("BodyText", t("x", "<w:b/><w:i/>")
       + t("c", '<w:rStyle w:val="VerbatimChar"/><w:b/>')
       + t("u", '<w:smallCaps/><w:strike/><w:u w:val="single"/>')
       + t("s", '<w:vertAlign w:val="subscript"/>')
       + "<w:r><w:rPr><w:i/></w:rPr><w:br/></w:r>")),
    ("quotes, cite, span, math, raw",
     [para({"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("q")]]},
           {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("d")]]},
           span(attr("s"), s("sp")), math("InlineMath", "x<y"), math("DisplayMath", "x"),
           raw_inline("html", "<b>"))],
     p("BodyText", t("\u2018") + t("q") + t("\u2019") + t("\u201c") + t("d") + t("\u201d")
       + t("sp") + t("$x&lt;y$") + t("$$x$$"))),
    ("escapes", [para(s("a&b<c>\"'\t\x01\n\ufffe\uffff"))],
     p("BodyText", t("a&amp;b&lt;c&gt;\"'\t" + R + R))),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in BLOCK_CASES],
                         ids=[c[0] for c in BLOCK_CASES])
def test_blocks_and_inlines(blocks, expected):
    assert body(*blocks) == expected


def test_list_numbering_part():
    package = docx(ordered(5, "UpperRoman", [plain(s("a")), bullets([plain(s("b"))])],
                           delim="OneParen"),
                   ordered(-3, "LowerAlpha", [plain(s("c"))], delim="TwoParens"),
                   ordered(1, "Example", [plain(s("d"))]))
    numbering = part(package, "word/numbering.xml")

    def num(i, start):
        return (f'<w:num w:numId="{1001 + i}"><w:abstractNumId w:val="{901 + i}"/>'
                f'<w:lvlOverride w:ilvl="0"><w:startOverride w:val="{start}"/>'
                "</w:lvlOverride></w:num>")
    assert numbering == (
        DECL + f'<w:numbering xmlns:w="{OOXML}/wordprocessingml/2006/main">'
        + abstract_num(900, "bullet", " ") + abstract_num(901, "upperRoman", "%1)")
        + abstract_num(902, "bullet", "\u2022") + abstract_num(903, "lowerLetter", "(%1)")
        + abstract_num(904, "decimal", "%1.")
        + '<w:num w:numId="1000"><w:abstractNumId w:val="900"/></w:num>'
        + num(0, 5) + num(1, 1) + num(2, -3) + num(3, 1) + "</w:numbering>")


def test_notes_and_links():
    package = docx(nested_note_doc(),
                   para(link([s("l")], "#x"), link([code("c")], "http://e.org/?a=1&b=\"2\"",
                                                   "title"),
                        note({"t": "BlockQuote", "c": [para(s("q"))]}, para(s("after")))))
    got = parts(package)
    document = got["word/document.xml"].decode()
    hyperlink = '<w:rStyle w:val="Hyperlink"/>'
    assert (p("BodyText", t("a") + footnote_ref(3) + footnote_ref(4))
            + p("BodyText", '<w:hyperlink r:id="rId4">' + t("l", hyperlink) + "</w:hyperlink>"
                + '<w:hyperlink r:id="rId5">' + t("c", '<w:rStyle w:val="VerbatimChar"/>')
                + "</w:hyperlink>" + footnote_ref(5))) in document
    footnotes = got["word/footnotes.xml"].decode()
    assert footnotes == (
        DECL + f"<w:footnotes{NAMESPACES}>{SEPARATORS}"
        + '<w:footnote w:id="2">' + p("Compact", t("inner")) + "</w:footnote>"
        + '<w:footnote w:id="3">' + p("FootnoteText", t("n1") + footnote_ref(2))
        + "</w:footnote>" + '<w:footnote w:id="4">' + p("FootnoteText", t("n2"))
        + "</w:footnote>" + '<w:footnote w:id="5">' + p("BlockText", t("q"))
        + p("FootnoteText", t("after")) + "</w:footnote></w:footnotes>")
    links = (rel(4, "hyperlink", "#x", True)
             + rel(5, "hyperlink", "http://e.org/?a=1&amp;b=&quot;2&quot;", True))
    assert got["word/_rels/footnotes.xml.rels"].decode().endswith(links + "</Relationships>")
    assert got["word/_rels/document.xml.rels"].decode().endswith(
        rel(3, "footnotes", "footnotes.xml") + links + "</Relationships>")
    assert body(para(note())) == p("BodyText", footnote_ref(2))
    assert '<w:footnote w:id="2"><w:p/></w:footnote>' in part(docx(para(note())),
                                                              "word/footnotes.xml")


def drawing(rid, cx, cy, alt="", title="", svg=False):
    if svg:
        blip = ('<a:blip><a:extLst><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}">'
                '<asvg:svgBlip xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/'
                f'SVG/main" r:embed="rId{rid}"/></a:ext></a:extLst></a:blip>')
    else:
        blip = f'<a:blip r:embed="rId{rid}"/>'
    return (f'<w:r><w:drawing><wp:inline><wp:extent cx="{cx}" cy="{cy}"/>'
            f'<wp:docPr id="1" name="Picture" descr="{alt}" title="{title}"/><a:graphic>'
            f'<a:graphicData uri="{OOXML}/drawingml/2006/picture"><pic:pic><pic:nvPicPr>'
            f'<pic:cNvPr id="0" name="Picture" descr="{alt}"/><pic:cNvPicPr/></pic:nvPicPr>'
            f'<pic:blipFill>{blip}<a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            f'<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>'
            "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")


@pytest.mark.parametrize("kind", list(IMAGES))
def test_images_of_every_kind(kind):
    data, ext, media, cx, cy = IMAGES[kind]
    package = docx(para(image([s("a"), SP, wrap("Emph", s("<b>"))], data_uri(data),
                              'say "hi"')))
    got = parts(package)
    assert got[f"word/media/image1.{ext}"] == data
    assert (f'<Default Extension="{ext}" ContentType="{media}"/>'
            in got["[Content_Types].xml"].decode())
    assert body_of(got) == p("BodyText", drawing(4, cx, cy, "a &lt;b&gt;", "say &quot;hi&quot;",
                                                 svg=ext == "svg"))
    assert rel(4, "image", f"media/image1.{ext}") in got["word/_rels/footnotes.xml.rels"].decode()


def body_of(got):
    document = got["word/document.xml"].decode()
    return document[document.index("<w:body>") + 8:document.rindex("<w:sectPr/>")]


def test_image_relationships_and_sizes():
    one, other = data_uri(png()), data_uri(png(ppm=3780), "image/png")
    package = docx(para(link([s("l")], "http://x"), image([s("i")], one),
                        image([s("j")], one, a=attr(pairs=[("width", "2in"), ("height", "10px")])),
                        image([s("k")], other, a=attr(pairs=[("width", "50%")])),
                        image([s("missing")], "nowhere.png"),
                        image([s("not an image")], data_uri(b"<html></html>")),
                        image([s("too wide")], other, a=attr(pairs=[("width", "1e300in")]))))
    got = parts(package)
    assert [n for n in got if n.startswith("word/media/")] == ["word/media/image2.png",
                                                              "word/media/image3.png"]
    assert got["word/media/image3.png"] == png(ppm=3780)
    assert got["[Content_Types].xml"].decode().count('<Default Extension="png"') == 1
    assert body_of(got) == p("BodyText", '<w:hyperlink r:id="rId4">'
                             + t("l", '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>"
                             + drawing(5, 1270000, 635000, "i")
                             + drawing(5, 2 * 914400, 127000, "j")
                             + drawing(6, 952500, 476250, "k")
                             + t("missing") + t("not an image") + t("too wide"))
    expected_rels = (rel(4, "hyperlink", "http://x", True) + rel(5, "image", "media/image2.png")
                     + rel(6, "image", "media/image3.png") + "</Relationships>")
    assert got["word/_rels/document.xml.rels"].decode().endswith(expected_rels)
    assert got["word/_rels/footnotes.xml.rels"].decode().endswith(expected_rels)


def test_forbidden_characters_become_replacement():
    bad = "a\ufffe\uffff\x01b"
    package = docx(para(s(bad), link([s(bad)], "http://x/" + bad),
                        image([s(bad)], data_uri(png())), code(bad), note(para(s(bad)))),
                   code_block(bad), meta={"title": meta_inlines(s(bad))})
    for name, data in parts(package).items():
        if name.endswith((".xml", ".rels")):
            text = data.decode("utf-8")
            xml.dom.minidom.parseString(data)
            assert "\ufffe" not in text and "\uffff" not in text and "\x01" not in text, name
    got = parts(package)
    assert f"a{R}{R}b" in got["word/document.xml"].decode()
    assert f'descr="a{R}{R}b"' in got["word/document.xml"].decode()
    assert f'Target="http://x/a{R}{R}b"' in got["word/_rels/document.xml.rels"].decode()



def bookmark(n, name):
    return f'<w:bookmarkStart w:id="{n}" w:name="{name}"/>'


def bookmark_end(n):
    return f'<w:bookmarkEnd w:id="{n}"/>'


def anchor_link(name, text):
    return (f'<w:hyperlink w:anchor="{name}">' + t(text, '<w:rStyle w:val="Hyperlink"/>')
            + "</w:hyperlink>")


def test_internal_links_lead_to_bookmarks():
    got = parts(docx(
        header(1, attr("head-a"), s("Head"), SP, s("A")),
        para(link([s("1")], "#head-a"), link([s("2")], "#os.environ"), link([s("3")], "#s"),
             link([s("4")], "#d"), link([s("5")], "#nowhere")),
        header(2, attr("os.environ"), s("Environ")),
        header(2, attr("unlinked"), s("Unlinked")),
        para(span(attr("s"), s("Span"))),
        div(attr("d"), para(s("Div")))))
    assert body_of(got) == (
        p("Heading1", bookmark(0, "head_a") + bookmark_end(0) + t("Head A"))
        + p("BodyText", anchor_link("head_a", "1") + anchor_link("os_environ", "2")
            + anchor_link("s", "3") + anchor_link("d", "4") + '<w:hyperlink r:id="rId4">'
            + t("5", '<w:rStyle w:val="Hyperlink"/>') + "</w:hyperlink>")
        + p("Heading2", bookmark(1, "os_environ") + bookmark_end(1) + t("Environ"))
        + p("Heading2", t("Unlinked"))
        + p("BodyText", bookmark(2, "s") + t("Span") + bookmark_end(2))
        + p("BodyText", bookmark(3, "d") + bookmark_end(3) + t("Div")))
    # Only the link to an identifier that the document does not hold takes a relationship.
    assert got["word/_rels/document.xml.rels"].decode().endswith(
        rel(4, "hyperlink", "#nowhere", True) + "</Relationships>")


# identifiers, each named by a link -> the bookmark names they get, in the same order
BOOKMARK_NAMES = [
    (["a_b9", "A"], ["a_b9", "A"]),
    (["head-a", "os.environ", "1st", "_Toc12", "über", "a b"],
     ["head_a", "os_environ", "x1st", "x_Toc12", "x_ber", "a_b"]),
    # Word tells names apart without regard to case; a made name yields to an identifier
    # that keeps its own.
    (["Intro", "intro", "a.b", "a_b"], ["Intro", "intro_1", "a_b_1", "a_b"]),
    (["x" * 40, "y" * 41, "z" * 41 + ".", "z" * 40], ["x" * 40, "y" * 40, "z" * 38 + "_1",
                                                       "z" * 40]),
]


@pytest.mark.parametrize("ids,names", BOOKMARK_NAMES)
def test_bookmark_names(ids, names):
    package = docx(para(*[link([s("to")], "#" + i) for i in ids]),
                   *[para(span(attr(i), s("at"))) for i in ids])
    found, anchors = bookmarks_and_anchors(package)
    assert found == names
    assert anchors == names


def reached_texts(package):
    """For each hyperlink to a bookmark in the document, in order: its text, and the text of
    the paragraph holding the bookmark of that name (None when there is none)."""
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        root = ElementTree.fromstring(z.read("word/document.xml"))

    def text(element):
        return "".join(x.text or "" for x in element.iter(W + "t"))
    at = {}
    for paragraph in root.iter(W + "p"):
        for start in paragraph.iter(W + "bookmarkStart"):
            at.setdefault(start.get(W + "name"), text(paragraph))
    return [(text(link), at.get(link.get(W + "anchor"))) for link in root.iter(W + "hyperlink")]


def test_percent_encoded_links_lead_to_the_bookmark_they_decode_to():
    package = velmoran.convert(PERCENT_ENCODED_LINKS, "html", "docx")
    assert reached_texts(package) == [("1", "Ü"), ("2", "Ü"), ("3", "Ü"), ("4", "held")]
    assert bookmarks_and_anchors(package) == (["x_ber", "a_20b"], ["x_ber"] * 3 + ["a_20b"])
    assert "TargetMode" not in parts(package)["word/_rels/document.xml.rels"].decode()


def test_names_cut_alike_each_lead_to_their_own_element():
    # 40-character identifiers sharing their first 37, each also with "-" after it: the made
    # names of the second ones are cut to 40 characters, many alike past nine.
    ids = [x for i in range(300) for x in ("a" * 37 + f"{i:03}", "a" * 37 + f"{i:03}-")]
    package = docx(para(*[link([s(f"to{i}")], "#" + x) for i, x in enumerate(ids)]),
                   *[para(span(attr(x), s(f"at{i}"))) for i, x in enumerate(ids)])
    assert reached_texts(package) == [(f"to{i}", f"at{i}") for i in range(len(ids))]
    names, anchors = bookmarks_and_anchors(package)
    assert anchors == names
    assert all(len(n) <= 40 for n in names)
    assert len({n.lower() for n in names}) == len(ids)


def linked_everywhere():
    """Every kind of element that holds an identifier, each named by a link, and a link to
    each from the body and from a note."""
    picture = data_uri(png())
    group = [attr("head-group"), [[attr("head-row"), [[attr("head-cell"), {"t": "AlignDefault"},
                                                       1, 1, [plain(s("h"))]]]]]]
    body_rows = [[attr("body-row"), [cell(plain(s("b1"))),
                                     [attr("body-cell"), {"t": "AlignDefault"}, 1, 1,
                                      [plain(s("b2"))]]]]]
    grid = {"t": "Table", "c": [attr("table"), [None, [plain(s("caption"))]],
                                [colspec(), colspec()], group,
                                [[attr("body-group"), 0, [], body_rows],
                                 [attr("empty-group"), 0, [], []]],
                                [attr("foot-group"), []]]}
    ids = ["header", "div", "span", "link-own", "image", "image-alt", "code", "code-block",
           "table", "head-group", "head-row", "head-cell", "body-group", "body-row",
           "body-cell", "empty-group", "foot-group", "figure", "in-note", "empty-div",
           "dup"]
    links = [link([s(i)], "#" + i) for i in ids]
    blocks = [
        # LibreOffice 7.4 reads the bookmarks of a package's first note only (those of later
        # notes, also in packages it wrote itself, are renamed or lost): the note's target is
        # in the first one.
        para(s("start"), *links, note(para(s("note"), *links, span(attr("in-note"), s("in"))))),
        header(2, attr("header"), s("Header")),
        div(attr("div"), para(s("in"), SP, s("div"))),
        para(span(attr("span"), s("span")), link([s("own")], "http://e.org", a=attr("link-own")),
             image([s("pic")], picture, a=attr("image")),
             image([s("alt")], "missing.png", a=attr("image-alt")),
             code("code", attr("code")), span(attr("dup"), s("first")), note(para(s("noted")))),
        code_block("block", attr("code-block")),
        grid,
        figure(attr("figure"), [plain(s("figcap"))], plain(image([s("f")], picture))),
        para(span(attr("dup"), s("second"))),
        div(attr("empty-div")),
    ]
    return ids, blocks


def test_every_linked_element_gets_one_bookmark():
    ids, blocks = linked_everywhere()
    package = docx(*blocks)
    names, anchors = bookmarks_and_anchors(package)
    expected = [i.replace("-", "_") for i in ids]
    assert sorted(names) == sorted(expected)
    assert anchors == expected * 2
    got = parts(package)
    text = got["word/document.xml"].decode() + got["word/footnotes.xml"].decode()
    starts = [int(n) for n in re.findall(r'bookmarkStart w:id="(\d+)"', text)]
    ends = [int(n) for n in re.findall(r'bookmarkEnd w:id="(\d+)"', text)]
    assert sorted(starts) == sorted(ends) == list(range(len(ids)))
    for data in got.values():
        if data.startswith(b"<?xml"):
            xml.dom.minidom.parseString(data)
    # The only link with a relationship is the one to another site.
    assert re.findall(r'Target="([^"]*)" TargetMode', got["word/_rels/document.xml.rels"]
                      .decode()) == ["http://e.org"]


def test_bookmarks_read_back_reach_their_elements():
    ids, blocks = linked_everywhere()
    html = velmoran.convert(docx(*blocks), "docx", "html")
    assert_links_reach(html, [])
    _, targets = html_anchors(html)
    # Every link kept its target (beside those of the notes' references and back links).
    assert len([t for t in targets if not t.startswith("fn")]) == 2 * len(ids)


def test_headers_no_link_names_keep_their_identifiers():
    package = docx(header(1, attr("intro"), s("Intro")), header(1, attr("intro-1"), s("Intro")),
                   header(2, attr("kept"), s("Linked")), para(link([s("to")], "#kept")))
    assert bookmarks_and_anchors(package) == (["kept"], ["kept"])
    again = velmoran.convert(velmoran.convert(package, "docx", "docx"), "docx", "json")
    assert [b["c"][1][0] for b in json.loads(again)["blocks"] if b["t"] == "Header"] == [
        "intro", "intro-1", "kept"]
