"""The link-by-link check of the real-document test (fixtures/link_targets.py): outputs whose
internal links were spoiled fail it, each way a link can be spoiled, and the outputs as the
writers give them pass."""
import io
import json
import re
import zipfile

import pytest
import velmoran

from fixtures.asciidoctor import asciidoctor
from fixtures.link_targets import (
    fenced_divs_as_html, grid_tables_as_blocks, html_readings, lost_links, read_compiled_latex,
    read_docutils, read_html, read_output, tree_links)
from test_rst_write import docutils_read

# A link to each kind of element that holds an identifier, a link inside a note, a picture
# between a target and its words, and a link to an identifier that nothing holds (the
# document's own, which leads nowhere in every format).
DOCUMENT = """
<h1 id="first">First heading</h1>
<p>See <a href="#spot">the spot</a>, <a href="#cell">the cell</a>, <a href="#box">the box</a>,
<a href="#second">the second heading</a> and <a href="#gone">nothing</a>.<a role="doc-noteref"
href="#n1">1</a></p>
<p>Words before <span id="spot">spot words</span> and after.</p>
<table><tr><td>left</td><td id="cell">cell words</td></tr></table>
<div id="box"><p>Box words here.</p></div>
<h2 id="second"><img src="logo.png" alt="Logo"> Second heading</h2>
<p>Back to <a href="#first">the first heading</a>.</p>
<section role="doc-endnotes"><ol><li id="n1"><p>A note with <a href="#box">a link</a>.</p>
</li></ol></section>
"""
# The number of the document's links that reach their target.
REACHING = 6


def converted(fmt):
    return velmoran.convert(DOCUMENT, "html", fmt)


def problems(fmt, output):
    if fmt == "rst":
        reading = read_docutils(docutils_read(output)[0])
    elif fmt == "asciidoc":
        [(html, _)] = asciidoctor([output])
        reading = read_html(html)
    else:
        reading = read_output(fmt, output)
    return lost_links(html_readings(converted("html")), reading,
                      tree_links(converted("json")))


