"""The DOCX reader, seen through convert(..., "docx", "json"): errors, paragraphs, runs, notes,
merging and anchors, on packages built by tests/fixtures/docx.py."""
import base64
import io
import json
import struct
import zipfile

import nbformat
import pytest

import velmoran
from fixtures.budget import overrun
from fixtures.damage import damage
from fixtures.docx import (
    HYPERLINK, IMAGE, R, document_xml, drawing, footnote_ref, make_docx, notes_xml, para,
    rels_xml, run, styles_xml)
from fixtures.html_anchors import assert_links_reach
from fixtures.tree import LB, NO_ATTR, SB, SP, attr, code_block, header, link, note, s

EMPTY = {"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": []}


def read(data):
    return json.loads(velmoran.convert(data, "docx", "json"))


def blocks(body="", **parts):
    return read(make_docx(body, **parts))["blocks"]


def inlines(*content, **parts):
    """The inlines of the one paragraph that content makes."""
    out = blocks(para(*content), **parts)
    assert len(out) == 1 and out[0]["t"] == "Para", out
    return out[0]["c"]


def error(data):
    with pytest.raises(velmoran.ConversionError) as caught:
        velmoran.convert(data, "docx", "json")
    return str(caught.value)


def w(name, *inlines_):
    return {"t": name, "c": list(inlines_)}


def P(*i):
    return {"t": "Para", "c": list(i)}


def plain(*i):
    return {"t": "Plain", "c": list(i)}


def quote(*b):
    return {"t": "BlockQuote", "c": list(b)}


def span(identifier="", classes=(), *content):
    return {"t": "Span", "c": [attr(identifier, classes), list(content)]}


def image(url, alt=(), title="", pairs=()):
    return {"t": "Image", "c": [attr(pairs=pairs), list(alt), [url, title]]}


def meta_inlines(*i):
    return {"t": "MetaInlines", "c": list(i)}


# ---- Errors and archives -------------------------------------------------------------------

def deep(n):
    return "<w:x>" * n + "</w:x>" * n


def padded(total):
    """A package whose declared content adds up to exactly total bytes."""
    doc = document_xml("").encode()
    return make_docx(None, extra={"word/document.xml": doc, "pad.bin": bytes(total - len(doc))})


def patch_declared_size(data, name, delta):
    """Lowers the uncompressed size of an entry by delta in both of its headers."""
    out = bytearray(data)
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        info = archive.getinfo(name)
    local = info.header_offset
    struct.pack_into("<I", out, local + 22, info.file_size - delta)
    pos = out.find(b"PK\x01\x02")
    while pos != -1:
        name_len = struct.unpack_from("<H", out, pos + 28)[0]
        if bytes(out[pos + 46:pos + 46 + name_len]) == name.encode():
            struct.pack_into("<I", out, pos + 24, info.file_size - delta)
        pos = out.find(b"PK\x01\x02", pos + 4)
    return bytes(out)


def zip_bomb(size=200 << 20):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("word/document.xml", document_xml(""))
        with archive.open("word/media/bomb.bin", "w", force_zip64=True) as entry:
            chunk = bytes(1 << 20)
            for _ in range(size >> 20):
                entry.write(chunk)
    return out.getvalue()


class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


ZIP_PREFIX = "invalid docx input: not a readable docx (zip) archive: "


@pytest.mark.parametrize("make, message", [
    (lambda: make_docx(None), "invalid docx input: missing required part: word/document.xml"),
    (lambda: make_docx(document="<w:document/>"), "invalid docx input: missing required part: body"),
    (lambda: make_docx(para(run("a&nbsp;b"))),
     "invalid docx input: malformed XML part: unknown entity reference: &nbsp;"),
    (lambda: make_docx(document='<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa">'
                        '<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>'
                        '<w:document><w:body><w:p><w:r><w:t>&b;</w:t></w:r></w:p></w:body>'
                        '</w:document>'),
     "invalid docx input: malformed XML part: unknown entity reference: &b;"),
    (lambda: make_docx(para(deep(256))),
     "invalid docx input: malformed XML part: element nesting deeper than 256 levels"),
    (lambda: make_docx("", styles=f"<w:styles>{deep(256)}</w:styles>"),
     "invalid docx input: malformed XML part: element nesting deeper than 256 levels"),
    (lambda: padded(67108865), "invalid docx input: archive declares 67108865 bytes of content, more "
                       "than the 67108864 an archive this size may decompress to"),
    (lambda: patch_declared_size(make_docx(para(run("text"))), "word/document.xml", 3),
     "invalid docx input: damaged part: word/document.xml: sizes disagree: inflates past the "),
    (lambda: make_docx(para(run("x")), compression=zipfile.ZIP_LZMA),
     "invalid docx input: damaged part: word/document.xml: unsupported compression method 14"),
    # The last section properties' snippet does not parse.
    (lambda: make_docx(para(run("x")) + '<w:sectPr><w:pgSz w:w="1"/><w:x>'),
     "invalid docx input: malformed XML part: "),
], ids=["no-document", "no-body", "nbsp", "doctype-entities", "deep-body",
        "deep-styles", "too-large", "short-declared-size", "lzma", "bad-section"])
