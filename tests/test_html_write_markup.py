"""The HTML writer's output parses without errors as an HTML5 fragment."""
import html5lib

from fixtures.tree import every_kind, html


def test_every_kind_parses_as_strict_html():
    out = html(*every_kind())
    html5lib.HTMLParser(strict=True).parseFragment(out)
    # The fixture reaches what it should: notes, highlighted code, a table head, sections.
    for part in ['role="doc-endnotes"', 'class="sourceCode python"', "<thead>", "<section",
                 '<figcaption aria-hidden="true">', 'type="checkbox"', "\ufffd"]:
        assert part in out
