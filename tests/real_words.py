"""The words of real documents, taken with libraries that read each format on their own
(zipfile and ElementTree for the packages, html5lib for HTML, nbformat for notebooks,
markdown-it-py for Markdown), so that the corpus test can tell what a conversion lost.

Each reader leaves some content out on purpose; the extractors leave out the same, and
each such exclusion is named here with its reason:
- DOCX: text boxes, drawings and alternate content (no picture, no text is read), deleted
  and moved-away text, simple field values, display math paragraphs, content controls
  bound to custom XML, hyperlinks with neither target nor anchor (dropped with their
  text), headers, footers and comments (not part of the body), notes never referenced.
- ODT: fields and every other element outside the reader's table (dates, page numbers,
  user fields, ruby, change marks), frames (text boxes, objects), tables of contents
  and indexes, headings, lists and tables inside notes, headers and footers.
- HTML and EPUB chapters: everything outside the main part when a page has one (page
  furniture and navigation), head, title, script, style and textarea content, SVG drawings
  (read as pictures), MathML (read as text, but with its layout gone its words split
  differently), EPUB title pages (epub:type "titlepage"), spine items marked
  non-linear, note reference numbers (replaced by the note itself), metadata.
- Notebooks: raw cells and HTML, LaTeX and Markdown outputs (raw content, which the
  plain-text writer leaves out), the text form of outputs that carry a picture or JSON
  (the reader takes the picture or the JSON), metadata.
- Markdown: raw HTML blocks and tags (raw content), link destinations and reference
  definitions.
"""
import io
import posixpath
import re
import unicodedata
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
M = "{http://schemas.openxmlformats.org/officeDocument/2006/math}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"

WORD = re.compile(r"\w+")


def words(text):
    """The words of a text, compatibility-normalised and case-folded: the plain-text writer
    writes superscript digits and small capitals in other characters."""
    return WORD.findall(unicodedata.normalize("NFKC", text).casefold())


# ---- DOCX --------------------------------------------------------------------------------

DOCX_SKIPPED = {W + n for n in ("txbxContent", "del", "moveFrom", "fldSimple", "customXml",
                                "drawing", "pict", "object", "instrText", "delText")}
DOCX_SKIPPED |= {MC + "AlternateContent", M + "oMathPara"}
DOCX_BLOCKS = {W + n for n in ("p", "tc", "tr", "tbl")}


def docx_text(data):
    package = zipfile.ZipFile(io.BytesIO(data))
    document = ET.fromstring(package.read("word/document.xml"))
    notes = {}
    for part, kind in (("word/footnotes.xml", "footnote"), ("word/endnotes.xml", "endnote")):
        if part in package.namelist():
            for note in ET.fromstring(package.read(part)):
                notes[(kind, note.get(W + "id"))] = note
    out = []
    stack = [document.find(W + "body")]
    while stack:
        node = stack.pop()
        if isinstance(node, str):
            out.append(node)
            continue
        tag = node.tag
        if tag in DOCX_SKIPPED:
            continue
        if tag == W + "hyperlink" and node.get(R_ID) is None and node.get(W + "anchor") is None:
            continue
        if tag == W + "t":
            out.append(node.text or "")
            continue
        if tag in (W + "tab", W + "br", W + "cr"):
            out.append(" " if tag == W + "tab" else "\n")
            continue
        if tag in (W + "footnoteReference", W + "endnoteReference"):
            kind = "footnote" if tag == W + "footnoteReference" else "endnote"
            note = notes.get((kind, node.get(W + "id")))
            if note is not None:
                stack.append("\n")
                stack.extend(reversed(list(note)))
                stack.append("\n")
            continue
        if tag in DOCX_BLOCKS:
            stack.append("\n")
        stack.extend(reversed(list(node)))
    return "".join(out)


# ---- ODT ---------------------------------------------------------------------------------

ODT_INLINE_KEPT = {TEXT + n for n in ("span", "a", "bookmark-ref", "reference-ref", "sequence")}


def odt_inline(node, out, in_note=False):
    out.append(node.text or "")
    for child in node:
        tag = child.tag
        if tag in (TEXT + "s", TEXT + "tab"):
            out.append(" ")
        elif tag == TEXT + "line-break":
            out.append("\n")
        elif tag in ODT_INLINE_KEPT:
            odt_inline(child, out, in_note)
        elif tag == TEXT + "note" and not in_note:
            body = child.find(TEXT + "note-body")
            for block in (body if body is not None else []):
                if block.tag == TEXT + "p":
                    out.append("\n")
                    odt_inline(block, out, True)
                    out.append("\n")
        out.append(child.tail or "")


def odt_blocks(node, out):
    for child in node:
        tag = child.tag
        if tag in (TEXT + "p", TEXT + "h"):
            out.append("\n")
            odt_inline(child, out)
            out.append("\n")
        elif tag in (TEXT + "list", TEXT + "list-item", TEXT + "list-header", TEXT + "section",
                     TABLE + "table", TABLE + "table-header-rows", TABLE + "table-rows",
                     TABLE + "table-row-group", TABLE + "table-row", TABLE + "table-cell"):
            odt_blocks(child, out)