def test_errors(make, message):
    assert error(make()).startswith(message)


OLE = bytes.fromhex("D0CF11E0A1B11AE1")
OLE_TEXT = (ZIP_PREFIX + "an OLE compound file, not a DOCX package: a password-protected "
            "document or an old binary Word (.doc) file")


@pytest.mark.parametrize("data, message", [
    # A compound file's header: its signature, then the sector sizes and tables.
    (OLE + bytes(16) + b"\x3e\x00\x03\x00\xfe\xff\x09\x00" + bytes(480), OLE_TEXT),
    (OLE, OLE_TEXT),
    (OLE[:7], ZIP_PREFIX + "invalid Zip archive: too short to hold an end of central directory "
     "record"),
    (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE0" + bytes(600),
     ZIP_PREFIX + "invalid Zip archive: could not find the end of central directory record"),
], ids=["header", "signature", "seven-bytes", "other-signature"])
def test_compound_file_is_named(data, message):
    assert error(data) == message


@pytest.mark.parametrize("how, reason", [
    ("crc", "CRC-32 mismatch"),
    ("deflate", "corrupt deflate stream"),
    ("method", "unsupported compression method 99"),
    ("encrypted", "encrypted entry"),
    ("sizes", "sizes disagree: {} bytes stored, {} declared"),
])
def test_damaged_document_part(how, reason):
    compression = zipfile.ZIP_STORED if how == "sizes" else zipfile.ZIP_DEFLATED
    data = make_docx(para(run("x")), compression=compression)
    size = len(document_xml(para(run("x"))).encode())
    assert error(damage(data, "word/document.xml", how)) == (
        "invalid docx input: damaged part: word/document.xml: " + reason.format(size, size - 1))


def test_document_part_not_utf8():
    doc = document_xml(para(run("caf\u00e9")))
    for encoded in (doc.encode("utf-16"), doc.encode("latin-1")):
        assert error(make_docx(document=encoded)) == (
            "invalid docx input: part is not UTF-8: word/document.xml")


@pytest.mark.parametrize("how", ["crc", "deflate", "method", "sizes"])
def test_damaged_optional_parts_are_passed_over(how):
    data = make_docx(para(run("x"), props='<w:pStyle w:val="Q"/>'), styles={"Q": "Quote"})
    assert read(damage(data, "word/styles.xml", how))["blocks"] == [P(s("x"))]


def test_not_an_archive():
    assert error(b"PK not really").startswith(ZIP_PREFIX)
    assert error("").startswith(ZIP_PREFIX)


def test_limits_at_their_edge_read():
    assert read(make_docx(para(deep(255)))) == EMPTY
    assert read(make_docx("", styles=f"<w:styles>{deep(255)}</w:styles>")) == EMPTY
    assert read(padded(67108864)) == EMPTY


def test_zip_bomb_is_too_large():
    assert error(zip_bomb()).startswith("invalid docx input: archive declares 209715")


@pytest.mark.parametrize("options", [
    {"compression": zipfile.ZIP_STORED}, {"force_zip64": True}, {"stream": "unseekable"}])
def test_archive_forms_read(options):
    body = para(run("hello"))
    if options.get("stream"):
        stream = Unseekable()
        make_docx(body, stream=stream)
        data = bytes(stream.data)
    else:
        data = make_docx(body, **options)
    assert read(data)["blocks"] == [P(s("hello"))]


@pytest.mark.parametrize("extra_body", [
    # A tracked section change whose old properties are empty, and one without any.
    '<w:sectPr><w:pgSz w:w="12240"/><w:sectPrChange w:id="1"><w:sectPr/></w:sectPrChange></w:sectPr>',
    '<w:sectPr><w:pgSz w:w="12240"/><w:sectPrChange w:id="1" w:author="a"/></w:sectPr>',
])
def test_tracked_section_changes_read(extra_body):
    assert blocks(para(run("x")) + extra_body) == [P(s("x"))]


