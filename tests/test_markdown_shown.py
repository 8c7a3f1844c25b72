"""The comparison of what a reader shows of each Markdown output with the HTML output of the
same document (tests/fixtures/markdown_shown.py), fed outputs that show otherwise."""
import pytest

import velmoran
from fixtures.markdown_shown import cmark_available, compared_tree, difference
from fixtures.tree import (
    attr, cell, colspec, div, document, math, para, plain, raw_inline, row, s, span, table)

CAPTION_NOTE_HTML = (
    'Text.\n\n<figure>\n<img src="i.png" alt="A caption" />\n<figcaption>A caption'
    '<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a>'
    '</figcaption>\n</figure>\n<section id="footnotes" class="footnotes" role="doc-endnotes">'
    '\n<hr />\n<ol>\n<li id="fn1"><p>The note.<a href="#fnref1" class="footnote-back" '
    'role="doc-backlink">\u21a9\ufe0e</a></p></li>\n<li id="fn2"><p>The note.<a href="#fnref2"'
    ' class="footnote-back" role="doc-backlink">\u21a9\ufe0e</a></p></li>\n</ol>\n</section>\n')

# (document and its reader, flavour, an output that shows the document otherwise, what the
# comparison finds in it)
SHOWN_OTHERWISE = [
    (("<p>x</p><p><br></p><p>y</p>", "html"), "gfm", "x\n\n\\\n\ny\n", "1 more '\\\\' shown"),
    (("<p>make build<br></p>", "html"), "markdown", "make build\\\n", "1 more '\\\\' shown"),
    (("<table><tr><th>H1</th><th>H2</th></tr><tr><td>aa<br>bb</td><td>cc</td></tr></table>",
      "html"), "gfm", "| H1      | H2  |\n|---------|-----|\n| aa   bb | cc  |\n",
     "['|', 'bb', '|', 'cc'] shown as ['bb', '|', 'cc']"),
    (("<p>1<strong>2<strong>3</strong>4</strong>5</p>", "html"), "commonmark",
     "1**2**3**4**5\n", "['1<strong>2345'] shown as ['1<strong>23<strong>45']"),
    (("<p><em>a<em>b</em>c</em></p>", "html"), "markdown", "*a*b*c*\n",
     "['<em>abc'] shown as ['<em>ab<em>c']"),
    (("<p><code>a</code><code>b</code></p>", "html"), "gfm", "`a``b`\n", "2 more '`' shown"),
    (("~~strike text~~", "commonmark"), "gfm", "\\~~strike text\\~~\n",
     "['strike', 'text'] shown as ['<del>strike', '<del>text']"),
    (("$$a \\\\\nb$$", "markdown"), "commonmark", "$$a \\\\\\&#10;b$$\n",
     "words differ from word 1"),
    (("x[^1]\n\n[^1]: > Quoted note.\n", "markdown"), "commonmark",
     "x[1]\n\n[1] > Quoted note.\n", "1 more '>' shown"),
    (("Text.\n\n![A caption^[The note.]](i.png)\n", "markdown"), "gfm", CAPTION_NOTE_HTML,
     "1 notes called by nothing in the reader's page"),
    (("<p>x<sup>a<sup>b</sup> c</sup></p>", "html"), "markdown", "x^a^b^ c^\n",
     "2 more '^' shown"),
    # A list split in two, two lists joined, a head row read as a body row, a block moved out
    # of its item.
    (("<ul><li>a</li><li>b</li></ul>", "html"), "gfm", "- a\n\n<!-- -->\n\n- b\n",
     "list 1 (list, items): [('ul', 1)] where the document has [('ul', 2)]"),
    (("<ol><li>a</li></ol><ol><li>b</li></ol>", "html"), "commonmark", "1.  a\n2.  b\n",
     "list 1 (list, items): [('ol', 2)] where the document has [('ol', 1)]"),
    (("<table><tr><th>h</th><th>i</th></tr><tr><td>x</td><td>y</td></tr></table>", "html"),
     "gfm", "|     |     |\n|-----|-----|\n| h   | i   |\n| x   | y   |\n",
     "table 1: head row [None] where the document has [[['h'], ['i']]]"),
    (("<ol><li><p><br></p><blockquote><p>q</p></blockquote></li></ol>", "html"), "commonmark",
     "1.  \n\n    > q\n", "list item 1 holds [0] words where the document's holds [1]"),
    # Two tables written as HTML, each numbering its note from 1.
    (("<p>x</p>", "html"), "commonmark",
     "<p>x<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\"><sup>1</sup></a></p>\n"
     "<ol><li id=\"fn1\"><a href=\"#fnref1\" class=\"footnote-back\">b</a></li></ol>\n\n"
     "<p>y<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\"><sup>1</sup></a></p>\n"
     "<ol><li id=\"fn1\"><a href=\"#fnref1\" class=\"footnote-back\">b</a></li></ol>\n",
     "identifiers held more than once: ['fn1', 'fnref1']"),
]


@pytest.mark.parametrize("document, fmt, output, finding", SHOWN_OTHERWISE)
def test_comparison_finds_what_a_reader_shows_otherwise(document, fmt, output, finding):
    assert cmark_available(), "cmark-gfm is missing: tools/setup.sh installs it"
    tree = velmoran.convert(*document, "json")
    html = velmoran.convert(tree, "json", "html")
    found = difference(fmt, output, html)
    assert found is not None and finding in found, found
    # The writer's own output of the document shows what the HTML output shows.
    tree = compared_tree(tree, fmt)
    assert difference(fmt, velmoran.convert(tree, "json", fmt),
                      velmoran.convert(tree, "json", "html")) is None


def test_commonmark_notes_show_as_the_html_output():
    # The "[n]" labels and the list of notes that commonmark writes in place of notes: a note
    # opening with a paragraph, one with a list, one called from a list item.
    tree = velmoran.convert("Para[^1] and more[^2].\n\n- item[^3]\n\n[^1]: body *note*\n\n"
                            "    and a paragraph\n\n[^2]: - listed\n    - twice\n\n"
                            "[^3]: in an item\n", "markdown", "json")
    for reader in (None, "velmoran"):
        assert difference("commonmark", velmoran.convert(tree, "json", "commonmark"),
                          velmoran.convert(tree, "json", "html"), reader) is None


def test_left_out_by_design():
    # Math, raw content of other formats, and in the extended flavour divs, spans, tables
    # and raw inlines, on both sides of the comparison.
    document_ = document(
        div(attr(classes=["note"]),
            para(span(attr(classes=["x"]), s("span")), math("InlineMath", "x^2"),
                 raw_inline("html", "<b>"), raw_inline("latex", "\\x"))),
        table([colspec()], bodies=[([], [row(cell(plain(s("b"))))])]))
    gfm = compared_tree(document_, "gfm")
    assert '"Math"' not in gfm and '"latex"' not in gfm and '"<b>"' in gfm
    extended = compared_tree(document_, "markdown")
    for kind in ("Div", "Span", "Table", "RawInline", "Math"):
        assert f'"{kind}"' not in extended
    assert '"span"' in extended
