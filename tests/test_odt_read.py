"""The ODT reader: packages built with zipfile, read through convert(pkg, "odt", "json")."""
import io
import struct
import zipfile

import pytest
import velmoran

from fixtures.damage import damage
from fixtures.html_anchors import assert_links_reach
from fixtures.odt import (
    blocks, content_xml, convert, font_face, make_odt, read_tree, styles_xml, text_style)
from fixtures.tree import (
    LB, NO_ATTR, SB, SP, attr, code, div, header, image, link, node, note, para, s, span,
    wrap)


def p(inner, style=None):
    style_attr = f' text:style-name="{style}"' if style else ""
    return f"<text:p{style_attr}>{inner}</text:p>"


def inlines(inner, **kwargs):
    """The inlines of one paragraph holding inner."""
    (block,) = blocks(p(inner), **kwargs)
    assert block["t"] == "Para"
    return block["c"]


def error_of(package):
    with pytest.raises(velmoran.ConversionError) as caught:
        velmoran.convert(package, "odt", "json")
    return str(caught.value)


def quote(*inlines_):
    return node("BlockQuote", [para(*inlines_)])


# ---- Package -------------------------------------------------------------------------

def with_declared_total(length, total):
    """A package of exactly length bytes whose entries declare total bytes together."""
    content = content_xml(p("x")).encode()

    def build(pad):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("content.xml", content)
            archive.writestr("pad", b"\0" * pad)
        return bytearray(buffer.getvalue())

    data = build(0)
    data = build(length - len(data))
    assert len(data) == length
    # The central directory entry of "pad" is the second; its uncompressed size sits at 24.
    at = data.rfind(b"PK\x01\x02")
    struct.pack_into("<I", data, at + 24, total - len(content))
    return bytes(data)


ROOT = "<office:document-content>{}</office:document-content>"


def test_package_errors():
    assert error_of(b"not a zip").startswith(
        "invalid odt input: not a readable odt (zip) archive: ")
    missing = "invalid odt input: missing required part: "
    assert error_of(make_odt(content=False, extra={"styles.xml": styles_xml()})) == missing + "content.xml"
    assert error_of(make_odt(content=b"<office:document-content>\xff</office:document-content>")) == (
        "invalid odt input: part is not UTF-8: content.xml")
    assert error_of(make_odt(content=content_xml(p("x")).encode("utf-16"))) == (
        "invalid odt input: part is not UTF-8: content.xml")
    # Without a body the whole part is the head, parsed with the root's end tag added.
    assert error_of(make_odt(content="<office:document-content><office:automatic-styles/>")) == missing + "body"
    assert error_of(make_odt(content="<office:document-content/>")).startswith(
        "invalid odt input: malformed XML part: ")
    assert error_of(make_odt(content=ROOT.format("<office:body><x/></office:body>"))) == missing + "text"
    assert error_of(make_odt(content="<a><office:body><office:text><text:p></office:text>")).startswith(
        "invalid odt input: malformed XML part: ")
    assert error_of(make_odt(styles="<?xml version='1.0'?><a>")).startswith(
        "invalid odt input: malformed XML part: ")


def manifest(*entries):
    """A manifest listing entries: (path, whether it carries encryption data)."""
    listed = "".join(
        f'<manifest:file-entry manifest:full-path="{path}" manifest:media-type="text/xml"'
        + ('><manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="x">'
           '<manifest:algorithm manifest:algorithm-name="Blowfish CFB" '
           'manifest:initialisation-vector="x"/></manifest:encryption-data>'
           '</manifest:file-entry>' if encrypted else "/>")
        for path, encrypted in entries)
    return ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
            f'"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">{listed}</manifest:manifest>')


# What an encrypted part holds: deflated, then encrypted bytes, which are no UTF-8 text.
CIPHER = bytes((i * 151 + 89) % 256 for i in range(600))
ENCRYPTED = ("invalid odt input: encrypted package: content.xml is encrypted (the document is "
             "protected by a password, which this reader cannot take)")


@pytest.mark.parametrize("entries, compression, message", [
    ([("content.xml", True), ("styles.xml", True)], zipfile.ZIP_STORED, ENCRYPTED),
    # Stored as deflated, the ciphertext does not even inflate.
    ([("content.xml", True)], zipfile.ZIP_DEFLATED, ENCRYPTED),
    # Only the manifest's word that content.xml is encrypted names the cause.
    ([("content.xml", False), ("styles.xml", True)], zipfile.ZIP_STORED,
     "invalid odt input: part is not UTF-8: content.xml"),
    ([("styles.xml", True)], zipfile.ZIP_STORED,
     "invalid odt input: part is not UTF-8: content.xml"),
])
def test_password_protected_package(entries, compression, message):
    package = make_odt(content=CIPHER, styles=None, compression=compression,
                       extra={"META-INF/manifest.xml": manifest(*entries)})
    if compression == zipfile.ZIP_DEFLATED:
        package = damage(package, "content.xml", "deflate")
    assert error_of(package) == message