def test_markup_after_the_body_is_never_read():
    doc = document_xml(para(run("x"))) + "<broken"
    assert read(make_docx(None, document=doc))["blocks"] == [P(s("x"))]
    bad = '<w:document><w:oops></w:document><w:body></w:body>'
    assert error(make_docx(None, document=bad)).startswith("invalid docx input: malformed XML")


# ---- Metadata and paragraphs --------------------------------------------------------------

META_STYLES = {"T": "Title", "ST": "subtitle", "A": "Author", "D": "Date", "Ab": "Abstract",
               "MT": ("My Title", "T2"), "T2": "title", "N": "Normal"}


@pytest.mark.parametrize("body, meta, first", [
    (para(run("T"), style="T") + para(run("A1"), style="A") + para(run("A2"), style="A")
     + para(run("D"), style="D") + para(run("body"), style="N"),
     {"title": meta_inlines(s("T")),
      "author": {"t": "MetaList", "c": [meta_inlines(s("A1")), meta_inlines(s("A2"))]},
      "date": meta_inlines(s("D"))}, [P(s("body"))]),
    (para(run("one"), style="T") + para(run("two"), style="T"),
     {"title": meta_inlines(s("two"))}, []),
    (para(run("a"), style="Ab") + para(run("b"), style="Ab") + para(run("c"), style="D"),
     {"abstract": {"t": "MetaBlocks", "c": [P(s("a")), P(s("b"))]}, "date": meta_inlines(s("c"))},
     []),
    # Empty paragraphs before are skipped; metadata keeps spaces untrimmed.
    (para() + para(run(" ")) + para(run(" S "), style="ST"),
     {"subtitle": meta_inlines(SP, s("S"), SP)}, []),
    (para(run("x"), style="MT"), {"title": meta_inlines(s("x"))}, []),
    # After the first ordinary paragraph, metadata styles are ordinary paragraphs.
    (para(run("b")) + para(run("late"), style="T"), {}, [P(s("b")), P(s("late"))]),
    (para(run("b")) + para() + para(run("c")), {}, [P(s("b")), P(s("c"))]),
])
def test_metadata(body, meta, first):
    doc = read(make_docx(body, styles=META_STYLES))
    assert doc["meta"] == meta
    assert doc["blocks"] == first


HEAD_STYLES = {"H1": "heading 1", "H2": "Heading 2", "CH": ("Custom Head", "H3"),
               "H3": "heading 3", "H0": "heading 0", "H12": "Heading 12", "Hm": "heading -1",
               "Hx": "heading x", "Odd": ("Odd\u00a0Name", "H1")}


@pytest.mark.parametrize("body, expected", [
    (para(run("Intro"), style="H1") + para(run("Intro"), style="H1"),
     [header(1, attr("intro"), s("Intro")), header(1, attr("intro-1"), s("Intro"))]),
    (para(run("2.1 Scope and aims"), style="H2"),
     [header(2, attr("scope-and-aims"), s("2.1"), SP, s("Scope"), SP, s("and"), SP, s("aims"))]),
    (para(run("2020"), style="H1"), [header(1, attr("section"), s("2020"))]),
    (para(run("x"), style="CH"), [header(3, attr("x", ["Custom-Head"]), s("x"))]),
    (para(run("x"), style="Odd"), [header(1, attr("x", ["Odd-Name"]), s("x"))]),
    (para(run("a")) + para(style="H0") + para(run("b"), style="H12") + para(run("c"), style="Hm"),
     [P(s("a")), header(0, attr("section")), header(12, attr("b"), s("b")),
      header(-1, attr("c"), s("c"))]),
    (para(run("x"), style="Hx"), [P(s("x"))]),
    # Anchor Span first: its identifier, and the Span is gone.
    (para('<w:bookmarkStart w:id="0" w:name="x"/>', run("Title"), style="H1"),
     [header(1, attr("x"), s("Title"))]),
    # Slugs: notes add nothing; non-ASCII letters count; a leading symbol goes.
    (para(run("\u00c9t\u00e9 \u00bd-x_y.z"), style="H1"),
     [header(1, attr("\u00e9t\u00e9-\u00bd-x_y.z"), s("\u00c9t\u00e9"), SP, s("\u00bd-x_y.z"))]),
    (para(run("-_1 a"), style="H1"), [header(1, attr("a"), s("-_1"), SP, s("a"))]),
])
def test_headings(body, expected):
    assert blocks(body, styles=HEAD_STYLES) == expected


PARA_STYLES = {"LP": "List Paragraph", "Q": "Intense Quote", "C": "compact",
               "SC": "Source Code", "SC2": ("Mine", "SC3"), "SC3": "sourcecode",
               "V": "Verbatim Char"}


