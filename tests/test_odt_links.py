"""Internal links in ODT packages: the writer puts a bookmark on every element a link names,
so that LibreOffice finds each link's destination; the reader gives every bookmark, reference
mark and section an identifier of its own and points links at the element they name."""
import io
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile
from xml.etree import ElementTree

import html5lib
import pytest
import velmoran

from fixtures import libreoffice
from fixtures.html_anchors import PERCENT_ENCODED_LINKS, assert_links_reach, html_anchors
from fixtures.odt import make_odt
from fixtures.odt_write import body, data_uri, odt, png
from fixtures.output_links import TEXT, XLINK, odt_links
from fixtures.tree import (
    attr, bullets, code, code_block, colspec, div, figure, header, image, link, note, para,
    plain, s, span, words)


def table_with_ids(ident, *, cell_id="ce", empty_id="ec"):
    """A table whose every part holds an identifier: head, body, row, two cells, foot."""
    def cell(identifier, *blocks):
        return [attr(identifier), {"t": "AlignDefault"}, 1, 1, list(blocks)]

    def row(identifier, *cells):
        return [attr(identifier), list(cells)]
    prefix = ident + "-"
    return {"t": "Table", "c": [
        attr(ident), [None, [plain(s("Caption"))]], [colspec(), colspec()],
        [attr(prefix + "head"), [row("", cell("", plain(s("h1"))), cell("", plain(s("h2"))))]],
        [[attr(prefix + "body"), 0, [],
          [row(prefix + "row", cell(cell_id, plain(s("cell"))), cell(empty_id))]]],
        [attr(prefix + "foot"), [row("", cell("", plain(s("f1"))), cell("", plain(s("f2"))))]]]}


PICTURE = data_uri(png(2, 2))
# Every kind of element that holds an identifier, each named by a link below, with the
# identifiers of the parts of its tables.
TARGETS = {
    "head-a": header(1, attr("head-a"), *words("Head A")),
    "os.environ": header(2, attr("os.environ"), s("Environ")),
    "s": para(span(attr("s"), *words("Span target."))),
    "d": div(attr("d"), para(*words("Div target."))),
    "c": para(s("inline"), code("x = 1", attr("c"))),
    "pic": para(image([s("alt")], PICTURE, a=attr("pic"))),
    "lost": para(image([s("unknown")], "missing.png", a=attr("lost"))),
    "d-empty": div(attr("d-empty")),
    "cb": code_block("print(1)\n", attr("cb")),
    "cb-empty": code_block("", attr("cb-empty")),
    "fig": figure(attr("fig"), [plain(s("Figure caption"))], plain(image([], PICTURE))),
    "in-item": bullets([div(attr("in-item"), plain(s("item")))]),
    # (LibreOffice's HTML export leaves out a bookmark at the very start of a note.)
    "in-note": para(s("noted"), note(para(s("in"), {"t": "Space"},
                                          span(attr("in-note"), s("note"))))),
    # LibreOffice keeps no table in a list item: its cells are written as paragraphs.
    "flat": bullets([plain(s("flat")), table_with_ids("flat", cell_id="fc", empty_id="fe")]),
    'q"<&>': para(span(attr('q"<&>'), s("odd"))),
}
TABLES = {
    "t": table_with_ids("t"),
    "d-table": div(attr("d-table"), table_with_ids("inner", cell_id="ce2", empty_id="ec2")),
}


def table_parts(tables):
    cells = {"t": ["ce", "ec"], "inner": ["ce2", "ec2"], "flat": ["fc", "fe"]}
    return [f"{t}-{part}" for t in tables for part in ("head", "body", "row", "foot")
            ] + [c for t in tables for c in cells[t]]


def linking_document(targets, parts):
    """A document with a link to each target, to each part of its tables, and to the ids of
    a link, a header and a span; a span no link names; a link to an id nothing holds.
    Returns the document's blocks and the identifiers its links name."""
    linked = [*targets, *parts, "own", "dup"]
    links = [link([s(str(i))], "#" + target) for i, target in enumerate(linked)]
    spaced = [x for pair in zip(links, [{"t": "Space"}] * len(links)) for x in pair]
    blocks = [
        # LibreOffice's HTML export leaves out a bookmark at the very start of a document.
        para(s("Start")),
        para(*spaced, link([s("own")], "#nowhere", a=attr("own"))),
        *targets.values(),
        header(1, attr("dup"), s("Dup")),
        para(span(attr("dup"), s("again")), span(attr("unlinked"), s("no link"))),
    ]
    return blocks, linked


def every_target():
    return linking_document({**TARGETS, **TABLES}, table_parts(["t", "inner", "flat"]))