@pytest.mark.parametrize("length,total,fails", [
    (100_000, 67_108_864, False),
    (100_000, 67_108_865, True),
    (1_000_000, 100_000_000, False),
    (1_000_000, 100_000_001, True),
])
def test_size_guard(length, total, fails):
    package = with_declared_total(length, total)
    if fails:
        limit = max(100 * length, 67_108_864)
        assert error_of(package) == (
            f"invalid odt input: archive declares {total} bytes of content, more than the "
            f"{limit} an archive this size may decompress to")
    else:
        assert read_tree(package)["blocks"] == [para(s("x"))]


def test_entry_inflating_past_its_declared_size_is_damaged():
    data = bytearray(make_odt(p("x")))
    content_size = len(content_xml(p("x")).encode())
    for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(signature)
        while at >= 0:
            name_at = at + (30 if signature == b"PK\x03\x04" else 46)
            if data[name_at:name_at + 11] == b"content.xml":
                struct.pack_into("<I", data, at + offset, content_size - 1)
            at = data.find(signature, at + 4)
    assert error_of(bytes(data)) == (
        "invalid odt input: damaged part: content.xml: sizes disagree: inflates past the "
        f"{content_size - 1} bytes declared")


@pytest.mark.parametrize("how, reason", [
    ("crc", "CRC-32 mismatch"),
    ("deflate", "corrupt deflate stream"),
    ("method", "unsupported compression method 99"),
    ("encrypted", "encrypted entry"),
])
def test_damaged_parts(how, reason):
    package = make_odt(p("x"), styles=text_style("S", text='fo:font-weight="bold"'))
    assert error_of(damage(package, "content.xml", how)) == (
        f"invalid odt input: damaged part: content.xml: {reason}")
    # styles.xml is optional: damaged, it is passed over.
    assert read_tree(damage(package, "styles.xml", how))["blocks"] == [para(s("x"))]


def test_package_shapes():
    # A byte-order mark before markup that the body tag follows directly.
    bom = "\ufeff" + content_xml(p("x")).replace('<?xml version="1.0" encoding="UTF-8"?>', "")
    assert read_tree(make_odt(content=bom))["blocks"] == [para(s("x"))]
    assert read_tree(make_odt(content=ROOT.format("<office:body/>"))) == read_tree(make_odt(""))
    assert read_tree(make_odt(content=ROOT.format("<office:body><office:text/></office:body>")))["blocks"] == []
    doc = read_tree(make_odt(""))
    assert doc["blocks"] == [] and doc["meta"] == {}
    # Only content.xml is required: no mimetype, manifest or styles.
    only = io.BytesIO()
    with zipfile.ZipFile(only, "w") as archive:
        archive.writestr("content.xml", content_xml(p("x")))
    assert read_tree(only.getvalue())["blocks"] == [para(s("x"))]


def test_nesting_inside_the_body():
    def nested(n):
        return make_odt("<text:section>" * n + "</text:section>" * n)
    assert read_tree(nested(256))["blocks"][0]["t"] == "Div"
    assert error_of(nested(257)) == (
        "invalid odt input: malformed XML part: element nesting deeper than 256 levels")


# ---- Styles --------------------------------------------------------------------------

BOLD = wrap("Strong", s("x"))
STYLE_CASES = [
    ('fo:font-weight="400"', BOLD),
    ('fo:font-weight="bold"', BOLD),
    ('fo:font-weight="100"', BOLD),
    ('fo:font-weight="normal"', s("x")),
    ('fo:font-weight="bolder"', s("x")),
    ('fo:font-style="oblique"', wrap("Emph", s("x"))),
    ('fo:font-style="normal"', s("x")),
    ('style:text-underline-style="solid"', wrap("Emph", s("x"))),
    ('style:text-underline-style="none"', s("x")),
    ('style:text-line-through-style="solid"', wrap("Strikeout", s("x"))),
    ('style:text-position="33% 58%"', wrap("Superscript", s("x"))),
    ('style:text-position="-33% 58%"', wrap("Subscript", s("x"))),
    ('style:text-position="0% 100%"', s("x")),
    ('style:text-position="super 58%"', wrap("Superscript", s("x"))),
    ('style:text-position="sub"', wrap("Subscript", s("x"))),
    ('style:text-position=""', s("x")),
    ('style:text-position="1e999%%"', wrap("Superscript", s("x"))),
    ('style:text-position="nan%"', s("x")),
    ('style:text-position="0x10%"', s("x")),
    ('fo:font-weight="bold" fo:font-style="italic" style:text-line-through-style="solid" '
     'style:text-position="super"',
     wrap("Superscript", wrap("Emph", wrap("Strong", wrap("Strikeout", s("x")))))),
]