@pytest.mark.parametrize("body, expected", [
    (para(run("q"), props='<w:ind w:left="720"/>'), [quote(P(s("q")))]),
    (para(run("q"), style="LP", props='<w:ind w:left="720"/>'), [P(s("q"))]),
    (para(run("q"), props='<w:ind w:left="0"/>'), [P(s("q"))]),
    (para(run("q"), props='<w:ind w:left="720.5"/>'), [P(s("q"))]),
    (para(run("a"), style="Q") + para(run("b"), style="Q"), [quote(P(s("a")), P(s("b")))]),
    (para(run("c"), style="C"), [plain(s("c"))]),
    (para(run("a", extra="<w:br/>"), run("b"), style="SC"), [code_block("a\nb")]),
    (para(run("a"), style="SC2") + para(style="SC") + para(run("b\tc"), style="SC"),
     [code_block("a\n\nb\tc")]),
    # Leading and trailing breaks are trimmed; an empty paragraph gives nothing.
    (para(run(" ", extra="<w:br/>"), run("x"), run(extra="<w:tab/>")), [P(s("x"))]),
    (para(run(" ")) + para(), []),
])
def test_paragraph_kinds(body, expected):
    assert blocks(body, styles=PARA_STYLES) == expected


def test_content_controls_at_body_level():
    def wrapped(n):
        return "<w:sdt><w:sdtPr/><w:sdtContent>" * n + para(run("x")) + "</w:sdtContent></w:sdt>" * n
    assert blocks(wrapped(1)) == [P(s("x"))]
    assert blocks(wrapped(63)) == [P(s("x"))]
    assert blocks(wrapped(64)) == []


# ---- Runs ---------------------------------------------------------------------------------

@pytest.mark.parametrize("content, expected", [
    ([run("x", "<w:rPr/>"), run(props="<w:b/>")], [s("x")]),
    ([run("a", '<w:b w:val="0"/>'), run("b", '<w:b w:val="false"/>'), run("c", '<w:b w:val="none"/>')],
     [s("abc")]),
    ([run("a", '<w:b w:val="off"/>'), run("b", "<w:b/>")], [w("Strong", s("ab"))]),
    ([run("x", '<w:i/><w:b/><w:u/><w:vertAlign w:val="superscript"/><w:highlight w:val="yellow"/>')],
     [w("Emph", w("Strong", w("Underline", w("Superscript", span("", ["mark"], s("x"))))))]),
    ([run("x", '<w:smallCaps/><w:strike/><w:vertAlign w:val="subscript"/><w:highlight w:val="none"/>')],
     [w("SmallCaps", w("Strikeout", w("Subscript", s("x"))))]),
    ([run("x", '<w:bCs/><w:caps/><w:dstrike/><w:vertAlign w:val="baseline"/>')], [s("x")]),
    ([run("a", '<w:rStyle w:val="V"/><w:b/>', extra='<w:tab/><w:t>b</w:t><w:br/>')],
     [{"t": "Code", "c": [NO_ATTR, "a\tb\n"]}]),
    ([run(props='<w:rStyle w:val="V"/><w:vertAlign w:val="superscript"/><w:i/>', extra="<w:t>c</w:t>")],
     [w("Superscript", {"t": "Code", "c": [NO_ATTR, "c"]})]),
    ([run(props='<w:rStyle w:val="V"/>', extra="<w:t></w:t>")], []),
    ([run("a", extra='<w:br w:type="page"/><w:t>b</w:t>')], [s("a"), LB, s("b")]),
    ([run("a", extra='<w:tab/><w:t>b</w:t>')], [s("a"), SP, s("b")]),
    ([run(extra='<w:sym w:font="Symbol" w:char="F0B7"/>')], [s("\uf0b7")]),
    ([run("a", extra='<w:sym w:char="zz"/><w:sym w:char="D800"/><w:sym w:char="110000"/><w:sym/>')],
     [s("a")]),
    ([run("a", extra="<w:softHyphen/><w:noBreakHyphen/><w:cr/><w:delText>d</w:delText>")],
     [s("a\u00ad\u2011")]),
    ([run("a\nb  c")], [s("a"), SB, s("b"), SP, s("c")]),
    # Formatting merged across runs.
    ([run("Hel", "<w:b/>"), run("lo world", "<w:b/>")], [w("Strong", s("Hello"), SP, s("world"))]),
    ([run("a ", "<w:b/>"), run("b")], [w("Strong", s("a")), SP, s("b")]),
    ([run("a"), run(" b", "<w:b/>")], [s("a"), SP, w("Strong", s("b"))]),
    ([run("x", "<w:i/><w:b/>"), run("y", "<w:b/>")], [w("Strong", w("Emph", s("x")), s("y"))]),
    ([run("x", "<w:i/>"), run("y", "<w:b/>")], [w("Emph", s("x")), w("Strong", s("y"))]),
    ([run("a", "<w:u/>"), run("b", "<w:u/>")], [w("Underline", s("ab"))]),
    ([run("a ", "<w:i/>"), run("\n", "<w:i/>")], [w("Emph", s("a"))]),
    ([run("a"), run(" "), run("\nb")], [s("a"), SB, s("b")]),
    ([run("a", extra="<w:br/><w:br/>"), run("b")], [s("a"), LB, LB, s("b")]),
    ([run("a", extra="<w:t> </w:t><w:br/>"), run("b")], [s("a"), LB, s("b")]),
])
def test_runs(content, expected):
    out = blocks(para(*content), styles={"V": "verbatim char"})
    assert out == ([P(*expected)] if expected else [])


