"""The EPUB reader through convert(book, "epub", "json")."""
import base64
import io
import json
import re
import zipfile

import html5lib
import pytest
import velmoran

from fixtures.budget import overrun
from fixtures.damage import damage
from fixtures.epubcheck import epubcheck_problems
from fixtures.epub import CONTAINER, archive, book, opf, page
from fixtures.html_anchors import assert_links_reach, html_anchors


def read(data):
    return json.loads(velmoran.convert(data, "epub", "json"))


def anchor(name):
    return {"t": "Para", "c": [{"t": "Span", "c": [[name, [], []], []]}]}


def texts(node):
    """Every Str text under node, in order."""
    if isinstance(node, dict):
        if node.get("t") == "Str":
            return [node["c"]]
        return [t for v in node.values() for t in texts(v)]
    if isinstance(node, list):
        return [t for v in node for t in texts(v)]
    return []


def error(data, to="json"):
    with pytest.raises(velmoran.ConversionError) as e:
        velmoran.convert(data, "epub", to)
    return str(e.value)


def test_package_paths_spine_and_anchors():
    doc = read(book({"text/ch%201.xhtml": "<p>one</p>", "b.xhtml": "<p>two</p>",
                     "t.xhtml": "<p>title</p>"},
                    spine=[("c2", 'linear="no"'), "c0", ("c1", 'linear="No"'), "c0", "zz"]))
    blocks = doc["blocks"]
    assert blocks[0] == anchor("ch%201.xhtml")
    # The second itemref of c0 names a chapter already read: nothing is appended for it.
    assert texts(blocks) == ["one", "two"]
    assert anchors(blocks) == [anchor("ch%201.xhtml"), anchor("b.xhtml")]


def anchors(blocks):
    return [b for b in blocks if b["t"] == "Para" and b["c"][0]["t"] == "Span"]


@pytest.mark.parametrize("items, spine, expected", [
    # One file under an item per fragment, each in the spine: read once, one anchor.
    ([("a8", "about.xhtml#o8"), ("o", "other.xhtml"), ("a9", "about.xhtml#o9")],
     ["a8", "o", "a9", "a8"], ["about.xhtml", "about", "other.xhtml", "other"]),
    # Spellings of one archive path; the first reading sets the place.
    ([("a", "text/../about.xhtml"), ("b", "./about.xhtml")], ["b", "a"], ["about.xhtml", "about"]),
    # Two files of one name in different folders are two chapters, anchored at their paths.
    ([("x", "x/about.xhtml"), ("y", "y/about.xhtml")], ["x", "y"],
     ["x/about.xhtml", "x", "y/about.xhtml", "y"]),
    # A file that cannot be read keeps its one anchor block.
    ([("m", "missing.xhtml#a"), ("n", "missing.xhtml#b")], ["m", "n"], ["missing.xhtml"]),
])
def test_chapter_read_once(items, spine, expected):
    files = {"META-INF/container.xml": CONTAINER.format("p.opf"), "p.opf": opf(items, spine)}
    for name in ("about", "other", "x/about", "y/about"):
        files[name + ".xhtml"] = page(f"<p>{name.partition('/')[0]}</p>")
    blocks = read(archive(files))["blocks"]
    shown = [b["c"][0]["c"][0][0] if b in anchors(blocks) else texts(b)[0] for b in blocks]
    assert shown == expected


def test_chapter_named_ten_thousand_times_reads_once():
    n = 10_000
    items = [(f"i{k}", f"c.xhtml#p{k}") for k in range(n)]
    data = archive({"META-INF/container.xml": CONTAINER.format("p.opf"),
                    "p.opf": opf(items, [i for i, _ in items]),
                    "c.xhtml": page("<p>only</p>")})
    only = {"t": "Para", "c": [{"t": "Str", "c": "only"}]}
    assert read(data)["blocks"] == [anchor("c.xhtml"), only]