@pytest.mark.parametrize("properties,expected", STYLE_CASES)
def test_text_styles(properties, expected):
    assert inlines('<text:span text:style-name="T">x</text:span>',
                   automatic=text_style("T", text=properties)) == [expected]


MARGIN_CASES = [
    ("0.5in", True), ("1cm", True), ("0.2in", False), ("5.5mm", True), ("2em", False),
    ("16pt", True), ("15pt", False), ("2pc", True), ("21px", True), ("20px", False),
    ("10%", False), ("10", False), (" 6 mm", True), ("6 mm", True), ("x mm", False),
    ("inf mm", False), ("1e999mm", False), ("infmm", False), ("nan mm", False),
]


@pytest.mark.parametrize("margin,quoted", MARGIN_CASES)
def test_margins(margin, quoted):
    style = text_style("Q", paragraph=f'fo:margin-left="{margin}"')
    expected = quote(s("x")) if quoted else para(s("x"))
    assert blocks(p("x", "Q"), automatic=style) == [expected]


def chain(length, margin_at):
    """Styles S1 … Sn, each the parent of the one before; only S{margin_at} has 6 mm."""
    out = []
    for i in range(1, length + 1):
        parent = f"S{i + 1}" if i < length else None
        paragraph = 'fo:margin-left="6mm"' if i == margin_at else 'fo:margin-left="0mm"'
        out.append(text_style(f"S{i}", parent=parent, paragraph=paragraph))
    return "".join(out)


@pytest.mark.parametrize("length,margin_at,quoted", [
    (2, 2, True), (40, 40, False), (40, 32, True), (40, 33, False),
])
def test_quotation_chain(length, margin_at, quoted):
    expected = quote(s("x")) if quoted else para(s("x"))
    assert blocks(p("x", "S1"), automatic=chain(length, margin_at)) == [expected]


def test_style_cycle_and_missing_parent():
    cycle = text_style("A", parent="B") + text_style("B", parent="A")
    assert blocks(p("x", "A"), automatic=cycle) == [para(s("x"))]
    orphan = text_style("A", parent="Gone", paragraph='fo:margin-left="1cm"')
    assert blocks(p("x", "A"), automatic=orphan) == [quote(s("x"))]


def test_fixed_pitch_fonts_count_once_declared():
    span_ = '<text:span text:style-name="T">x</text:span>'
    uses_font = text_style("T", text='style:font-name="Mono"')
    # Declared in styles.xml, used in content.xml.
    package = make_odt(p(span_), automatic=uses_font,
                       styles=styles_xml(fonts=font_face("Mono")))
    assert read_tree(package)["blocks"] == [para(wrap("Emph", s("x")))]
    # Used in styles.xml, declared only afterwards in content.xml.
    package = make_odt(p(span_), fonts=font_face("Mono"), styles=uses_font)
    assert read_tree(package)["blocks"] == [para(s("x"))]
    package = make_odt(p(span_), fonts=font_face("Mono", "variable"), automatic=uses_font)
    assert read_tree(package)["blocks"] == [para(s("x"))]


def test_content_styles_replace_shared_styles_whole():
    shared = text_style("Q", paragraph='fo:margin-left="1cm"', text='fo:font-weight="bold"')
    package = make_odt(p('<text:span text:style-name="Q">x</text:span>', "Q"), styles=shared)
    assert read_tree(package)["blocks"] == [quote(wrap("Strong", s("x")))]
    package = make_odt(p('<text:span text:style-name="Q">x</text:span>', "Q"), styles=shared,
                       automatic=text_style("Q", text='fo:font-style="italic"'))
    assert read_tree(package)["blocks"] == [para(wrap("Emph", s("x")))]


# ---- Identifiers ---------------------------------------------------------------------

def h(text, level=1):
    return f'<text:h text:outline-level="{level}">{text}</text:h>'


def heading_ids(body):
    return [b["c"][1][0] for b in blocks(body) if b["t"] == "Header"]


@pytest.mark.parametrize("headings,ids", [
    (["Intro", "Intro", "Intro"], ["intro", "intro-1", "intro-2"]),
    (["1. Overview"], ["overview"]),
    (["2024", "", "-_."], ["section", "section-1", "section-2"]),
    (["Intro-1", "Intro", "Intro"], ["intro-1", "intro", "intro-2"]),
    (["Überblick", "ÜBER blick", "© x"], ["überblick", "über-blick", "x"]),
    (["Two  words\there", "a.b_c-d"], ["two-words-here", "a.b_c-d"]),
])
def test_heading_ids(headings, ids):
    assert heading_ids("".join(h(t) for t in headings)) == ids


