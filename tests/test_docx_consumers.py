"""The DOCX writer's packages in the programs that read them: LibreOffice converts every
package of these tests to text in one run, and python-docx opens each one."""
import html.parser
import io
import re
from xml.etree import ElementTree

import pytest

from fixtures import libreoffice
from fixtures.docx_write import IMAGES, bookmarks_and_anchors, data_uri, docx as docx_of, tree
from fixtures.html_anchors import PERCENT_ENCODED_LINKS
from fixtures.tree import (
    SP, bullets, cell, colspec, every_kind, image, link, note, para, plain, row, s, table)
from test_docx_roundtrip import ROUND_TRIPS
from test_docx_write import BLOCK_CASES, linked_everywhere

import velmoran

BAD = "a\ufffe\uffff\x01b"
R = "\ufffd"


def body_words(value, out, in_link=False):
    """The words of the Str inlines a reader shows in the body: not in notes or images, nor
    in a link inside a link (python-docx reads no text from a nested hyperlink)."""
    if isinstance(value, dict):
        kind = value.get("t")
        if kind in ("Note", "Image") or (kind == "Link" and in_link):
            return out
        if kind == "Str":
            out.extend(re.findall(r"\w+", value["c"]))
            return out
        in_link = in_link or kind == "Link"
        value = value.get("c")
    if isinstance(value, list):
        for v in value:
            body_words(v, out, in_link)
    return out


def without_notes_in_notes(value, in_note=False):
    """A copy of a tree whose notes hold no notes: LibreOffice refuses a package with a
    footnote reference inside a footnote."""
    if isinstance(value, dict):
        if value.get("t") == "Note" and in_note:
            return {"t": "Str", "c": "inner-note"}
        return {k: without_notes_in_notes(v, in_note or value.get("t") == "Note")
                for k, v in value.items()}
    if isinstance(value, list):
        return [without_notes_in_notes(v, in_note) for v in value]
    return value


def row_span_table():
    return table([colspec(), colspec()],
                 bodies=[([], [row(cell(plain(s("A")), rows=2), cell(plain(s("B")))),
                               row(cell(plain(s("C"))))])])


# name: (JSON tree, words its text must hold)
DOCUMENTS = {f"case-{i}": (tree(*blocks), body_words(blocks, []))
             for i, (_, blocks, _) in enumerate(BLOCK_CASES)}
DOCUMENTS.update({f"roundtrip-{i}": (tree(*blocks, meta=meta),
                                     body_words([meta.get(k) for k in ("title", "subtitle",
                                                                       "author", "date")]
                                                + blocks, []))
                  for i, (meta, blocks) in enumerate(ROUND_TRIPS.values())})
EVERY_KIND = without_notes_in_notes(every_kind())
DOCUMENTS["every-kind"] = (tree(*EVERY_KIND), body_words(EVERY_KIND, []))
DOCUMENTS["images"] = (
    tree(*[para(s(f"before{kind}"), SP, image([s("alt")], data_uri(IMAGES[kind][0])), SP,
                s(f"after{kind}")) for kind in IMAGES],
         para(image([s("unresolved")], "missing.png"))),
    [f"{w}{kind}" for kind in IMAGES for w in ("before", "after")] + ["unresolved"])
DOCUMENTS["forbidden-characters"] = (
    tree(para(s(BAD), SP, link([s(BAD)], "http://x.org/" + BAD), SP,
              image([s(BAD)], data_uri(IMAGES["png"][0])), note(para(s(BAD)))),
         bullets([plain(s(BAD))])),
    [f"a{R}{R}b"])
DOCUMENTS["row-span"] = (tree(row_span_table()), ["A", "B", "C"])


@pytest.fixture(scope="session")
def packages():
    return {name: velmoran.convert(doc, "json", "docx") for name, (doc, _) in DOCUMENTS.items()}


def libreoffice_export(packages, target, root):
    """Converts every package in one LibreOffice run; returns name -> the exported text, for
    the packages it exported."""
    return {name: data.decode("utf-8-sig")
            for name, data in libreoffice.convert(packages, "docx", target, root).items()
            if data is not None}


@pytest.fixture(scope="session")
def libreoffice_texts(packages, tmp_path_factory):
    return libreoffice_export(packages, "txt:Text (encoded):UTF8",
                              tmp_path_factory.mktemp("libreoffice"))


@pytest.mark.parametrize("name", list(DOCUMENTS))
def test_libreoffice_reads_the_text(name, libreoffice_texts):
    assert name in libreoffice_texts, "LibreOffice did not convert the package"
    text = libreoffice_texts[name]
    for word in DOCUMENTS[name][1]:
        assert word in text, word