def test_metadata_and_no_spine():
    meta = ("<dc:creator>A</dc:creator><dc:creator>B</dc:creator>"
            "<dc:title>  Two  spaces </dc:title><dc:publisher></dc:publisher>")
    doc = read(archive({"META-INF/container.xml": CONTAINER.format("p.opf"),
                        "p.opf": opf([("a", "a.xhtml")], None, meta),
                        "a.xhtml": page("<p>x</p>")}))
    assert doc["blocks"] == []
    assert doc["meta"]["author"] == {"t": "MetaList", "c": [
        {"t": "MetaInlines", "c": [{"t": "Str", "c": "B"}]},
        {"t": "MetaInlines", "c": [{"t": "Str", "c": "A"}]}]}
    assert doc["meta"]["title"] == {"t": "MetaInlines", "c": [{"t": "Str", "c": "  Two  spaces "}]}
    assert "publisher" not in doc["meta"]


def test_identifiers_links_and_images():
    doc = read(book({
        "text/ch1.xhtml": '<p><a href="ch2.xhtml#intro">a</a> <a href="ch2.xhtml">b</a> '
                          '<img src="../images/a.png#frag" alt="i"/> <img src="/abs.png"/> '
                          '<img src="http://x/y.png"/> <span id="x">x</span> '
                          '<a href="mailto:x#y">m</a></p>',
        "text/ch2.xhtml": '<h1 id="intro">Intro</h1><p><a href="#intro">c</a></p>'}))
    flat = json.dumps(doc)
    for expected in ['"#ch2.xhtml_intro"', '"#ch2.xhtml"', '"images/a.png#frag"', '"/abs.png"',
                     '"http://x/y.png"', '"ch1.xhtml_x"', '"ch2.xhtml_intro"', '"mailto:x#y"']:
        assert expected in flat, expected
    assert flat.count('"#ch2.xhtml_intro"') == 2


def html_ids_and_links(data):
    """The identifiers of a book's HTML output and the targets of all its links; every
    identifier present once, and every "#" link reaching one."""
    html = velmoran.convert(data, "epub", "html")
    assert_links_reach(html, [])
    ids, _ = html_anchors(html)
    fragment = html5lib.parseFragment(html, namespaceHTMLElements=False)
    return ids, [e.get("href") for e in fragment.iter("a")]


def test_chapters_of_one_name_in_two_folders():
    data = book({
        "a/index.xhtml": '<h1 id="intro">A</h1><p><a href="../b/index.xhtml#intro">b intro</a> '
                         '<a href="../b/index.xhtml">b</a> <a href="#intro">here</a> '
                         '<a href="notes.xhtml">notes</a> <a href="notes.xhtml#n">n</a> '
                         '<a href="../b/none.xhtml">none</a></p>',
        "b/index.xhtml": '<h1 id="intro">B</h1><p><a href="../a/index.xhtml#intro">a intro</a> '
                         '<a href="../a/notes%2Exhtml">notes</a> <a href="index.xhtml">itself</a>'
                         '</p>',
        "a/notes.xhtml": '<p id="n">N</p>'})
    ids, links = html_ids_and_links(data)
    # A chapter whose file name is its own keeps it as its prefix; two of one name take their
    # paths. Links find their chapter by their path from the linking one, and a link to a
    # whole chapter reaches its start; a file that is no chapter stays as it is.
    assert ids == ["a/index.xhtml", "a/index.xhtml_intro", "b/index.xhtml",
                   "b/index.xhtml_intro", "notes.xhtml", "notes.xhtml_n"]
    assert links == ["#b/index.xhtml_intro", "#b/index.xhtml", "#a/index.xhtml_intro",
                     "#notes.xhtml", "#notes.xhtml_n", "../b/none.xhtml",
                     "#a/index.xhtml_intro", "#notes.xhtml", "#b/index.xhtml"]


UTF16_CHAPTER = ('<?xml version="1.0" encoding="UTF-16"?><html xmlns="http://www.w3.org/1999/'
                 'xhtml"><body><p id="p">Caf\u00e9 \U0001d11e</p><p><a href="#p">back</a></p>'
                 '</body></html>')