def test_bookmarks_and_references():
    body = p('<text:bookmark text:name="a"/><text:bookmark-start text:name="b"/>'
             '<text:bookmark-ref text:ref-name="a">see a</text:bookmark-ref>'
             '<text:reference-ref text:ref-name="c">c</text:reference-ref>'
             '<text:bookmark text:name="c"/><text:bookmark/>')
    assert blocks(body) == [para(
        span(attr("anchor")), span(attr("anchor-1")),
        link([s("see"), SP, s("a")], "#anchor"), link([s("c")], "#anchor-2"),
        span(attr("anchor-2")))]


def test_headings_and_bookmarks_never_share_identifiers():
    # A bookmark named after a heading's identifier gets an identifier of its own.
    assert blocks(h("Intro") + p('<text:bookmark text:name="intro"/>'))[1] == para(
        span(attr("anchor")))
    # A heading whose identifier is an earlier bookmark's name leaves the bookmark its
    # identifier, and a later bookmark gets a new one; a reference still reaches the bookmark.
    body = (p('<text:bookmark text:name="intro"/><text:bookmark text:name="b"/>') + h("Intro") +
            p('<text:bookmark text:name="c"/><text:bookmark-ref text:ref-name="intro">i'
              '</text:bookmark-ref>'))
    assert blocks(body) == [
        para(span(attr("anchor")), span(attr("anchor-1"))),
        header(1, attr("intro"), s("Intro")),
        para(span(attr("anchor-2")), link([s("i")], "#anchor")),
    ]


def a(href, text="go"):
    return f'<text:a xlink:href="{href}">{text}</text:a>'


def go(url):
    return link([s("go")], url)


@pytest.mark.parametrize("body,expected", [
    # Bookmarks, reference marks (a point or a start) and sections are link targets; a link
    # before its target reaches it as well as one after.
    (p(a("#m") + '<text:bookmark text:name="m"/>' + a("#m")),
     [para(go("#anchor"), span(attr("anchor")), go("#anchor"))]),
    (p('<text:reference-mark text:name="r"/>' + a("#r") + a("#s") +
       '<text:reference-mark-start text:name="s"/>x<text:reference-mark-end text:name="s"/>'),
     [para(span(attr("anchor")), go("#anchor"), go("#anchor-1"), span(attr("anchor-1")),
           s("x"))]),
    (p(a("#Part") + a("#Part|region")) + '<text:section text:name="Part">' + p("in") +
     "</text:section><text:section>" + p(a("#Part")) + "</text:section>",
     [para(go("#anchor"), go("#anchor")), div(attr("anchor"), para(s("in"))),
      div(NO_ATTR, para(go("#anchor")))]),
    # Links inside notes and to names of no target keep waiting until the body is read; a
    # name nothing takes keeps its link as written, and takes no identifier.
    (p('<text:note><text:note-body>' + p(a("#m")) + "</text:note-body></text:note>" +
       a("#nowhere") + a("#x|outline") + '<text:bookmark text:name="m"/>'),
     [para(note(para(go("#anchor"))), go("#nowhere"), go("#x|outline"),
           span(attr("anchor")))]),
    # A reference names a reference mark through the same identifiers.
    (p('<text:reference-ref text:ref-name="r">see</text:reference-ref>'
       '<text:reference-mark text:name="r"/>'),
     [para(link([s("see")], "#anchor"), span(attr("anchor")))]),
    # A heading taking over a bookmark's name leaves links with the bookmark.
    (p('<text:bookmark text:name="intro"/>') + h("Intro") + p(a("#intro")),
     [para(span(attr("anchor"))), header(1, attr("intro"), s("Intro")), para(go("#anchor"))]),
])
def test_links_to_bookmarks_reference_marks_and_sections(body, expected):
    assert blocks(body) == expected


def test_links_to_targets_reach_them_in_html():
    body = (p(a("#later", "to a mark") + " " + a("#Part|region", "to a section")) +
            '<text:section text:name="Part">' +
            p('<text:reference-mark-start text:name="later"/>marked'
              '<text:reference-mark-end text:name="later"/> ' + a("#book", "to a bookmark")) +
            "</text:section>" + h("Intro") + p('<text:bookmark text:name="book"/>booked') +
            h("Intro"))
    html = convert(make_odt(body), "html")
    assert_links_reach(html, ["anchor", "anchor-1", "anchor-2"])


# ---- Inlines -------------------------------------------------------------------------

