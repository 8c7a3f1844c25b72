"""Builds the benchmark inputs, reproducibly, into bench/out/inputs/.

prose-1mb.md and prose-10mb.md: real Markdown prose from bench/data/markdown-1mb.md and the
conformance suites' Markdown examples, concatenated to about 1 MB and 10 MB; prose-1kb.md: the
paragraphs of about the first kilobyte of the real prose.
dense.md: a generated document dense in tables, lists, code, footnotes and math.
changelog-1mb.md: the change logs among the real test documents (tests/data/real/md), dense in
bare addresses, links and lists, repeated to about 1 MB.
prose-1mb.odt and prose-10mb.odt: the prose as OpenDocument text (paragraphs, headings, spans,
notes, lists and tables), with about 1 MB and 10 MB of content.xml.
document-5mb.docx: a package built with zipfile (tests/fixtures/docx.py) holding about 5 MB of
document.xml: headings, paragraphs split into many runs, numbered lists, tables, footnotes and
hyperlinks.
prose-1mb.html and prose-10mb.html: bench/data/markdown-1mb.md (without the conformance examples)
as whole HTML pages (velmoran's gfm to html);
dense-1mb.html: the dense text (tables, notes) as a page.
prose-1mb.ipynb and prose-10mb.ipynb: notebooks of the prose in Markdown cells, between code
cells with a stream output and a small PNG output.
Nothing is downloaded.
"""

import json
import pathlib
import random
import sys
from xml.sax.saxutils import escape

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "tests" / "data"
OUT = HERE / "out" / "inputs"


def prose_source() -> str:
    parts = [(HERE / "data" / "markdown-1mb.md").read_text(encoding="utf-8")]
    for suite in ("commonmark-0.31.2/spec.json", "gfm-0.29/spec.json"):
        examples = json.loads((DATA / "conformance" / suite).read_text(encoding="utf-8"))
        parts.append("\n\n".join(e["markdown"] for e in examples))
    return "\n\n".join(parts)


def repeat_to(text: str, size: int) -> str:
    out = []
    total = 0
    while total < size:
        out.append(text)
        total += len(text.encode("utf-8"))
    return "\n\n".join(out)


def first_paragraphs(text: str, size: int) -> str:
    end = text.find("\n\n", size)
    return text[:end] + "\n"


def changelogs() -> str:
    folder = DATA / "real" / "md"
    return "\n\n".join(p.read_text(encoding="utf-8")
                       for p in sorted(folder.glob("*CHANGELOG*.md")))


def dense(size: int) -> str:
    rng = random.Random(20261212)
    words = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
             "omicron pi rho sigma tau upsilon phi chi psi omega").split()
    langs = ("python", "c", "rust", "ruby", "bash")

    def sentence(n=12):
        return " ".join(rng.choice(words) for _ in range(n))

    out = []
    total = 0
    note = 0
    while total < size:
        chunk = []
        chunk.append(f"## {sentence(4).title()}\n")
        note += 1
        chunk.append(f"{sentence()} *{sentence(3)}* and **{sentence(2)}** with `code` "
                     f"and math $x^{{{note}}} + \\alpha_i = \\sum_j y_j$ [^n{note}].\n")
        chunk.append(f"[^n{note}]: {sentence(8)}\n")
        chunk.append("| " + " | ".join(sentence(1) for _ in range(4)) + " |\n"
                     "|:--|--:|:-:|---|\n" +
                     "".join("| " + " | ".join(sentence(2) for _ in range(4)) + " |\n"
                             for _ in range(6)))
        chunk.append("".join(f"- {sentence(6)}\n  1. {sentence(4)}\n  2. [x] {sentence(3)}\n"
                             for _ in range(4)))
        lang = rng.choice(langs)
        chunk.append(f"```{lang}\n" + "".join(
            f"def f{i}(x): return x * {i}  # {sentence(3)}\n" for i in range(6)) + "```\n")
        chunk.append(f"> {sentence()}\n> {sentence()}\n")
        chunk.append(f"$$\n\\frac{{a}}{{b}} = \\int_0^1 x^{note % 7}\\,dx\n$$\n")
        text = "\n".join(chunk) + "\n"
        out.append(text)
        total += len(text.encode("utf-8"))
    return "".join(out)