def converted(package, target, tmp_path):
    """The package converted to target by LibreOffice, which must give an output."""
    output = libreoffice.convert({"links": package}, "odt", target, tmp_path)["links"]
    assert output is not None, f"LibreOffice did not convert the package to {target}"
    return output


def html_destinations(html):
    """(ids and anchor names, link targets) of LibreOffice's HTML export."""
    root = html5lib.parse(html, namespaceHTMLElements=False)
    names, targets = [], []
    for element in root.iter():
        if not isinstance(element.tag, str):
            continue
        names += [element.attrib[key] for key in ("id", "name")
                  if key in element.attrib and (key == "id" or element.tag == "a")]
        if element.tag == "a" and element.attrib.get("href", "").startswith("#"):
            targets.append(element.attrib["href"][1:])
    return names, targets


ENCODED_TARGETS = ["über"] * 3 + ["a%20b"]


def raw_links(package):
    """(the names of bookmarks, the targets of links to "#..." as written, without decoding)
    of an ODT package's text."""
    text = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        root = ElementTree.fromstring(z.read("content.xml"))
    names = [e.get(text + "name") for e in root.iter()
             if e.tag in (text + "bookmark", text + "bookmark-start")]
    hrefs = [e.get("{http://www.w3.org/1999/xlink}href", "") for e in root.iter(text + "a")]
    return names, [h[1:] for h in hrefs if h.startswith("#")]


def test_percent_encoded_links_name_the_bookmark_they_decode_to():
    package = velmoran.convert(PERCENT_ENCODED_LINKS, "html", "odt")
    names, targets = raw_links(package)
    assert targets == ENCODED_TARGETS
    assert sorted(set(names)) == ["a%20b", "über"]


def test_the_writer_bookmarks_every_linked_element_once():
    blocks, linked = every_target()
    names, targets = odt_links(odt(*blocks))
    assert sorted(n for n in names if "|" not in n) == sorted(linked)
    assert set(targets) == set(linked) | {"nowhere"}


def p(markup, style="Text_20_body"):
    return f'<text:p text:style-name="{style}">{markup}</text:p>'


GO = p('<text:a xlink:type="simple" xlink:href="#x">go</text:a>')
MARK = '<text:bookmark text:name="x"/>'


@pytest.mark.parametrize("blocks, markup", [
    ([para(span(attr("x"), s("a")))],
     p('<text:bookmark-start text:name="x"/>a<text:bookmark-end text:name="x"/>')),
    ([para(span(attr("y"), s("a")))], p("a")),
    ([para(s("a"), code("b", attr("x")))],
     p(f'a{MARK}<text:span text:style-name="Source_Text">b</text:span>')),
    ([div(attr("x"), header(2, attr("h"), s("H")), para(s("a")))],
     '<text:h text:style-name="Heading_20_2" text:outline-level="2">' + MARK
     + '<text:bookmark-start text:name="h"/>H<text:bookmark-end text:name="h"/></text:h>'
     + p("a")),
    ([div(attr("x")), para(s("a"))], p(MARK) + p("a")),
    ([div(attr("x"), bullets([plain(s("a"))]))],
     f'<text:list text:style-name="L1"><text:list-item>{p(MARK + "a")}</text:list-item>'
     '</text:list>'),
    ([code_block("a\nb", attr("x"))],
     p(MARK + "a", "Preformatted_20_Text") + p("b", "Preformatted_20_Text")),
    # The first element holding an identifier takes its bookmark.
    ([header(1, attr("x"), s("H")), para(span(attr("x"), s("a")))],
     '<text:h text:style-name="Heading_20_1" text:outline-level="1"><text:bookmark-start'
     ' text:name="x"/>H<text:bookmark-end text:name="x"/></text:h>' + p("a")),
])
def test_bookmark_markup(blocks, markup):
    assert body(odt(*blocks, para(link([s("go")], "#x")))) == markup + GO


def test_libreoffice_finds_every_links_destination(tmp_path):
    blocks, linked = every_target()
    encoded = velmoran.convert(PERCENT_ENCODED_LINKS, "html", "odt")
    resaved = libreoffice.convert({"links": odt(*blocks), "encoded": encoded}, "odt", "odt",
                                  tmp_path)
    assert None not in resaved.values(), "LibreOffice did not convert every package"
    names, targets = odt_links(resaved["links"])
    assert set(targets) == set(linked) | {"nowhere"}
    assert set(linked) <= set(names), set(linked) - set(names)
    # LibreOffice takes a link's target as written: each still names its bookmark.
    names, targets = raw_links(resaved["encoded"])
    assert targets == ENCODED_TARGETS
    assert set(targets) <= set(names)


