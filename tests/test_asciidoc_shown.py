"""The comparison of what Asciidoctor shows of an AsciiDoc output with the HTML output of the
same document (tests/fixtures/asciidoc_shown.py), fed fixed pages of Asciidoctor's."""
import pytest

import velmoran
from fixtures.asciidoc_shown import difference
from fixtures.asciidoctor import asciidoctor

DOCUMENT = ('<p>Some <a href="https://x.org/a">words</a> and <a href="#t">there</a>.</p>'
            '<p id="t">Target<a role="doc-noteref" href="#n1">1</a></p>'
            '<p>Raw <b>bold</b> text</p><div class="caption">x</div>'
            '<section role="doc-endnotes"><ol><li id="n1"><p>The note.</p></li></ol></section>')

# Asciidoctor's page of the document as it should be: its note marks and numbers aside.
SAME = ('<div class="paragraph"><p>Some <a href="https://x.org/a">words</a> and '
        '<a href="#t">there</a>.</p></div><div class="paragraph"><p><a id="t"></a>Target'
        '<sup class="footnote">[<a id="_footnoteref_1" class="footnote" '
        'href="#_footnotedef_1">1</a>]</sup></p></div><div class="paragraph"><p>Raw '
        '<strong>bold</strong> text</p></div><div class="paragraph"><p>x</p></div>'
        '<div id="footnotes"><hr><div class="footnote" id="_footnotedef_1">'
        '<a href="#_footnoteref_1">1</a>. The note.</div></div>')


@pytest.mark.parametrize("change, finding", [
    ((), None),
    (('<a href="https://x.org/a">words</a>', "words"), "links lost or sent elsewhere"),
    (('https://x.org/a', "https://x.org/a…"), "links the document does not hold"),
    (('<a href="#t">there</a>', "there"), "0 internal links of 1"),
    (("words", "<mark>words</mark>"), "1 highlights"),
    (("words", '<span class="pre">words</span>'), "roles the document does not hold"),
    (("Some", "[.pre]Some"), "1 more '[.' shown"),
    (("Some", "`Some`"), "2 more '`' shown"),
    (("Some", "#Some#"), "2 more '#' shown"),
    (("Raw", "Raw Raw"), "words shown that the document lacks: ['raw']"),
    (("The note.", "The"), "words not shown in notes: ['note']"),
])
def test_comparison_finds_what_asciidoctor_shows_otherwise(change, finding):
    page = SAME.replace(*change) if change else SAME
    result = difference(page, velmoran.convert(DOCUMENT, "html", "json"))
    if finding is None:
        assert result is None
    else:
        assert finding in result


