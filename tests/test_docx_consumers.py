"""The DOCX writer's packages in the programs that read them: LibreOffice converts every
package of these tests to text in one run, and python-docx opens each one."""
import io
import os
import re
import shutil
import subprocess

import pytest

from fixtures.docx_write import IMAGES, data_uri, tree
from fixtures.tree import (
    SP, bullets, cell, colspec, every_kind, image, link, note, para, plain, row, s, table)
from test_docx_roundtrip import ROUND_TRIPS
from test_docx_write import BLOCK_CASES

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


@pytest.fixture(scope="session")
def libreoffice_texts(packages, tmp_path_factory):
    soffice = shutil.which("soffice")
    if soffice is None:
        pytest.fail("LibreOffice (soffice) is not installed (tools/setup.sh installs it)")
    root = tmp_path_factory.mktemp("libreoffice")
    files = []
    for name, package in packages.items():
        path = root / f"{name}.docx"
        path.write_bytes(package)
        files.append(str(path))
    # LibreOffice is no sanitized program: the sanitizer libraries and settings stay out.
    env = {k: v for k, v in os.environ.items()
           if k != "LD_PRELOAD" and not k.startswith(("ASAN_", "UBSAN_", "LSAN_"))}
    out = root / "out"
    subprocess.run([soffice, f"-env:UserInstallation=file://{root}/profile", "--headless",
                    "--convert-to", "txt:Text (encoded):UTF8", "--outdir", str(out), *files],
                   env=env, check=True, capture_output=True, timeout=600)
    return {name: (out / f"{name}.txt").read_text(encoding="utf-8-sig")
            for name in packages if (out / f"{name}.txt").exists()}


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