def test_libreoffices_html_export_has_every_links_destination(tmp_path):
    # The export leaves out a bookmark at the start of a table cell, so the tables are
    # checked above, in what LibreOffice saves.
    blocks, linked = linking_document(TARGETS, table_parts(["flat"]))
    exported = converted(odt(*blocks), "html", tmp_path).decode()
    names, targets = html_destinations(exported)
    # The export adds links of its own, between notes and their citations.
    assert set(linked) | {"nowhere"} <= set(targets)
    assert set(targets) - {"nowhere"} <= set(names), set(targets) - set(names)


def test_a_round_trip_keeps_every_link_reaching_its_target():
    blocks, linked = every_target()
    names, targets = odt_links(velmoran.convert(odt(*blocks), "odt", "odt"))
    assert len(targets) == len(linked) + 1
    assert set(targets) - {"nowhere"} <= set(names)


def odt_landings(package):
    """(the text of each link to "#..." of the package's content.xml, the words of the
    paragraph holding the first bookmark of the name it targets, or None)."""
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        root = ET.fromstring(z.read("content.xml"))
    paragraphs = {}
    for paragraph in root.iter(TEXT + "p"):
        for mark in paragraph.iter():
            if mark.tag in (TEXT + "bookmark", TEXT + "bookmark-start"):
                paragraphs.setdefault(mark.get(TEXT + "name"),
                                      " ".join("".join(paragraph.itertext()).split()))
    return [("".join(a.itertext()), paragraphs.get(urllib.parse.unquote(a.get(XLINK + "href")[1:])))
            for a in root.iter(TEXT + "a") if a.get(XLINK + "href", "").startswith("#")]


def test_identifiers_differing_in_control_characters_keep_their_own_bookmarks(tmp_path):
    # XML holds none of these characters, and reads tabs and line ends in an attribute as
    # spaces: each identifier still gets a bookmark of its own, which its links name.
    ids = ["a\x01", "a\x02", "a_", "a\ufffd", "b\r", "b\n", "b\t", "b ", "c\uffff"]
    package = odt(
        para(*[link([s(f"to{n}")], "#" + ident) for n, ident in enumerate(ids)],
             link([s("decoded")], "#a%02")),
        *[para(span(attr(ident), s(f"at{n}"))) for n, ident in enumerate(ids)])
    expected = [(f"to{n}", f"at{n}") for n in range(len(ids))] + [("decoded", "at1")]
    names, _ = odt_links(package)
    assert len(names) == len(set(names)) == len(ids)
    assert odt_landings(package) == expected
    assert odt_landings(converted(package, "odt", tmp_path)) == expected


# ---- Reading: identifiers of bookmarks, marks and sections, and the links that name them --

def reached(html, target):
    """The tag and text (its words, one space between) of the element a link to "#target"
    reaches in the HTML, and of each element around it, innermost first."""
    root = html5lib.parseFragment(html, namespaceHTMLElements=False)
    parents = {child: parent for parent in root.iter() for child in parent}
    found = [e for e in root.iter() if isinstance(e.tag, str) and e.get("id") == target]
    assert len(found) == 1, (target, html)
    out, element = [], found[0]
    while element in parents:
        out.append((element.tag, " ".join("".join(element.itertext()).split())))
        element = parents[element]
    return out


def link_target(html, text):
    """The target, after "#", of the link whose text is text."""
    root = html5lib.parseFragment(html, namespaceHTMLElements=False)
    (href,) = [a.get("href") for a in root.iter("a") if "".join(a.itertext()) == text]
    assert href.startswith("#"), href
    return href[1:]


def assert_reaches(html, text, tag, content):
    """The link whose text is text reaches an element with that tag and text, or one inside
    it."""
    around = reached(html, link_target(html, text))
    assert (tag, content) in around, (text, around)


def test_links_between_headers_reach_the_one_they_name():
    package = velmoran.convert("# A {#a}\n\n[to b](#b)\n\n# B {#b}\n\n[back](#a)\n",
                               "markdown", "odt")
    html = velmoran.convert(package, "odt", "html")
    assert_links_reach(html, [link_target(html, "to b"), link_target(html, "back")])
    assert_reaches(html, "to b", "h1", "B")
    assert_reaches(html, "back", "h1", "A")


def p(inner):
    return f"<text:p>{inner}</text:p>"


def h(inner):
    return f'<text:h text:outline-level="1">{inner}</text:h>'


def a(href, text):
    return f'<text:a xlink:href="{href}">{text}</text:a>'


