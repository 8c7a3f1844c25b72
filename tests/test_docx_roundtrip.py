"""json -> docx -> json: what the DOCX writer puts down, the DOCX reader gives back."""
import json

import pytest

from fixtures.docx_write import IMAGES, data_uri, parts, tree
from fixtures.tree import (
    HR, LB, NO_ATTR, SP, attr, bullets, cell, code, code_block, colspec, header, image, link,
    note, ordered, para, plain, row, s, table, wrap, words)

import velmoran


def meta_inlines(*inlines):
    return {"t": "MetaInlines", "c": list(inlines)}


def nested_formatting(inner):
    return wrap("Emph", wrap("Strong", wrap("SmallCaps", wrap("Strikeout", wrap(
        "Underline", wrap(inner, s("deep")))))))


# name: (meta, blocks); each tree must come back exactly, column widths aside.
ROUND_TRIPS = {
    "metadata": ({"title": meta_inlines(*words("The title")),
                  "subtitle": meta_inlines(s("Sub")),
                  "author": {"t": "MetaList", "c": [meta_inlines(*words("Ann Author")),
                                                   meta_inlines(*words("Bob Writer"))]},
                  "date": meta_inlines(s("2024-01-02"))},
                 [para(*words("First paragraph")), plain(s("plain"))]),
    "one author": ({"author": meta_inlines(s("Solo"))}, [para(s("body"))]),
    "headers and code": ({}, [
        para(s("start")),
        *[header(n, attr(f"level-{n}"), s("Level"), SP, s(str(n))) for n in range(1, 10)],
        code_block("first line\n  indented\tand tabbed\n\nlast"),
        para(s("between")),
        {"t": "BlockQuote", "c": [para(*words("quoted text")), para(s("again"))]},
        HR,
        para(s("after")),
    ]),
    "lists": ({}, [
        para(s("lists")),
        bullets([plain(s("one"))], [para(s("two")), bullets([plain(s("inner"))])]),
        para(s("x")),
        ordered(3, "Decimal", [plain(s("three"))], [plain(s("four"))], delim="Period"),
        para(s("y")),
        ordered(1, "LowerRoman", [para(s("i")), ordered(1, "UpperAlpha", [plain(s("A"))],
                                                          delim="TwoParens")]),
        para(s("z")),
        ordered(7, "UpperRoman", [plain(s("vii"))], delim="OneParen"),
        para(s("w")),
        ordered(2, "LowerAlpha", [plain(s("b"))], delim="TwoParens"),
    ]),
    "definitions and notes": ({}, [
        para(s("defs")),
        {"t": "DefinitionList", "c": [[[s("term")], [[para(*words("the definition"))]]],
                                      [[s("other")], [[para(s("d1")), para(s("d2"))]]]]},
        para(s("noted"), note(para(*words("note text"))), SP, s("and"),
             note(plain(*words("plain note"))),
             note({"t": "BlockQuote", "c": [para(*words("quoted note"))]})),
    ]),
    "table": ({}, [
        para(s("table")),
        table([colspec(), colspec(), colspec()],
              head=[row(cell(plain(s("H1"))), cell(plain(s("H2"))), cell(plain(s("H3"))))],
              bodies=[([], [row(cell(plain(s("A")), rows=2), cell(plain(s("B")), cols=2)),
                            row(cell(plain(s("C"))), cell(plain(s("D")))),
                            row(cell(plain(s("E"))), cell(plain(s("F"))), cell(plain(s("G"))))])]),
        para(s("after")),
    ]),
    "inlines": ({}, [
        para(s("plain"), SP, wrap("Emph", s("emph")), SP, wrap("Strong", s("strong")), SP,
             wrap("SmallCaps", s("caps")), SP, wrap("Strikeout", s("struck")), SP,
             wrap("Underline", s("under")), SP, wrap("Superscript", s("sup")), SP,
             wrap("Subscript", s("sub")), SP, code("x = 1"), SP,
             link([s("a"), SP, s("link")], "https://example.org/a?b=1"), SP, s("line"), LB,
             s("break")),
        para(nested_formatting("Superscript"), SP, nested_formatting("Subscript")),
    ]),
}


def without_widths(document):
    """The tree with every column width made default."""
    def walk(value):
        if isinstance(value, dict):
            if value.get("t") == "Table":
                for spec in value["c"][2]:
                    spec[1] = {"t": "ColWidthDefault"}
            for v in value.values():
                walk(v)
        elif isinstance(value, list):
            for v in value:
                walk(v)
    walk(document)
    return document


@pytest.mark.parametrize("name", list(ROUND_TRIPS))
def test_round_trip(name):
    meta, blocks = ROUND_TRIPS[name]
    original = tree(*blocks, meta=meta)
    package = velmoran.convert(original, "json", "docx")
    back = json.loads(velmoran.convert(package, "docx", "json"))
    assert without_widths(back) == without_widths(json.loads(original))


def test_images_of_a_docx_input_are_carried_over():
    blocks = [para(image([s(kind)], data_uri(IMAGES[kind][0]))) for kind in IMAGES]
    first = velmoran.convert(tree(*blocks), "json", "docx")
    second = velmoran.convert(first, "docx", "docx")
    first_parts, second_parts = parts(first), parts(second)
    media = [name for name in first_parts if name.startswith("word/media/")]
    assert len(media) == len(IMAGES)
    for name in media:
        assert second_parts[name] == first_parts[name]
    assert second_parts["[Content_Types].xml"] == first_parts["[Content_Types].xml"]