def odt_package(prose: str, size: int) -> bytes:
    sys.path.insert(0, str(HERE.parent / "tests"))
    from fixtures.odt import (
        bullet_level, content_xml, list_style, make_odt, number_level, text_style)
    rng = random.Random(20261213)
    automatic = (text_style("B", text='fo:font-weight="bold"', family="text") +
                 text_style("I", text='fo:font-style="italic"', family="text") +
                 text_style("Q", paragraph='fo:margin-left="1cm"', family="paragraph") +
                 list_style("L", number_level(1, "1", suffix="."), bullet_level(2)))
    raw = [line.strip() for line in prose.splitlines() if line.strip()]
    lines = [escape(line) for line in raw]

    def styled(line):
        words = line.split(" ")
        for i in range(0, len(words), 7):
            style = rng.choice("BI")
            words[i] = f'<text:span text:style-name="{style}">{words[i]}</text:span>'
        return " ".join(words)

    out = []
    total = 0
    i = 0
    while total < size:
        line = lines[i % len(lines)]
        kind = i % 40
        if kind == 0:
            chunk = f'<text:h text:outline-level="{1 + i % 3}">{escape(raw[i % len(raw)][:60])}</text:h>'
        elif kind == 10:
            items = "".join(f"<text:list-item><text:p>{lines[(i + k) % len(lines)]}</text:p>"
                            "</text:list-item>" for k in range(4))
            chunk = (f'<text:list text:style-name="L"><text:list-item><text:p>{line}</text:p>'
                     f"<text:list>{items}</text:list></text:list-item></text:list>")
        elif kind == 20:
            rows = "".join("<table:table-row>" + "".join(
                f"<table:table-cell><text:p>{escape(raw[(i + r + c) % len(raw)][:40])}</text:p>"
                "</table:table-cell>" for c in range(3)) + "</table:table-row>" for r in range(4))
            chunk = f"<table:table>{rows}</table:table>"
        elif kind == 30:
            chunk = f'<text:p text:style-name="Q">{line}</text:p>'
        else:
            note = (f"<text:note><text:note-body><text:p>{lines[(i + 7) % len(lines)]}</text:p>"
                    "</text:note-body></text:note>") if kind % 9 == 0 else ""
            chunk = f"<text:p>{styled(line)}{note}</text:p>"
        out.append(chunk)
        total += len(chunk.encode("utf-8"))
        i += 1
    # The manifest is not read by velmoran, but peers refuse a package without one.
    manifest = (
        '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
        'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
        'manifest:version="1.3"><manifest:file-entry manifest:full-path="/" '
        'manifest:media-type="application/vnd.oasis.opendocument.text"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
        "</manifest:manifest>")
    return make_odt(content=content_xml("".join(out), automatic=automatic),
                    extra={"META-INF/manifest.xml": manifest})
def html_page(markdown: str) -> str:
    # The HTML parser's and HTML reader's input: the prose as a whole page, written by
    # velmoran's own Markdown to HTML conversion.
    import velmoran
    body = velmoran.convert(markdown, "gfm", "html")
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Benchmark prose</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n")
def docx_document(size: int) -> bytes:
    """A package of about size bytes of document.xml: headings, paragraphs split into many
    runs, numbered lists, tables, footnotes and hyperlinks."""
    sys.path.insert(0, str(HERE.parent / "tests"))
    from fixtures.docx import HYPERLINK, make_docx, numbered, para, run

    rng = random.Random(7)
    words = ("the quick brown fox jumps over a lazy dog while seven wizards quietly judge "
             "boxing matches near the old river bank").split()

    def runs(n):
        out = []
        for _ in range(n):
            props = rng.choice(["", "", "<w:b/>", "<w:i/>", "<w:b/><w:i/>", "<w:u/>"])
            out.append(run(" ".join(rng.choice(words) for _ in range(rng.randint(1, 4))) + " ",
                           props))
        return out

    body, notes, rels = [], {}, {}
    total = 0
    section = 0
    while total < size:
        section += 1
        chunk = [para(run(f"Section {section} " + " ".join(rng.sample(words, 3))), style="H1")]
        for _ in range(4):
            chunk.append(para(*runs(rng.randint(8, 30))))
        note_id = str(section)
        notes[note_id] = para(*runs(5))
        rel = f"rLink{section}"
        rels[rel] = (HYPERLINK, f"https://example.org/{section}")
        chunk.append(para(*runs(6), f'<w:hyperlink r:id="{rel}">{run("a link")}</w:hyperlink>',
                          run(extra=f'<w:footnoteReference w:id="{note_id}"/>')))
        for level in (0, 0, 1, 1, 0):
            chunk.append(numbered(level, 1, *runs(4)))
        cells = "".join(
            "<w:tr>" + "".join(f"<w:tc>{para(*runs(2))}</w:tc>" for _ in range(4)) + "</w:tr>"
            for _ in range(4))
        grid = "<w:tblGrid>" + '<w:gridCol w:w="2340"/>' * 4 + "</w:tblGrid>"
        chunk.append(f"<w:tbl><w:tblPr><w:tblLook w:firstRow=\"1\"/></w:tblPr>{grid}{cells}</w:tbl>")
        text = "".join(chunk)
        body.append(text)
        total += len(text.encode("utf-8"))
    numbering = (
        '<w:abstractNum w:abstractNumId="1">'
        '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>'
        '<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/></w:lvl>'
        '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>')
    return make_docx("".join(body), styles={"H1": "heading 1"}, numbering=numbering,
                     footnotes=notes, rels=rels)