def table(name, text):
    named = f' table:name="{name}"' if name else ""
    return (f"<table:table{named}><table:table-row><table:table-cell>{p(text)}"
            "</table:table-cell></table:table-row></table:table>")


def frame(name, path):
    return (f'<draw:frame draw:name="{name}"><draw:image xlink:href="{path}"/></draw:frame>')


def bookmark(name):
    return f'<text:bookmark text:name="{name}"/>'


# Each case: the body, and for each link text the tag and text of the element it reaches.
READ_CASES = {
    "two sections of one name": (
        p(a("#S", "to S") + " " + a("#S|region", "to region")) +
        '<text:section text:name="S">' + p("first") + "</text:section>" +
        '<text:section text:name="S">' + p("second") + "</text:section>",
        {"to S": ("div", "first"), "to region": ("div", "first")}),
    "reference marks in headers": (
        p(a("#r1", "to one") + " " + a("#r2", "to two")) +
        h('<text:reference-mark text:name="r1"/>One') +
        h('<text:reference-mark-start text:name="r2"/>Two'
          '<text:reference-mark-end text:name="r2"/>'),
        {"to one": ("h1", "One"), "to two": ("h1", "Two")}),
    "a heading named as a bookmark, and a later bookmark": (
        p(bookmark("intro") + "marked") + h("Intro") + p(bookmark("later") + "later") +
        p(a("#intro", "to intro") + " " + a("#later", "to later")),
        {"to intro": ("p", "marked"), "to later": ("p", "later")}),
    "a bookmark named as a heading": (
        h("Intro") + p(bookmark("intro") + "marked") + p(a("#intro", "to intro")),
        {"to intro": ("p", "marked")}),
    "a bookmark named twice": (
        p(bookmark("b") + "first") + p(bookmark("b") + "second") + p(a("#b", "to b")),
        {"to b": ("p", "first")}),
    "libreoffice's links before their targets": (
        p(a("#Intro part|outline", "to heading") + " " + a("#Table1|table", "to table") + " " +
          a("#Image1|frame", "to frame") + " " + a("#Image1|graphic", "to graphic") + " " +
          a("#2.Intro part|outline", "numbered") + " " +
          a("#Intro%20part|outline", "escaped")) +
        h("Intro part") + h("Intro part") + table("Table1", "in table") +
        table("Table2", "unlinked") + p("see " + frame("Image1", "Pictures/a.png")),
        {"to heading": ("h1", "Intro part"), "to table": ("table", "in table"),
         "to frame": ("img", ""), "to graphic": ("img", ""),
         "numbered": ("h1", "Intro part"), "escaped": ("h1", "Intro part")}),
    "libreoffice's links after their targets": (
        h("Intro") + table("T", "in table") + p(frame("F", "Pictures/a.png")) +
        p(a("#Intro|outline", "to heading") + " " + a("#T|table", "to table") + " " +
          a("#F|graphic", "to graphic")),
        {"to heading": ("h1", "Intro"), "to table": ("table", "in table"),
         "to graphic": ("img", "")}),
}


@pytest.mark.parametrize("name", READ_CASES)
def test_links_reach_the_element_they_name(name):
    body_markup, expected = READ_CASES[name]
    html = velmoran.convert(make_odt(body_markup), "odt", "html")
    assert_links_reach(html, [link_target(html, text) for text in expected])
    for text, (tag, content) in expected.items():
        assert_reaches(html, text, tag, content)


def test_only_tables_and_pictures_that_links_name_take_an_identifier():
    html = velmoran.convert(make_odt(
        table("Table1", "a") + table("Table2", "b") + p(frame("Image1", "Pictures/a.png")) +
        p(a("#Table2|table", "to b") + " " + a("#Nothing|table", "nowhere"))), "odt", "html")
    ids, targets = html_anchors(html)
    assert len(ids) == 1 and targets == [ids[0], "Nothing|table"]
    assert_reaches(html, "to b", "table", "b")


@pytest.mark.parametrize("name", READ_CASES)
def test_a_round_trip_keeps_the_links_read_reaching_their_targets(name):
    written = velmoran.convert(make_odt(READ_CASES[name][0]), "odt", "odt")
    names, targets = odt_links(written)
    assert len(targets) == len(READ_CASES[name][1])
    assert set(targets) <= set(names), set(targets) - set(names)


def test_links_to_headings_by_number_alone_or_missing_text_stay_as_written():
    html = velmoran.convert(make_odt(
        h("") + h("Intro") + p(a("#3|outline", "number") + " " + a("#Other|outline", "other"))),
        "odt", "html")
    assert link_target(html, "number") == "3|outline"
    assert link_target(html, "other") == "Other|outline"
