"""The comparison of what Asciidoctor shows of an AsciiDoc output with the HTML output of the
same document (tests/fixtures/asciidoc_shown.py), fed fixed pages of Asciidoctor's."""
import pytest

import velmoran
from fixtures.asciidoc_shown import difference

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
    (("The note.", "The"), "words not shown: ['note']"),
])
def test_comparison_finds_what_asciidoctor_shows_otherwise(change, finding):
    page = SAME.replace(*change) if change else SAME
    result = difference(page, velmoran.convert(DOCUMENT, "html", "json"))
    if finding is None:
        assert result is None
    else:
        assert finding in result