def rezipped(package, part, change):
    """The package with one part changed (a text to a text)."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(package)) as old, zipfile.ZipFile(out, "w") as new:
        for info in old.infolist():
            data = old.read(info)
            if info.filename == part:
                data = change(data.decode("utf-8")).encode("utf-8")
            new.writestr(info, data)
    return out.getvalue()


def unwrapped(tag):
    """A change that takes the elements named tag out, keeping what they hold."""
    return lambda text: re.sub(rf"</?{tag}\b[^>]*>", "", text)


def renamed(attribute, first, second):
    """A change that swaps two names of targets in the attribute given."""
    def change(text):
        return re.sub(rf'{attribute}="({first}|{second})"',
                      lambda m: f'{attribute}="{second if m[1] == first else first}"', text)
    return change


def in_chapters(change):
    def spoil(book):
        with zipfile.ZipFile(io.BytesIO(book)) as z:
            chapters = [n for n in z.namelist() if re.search(r"ch\d+\.xhtml$", n)]
        for chapter in chapters:
            book = rezipped(book, chapter, change)
        return book
    return spoil


def in_part(part, change):
    return lambda package: rezipped(package, part, change)


DOCX, ODT = "word/document.xml", "content.xml"


@pytest.mark.parametrize("fmt", ["docx", "odt", "epub", "gfm", "commonmark", "markdown",
                                 "ipynb", "rst", "asciidoc"])
def test_the_writers_outputs_pass(fmt):
    assert problems(fmt, converted(fmt)) == []


@pytest.mark.parametrize("fmt, spoil, count, says", [
    # Every bookmark gone: each link leads nowhere.
    ("docx", in_part(DOCX, lambda t: re.sub(r"<w:bookmarkStart [^>]*/>", "", t)),
     REACHING, "leads nowhere"),
    ("docx", in_part(DOCX, unwrapped("w:hyperlink")), REACHING - 1, "is no longer a link"),
    # Two targets that trade names: the links reach the other element of the name.
    ("docx", in_part(DOCX, renamed("w:name", "spot", "cell")), 2, "reaches"),
    ("odt", in_part(ODT, lambda t: re.sub(r"<text:bookmark(-start)? [^>]*/>", "", t)),
     REACHING, "leads nowhere"),
    ("odt", in_part(ODT, unwrapped("text:a")), REACHING, "is no longer a link"),
    ("odt", in_part(ODT, renamed("text:name", "box", "first")), 3, "reaches"),
    ("epub", in_chapters(lambda t: re.sub(r' id="[^"]*"', "", t)), REACHING, "leads nowhere"),
    ("epub", in_chapters(unwrapped("a")), REACHING, "is no longer a link"),
    ("gfm", lambda text: re.sub(r"\[([^]]*)\]\(#[^)]*\)", r"\1", text), REACHING,
     "is no longer a link"),
    # Without its fences the div and its identifier are gone: both links to it lead nowhere.
    ("markdown", lambda text: re.sub(r"(?m)^:::.*\n", "", text), 2, "leads nowhere"),
    ("asciidoc", lambda text: re.sub(r"\[\[[^\]]*\]\]", "", text), REACHING, "leads nowhere"),
    # Without their targets docutils makes the references text.
    ("rst", lambda text: re.sub(r"(?m)^\.\. _\w+:\n", "", text), 4, "is no longer a link"),
])
def test_spoiled_outputs_fail(fmt, spoil, count, says):
    found = problems(fmt, spoil(converted(fmt)))
    assert len(found) == count and all(says in problem for problem in found), found


def plain_as_para(value):
    """A tree with every Plain a Para: the blank lines around the div tags make lists loose."""
    if isinstance(value, dict):
        return {k: plain_as_para(v) for k, v in value.items()} | (
            {"t": "Para"} if value.get("t") == "Plain" else {})
    return [plain_as_para(v) for v in value] if isinstance(value, list) else value


@pytest.mark.parametrize("html", [
    '<blockquote><div id="a" class="x"><p>t</p><div class="y"><p>u</p></div></div>'
    '</blockquote>',
    # Fences opening a list item, after its first paragraph, in a definition and in a note.
    '<ul><li><div class="z"><p>v</p></div></li><li><p>w</p><div id="q" title="a b"><p>x</p>'
    '</div></li></ul>',
    '<blockquote><ul><li><div id="d"><p>deep</p></div></li></ul></blockquote>',
    '<dl><dt>t</dt><dd><div class="k"><p>d</p></div></dd></dl>',
    '<p>n<a role="doc-noteref" href="#n1">1</a></p><section role="doc-endnotes"><ol>'
    '<li id="n1"><div class="m"><p>note</p></div></li></ol></section>',
    # Fence-like lines of fenced code stay code.
    '<div id="o"><div id="i"><pre><code class="py">:::\n::: {#no}\n</code></pre></div></div>',
])
def test_fenced_divs_read_as_div_tags(html):
    written = velmoran.convert(html, "html", "markdown")
    assert ":::" in written
    read = velmoran.convert(fenced_divs_as_html(written), "markdown", "json")
    assert plain_as_para(json.loads(read)) == plain_as_para(json.loads(
        velmoran.convert(html, "html", "json"))), written


def cells_as_blocks(value):
    """A tree (JSON) with each table, nested ones too, replaced by its cells' blocks in the
    order of its rows."""
    if isinstance(value, list):
        found = []
        for item in value:
            if isinstance(item, dict) and item.get("t") == "Table":
                _, _, _, head, bodies, foot = item["c"]
                rows = head[1] + [r for body in bodies for r in body[2] + body[3]] + foot[1]
                found += [block for r in rows for c in r[1] for block in cells_as_blocks(c[4])]
            else:
                found.append(cells_as_blocks(item))
        return found
    if isinstance(value, dict):
        return {k: cells_as_blocks(v) for k, v in value.items()}
    return value


LONG_URL = "https://example.org/" + "/".join(["segment"] * 12)
GRID = ('<table><tr><td><p>a <a href="#t">link</a></p><p>b</p></td>'
        f'<td><p><a href="{LONG_URL}">site</a></p></td></tr></table>')


@pytest.mark.parametrize("html", [
    GRID + '<p id="t">t</p>',
    # Under the markers of a list item, a quote, a definition and a note.
    f'<ul><li>{GRID}</li><li><p>x</p>{GRID}</li></ul><p id="t">t</p>',
    f'<blockquote><ul><li>{GRID}</li></ul></blockquote><p id="t">t</p>',
    f'<dl><dt>d</dt><dd>{GRID}</dd></dl><p id="t">t</p>',
    f'<p>n<a role="doc-noteref" href="#n1">1</a></p><section role="doc-endnotes"><ol>'
    f'<li id="n1">{GRID}</li></ol></section><p id="t">t</p>',
    # Nested in a cell, and beside wide characters.
    f'<table><tr><td><p>o</p>{GRID}</td><td><p>日本語の文章です日本語の文章です</p><p>c</p></td>'
    '</tr></table><p id="t">t</p>',
    # Grid lines of fenced code stay code.
    '<pre><code class="x">+---+\n| a |\n+---+\n</code></pre>',
])
def test_grid_tables_read_as_their_cells(html):
    written = velmoran.convert(html, "html", "markdown")
    read = velmoran.convert(grid_tables_as_blocks(written), "markdown", "json")
    assert plain_as_para(json.loads(read)) == plain_as_para(cells_as_blocks(json.loads(
        velmoran.convert(html, "html", "json")))), written


def test_grid_tables_whose_borders_stray_stay_text():
    written = velmoran.convert(GRID, "html", "markdown")
    lines = written.split("\n")
    assert grid_tables_as_blocks(written) != written
    for at, change in [(2, " "), (2, "日"), (0, "-")]:
        strayed = "\n".join(lines[:at] + [lines[at] + change] + lines[at + 1:])
        assert grid_tables_as_blocks(strayed) == strayed


LATEX_SPOILS = {
    # Every label gone: each link leads nowhere.
    "labels": (lambda t: re.sub(r"\\label\{[^}]*\}", "", t), REACHING, "leads nowhere"),
    "links": (lambda t: re.sub(r"\\hyperref\[[^\]]*\]", "", t), REACHING, "is no longer a link"),
    "swapped": (lambda t: re.sub(r"\\label\{(spot|cell)\}", lambda m: "\\label{%s}" % (
        "cell" if m[1] == "spot" else "spot"), t), 2, "reaches"),
}


def test_latex_as_compiled_passes_and_spoiled_fails(tmp_path):
    from test_real_documents import compile_again, start_lualatex
    source = converted("latex")
    texts = {"good": source, **{key: spoil(source) for key, (spoil, _, _) in LATEX_SPOILS.items()}}
    runs = start_lualatex(texts, tmp_path)
    logs = compile_again(runs)
    expected, own = html_readings(converted("html")), tree_links(converted("json"))
    found = {}
    for key, text in texts.items():
        assert isinstance(logs[key], str), logs[key][0][-500:]
        found[key] = lost_links(expected, read_compiled_latex(text, runs[key][1], key), own)
    assert found.pop("good") == []
    for key, (_, count, says) in LATEX_SPOILS.items():
        assert len(found[key]) == count and all(says in p for p in found[key]), (key, found[key])