@pytest.mark.parametrize("mark", ["\ufeff", ""])
@pytest.mark.parametrize("encoding", ["utf-16-le", "utf-16-be"])
def test_utf16_chapters(encoding, mark):
    data = archive({**PACKAGE, "c.xhtml": (mark + UTF16_CHAPTER).encode(encoding)})
    assert texts(read(data)["blocks"]) == ["Caf\u00e9", "\U0001d11e", "back"]
    assert html_ids_and_links(data) == (["c.xhtml", "c.xhtml_p"], ["#c.xhtml_p"])


@pytest.mark.parametrize("chapter", [
    b"\xff\xfe<\x00p\x00>\x00\x00\xd8",  # an unpaired surrogate
    b"\xfe\xff\x00<\x00p\x00>\x00",       # an odd length
    "\ufeff<p>x</p>".encode("utf-32-le"),
])
def test_chapters_that_cannot_be_decoded_are_passed_over(chapter):
    files = {**PACKAGE, "c.xhtml": chapter, "d.xhtml": page("<p>y</p>"),
             "p.opf": opf([("c", "c.xhtml"), ("d", "d.xhtml")], ["c", "d"])}
    assert read(archive(files))["blocks"] == [
        anchor("c.xhtml"), anchor("d.xhtml"), {"t": "Para", "c": [{"t": "Str", "c": "y"}]}]


NOTE_REF = '<a epub:type="noteref" class="footnote-ref" href="#n1">1</a>'


def test_footnotes():
    body = (f'<p>Text{NOTE_REF}.</p>'
            '<div class="footnotes"><p>gone</p>'
            '<aside epub:type="footnote" id="n1"><p>Note <a class="footnote-back" '
            'href="#r">back</a>one</p></aside>'
            '<aside epub:type="footnote" id="n1"><p>Second</p></aside></div>'
            '<section epub:type="titlepage"><p>gone too</p></section>'
            '<blockquote><div class="titlepage"><p>kept</p></div></blockquote>')
    doc = read(book({"c.xhtml": body}))
    # The second aside of one id wins; the note loses its back link, and the footnotes
    # section whose note the chapter calls goes.
    note = doc["blocks"][1]["c"][1]
    assert note["t"] == "Note" and texts(note) == ["Second"]
    assert "gone" not in texts(doc["blocks"]) and "gone too" not in texts(doc["blocks"])
    assert "kept" in texts(doc["blocks"])


ENDNOTES = ('<section epub:type="endnotes" role="doc-endnotes"><h1>Notes</h1><ol>'
            '<li id="n1"><p>Note one. <a href="c.xhtml#r1" role="doc-backlink">back</a></p></li>'
            '<li id="n2"><p>Note two.</p></li></ol></section>')
FOOTNOTES = ('<section epub:type="footnotes"><h1>Notes</h1>'
             '<aside epub:type="footnote" id="n1"><p>Note one. <a class="footnote-back" '
             'href="c.xhtml#r1">back</a></p></aside>'
             '<aside epub:type="footnote" id="n2"><p>Note two.</p></aside></section>')


@pytest.mark.parametrize("notes", [ENDNOTES, FOOTNOTES])
def test_a_chapter_of_notes_that_other_chapters_call(notes):
    refs = ('<p id="r1">Text<a epub:type="noteref" role="doc-noteref" class="footnote-ref" '
            'href="notes.xhtml#n1">1</a> and<a epub:type="noteref" href="notes.xhtml#n2">2</a>.'
            '</p>')
    data = book({"c.xhtml": refs, "notes.xhtml": notes})
    found = texts(read(data)["blocks"])
    assert "Note one." in " ".join(found) and "two." in found
    ids, links = html_ids_and_links(data)
    assert {"notes.xhtml_n1", "notes.xhtml_n2", "c.xhtml_r1"} <= set(ids)
    assert {"#notes.xhtml_n1", "#notes.xhtml_n2", "#c.xhtml_r1"} <= set(links)