def notebook(prose: str, size: int) -> str:
    import base64
    import zlib
    # A 16 x 16 grey PNG built here, so no image file is needed.
    raw = b"".join(b"\x00" + bytes([128] * 16) for _ in range(16))

    def chunk(kind, data):
        body = kind + data
        return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", (16).to_bytes(4, "big") * 2 + b"\x08\x00\x00\x00\x00")
           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    image = base64.b64encode(png).decode()
    paragraphs = prose.split("\n\n")
    cells, total, i = [], 0, 0
    while total < size:
        text = "\n\n".join(paragraphs[i % len(paragraphs): i % len(paragraphs) + 20])
        i += 20
        cells.append({"cell_type": "markdown", "id": f"m{len(cells)}", "metadata": {},
                      "source": text.splitlines(keepends=True)})
        cells.append({"cell_type": "code", "execution_count": len(cells), "id": f"c{len(cells)}",
                      "metadata": {}, "source": [f"print({i})\n", "show()"],
                      "outputs": [{"name": "stdout", "output_type": "stream", "text": [f"{i}\n"]},
                                  {"data": {"image/png": image, "text/plain": ["<Figure>"]},
                                   "metadata": {}, "output_type": "display_data"}]})
        total += len(text) + len(image) + 200
    return json.dumps({"cells": cells, "metadata": {"kernelspec": {
        "display_name": "Python 3", "language": "python", "name": "python3"}},
        "nbformat": 4, "nbformat_minor": 5}, indent=1)


def main() -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    prose = prose_source()
    real_prose = (HERE / "data" / "markdown-1mb.md").read_text(encoding="utf-8")
    (OUT / "prose-1mb.md").write_text(repeat_to(prose, 1_000_000)[:1_000_000] + "\n",
                                      encoding="utf-8")
    (OUT / "prose-10mb.md").write_text(repeat_to(prose, 10_000_000), encoding="utf-8")
    (OUT / "prose-1kb.md").write_text(first_paragraphs(real_prose, 1000), encoding="utf-8")
    (OUT / "dense-1mb.md").write_text(dense(1_000_000), encoding="utf-8")
    (OUT / "changelog-1mb.md").write_text(repeat_to(changelogs(), 1_000_000), encoding="utf-8")
    (OUT / "prose-1mb.odt").write_bytes(odt_package(prose, 1_000_000))
    (OUT / "prose-10mb.odt").write_bytes(odt_package(prose, 10_000_000))
    for size in ("1mb", "10mb"):
        # The EPUB reader's books: the prose through velmoran's own EPUB writer, XHTML chapters.
        import velmoran
        (OUT / f"prose-{size}.epub").write_bytes(velmoran.convert(
            (OUT / f"prose-{size}.md").read_text(encoding="utf-8"), "markdown", "epub"))
        page_size = 1_000_000 if size == "1mb" else 10_000_000
        # The pages hold the real prose only: the conformance examples after it leave
        # raw-text elements (style, textarea) open, and in one page an open one takes
        # everything after it, so a 10 MB page would read as about one.
        (OUT / f"prose-{size}.html").write_text(
            html_page(repeat_to(real_prose, page_size)[:page_size]),
            encoding="utf-8")
    (OUT / "document-5mb.docx").write_bytes(docx_document(5_000_000))
    # A page dense in tables and notes, for the HTML reader.
    (OUT / "dense-1mb.html").write_text(
        html_page((OUT / "dense-1mb.md").read_text(encoding="utf-8")), encoding="utf-8")
    (OUT / "prose-1mb.ipynb").write_text(notebook(prose, 1_000_000), encoding="utf-8")
    (OUT / "prose-10mb.ipynb").write_text(notebook(prose, 10_000_000), encoding="utf-8")
    for p in sorted(OUT.iterdir()):
        print(f"{p.name}: {p.stat().st_size} bytes")


if __name__ == "__main__":
    main()