INLINE_CASES = [
    ('a<text:s text:c="3"/>b', [s("a"), SP, SP, SP, s("b")]),
    ('a <text:s/>b', [s("a"), SP, s("b")]),
    ('a <text:s text:c="3"/>b', [s("a"), SP, SP, SP, s("b")]),
    ('a<text:s text:c="5000"/>b', [s("a")] + [SP] * 4096 + [s("b")]),
    ('a<text:s text:c="x"/>b', [s("a"), SP, s("b")]),
    ('a<text:s text:c="-2"/>b', [s("a"), SP, s("b")]),
    ('a<text:s text:c="+2"/>b', [s("a"), SP, SP, s("b")]),
    ('a<text:s text:c="0"/>b', [s("ab")]),
    ('a<text:tab/>b', [s("a"), SP, s("b")]),
    (' a\n b ', [SP, s("a"), SB, s("b"), SP]),
    ('a <text:line-break/>b', [s("a"), LB, s("b")]),
    ('a<text:line-break/> b', [s("a"), LB, s("b")]),
    ('a<text:line-break/>\nb', [s("a"), LB, s("b")]),
    ('a <text:s/>\nb', [s("a"), SB, s("b")]),
    ('a<text:bookmark-end text:name="m"/>b', [s("ab")]),
    ('a<text:bookmark text:name="m"/>b', [s("a"), span(attr("anchor")), s("b")]),
    ('<text:span text:style-name="B">a</text:span><text:span text:style-name="B">b</text:span>',
     [wrap("Strong", s("a"), s("b"))]),
    ('<text:span text:style-name="Source_Text">a <text:span text:style-name="B">b</text:span>'
     '</text:span>', [code("a b")]),
    ('<text:span text:style-name="Source_Text"/>', [code("")]),
    ('<text:span text:style-name="B">a<text:span>b</text:span></text:span>',
     [wrap("Strong", s("a"), wrap("Strong", s("b")))]),
    ('<text:span text:style-name="B">a<text:span text:style-name="N">b</text:span></text:span>',
     [wrap("Strong", s("ab"))]),
    ('a<text:span text:style-name="B"></text:span>b', [s("ab")]),
    ('<text:span text:style-name="U">a</text:span>', [wrap("Emph", s("a"))]),
    ('<text:a xlink:href="../other.odt#x">t</text:a>', [link([s("t")], "other.odt#x")]),
    ('<text:a xlink:href="../../up">t</text:a>', [link([s("t")], "../up")]),
    ('<text:a xlink:href="http://e.com/">t</text:a><text:a>u</text:a>',
     [link([s("t")], "http://e.com/"), link([s("u")], "")]),
    ('<text:sequence text:name="F">1<text:span>2</text:span></text:sequence> x',
     [s("12"), SP, s("x")]),
    ('a<text:ruby><text:ruby-base>b</text:ruby-base></text:ruby><text:meta>c</text:meta>d',
     [s("ad")]),
    ('<draw:frame svg:width="2cm" svg:height="1cm"><draw:image/>'
     '<draw:image xlink:href="Pictures/p.png"/><svg:title>My  Picture!</svg:title></draw:frame>',
     [image([], "Pictures/p.png", "my-picture", attr(pairs=[("width", "2cm"),
                                                            ("height", "1cm")]))]),
    ('<draw:frame><draw:text-box><text:p>x</text:p></draw:text-box></draw:frame>', []),
]
INLINE_STYLES = (text_style("B", text='fo:font-weight="bold"') +
                 text_style("N", text='fo:font-weight="normal"') +
                 text_style("U", text='style:text-underline-style="solid"'))


@pytest.mark.parametrize("inner,expected", INLINE_CASES)
def test_inlines(inner, expected):
    assert inlines(inner, automatic=INLINE_STYLES) == expected


def test_notes_keep_paragraphs_only():
    body = p('a<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation>'
             '<text:note-body><text:h>H</text:h><text:list><text:list-item><text:p>l</text:p>'
             '</text:list-item></text:list><text:p>n</text:p></text:note-body></text:note>'
             '<text:note/>')
    assert blocks(body) == [para(s("a"), note(para(s("n"))), note())]


# ---- Blocks --------------------------------------------------------------------------

@pytest.mark.parametrize("level,expected", [
    ("2", 2), (None, 1), ("x", 1), ("0", 0), ("12", 12), ("+3", 3), ("-1", -1),
    ("99999999999999999999", 1),
])
def test_outline_levels(level, expected):
    level_attr = f' text:outline-level="{level}"' if level is not None else ""
    assert blocks(f"<text:h{level_attr}>T</text:h>") == [header(expected, attr("t"), s("T"))]


def test_blocks():
    quoted = text_style("Q", paragraph='fo:margin-left="1cm"')
    body = (p("a", "Q") + p("b", "Q") +
            "<text:section><text:p>c</text:p>" + p("d", "Q") + "</text:section>" +
            "<draw:frame/><text:table-of-content><text:p>t</text:p></text:table-of-content>" +
            p("") + p('<text:span text:style-name="Q">e</text:span>', "Missing"))
    assert blocks(body, automatic=quoted) == [
        quote(s("a")), quote(s("b")),
        div(NO_ATTR, para(s("c")), quote(s("d"))),
        para(), para(s("e")),
    ]