def test_percent_encoded_targets_are_decoded():
    data = book({"c.xhtml": '<p id="x">X</p><p><img src="my%20pic.png" alt="pic"/></p>',
                 "d.xhtml": '<p><a href="c.xhtml#%78">to x</a> <a href="#%79">to y</a> '
                            '<a href="c%2Exhtml#x">x again</a></p><p id="y">Y</p>'},
                extra={"OEBPS/my pic.png": PNG})
    ids, links = html_ids_and_links(data)
    assert links[:3] == ["#c.xhtml_x", "#d.xhtml_y", "#c.xhtml_x"]
    html = velmoran.convert(data, "epub", "html")
    assert 'src="my%20pic.png"' in html or 'src="my pic.png"' in html
    # Written again, the book carries the picture.
    again = velmoran.convert(data, "epub", "epub")
    with zipfile.ZipFile(io.BytesIO(again)) as z:
        assert PNG in [z.read(n) for n in z.namelist()]
    assert epubcheck_problems({"again": again}) == {}


def test_odd_asides():
    body = (f'<p>a{NOTE_REF}</p>'
            '<aside class="x"><aside epub:type="footnote" id="n1"><p>inner</p></aside></aside>'
            '<aside epub:type="footnote" data-id="q </aside" ><p>t</p></aside>')
    doc = read(book({"c.xhtml": body}))
    assert '"Note"' not in json.dumps(doc)


def test_self_referring_note_copied_once_per_reference():
    body = ('<p>x<a class="footnote-ref" href="#n">1</a><a class="footnote-ref" href="#n">2</a>'
            '</p><aside epub:type="footnote" id="n"><p>self<a class="footnote-ref" href="#n">'
            '3</a></p></aside>')
    # Two references and the one inside the aside's own text; no copy holds a copy.
    doc = read(book({"c.xhtml": body}))
    notes = [i for b in doc["blocks"] for i in b["c"] if isinstance(i, dict) and i["t"] == "Note"]
    assert len(notes) == 3
    assert all('"Note"' not in json.dumps(n["c"]) for n in notes)


def test_deep_chapter_leaves_its_anchor():
    deep = "<div>" * 300 + "x" + "</div>" * 300
    doc = read(book({"a.xhtml": deep, "b.xhtml": "<p>ok</p>"}))
    assert doc["blocks"][0] == anchor("a.xhtml")
    assert doc["blocks"][1] == anchor("b.xhtml")


def test_many_unclosed_asides_in_a_comment():
    doc = read(book({"a.xhtml": "<!--" + "<aside>" * 100000 + "--><p>end</p>"}))
    assert texts(doc["blocks"]) == ["end"]


def nested(depth):
    return "<a>" * depth + "</a>" * depth


@pytest.mark.parametrize("data, expected", [
    (b"not a zip", "invalid epub input: not a readable epub (zip) archive: "),
    (archive({"x": "y"}), "invalid epub input: missing required part: META-INF/container.xml"),
    (archive({"META-INF/container.xml": "<container><rootfiles/></container>"}),
     "invalid epub input: missing required part: rootfile"),
    (archive({"META-INF/container.xml": CONTAINER.format("p.opf")}),
     "invalid epub input: missing required part: the package document"),
    (archive({"META-INF/container.xml": CONTAINER.format("p.opf"), "p.opf": nested(256)}), None),
    (archive({"META-INF/container.xml": CONTAINER.format("p.opf"), "p.opf": nested(257)}),
     "invalid epub input: malformed XML part: element nesting deeper than 256 levels"),
])
def test_errors(data, expected):
    if expected is None:
        assert read(data)["blocks"] == []
    else:
        assert error(data).startswith(expected)


PACKAGE = {"META-INF/container.xml": CONTAINER.format("p.opf"),
           "p.opf": opf([("c", "c.xhtml")], ["c"]), "c.xhtml": page("<p>x</p>")}


@pytest.mark.parametrize("name, how, reason", [
    ("META-INF/container.xml", "crc", "CRC-32 mismatch"),
    ("META-INF/container.xml", "deflate", "corrupt deflate stream"),
    ("p.opf", "method", "unsupported compression method 99"),
    ("p.opf", "encrypted", "encrypted entry"),
    ("p.opf", "sizes", "sizes disagree: inflates past the {} bytes declared"),
])
def test_damaged_required_parts(name, how, reason):
    size = len(PACKAGE[name].encode()) - 1
    assert error(damage(archive(PACKAGE), name, how)) == (
        f"invalid epub input: damaged part: {name}: {reason.format(size)}")


