"""The EPUB reader through convert(book, "epub", "json")."""
import json

import pytest
import velmoran
from fixtures.budget import overrun

from fixtures.epub import CONTAINER, archive, book, opf, page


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


def error(data):
    with pytest.raises(velmoran.ConversionError) as e:
        velmoran.convert(data, "epub", "json")
    return str(e.value)


def test_package_paths_spine_and_anchors():
    doc = read(book({"text/ch%201.xhtml": "<p>one</p>", "b.xhtml": "<p>two</p>",
                     "t.xhtml": "<p>title</p>"},
                    spine=[("c2", 'linear="no"'), "c0", ("c1", 'linear="No"'), "c0", "zz"]))
    blocks = doc["blocks"]
    assert blocks[0] == anchor("ch%201.xhtml")
    assert texts(blocks) == ["one", "two", "one"]
    assert [b for b in blocks if b["t"] == "Para" and b["c"][0]["t"] == "Span"] == [
        anchor("ch%201.xhtml"), anchor("b.xhtml"), anchor("ch%201.xhtml")]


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
    for expected in ['"#ch2.xhtml_intro"', '"ch2.xhtml"', '"images/a.png#frag"', '"/abs.png"',
                     '"http://x/y.png"', '"ch1.xhtml_x"', '"ch2.xhtml_intro"', '"mailto:x#y"']:
        assert expected in flat, expected
    assert flat.count('"#ch2.xhtml_intro"') == 2


NOTE_REF = '<a epub:type="noteref" class="footnote-ref" href="#n1">1</a>'


def test_footnotes():
    body = (f'<p>Text{NOTE_REF}.</p>'
            '<aside epub:type="footnote" id="n1"><p>Note <a class="footnote-back" '
            'href="#r">back</a>one</p></aside>'
            '<aside epub:type="footnote" id="n1"><p>Second</p></aside>'
            '<div class="footnotes"><p>gone</p></div>'
            '<section epub:type="titlepage"><p>gone too</p></section>'
            '<blockquote><div class="titlepage"><p>kept</p></div></blockquote>')
    doc = read(book({"c.xhtml": body}))
    # The second aside of one id wins; the note loses its back link (the asides themselves
    # stay in the text).
    note = doc["blocks"][1]["c"][1]
    assert note["t"] == "Note" and texts(note) == ["Second"]
    assert "gone" not in texts(doc["blocks"]) and "gone too" not in texts(doc["blocks"])
    assert "kept" in texts(doc["blocks"])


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


def test_size_guard_and_reinflation():
    limit = 67108864
    # One chapter entry of a bit more than 1 MiB named by many itemrefs: each read counts.
    # Its paragraph holds only spaces, so the book's output stays small whatever the reads.
    chapter = page("<p>" + " " * (1 << 20) + "</p>")
    size = len(chapter.encode())
    fits = limit // size

    def many(count):
        return archive({"META-INF/container.xml": CONTAINER.format("p.opf"),
                        "p.opf": opf([("c", "c.xhtml")], ["c"] * count),
                        "c.xhtml": chapter})
    small = many(1)
    container = len(CONTAINER.format("p.opf"))
    opf_size = len(opf([("c", "c.xhtml")], ["c"] * fits))
    under = fits - 1 if container + opf_size + fits * size > limit else fits
    velmoran.convert(many(under), "epub", "plain")
    message = error(many(under + 1))
    assert message.startswith("invalid epub input: archive declares ")
    assert f"more than the {limit} an archive this size may decompress to" in message
    assert small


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


def test_media_through_a_package_writer():
    png = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                        "0000000d4944415478da63f8cf00000301010018dd8db40000000049454e44ae42"
                        "6082")
    data = book({"text/c.xhtml": '<p><img src="../images/a.png" alt="a"/></p>'},
                extra={"OEBPS/images/a.png": png})
    import io
    import zipfile
    out = velmoran.convert(data, "epub", "odt")
    with zipfile.ZipFile(io.BytesIO(out)) as z:
        assert png in [z.read(n) for n in z.namelist() if n.startswith("Pictures/")]