def test_heading_text_for_identifiers():
    body = h('A<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note>'
             '<text:span text:style-name="Source_Text">b c</text:span>')
    assert blocks(body)[0]["c"][1] == attr("ab-c")


def nested_sections(n, inner):
    return "<text:section>" * n + inner + "</text:section>" * n


def test_sections_past_the_depth_limit_are_dropped():
    (outer,) = blocks(nested_sections(70, p("deep")))
    level, current = 1, outer
    while current["c"][1]:
        (current,) = current["c"][1]
        level += 1
    assert current["t"] == "Div" and level == 64


def test_deep_spans():
    deep = '<text:span text:style-name="B">' * 250 + "x" + "</text:span>" * 250
    (inline,) = inlines(deep, automatic=INLINE_STYLES)
    depth = 0
    while inline["t"] == "Strong":
        (inline,) = inline["c"]
        depth += 1
    assert depth == 250 and inline == s("x")


def count_spaces(body, **kwargs):
    return velmoran.convert(make_odt(body, **kwargs), "odt", "json").count('"Space"')


def test_space_budget_of_a_paragraph():
    assert count_spaces(p('<text:s text:c="4000"/>a<text:s text:c="96"/>')) == 4096
    assert count_spaces(p('<text:s text:c="4000"/>a<text:s text:c="97"/>b<text:s/>')) == 4096
    # Spans, links and references draw on their paragraph's budget; a note's paragraph has its
    # own, and the paragraph around it carries on where it was.
    body = p('<text:span><text:s text:c="4000"/></text:span><text:a><text:s text:c="200"/>'
             '</text:a><text:note><text:note-body><text:p><text:s text:c="50"/></text:p>'
             '</text:note-body></text:note><text:s/>')
    assert count_spaces(body) == 4096 + 50
    assert count_spaces(h('<text:s text:c="5000"/>') + h('<text:s text:c="5"/>')) == 4101


def test_space_budget_of_the_document():
    full = p('<text:s text:c="4096"/>')
    assert count_spaces(full * 244 + p('<text:s text:c="576"/>')) == 1_000_000
    assert count_spaces(full * 244 + p('<text:s text:c="577"/>') + p("<text:s/>")) == 1_000_000
    # A content part longer than a million bytes allows as many spaces as it has bytes.
    padding = "<!--" + "x" * 1_100_000 + "-->"
    package = make_odt(content=content_xml(padding + full * 300))
    size = len(content_xml(padding + full * 300).encode())
    assert velmoran.convert(package, "odt", "json").count('"Space"') == size


def test_media_only_for_outputs_that_keep_it():
    package = make_odt(p('<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame>'),
                       media={"Pictures/a.png": b"\x89PNG"})
    assert blocks(p('<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame>')) == \
        read_tree(package)["blocks"]


# ---- Lists ---------------------------------------------------------------------------

from fixtures.odt import bullet_level, list_style, number_level  # noqa: E402
from fixtures.tree import bullets, ordered, plain  # noqa: E402


def lst(*items, style=None, cont=None):
    out = "<text:list"
    if style:
        out += f' text:style-name="{style}"'
    if cont is not None:
        out += f' text:continue-numbering="{cont}"'
    return out + ">" + "".join(items) + "</text:list>"


def item(*content, tag="list-item"):
    return f"<text:{tag}>{''.join(content)}</text:{tag}>"


LIST_STYLES = (
    list_style("B", bullet_level(1), bullet_level(2)) +
    list_style("D", number_level(1, "1", suffix=".")) +
    list_style("R", number_level(1, "i", suffix=")")) +
    list_style("P", number_level(1, "a", prefix="(", suffix=")")) +
    list_style("A", number_level(1, "A")) +
    list_style("W", number_level(1, "1x", suffix=".)")) +
    list_style("L1", number_level(1, "1", suffix=".")) +
    list_style("S", number_level(1, "1", suffix=".", start=5)) +
    list_style("E", '<text:list-level-style-number text:level="1" style:num-format=""/>',
               '<text:list-level-style-image text:level="2" style:num-format="I"/>') +
    list_style("G", number_level(1, "1", suffix="."), number_level(3, "a", suffix=".")) +
    list_style("Z", number_level(0, "i"), number_level("x", "a"), number_level(65, "A"),
               number_level("+2", "1")) +
    list_style("M", number_level(1, "1", suffix=".", start="-9223372036854775807")))
QUOTE_STYLE = text_style("Q", paragraph='fo:margin-left="1cm"')


def list_blocks(body):
    return blocks(body, automatic=LIST_STYLES + QUOTE_STYLE)