# Documents whose AsciiDoc Asciidoctor once read otherwise, each with that AsciiDoc and what
# the comparison must name in Asciidoctor's page of it; the writer's output of each must
# show as the HTML output does.
READ_OTHERWISE = [
    # A division's blocks in a list item, apart by an empty line, which ends the list.
    ('<ul><li><p>item</p><div class="note"><p>N1.</p><p>N2.</p></div><p>after</p></li>'
     '<li>next</li></ul>',
     "* item\n+\nN1.\n\nN2.\n+\nafter\n* next\n",
     "list 1 (list, items): [('ul', 1)] where the document has [('ul', 2)]"),
    # A list after an item's second paragraph, read into that paragraph.
    ('<ol><li><p>Import.</p><p>By using yield:</p><ul><li>run</li><li>go</li></ul></li>'
     '<li>next</li></ol>',
     ". Import.\n+\nBy using yield:\n* run\n* go\n. next\n", "2 more '*' shown"),
    # A list in a definition, indented with its items' "+" and fences.
    ('<dl><dt>HTML5:</dt><dd><ul><li><p>Example:</p><pre>..class:: details</pre></li>'
     '<li><p>Do not add.</p></li></ul></dd></dl>',
     "HTML5:{empty}::\n  * Example:\n  +\n  ....\n  ..class:: details\n  ....\n"
     "  * Do not add.\n", "1 more ' + ' shown"),
    # An item that shows nothing, and one without blocks.
    ('<ul><li><span></span></li><li>a</li></ul>', "* \n* a\n", "(0 lists shown of 1)"),
    ('<ol><li></li><li>b</li></ol>', ". {blank}\n+\n\n'''''\n. b\n",
     "1 horizontal rules of 0"),
    # A paragraph after a nested list, read into the nested list's last item.
    ("<ul><li><p>a</p><ul><li>b</li></ul><p>c</p></li><li>d</li></ul>",
     "* a\n** b\n+\nc\n* d\n", "list item 2 holds [2] words where the document's holds [1]"),
    # A paragraph after a list three deep, in an item that an open block holds, and two lists
    # in a row there: the paragraph is read into the inner list's last item, and the lists
    # are read as one.
    ('<ul><li><p>T</p><ul><li><p>M</p><ul><li>x</li><li>y</li></ul><p>PM</p></li><li>M2</li>'
     '</ul><p>PT</p></li><li>T2</li></ul>',
     "* T\n+\n--\n** M\n*** x\n*** y\n+\nPM\n** M2\n--\n+\nPT\n* T2\n",
     "list item 4 holds [2] words where the document's holds [1]"),
    ('<ul><li><p>T</p><ul><li><p>M</p><ul><li>a1</li><li>a2</li></ul><ul><li>b1</li></ul></li>'
     '<li>M2</li></ul><p>PT</p></li><li>T2</li></ul>',
     "* T\n+\n--\n** M\n*** a1\n*** a2\n*** b1\n** M2\n--\n+\nPT\n* T2\n",
     "list 3 (list, items): [('ul', 3)] where the document has [('ul', 2)]"),
    # Line breaks in a term and in a cell.
    ("<dl><dt>one<br>two</dt><dd><p>d</p></dd></dl>", "one + two::\n  d\n",
     "1 more ' + ' shown"),
    ("<table><tr><td>one<br>two</td><td>x</td></tr></table>",
     '[cols=",",]\n|===\n|one + two |x\n|===\n', "1 more ' + ' shown"),
    # A head row with a cell that spans two columns, written as a body row.
    ('<table><thead><tr><th>A</th><th colspan="2">B</th></tr></thead><tbody><tr><td>C</td>'
     "<td>D</td><td>E</td></tr></tbody></table>",
     '[cols=",,",]\n|===\n|A\n2+a|\nB\n\n|C |D |E\n|===\n',
     "table 1: head row [None] where the document has [[['a'], ['b']]]"),
    # Words in another order than the document's.
    ("<p>one two</p><p>three</p>", "three\n\none two\n", "out of order at word 0"),
    # Headings in a list item, a quote and a definition written as sections, shown as text;
    # in a table cell, a section of the cell whose levels skip.
    ("<ul><li><h3>x</h3></li></ul>", "* {blank}\n+\n==== x\n", "4 more '=' shown"),
    ("<blockquote><p>a</p><h5>x y</h5></blockquote>", "____\na\n\n====== x y\n____\n",
     "0 headings of 1"),
    ("<dl><dt>t</dt><dd><h4>x</h4></dd></dl>", "t::\n+\n===== x\n", "5 more '=' shown"),
    ("<table><tr><td><h2>a</h2><h4>b</h4></td><td>c</td></tr></table>",
     '[width="100%",cols="50%,50%",]\n|===\na|\n=== a\n\n===== b\n\n|c\n|===\n',
     "section title out of sequence"),
    # Lists side by side, one of them in a division, or in a table cell: read as one.
    ('<div><ul><li><p>item</p></li></ul></div><dl><dt>term</dt><dd><p>Definition.</p></dd>'
     '</dl><div><ul><li><p>a</p></li></ul></div><ol><li><p>b</p></li></ol>',
     "* item\n\nterm::\n  Definition.\n\n* a\n\n. b\n",
     "list 1 (list, items): [('ul', 2)] where the document has [('ul', 1)]"),
    ('<ul><li>a</li></ul><div class="note"><ul><li>b</li></ul></div>', "* a\n\n* b\n",
     "list 1 (list, items): [('ul', 2)] where the document has [('ul', 1)]"),
    ("<table><tr><td><ul><li>a</li></ul><ol><li>b</li></ol></td><td>c</td></tr></table>",
     '[width="100%",cols="50%,50%",]\n|===\na|\n* a\n\n//\n\n. b\n\n|c\n|===\n',
     "list item 1 holds [2] words where the document's holds [1]"),
    # The paragraph after a term without a definition read as its definition.
    ("<dl><dt>term</dt><dd></dd></dl><p>Paragraph after the list.</p>",
     "term::\n\nParagraph after the list.\n",
     "list item 1 holds [4] words where the document's holds []"),
    ("<dl><dt>kilo</dt></dl><p>india</p>", "kilo::\n\nindia\n",
     "list item 1 holds [1] words where the document's holds []"),
    # Blocks after a list three deep, in an open block, read into the inner list.
    ("<dl><dt>TestCase</dt><dd><p>Intro.</p><dl><dt>assertLogs</dt><dd><p>A.</p><dl>"
     "<dt>records</dt><dd><p>R.</p></dd></dl><p>Example:</p><pre>code</pre></dd></dl><dl>"
     "<dt>assertNoLogs</dt><dd><p>B.</p></dd></dl><p>After.</p></dd></dl>",
     "TestCase::\n  Intro.\n+\n--\nassertLogs:::\n  A.\n+\nrecords::::\n  R.\n+\nExample:\n"
     "+\n....\ncode\n....\n--\n+\n--\nassertNoLogs:::\n  B.\n--\n+\nAfter.\n",
     "list item 3 holds [3] words where the document's holds [1]"),
    # Breaks at the start of a cell and an item, and at the end of a role's text.
    ("<table><tr><td><br>one</td><td>x</td></tr></table>",
     '[width="100%",cols="50%,50%",]\n|===\n| +\none |x\n|===\n', "1 more ' + ' shown"),
    ("<ul><li><p>a<br></p></li><li><br></li><li>b</li></ul>", "* a +\n*  +\n* b\n",
     "1 more ' + ' shown"),
    ('<p><span class="c"><span class="a">one<br></span> <span class="b">two<br></span>'
     "</span></p>", "{empty}[.c]##$$$$[.a]#one +#\n$$$$[.b]#two +###\n", "2 more ' + ' shown"),
    # A row wholly covered by spans, whose place the next row's cells take.
    ('<table><tr><td rowspan="2">a</td><td rowspan="2">b</td></tr><tr></tr><tr><td>c</td>'
     "<td>d</td></tr></table>", '[cols=",",]\n|===\n.2+|a .2+|b\n|c |d\n|===\n',
     "words not shown: ['c', 'd']"),
]