@pytest.mark.parametrize("name", ["META-INF/container.xml", "p.opf"])
def test_required_parts_not_utf8(name):
    for encoded in (PACKAGE[name].encode("utf-16"), PACKAGE[name].encode() + b"\xff"):
        assert error(archive({**PACKAGE, name: encoded})) == (
            f"invalid epub input: part is not UTF-8: {name}")


@pytest.mark.parametrize("how", ["crc", "deflate", "method", "sizes"])
def test_damaged_chapters_and_images_are_passed_over(how):
    png = b"\x89PNG\r\n\x1a\n" + bytes(64)
    files = {**PACKAGE, "c.xhtml": page('<p>x<img src="i.png" alt=""/></p>'), "i.png": png,
             "d.xhtml": page("<p>y</p>"), "p.opf": opf([("c", "c.xhtml"), ("d", "d.xhtml")],
                                                       ["c", "d"])}
    for name in ("i.png", "d.xhtml"):
        data = damage(archive(files), name, how)
        assert texts(read(data)["blocks"]) == (["x", "y"] if name == "i.png" else ["x"])
        velmoran.convert(data, "epub", "docx")


@pytest.mark.parametrize("doctype", [
    '<!DOCTYPE html [ <!ENTITY x "y"> ]>',
    "<!doctype html [\n<!ENTITY a 'a]>'>\n<!-- ] > -->\n<?pi ]>?>\n<!ENTITY % p \"]\">\n]>",
    '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "[x].dtd" [<!ENTITY b "c">]>',
    # Identifiers may hold ">" too.
    '<!DOCTYPE html SYSTEM "x]>[" [ <!ENTITY a "b"> ]>',
    "<!DOCTYPE html PUBLIC '-//x>y//EN' \"a>>b.dtd\">",
])
def test_doctype_internal_subset_is_skipped(doctype):
    chapter = ('<?xml version="1.0"?>\n<!-- made by hand -->\n' + doctype +
               '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>x &amp; y</p></body></html>')
    doc = read(archive({**PACKAGE, "c.xhtml": chapter}))
    assert doc["blocks"][1:] == [{"t": "Para", "c": [{"t": "Str", "c": "x"}, {"t": "Space"},
                                                    {"t": "Str", "c": "&"}, {"t": "Space"},
                                                    {"t": "Str", "c": "y"}]}]


def test_size_guard_counts_every_read():
    # A chapter is read once, but an image is read once for each target naming it (here one
    # per fragment), and the guard counts every read: four of a 16 MiB image pass the floor.
    limit = 67108864
    image = bytes(16 << 20)

    def spelled(count):
        images = "".join(f'<img src="i.png#{k}" alt=""/>' for k in range(count))
        files = {**PACKAGE, "c.xhtml": page(f"<p>{images}</p>"), "i.png": image}
        read_first = ("META-INF/container.xml", "p.opf", "c.xhtml")
        return files, sum(len(files[n].encode()) for n in read_first)

    files, _ = spelled(3)
    velmoran.convert(archive(files), "epub", "docx")
    files, parts = spelled(4)
    assert error(archive(files), "docx") == (
        f"invalid epub input: parts read from the archive add up to {parts + 4 * len(image)} "
        f"bytes, more than the {limit} an archive this size may decompress to")


def test_declared_size_guard():
    limit = 67108864
    for total, fails in [(limit, False), (limit + 1, True)]:
        data = archive({"META-INF/container.xml": CONTAINER.format("p.opf"),
                        "p.opf": opf(),
                        "pad": b"\0" * (total - len(CONTAINER.format("p.opf")) - len(opf()))})
        if fails:
            assert error(data) == ("invalid epub input: archive declares "
                                   f"{total} bytes of content, more than the {limit} an "
                                   "archive this size may decompress to")
        else:
            assert read(data)["blocks"] == []