def python_docx_text(package):
    import docx
    document = docx.Document(io.BytesIO(package))
    texts = [p.text for p in document.paragraphs]
    for t in document.tables:
        texts.extend(c.text for r in t.rows for c in r.cells)
    return document, "\n".join(texts)


@pytest.mark.parametrize("name", list(DOCUMENTS))
def test_python_docx_reads_paragraphs_and_cells(name, packages):
    _, text = python_docx_text(packages[name])
    for word in DOCUMENTS[name][1]:
        assert word in text, word


def test_row_span_cells_stay_in_their_columns(packages):
    document, _ = python_docx_text(packages["row-span"])
    cells = document.tables[0]
    assert cells.cell(0, 0).text == "A" and cells.cell(0, 1).text == "B"
    assert cells.cell(1, 1).text == "C"
    assert cells.cell(1, 0).text == "A"  # the merged cell, seen from the covered position


# Internal links: headers, a span and a division that links name (after a paragraph:
# LibreOffice 7.4's HTML export leaves out a bookmark at the very start of the document, and
# at the start of a table cell, though it reads both, as its ODF export shows), and every kind
# of element that holds an identifier, in the body and in a note.
LINKED = {
    "shape": velmoran.convert(
        '<p>Start</p><h1 id="head-a">Head A</h1>'
        '<p><a href="#head-a">1</a> <a href="#os.environ">2</a> <a href="#s">3</a> '
        '<a href="#d">4</a></p><h2 id="os.environ">Environ</h2>'
        '<p><span id="s">Span target.</span></p><div id="d"><p>Div target.</p></div>',
        "html", "docx"),
    "everywhere": docx_of(*linked_everywhere()[1]),
    # Fragments written percent-encoded.
    "encoded": velmoran.convert(PERCENT_ENCODED_LINKS, "html", "docx"),
}


class Anchors(html.parser.HTMLParser):
    """The names a page's links can reach (ids, and names of a elements) and the targets of
    its links to "#..."."""

    def __init__(self, page):
        super().__init__()
        self.names, self.targets = set(), []
        self.feed(page)
        self.close()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if attrs.get("id"):
            self.names.add(attrs["id"])
        if tag == "a" and attrs.get("name"):
            self.names.add(attrs["name"])
        if tag == "a" and (attrs.get("href") or "").startswith("#"):
            self.targets.append(attrs["href"][1:])


def odf_bookmarks_and_links(flat_odt):
    """(the bookmark names, the targets of links to "#...") of a flat ODF document."""
    text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xlink = "http://www.w3.org/1999/xlink"
    root = ElementTree.fromstring(flat_odt.encode("utf-8"))
    names = {e.get(f"{{{text}}}name") for e in root.iter()
             if e.tag in (f"{{{text}}}bookmark", f"{{{text}}}bookmark-start")}
    targets = [e.get(f"{{{xlink}}}href")[1:] for e in root.iter(f"{{{text}}}a")
               if (e.get(f"{{{xlink}}}href") or "").startswith("#")]
    return names, targets


def test_libreoffice_reads_a_bookmark_for_every_internal_link(tmp_path):
    flat = libreoffice_export(LINKED, "fodt", tmp_path)
    assert set(flat) == set(LINKED), "LibreOffice did not convert every package"
    for name, package in LINKED.items():
        bookmarks, anchors = bookmarks_and_anchors(package)
        names, targets = odf_bookmarks_and_links(flat[name])
        assert anchors and sorted(targets) == sorted(anchors), name
        assert set(targets) <= names, (name, set(targets) - names)
        assert set(bookmarks) <= names, name


def test_libreoffice_html_export_reaches_every_link_target(tmp_path):
    pages = libreoffice_export({name: LINKED[name] for name in ("shape", "encoded")}, "html",
                               tmp_path)
    assert set(pages) == {"shape", "encoded"}, "LibreOffice did not convert every package"
    for name, targets in [("shape", ["head_a", "os_environ", "s", "d"]),
                          ("encoded", ["x_ber"] * 3 + ["a_20b"])]:
        found = Anchors(pages[name])
        assert found.targets == targets, name
        assert set(found.targets) <= found.names, name


@pytest.mark.parametrize("name", list(LINKED))
def test_python_docx_reads_internal_links(name):
    import docx
    document = docx.Document(io.BytesIO(LINKED[name]))
    fragments = [h.fragment for p in document.paragraphs for h in p.hyperlinks if not h.address]
    bookmarks, anchors = bookmarks_and_anchors(LINKED[name])
    assert fragments and set(fragments) <= set(anchors) <= set(bookmarks)