def odt_text(data):
    content = ET.fromstring(zipfile.ZipFile(io.BytesIO(data)).read("content.xml"))
    out = []
    odt_blocks(content.find(f"{OFFICE}body/{OFFICE}text"), out)
    return "".join(out)


# ---- HTML and EPUB -----------------------------------------------------------------------

HTML_SKIPPED = {"head", "title", "script", "style", "textarea", "svg", "template", "math"}
HTML_BLOCKS = {"address", "article", "aside", "blockquote", "br", "caption", "dd", "details",
               "div", "dl", "dt", "figcaption", "figure", "footer", "h1", "h2", "h3", "h4",
               "h5", "h6", "header", "hr", "li", "main", "nav", "ol", "p", "pre", "section",
               "summary", "table", "td", "th", "tr", "ul", "option"}
EPUB_TYPE = "{http://www.idpf.org/2007/ops}type"


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def html_text(markup):
    import html5lib
    document = html5lib.parse(markup, namespaceHTMLElements=False)
    body = document.find("body")
    body = body if body is not None else document
    # A page with a main part is read for that part alone: the rest is page furniture.
    main = next((e for e in body.iter() if isinstance(e.tag, str)
                 and (local(e.tag) == "main" or e.get("role") == "main")), None)
    out = []
    stack = [main if main is not None else body]
    while stack:
        node = stack.pop()
        if isinstance(node, str):
            out.append(node)
            continue
        name = local(node.tag)
        epub_type = node.get("epub:type") or node.get(EPUB_TYPE) or ""
        if name in HTML_SKIPPED or "titlepage" in epub_type:
            stack.append(node.tail or "")
            continue
        if name == "a" and node.get("role") == "doc-noteref":
            stack.append(node.tail or "")
            continue
        block = name in HTML_BLOCKS
        stack.append(node.tail or "")
        if block:
            stack.append("\n")
        for child in reversed(list(node)):
            if callable(child.tag):  # a comment
                stack.append(child.tail or "")
            else:
                stack.append(child)
        stack.append(node.text or "")
        if block:
            stack.append("\n")
    return "".join(out)


def epub_text(data):
    package = zipfile.ZipFile(io.BytesIO(data))
    container = ET.fromstring(package.read("META-INF/container.xml"))
    rootfile = next(e for e in container.iter() if local(e.tag) == "rootfile")
    opf_path = rootfile.get("full-path")
    opf = ET.fromstring(package.read(opf_path))
    base = posixpath.dirname(opf_path)
    manifest = {e.get("id"): e.get("href") for e in opf.iter() if local(e.tag) == "item"}
    out, seen = [], set()
    for ref in (e for e in opf.iter() if local(e.tag) == "itemref"):
        if ref.get("linear") == "no" or ref.get("idref") not in manifest:
            continue
        href = urllib.parse.unquote(manifest[ref.get("idref")].split("#")[0])
        path = posixpath.normpath(posixpath.join(base, href))
        if path in seen or path not in package.namelist():
            continue
        seen.add(path)
        out.append(html_text(package.read(path)))
    return "\n".join(out)


# ---- Markdown and notebooks --------------------------------------------------------------

def markdown_text(source):
    from markdown_it import MarkdownIt
    parser = MarkdownIt("commonmark").enable(["table", "strikethrough"])
    out = []
    stack = list(reversed(parser.parse(source)))
    while stack:
        token = stack.pop()
        if token.type in ("html_block", "html_inline"):
            continue
        if token.type in ("text", "code_inline", "code_block", "fence"):
            out.append(token.content)
        elif token.type in ("softbreak", "hardbreak"):
            out.append("\n")
        elif token.type == "image":
            out.append(" ")
        elif token.block:
            out.append("\n")
        if token.children and token.type != "image":
            stack.extend(reversed(token.children))
    return "".join(out)


ANSI = re.compile(r"\x1b[^m]*m")


def notebook_text(data):
    import nbformat
    notebook = nbformat.reads(data.decode("utf-8"), as_version=nbformat.NO_CONVERT)
    out = []
    for cell in notebook.get("cells", []):
        source = cell.get("source", "")
        source = "".join(source) if isinstance(source, list) else source
        kind = cell.get("cell_type")
        if kind == "code":
            out.append(source)
            for output in cell.get("outputs", []):
                out.append(output_text(output))
        elif kind != "raw":
            out.append(markdown_text(source))
    return "\n".join(out)


def output_text(output):
    def joined(value):
        return "".join(value) if isinstance(value, list) else value if isinstance(value, str) else ""
    kind = output.get("output_type")
    if kind == "stream":
        return joined(output.get("text"))
    if kind == "error":
        return ANSI.sub("", "\n".join(t for t in output.get("traceback", []) if isinstance(t, str)))
    data = output.get("data") or {}
    if any(k.startswith("image/") or k == "application/pdf" or k.endswith("json") for k in data):
        return ""
    return joined(data.get("text/plain"))


EXTRACTORS = {"docx": docx_text, "odt": odt_text, "epub": epub_text, "ipynb": notebook_text,
              "html": html_text, "md": lambda data: markdown_text(data.decode("utf-8"))}