def test_note_copies_capped():
    # Para, Str, then 3333 of Emph and its Str, 3332 spaces between: 10,000 nodes.
    note = "<p>a" + " ".join(["<em>x</em>"] * 3333) + "</p>"

    def with_refs(count):
        refs = '<a class="footnote-ref" href="#n">r</a>' * count
        return book({"c.xhtml": f"<p>{refs}</p><aside epub:type=\"footnote\" id=\"n\">"
                                f"{note}</aside>"})
    flat = velmoran.convert(with_refs(50), "epub", "json")
    assert flat.count('"Note"') == 50
    # A thousand copies of 10,000 nodes stay under the note cap but not under the document
    # tree's limit for a book this size.
    many = with_refs(1000)
    assert error(many) == "invalid epub input: " + overrun("the document tree", many)


PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000d4944415478da63f8cf00000301010018dd8db40000000049454e44ae42"
                    "6082")


def test_media_through_a_package_writer():
    data = book({"text/c.xhtml": '<p><img src="../images/a.png" alt="a"/></p>'},
                extra={"OEBPS/images/a.png": PNG})
    out = velmoran.convert(data, "epub", "odt")
    with zipfile.ZipFile(io.BytesIO(out)) as z:
        assert PNG in [z.read(n) for n in z.namelist() if n.startswith("Pictures/")]


def svg(target):
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'viewBox="0 0 1 1"><image xlink:href="{target}" width="1" height="1"/></svg>')


def svg_pictures(doc):
    """The markup of every SVG picture in a tree."""
    prefix = "data:image/svg+xml;base64,"
    found = re.findall(r'"(data:image/svg\+xml;base64,[^"]*)"', json.dumps(doc))
    return [base64.b64decode(uri[len(prefix):]).decode() for uri in found]


def test_svg_pictures_carry_the_files_they_name():
    data = book({"text/c.xhtml": '<p><a href="d.xhtml">d</a></p><div>'
                                 + svg("../images/a.png") + svg("/OEBPS/images/a.png")
                                 + svg("missing.png") + svg("http://example.org/x.png")
                                 + '</div><p><img src="../images/b.svg" alt="b"/></p>',
                 "text/d.xhtml": "<p>d</p>"},
                extra={"OEBPS/images/a.png": PNG,
                       "OEBPS/images/b.svg": '<?xml version="1.0"?>\n' + svg("a.png")})
    png_uri = "data:image/png;base64," + base64.b64encode(PNG).decode()
    assert [png_uri in markup for markup in svg_pictures(read(data))] == [True, True, False, False]
    html_ids_and_links(data)
    # Written as a book, each SVG picture becomes a file of it: the first two, which carry the
    # same file, one file; the book's own SVG file with the picture it names. In every stored
    # file, an image naming a file that the new book does not carry is left out, so each
    # target that remains is a data: URI.
    again = velmoran.convert(data, "epub", "epub")
    with zipfile.ZipFile(io.BytesIO(again)) as z:
        stored = [z.read(n).decode() for n in z.namelist() if n.endswith(".svg")]
    assert [png_uri in markup for markup in stored] == [True, False, False, True]
    assert all(target.startswith("data:") for markup in stored
               for target in re.findall(r'href="([^"]*)"', markup))
    # An SVG picture of an HTML page names files beside the page, which no book carries.
    page_book = velmoran.convert(f"<p>{svg('pic.png')}</p>", "html", "epub")
    assert epubcheck_problems({"again": again, "page": page_book}) == {}


@pytest.mark.parametrize("pictures, fails", [(12, False), (40, True)])
def test_svg_pictures_read_a_file_once_and_charge_each_copy(pictures, fails):
    # Twelve pictures read the file once (twelve readings would pass the 64 MiB the archive
    # may decompress to); forty copies pass the document tree's limit.
    data = book({"c.xhtml": svg("big.png") * pictures},
                extra={"OEBPS/big.png": PNG + bytes(8 << 20)})
    if fails:
        assert error(data, "plain") == "invalid epub input: " + overrun("the document tree", data)
    else:
        velmoran.convert(data, "epub", "plain")