def default_ordered(*items_):
    return ordered(1, "DefaultStyle", *items_, delim="DefaultDelim")


LIST_CASES = [
    (lst(item(p("a"))), [default_ordered([plain(s("a"))])]),
    (lst(item(p("a")), style="Unknown"), [default_ordered([plain(s("a"))])]),
    (lst(item(p("a"), lst(item(p("b")))), style="B"),
     [bullets([para(s("a")), bullets([plain(s("b"))])])]),
    (lst(item(p("a")), style="D"), [ordered(1, "Decimal", [plain(s("a"))])]),
    (lst(item(p("a")), style="R"), [ordered(1, "LowerRoman", [plain(s("a"))], delim="OneParen")]),
    (lst(item(p("a")), style="P"), [ordered(1, "LowerAlpha", [plain(s("a"))], delim="TwoParens")]),
    (lst(item(p("a")), style="A"),
     [ordered(1, "UpperAlpha", [plain(s("a"))], delim="DefaultDelim")]),
    (lst(item(p("a")), style="W"),
     [ordered(1, "DefaultStyle", [plain(s("a"))], delim="DefaultDelim")]),
    # An empty number format is a bullet; an image level with a format is numbered.
    (lst(item(p("a"), lst(item(p("b")))), style="E"),
     [bullets([para(s("a")), ordered(1, "UpperRoman", [plain(s("b"))], delim="DefaultDelim")])]),
    # Levels 1 and 3 defined: level 2 is a bullet; level 4 reuses level 3.
    (lst(item(lst(item(lst(item(lst(item(p("d")))))))), style="G"),
     [ordered(1, "Decimal", [bullets([ordered(1, "LowerAlpha", [
         ordered(1, "LowerAlpha", [plain(s("d"))])])])])]),
    # Levels 0, x and 65 are appended; +2 then replaces the second.
    (lst(item(lst(item(lst(item(p("a")))))), style="Z"),
     [ordered(1, "LowerRoman", [ordered(1, "Decimal", [
         ordered(1, "UpperAlpha", [plain(s("a"))], delim="DefaultDelim")],
         delim="DefaultDelim")], delim="DefaultDelim")]),
    # Item shapes: Plain; Para and a nested list; a nested list alone; a header item.
    (lst(item(p("a"), p("b")), item(lst(item(p("c")))), item(), item(p("h"), tag="list-header"),
         style="B"),
     [bullets([para(s("a")), para(s("b"))], [bullets([plain(s("c"))])], [], [plain(s("h"))])]),
    (lst(item(p("q", "Q")), item(p("q", "Q"), p("r", "Q"))),
     [default_ordered([plain(s("q"))], [para(s("q")), para(s("r"))])]),
    (lst("<text:p>stray</text:p>", item(p("a")), "<text:list-item-x/>"),
     [default_ordered([plain(s("a"))])]),
    (lst(item(p("a")), style="M"),
     [ordered(-9223372036854775807, "Decimal", [plain(s("a"))])]),
]


@pytest.mark.parametrize("body,expected", LIST_CASES)
def test_lists(body, expected):
    assert list_blocks(body) == expected


def starts(body):
    return [b["c"][0][0] for b in list_blocks(body) if b["t"] == "OrderedList"]


@pytest.mark.parametrize("body,expected", [
    # Three items, then a continuing list.
    (lst(item(), item(), item(), style="L1") + lst(item(), style="L1", cont="true"), [1, 4]),
    # A list that does not continue resets the count for a third that does.
    (lst(item(), item(), item(), style="L1") + lst(item(), item(), style="L1") +
     lst(item(), style="L1", cont="true"), [1, 1, 3]),
    (lst(item(), style="S", cont="true"), [5]),
    (lst(item(), item(), style="L1") + lst(item(), style="L1", cont="TRUE"), [1, 1]),
    (lst(item(), item(), style="L1") + lst(item(), style="D", cont="true"), [1, 1]),
    # Header items count; the outer list, finishing last, writes the counter.
    (lst(item(tag="list-header"), item(lst(item(), item(), item(), item(), item()))),
     [1, 1]),
    (lst(item(tag="list-header"), item(lst(item(), item(), item(), item(), item())),
         style="L1") + lst(item(), style="L1", cont="true"), [1, 1, 3]),
    (lst(item(), style="M") + lst(item(), style="M", cont="true"),
     [-9223372036854775807, -9223372036854775806]),
])
def test_continued_numbering(body, expected):
    got = []
    stack = list(reversed(list_blocks(body)))
    while stack:
        block = stack.pop()
        if block["t"] == "OrderedList":
            got.append(block["c"][0][0])
            for it in reversed(block["c"][1]):
                stack.extend(reversed(it))
    assert got == expected