def test_inserted_deleted_and_moved_text():
    body = para(run("a"), "<w:ins>", run("b"), "</w:ins>", "<w:del>", run("c"), "</w:del>",
                "<w:moveFrom>", run("d"), "</w:moveFrom>", "<w:smartTag>", run("e"), "</w:smartTag>",
                "<w:sdt><w:sdtContent>", run("f"), "</w:sdtContent></w:sdt>",
                "<w:fldSimple>", run("g"), "</w:fldSimple>")
    assert blocks(body) == [P(s("abef"))]


def test_math():
    body = para(run("a "), "<m:oMath><m:r><m:t>x</m:t></m:r><m:sSup><m:e><m:r><m:t>2</m:t></m:r>"
                           "</m:e></m:sSup></m:oMath>",
                "<m:oMathPara><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath></m:oMathPara>")
    assert blocks(body) == [P(s("a"), SP, {"t": "Math", "c": [{"t": "InlineMath"}, "x2"]})]


RELS = {"rId1": (IMAGE, "media/a.png"), "rId2": (HYPERLINK, "page.html"),
        "rId3": (IMAGE, "media/b.png")}


@pytest.mark.parametrize("extra, expected", [
    (drawing("rId1", cx=914400, cy=457200, descr="a cat", title="T"),
     image("media/a.png", [s("a"), SP, s("cat")], "T", [["width", "1.0in"], ["height", "0.5in"]])),
    (drawing("rId1", cx=45720), image("media/a.png", pairs=[["width", "5e-2in"]])),
    (drawing("rId1", cx=0, cy=9144000000000), image("media/a.png", pairs=[["width", "0.0in"], ["height", "1e7in"]])),
    (drawing("rId1", cx="x", cy=1828800), image("media/a.png", pairs=[["height", "2.0in"]])),
    (drawing("rId9"), None),
    (drawing("rId2"), image("page.html", pairs=[["width", "1.0in"]])),
    ('<w:drawing><wp:anchor><wp:extent cx="914400"/><a:blip><a:extLst><asvg:svgBlip '
     'r:embed="rId3"/></a:extLst></a:blip></wp:anchor></w:drawing>',
     image("media/b.png", pairs=[["width", "1.0in"]])),
    ('<w:drawing><wp:inline><wp:extent cx="914400"/><c:chart r:id="rId1"/></wp:inline></w:drawing>', None),
])
def test_drawings(extra, expected):
    out = blocks(para(run(extra=extra)), rels=RELS)
    assert out == ([P(expected)] if expected else [])


@pytest.mark.parametrize("link_attrs, rels, url", [
    ('w:anchor="sec"', RELS, "#sec"),
    ('r:id="rId2" w:anchor="x"', RELS, "page.html#x"),
    ('r:id="rId2"', RELS, "page.html"),
    ('r:id="rId7" w:anchor="x"', RELS, ""),
    ('r:id="rId2"', None, ""),
])
def test_hyperlinks(link_attrs, rels, url):
    body = para(f"<w:hyperlink {link_attrs}>", run("go"), "</w:hyperlink>")
    assert blocks(body, rels=rels) == [P(link([s("go")], url))]


def test_hyperlink_without_target_vanishes_with_its_text():
    assert blocks(para(run("a"), "<w:hyperlink>", run("b"), "</w:hyperlink>", run("c"))) == [P(s("ac"))]