# Block titles that Asciidoctor labels itself ("Figure 1.", "Table 1."), in list items.
TITLED = ('<ul><li><p>item</p><figure><img src="a.png" alt="pic"><figcaption>The caption'
          '</figcaption></figure></li><li><p>next</p><table><caption>Tcap</caption><tr><td>a</td>'
          '</tr></table></li></ul>')


def test_comparison_tells_the_labels_asciidoctor_adds_from_words_the_document_lost():
    [(page, messages)] = asciidoctor([velmoran.convert(TITLED, "html", "asciidoc")])
    assert messages == [] and "Figure 1." in page and "Table 1." in page
    tree = velmoran.convert(TITLED, "html", "json")
    assert difference(page, tree) is None
    assert "words not shown: ['caption']" in difference(page.replace("The caption", "The"), tree)
    assert "words not shown: ['tcap']" in difference(page.replace("Tcap", ""), tree)


def test_comparison_names_what_asciidoctor_read_otherwise_and_nothing_in_the_output():
    written = [velmoran.convert(html, "html", "asciidoc") for html, _, _ in READ_OTHERWISE]
    pages = asciidoctor([text for _, text, _ in READ_OTHERWISE] + written)
    for (html, text, finding), (page, messages) in zip(READ_OTHERWISE, pages):
        result = difference(page, velmoran.convert(html, "html", "json"))
        # What Asciidoctor says of it, where its page shows what the document holds.
        assert finding in (result or " ".join(messages)), (text, result, messages)
    for (html, _, _), source, (page, messages) in zip(READ_OTHERWISE, written,
                                                      pages[len(READ_OTHERWISE):]):
        assert messages == [], source
        assert difference(page, velmoran.convert(html, "html", "json")) is None, source