def test_deep_lists():
    # Lists are built to any depth; other content deeper than 63 containers is dropped.
    inner = p("x")
    for _ in range(70):
        inner = lst(item(p("x"), inner))
    (outer,) = list_blocks(inner)
    depth, current = 0, outer
    texts = 0
    while True:
        depth += 1
        (items,) = current["c"][1]
        if items and items[0]["t"] in ("Para", "Plain"):
            texts += 1
        nested = [b for b in items if b["t"] == "OrderedList"]
        if not nested:
            break
        (current,) = nested
    assert depth == 70 and texts == 63
    # The XML limit: 127 lists in 254 elements.
    body = (("<text:list><text:list-item>" * 127) + "</text:list-item></text:list>" * 127)
    (outer,) = list_blocks(body)
    assert outer["t"] == "OrderedList"


def test_lists_in_notes_and_sections():
    body = p("<text:note><text:note-body>" + lst(item(p("l"))) + "</text:note-body></text:note>")
    assert list_blocks(body) == [para(note())]
    body = "<text:section>" + lst(item(p("q", "Q"))) + p("q", "Q") + "</text:section>"
    assert list_blocks(body) == [div(NO_ATTR, default_ordered([plain(s("q"))]), quote(s("q")))]


# ---- Tables --------------------------------------------------------------------------

from fixtures.tree import cell, colspec, row, table  # noqa: E402


def tc(*content, covered=False):
    tag = "covered-table-cell" if covered else "table-cell"
    return f"<table:{tag}>{''.join(content)}</table:{tag}>"


def tr(*cells):
    return f"<table:table-row>{''.join(cells)}</table:table-row>"


def tbl(*content):
    return f"<table:table>{''.join(content)}</table:table>"


def body_table(ncols, head=(), body=()):
    return table([colspec()] * ncols, head=head, bodies=[([], list(body))])


TABLE_CASES = [
    (tbl("<table:table-column/><table:table-header-rows>" + tr(tc(p("h1")), tc(p("h2")), tc(p("h3"))) +
         "</table:table-header-rows>", tr(tc(p("a")), tc(), tc(p("b"), p("c"))),
         tr(tc(), tc(), tc()), tr(tc(), tc(), tc())),
     body_table(3, head=[row(cell(plain(s("h1"))), cell(plain(s("h2"))), cell(plain(s("h3"))))],
                body=[row(cell(plain(s("a"))), cell(), cell(para(s("b")), para(s("c")))),
                      row(cell(), cell(), cell()), row(cell(), cell(), cell())])),
    (tbl(tr('<table:table-cell table:number-columns-spanned="2">' + p("s") + "</table:table-cell>",
            tc(covered=True)), tr(tc(), tc(), tc())),
     body_table(3, body=[row(cell(plain(s("s"))), cell(), cell()), row(cell(), cell(), cell())])),
    (tbl(), body_table(0)),
    (tbl("<table:table-row-group>" + tr(tc()) + "</table:table-row-group>",
         "<table:table-rows>" + tr(tc(), tc()) + "</table:table-rows>",
         "<table:table-header-columns>" + tr(tc(p("c"))) + "</table:table-header-columns>",
         "<table:table-columns>" + tr(tc()) + "</table:table-columns>",
         "<table:table-header-rows><text:p>x</text:p>" + tr() + "</table:table-header-rows>"),
     body_table(1, head=[row(cell())],
                body=[row(cell()), row(cell(plain(s("c")))), row(cell())])),
    (tbl(tr(tc(p("q", "Q")), tc(p("q", "Q"), p("r")))),
     body_table(2, body=[row(cell(quote(s("q"))), cell(quote(s("q")), para(s("r"))))])),
]


@pytest.mark.parametrize("body,expected", TABLE_CASES)
def test_tables(body, expected):
    assert list_blocks(body) == [expected]


def test_table_in_a_list_item_keeps_quotation_paragraphs_plain():
    body = lst(item(tbl(tr(tc(p("q", "Q"))))))
    assert list_blocks(body) == [default_ordered([body_table(1, body=[row(cell(plain(s("q"))))])])]


def html_cells(body):
    return velmoran.convert(make_odt(body), "odt", "html").count("<td")


@pytest.mark.parametrize("last_row,padded", [(1000, True), (999, False)])
def test_padding_budget(last_row, padded):
    # A row of 1000 cells and 1000 empty rows pad 1,000,000 cells; a last row one cell short
    # passes the budget and stays as read, and so do the rows of a later table.
    body = (tbl(tr("<table:table-cell/>" * 1000) + "<table:table-row/>" * 1000 +
                tr("<table:table-cell/>" * last_row)) + tbl(tr(tc(), tc()), tr(tc())))
    if padded:
        assert html_cells(body) == 1000 + 1000 * 1000 + 1000 + 3
    else:
        assert html_cells(body) == 1000 + 1000 * 1000 + 999 + 3