def test_adjacent_links_merge_when_their_targets_agree():
    def hl(rel, text):
        return f'<w:hyperlink r:id="{rel}">{run(text)}</w:hyperlink>'
    rels = {"a": (HYPERLINK, "u"), "b": (HYPERLINK, "u"), "c": (HYPERLINK, "v")}
    assert blocks(para(hl("a", "x"), hl("b", "y")), rels=rels) == [P(link([s("xy")], "u"))]
    assert blocks(para(hl("a", "x"), hl("c", "y")), rels=rels) == [
        P(link([s("x")], "u"), link([s("y")], "v"))]


# ---- Bookmarks and internal links -----------------------------------------------------------

def bm(name):
    return f'<w:bookmarkStart w:id="0" w:name="{name}"/><w:bookmarkEnd w:id="0"/>'


def internal(name, text="go"):
    return f'<w:hyperlink w:anchor="{name}">{run(text)}</w:hyperlink>'


@pytest.mark.parametrize("body, expected", [
    (para(bm("intro"), run("a")) + para(internal("intro")),
     [P(span("intro", ["anchor"]), s("a")), P(link([s("go")], "#intro"))]),
    # Two bookmarks at one place share one anchor.
    (para('<w:bookmarkStart w:name="intro"/><w:bookmarkStart w:name="x"/>', run("a")) + para(internal("x")),
     [P(span("intro", ["anchor"]), s("a")), P(link([s("go")], "#intro"))]),
    (para(run("a"), bm("lonely"), run("b")), [P(s("a"), s("b"))]),
    (para(bm("_GoBack"), run("a")) + para(internal("_GoBack")), [P(s("a")), P(link([s("go")], "#_GoBack"))]),
    # A link to no bookmark keeps its url; an anchor that happens to have its name stays.
    (para(bm("a"), run("t")) + para(internal("nothing")) + para(internal("a-1")),
     [P(s("t")), P(link([s("go")], "#nothing")), P(link([s("go")], "#a-1"))]),
    # Heading with a bookmark: the heading takes its identifier.
    (para(bm("h"), run("Head"), style="H1") + para(internal("h")),
     [header(1, attr("h"), s("Head")), P(link([s("go")], "#h"))]),
    # The first bookmark names the heading; a later one that a link names stays in it, and
    # one that no link names goes.
    (para(bm("h"), run("Head"), bm("later"), run("ing"), bm("unlinked"), style="H1")
     + para(internal("h"), internal("later")),
     [header(1, attr("h"), s("Head"), span("later", ["anchor"]), s("ing")),
      P(link([s("go")], "#h"), link([s("go")], "#later"))]),
    # A code paragraph's bookmarks name its block.
    (para(bm("c"), run("x = 1"), bm("d"), style="Code") + para(internal("c"), internal("d")),
     [code_block("x = 1", attr("c")), P(link([s("go")], "#c"), link([s("go")], "#c"))]),
    # A repeated name gets a suffix; links go to the last one.
    (para(bm("d"), run("1")) + para(bm("d"), run("2")) + para(internal("d")),
     [P(s("1")), P(span("d-1", ["anchor"]), s("2")), P(link([s("go")], "#d-1"))]),
    # The anchor Span between two runs keeps them apart.
    (para(run("a"), bm("m"), run("b")) + para(internal("m")),
     [P(s("a"), span("m", ["anchor"]), s("b")), P(link([s("go")], "#m"))]),
])
def test_bookmarks(body, expected):
    assert blocks(body, styles={"H1": "Heading 1", "Code": "Source Code"}) == expected


def test_anchors_in_notes_follow_the_same_rules():
    notes = {"1": para(bm("n"), run("in note")), "2": para(internal("n"))}
    body = para(run("a"), footnote_ref(1), footnote_ref(2))
    assert blocks(body, footnotes=notes) == [P(
        s("a"), note(P(span("n", ["anchor"]), s("in"), SP, s("note"))),
        note(P(link([s("go")], "#n"))))]


# ---- Notes ----------------------------------------------------------------------------------

def test_notes():
    notes = {"1": para(run("one")), "2": para(run("self"), footnote_ref(2)),
             "-1": para(run("sep"))}
    body = para(run("a"), footnote_ref(1), footnote_ref(9), footnote_ref(2),
                footnote_ref(1, '<w:vertAlign w:val="superscript"/>'),
                run(extra='<w:footnoteReference w:id="-1"/>'), run("b"))
    assert blocks(body, footnotes=notes) == [P(
        s("a"), note(P(s("one"))), note(P(s("self"))),
        w("Superscript", note(P(s("one")))), note(P(s("sep"))), s("b"))]


def test_endnotes_and_their_relationships():
    endnotes = {"1": para(run(extra=drawing("rId1")))}
    body = para(run("e", extra='<w:endnoteReference w:id="1"/>'), run(extra=drawing("rId1")))
    out = blocks(body, endnotes=endnotes, rels={"rId1": (IMAGE, "doc.png")},
                 endnote_rels={"rId1": (IMAGE, "end.png")})
    width = [["width", "1.0in"]]
    assert out == [P(s("e"), note(P(image("end.png", pairs=width))), image("doc.png", pairs=width))]
    # An empty notes map falls back to the document's.
    out = blocks(body, endnotes=endnotes, rels={"rId1": (IMAGE, "doc.png")}, endnote_rels={})
    assert out[0]["c"][1] == note(P(image("doc.png", pairs=width)))


def test_notes_read_lists_and_definitions_as_paragraphs():
    notes = {"1": para(run("x"), style="DT") + para(run("a"), style="SC") + para(run("b"), style="SC")}
    out = blocks(para(footnote_ref(1)), footnotes=notes,
                 styles={"DT": "Definition Term", "SC": "Source Code"})
    assert out == [P(note(P(s("x")), code_block("a\nb")))]


# ---- Hostile inputs -------------------------------------------------------------------------

def chain(count, refs):
    """Notes 1..count, each referring refs times to the next; the last holds a word."""
    notes = {i: para(run("n"), *[footnote_ref(i + 1)] * refs) for i in range(1, count)}
    notes[count] = para(run("end"))
    return notes


def test_note_chain_fails_on_its_copies():
    data = make_docx(para(footnote_ref(1)), footnotes=chain(63, 4))
    assert error(data) == "invalid docx input: " + overrun("the document tree", data)


def test_note_with_a_long_word():
    notes = {"1": para(run("x" * (1 << 20)))}
    many = make_docx(para(*[footnote_ref(1)] * 100_000), footnotes=notes)
    # Each reading walks the note's four elements and its 2^20 bytes of text: the 64th passes.
    assert error(many) == (
        f"invalid docx input: notes read for their references add up to {64 * ((1 << 20) + 4)} "
        "elements and bytes of text, more than the 67108864 an archive this size may decompress to")
    few = read(make_docx(para(*[footnote_ref(1)] * 10), footnotes=notes))
    assert len(few["blocks"][0]["c"]) == 10


def test_chained_notes_under_many_wrappers_convert():
    def wrapped(content):
        return "<w:ins>" * 125 + "<w:smartTag>" * 125 + content + "</w:smartTag>" * 125 + "</w:ins>" * 125
    notes = {i: para(wrapped(footnote_ref(i + 1))) for i in range(1, 63)}
    notes[63] = para(run("end"))
    data = make_docx(para(wrapped(footnote_ref(1))), footnotes=notes)
    doc = read(data)
    depth, inner = 0, doc["blocks"]
    while inner and inner[0]["c"] and inner[0]["c"][0]["t"] == "Note":
        depth, inner = depth + 1, inner[0]["c"][0]["c"]
    assert depth == 1  # wrappers are counted across note reads
    velmoran.convert(data, "docx", "html")
    plain_chain = make_docx(para(footnote_ref(1)), footnotes=chain(63, 1))
    velmoran.convert(plain_chain, "docx", "json")
    velmoran.convert(plain_chain, "docx", "html")


def test_caption_paragraph_in_a_note_referring_back():
    styles = {"Cap": "caption"}
    notes = {"1": para(run("c"), style="Cap") + para(footnote_ref(1)),
             "2": para(run("c"), style="Cap") + para(footnote_ref(3)),
             "3": para(run("d"), style="Cap") + para(footnote_ref(2))}
    out = blocks(para(footnote_ref(1), footnote_ref(2)), footnotes=notes, styles=styles)
    assert out[0]["c"][0] == note(P(s("c")))


# ---- Media ----------------------------------------------------------------------------------

def test_media_reach_a_package_writer_only_when_asked():
    # Reading with media is what package outputs use; JSON output reads without.
    data = make_docx(para(run(extra=drawing("rId1"))), rels={"rId1": (IMAGE, "media/a.png")},
                     media={"word/media/a.png": b"\x89PNG"})
    assert blocks(para(run(extra=drawing("rId1"))), rels={"rId1": (IMAGE, "media/a.png")})
    assert read(data)["blocks"][0]["c"][0]["c"][2] == ["media/a.png", ""]


# ---- The main part and the parts it names ---------------------------------------------------

OFFICE_DOCUMENT = f"{R}/officeDocument"
PNG = b"\x89PNG\r\n\x1a\n" + bytes(24)


def main_part_package(main, target):
    """A package whose own relationships name main (by target); its styles, footnotes and
    picture are named through main's relationships, in main's folder or below it. Parts of
    the fixed names hold decoys."""
    folder, _, name = main.rpartition("/")
    body = (para(run("Intro"), style="Head") +
            para(run("see"), internal("mark"), footnote_ref(1)) +
            para(bm("mark"), run("marked"), run(extra=drawing("rImg"))))
    note_body = para(run("a note"), f'<w:hyperlink r:id="rL">{run("out")}</w:hyperlink>')
    parts = {
        "_rels/.rels": rels_xml({"rId1": (OFFICE_DOCUMENT, target)}),
        main: document_xml(body),
        f"{folder}/_rels/{name}.rels": rels_xml({
            "rS": (f"{R}/styles", "look.xml"), "rF": (f"{R}/footnotes", "notes/fn.xml"),
            "rImg": (IMAGE, "media/p.png")}),
        f"{folder}/look.xml": styles_xml({"Head": "heading 1"}),
        f"{folder}/notes/fn.xml": notes_xml("footnote", {"1": note_body}),
        f"{folder}/notes/_rels/fn.xml.rels": rels_xml({"rL": (HYPERLINK, "http://example.org/")}),
        f"{folder}/media/p.png": PNG,
        "word/document.xml": document_xml(para(run("decoy"))),
        "word/styles.xml": styles_xml({"Head": "Title"}),
    }
    return make_docx(None, extra=parts)


MAIN_PART_BLOCKS = [
    header(1, attr("intro"), s("Intro")),
    P(s("see"), link([s("go")], "#mark"),
      note(P(s("a"), SP, s("note"), link([s("out")], "http://example.org/")))),
    P(span("mark", ["anchor"]), s("marked"), image("media/p.png", pairs=[["width", "1.0in"]])),
]


@pytest.mark.parametrize("main, target", [
    ("word/main.xml", "word/main.xml"),
    ("word/main.xml", "/word/main.xml"),
    ("doc/main.xml", "../../doc/./main.xml"),
    ("parts/doc/body.xml", "parts/doc/body.xml"),
])
def test_main_part_named_by_the_package(main, target):
    data = main_part_package(main, target)
    assert read(data)["blocks"] == MAIN_PART_BLOCKS
    # Its links reach identifiers of the HTML output, each given once.
    assert_links_reach(velmoran.convert(data, "docx", "html"), ["mark", "fn1"])
    # The picture is read from the main part's folder: the notebook writer attaches its bytes.
    notebook = json.loads(velmoran.convert(data, "docx", "ipynb"))
    nbformat.validate(notebook, version=4)
    attached = [bundle for cell in notebook["cells"]
                for bundle in cell.get("attachments", {}).values()]
    assert [base64.b64decode(b["image/png"]) for b in attached] == [PNG]


@pytest.mark.parametrize("extra, text", [
    # Where the package's relationships name nothing usable, the fixed name holds.
    ({"_rels/.rels": rels_xml({"r": (OFFICE_DOCUMENT, "word/absent.xml")})}, "fixed"),
    ({"_rels/.rels": rels_xml({"r": (OFFICE_DOCUMENT, "http://example.org/x.xml")}).replace(
        "/>", ' TargetMode="External"/>')}, "fixed"),
    ({"_rels/.rels": "<Relationships><Relationship"}, "fixed"),
    ({"_rels/.rels": rels_xml({"r": (f"{R}/extended-properties", "word/main.xml")})}, "fixed"),
    # The first main part named wins.
    ({"_rels/.rels": rels_xml({"a": (OFFICE_DOCUMENT, "word/main.xml"),
                               "b": (OFFICE_DOCUMENT, "word/document.xml")})}, "named"),
])
def test_main_part_falls_back_to_the_fixed_name(extra, text):
    extra = {"word/main.xml": document_xml(para(run("named"))), **extra}
    assert blocks(para(run("fixed")), extra=extra) == [P(s(text))]


def test_parts_the_main_part_does_not_name_keep_their_fixed_names():
    data = make_docx(None, styles={"Head": "heading 1"}, extra={
        "_rels/.rels": rels_xml({"r": (OFFICE_DOCUMENT, "word/main.xml")}),
        "word/main.xml": document_xml(para(run("T"), style="Head"))})
    assert read(data)["blocks"] == [header(1, attr("t"), s("T"))]


def test_a_package_without_its_main_part_keeps_the_message():
    data = make_docx(None, extra={"_rels/.rels": rels_xml({"r": (OFFICE_DOCUMENT, "word/x.xml")})})
    assert error(data) == "invalid docx input: missing required part: word/document.xml"
