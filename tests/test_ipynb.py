"""Jupyter notebooks through convert: the reader's tree, its errors, the writer's exact text,
and every written notebook checked by nbformat."""
import base64
import hashlib
import json
import warnings

import nbformat
import pytest

import velmoran
from fixtures.html_anchors import assert_links_reach
from fixtures.tree import every_kind
from fixtures.tree import (
    NO_ATTR, SP, attr, bullets, code_block, div, document, header, image, link, node, ordered,
    para, plain, raw_block, s, words)

PNG = b"\x89PNG\r\n\x1a\n"


def notebook(cells, metadata=None, **top):
    nb = {"cells": cells, **top}
    if metadata is not None:
        nb["metadata"] = metadata
    return json.dumps(nb)


def tree(text):
    return json.loads(velmoran.convert(text, "ipynb", "json"))


def blocks(text):
    return tree(text)["blocks"]


def validated(text):
    """The notebook text parsed, after nbformat accepted it with no warning."""
    nb = json.loads(text)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        nbformat.validate(nb, version=4)
    return nb


def write(*blocks, meta=None):
    doc = json.loads(document(*blocks))
    if meta is not None:
        doc["meta"] = meta
    return velmoran.convert(json.dumps(doc), "json", "ipynb")


def derived_id(compact):
    h = hashlib.sha1(compact.encode()).hexdigest()
    return f"{h[0:8]}-{h[8:12]}-4{h[12:15]}-8{h[15:18]}-{h[18:30]}"


def cell_div(identifier, classes, pairs, *content):
    return div(attr(identifier, ["cell", *classes], pairs), *content)


# ---- Reader errors ------------------------------------------------------------------------

def nested(depth, inner="1"):
    return "[" * depth + inner + "]" * depth


@pytest.mark.parametrize("text, message", [
    ("[]", "not a notebook: not a JSON object"),
    ('"x"', "not a notebook: not a JSON object"),
    ("{}", "not a notebook: no cells array"),
    ('{"cells": {}}', "not a notebook: no cells array"),
    ('{"cells": [}', "not a readable notebook: expected value at line 1 column 12"),
    ('{"cells": []} x', "not a readable notebook: trailing characters at line 1 column 15"),
    ('{"cells": [], "metadata": {"a": ' + nested(101) + "}}",
     "not a readable notebook: metadata nested deeper than 100"),
    ('{"cells": [], "x": ' + nested(127) + "}",
     "not a readable notebook: recursion limit exceeded at line 1 column 146"),
    (notebook([{"source": "> " * 199 + "a"}]),
     "not a readable notebook: document nests containers 200 or more levels deep"),
])
def test_reader_errors(text, message):
    with pytest.raises(velmoran.ConversionError) as info:
        velmoran.convert(text, "ipynb", "json")
    assert str(info.value) == "invalid ipynb input: " + message


def test_reader_limits_read_at_n():
    # Metadata at depth 100 and JSON 127 levels deep (the notebook object is one) read.
    meta = tree('{"cells": [], "metadata": {"a": ' + nested(100, "[]") + "}}")["meta"]
    assert meta["jupyter"]["c"]["a"]["t"] == "MetaList"
    assert tree('{"cells": [], "x": ' + nested(126) + "}")["blocks"] == []
    assert blocks(notebook([{"source": "> " * 198 + "a"}]))[0]["t"] == "Div"


def test_reader_wants_utf8():
    with pytest.raises(velmoran.ConversionError) as info:
        velmoran.convert(b'{"cells": []}\xff', "ipynb", "json")
    assert str(info.value).startswith("invalid ipynb input: not UTF-8: ")


# ---- The notebook and its metadata -------------------------------------------------------

def meta_string(text):
    return {"t": "MetaString", "c": text}


def test_empty_notebook_has_an_empty_jupyter_map():
    doc = tree('{"cells": []}')
    assert doc["blocks"] == []
    assert doc["meta"] == {"jupyter": {"t": "MetaMap", "c": {}}}


def test_only_object_cells_count():
    divs = blocks(notebook([1, "x", {"cell_type": "code", "source": ""}]))
    assert len(divs) == 1


def test_jupyter_map():
    doc = tree(notebook([], {"nbformat": 3, "keep": None, "f": 2.5, "b": True},
                        nbformat=4, nbformat_minor=5))
    assert doc["meta"]["jupyter"]["c"] == {
        "b": {"t": "MetaBool", "c": True}, "f": meta_string("2.5"), "keep": meta_string(""),
        "nbformat": meta_string("4"), "nbformat_minor": meta_string("5")}
    doc = tree(notebook([], {"nbformat": 3}))
    assert doc["meta"]["jupyter"]["c"] == {"nbformat": meta_string("3")}


@pytest.mark.parametrize("metadata, language", [
    ({"kernelspec": {"language": "julia"}, "language_info": {"name": "r"}}, "julia"),
    ({"kernelspec": {"language": 3}, "language_info": {"name": "r"}}, "r"),
    ({"kernelspec": {"language": ""}, "language_info": {"name": "r"}}, ""),
    ({}, "python"),
    (None, "python"),
])
def test_notebook_language(metadata, language):
    [cell] = blocks(notebook([{"cell_type": "code", "source": "x"}], metadata))
    assert cell["c"][1][0] == code_block("x", attr("", [language]))


# ---- Cells --------------------------------------------------------------------------------

def test_empty_cell():
    assert blocks(notebook([{}])) == [div(attr("", ["cell", "markdown"]))]


@pytest.mark.parametrize("count, pairs", [
    (3, [["execution_count", "3"]]), (None, []), (2.0, []), (-1, [["execution_count", "-1"]]),
    (2 ** 63 - 1, [["execution_count", str(2 ** 63 - 1)]]), (2 ** 63, []),
])
def test_code_cell_and_execution_count(count, pairs):
    [cell] = blocks(notebook([{"cell_type": "code", "execution_count": count,
                               "source": "x = 1"}], {"kernelspec": {"language": "python"}}))
    assert cell == div(attr("", ["cell", "code"], pairs), code_block("x = 1", attr("", ["python"])))


def test_cell_metadata_attributes_in_key_order():
    [cell] = blocks(notebook([{"id": "i", "metadata": {"tags": ["a"], "collapsed": True,
                                                        "name": "", "w": "x y"}}]))
    assert cell["c"][0] == attr("i", ["cell", "markdown"], [
        ("collapsed", "true"), ("name", '""'), ("tags", '["a"]'), ("w", "x y")])


def test_raw_key_order_and_duplicates_follow_the_sorted_object():
    # Keys sort by bytes and a later duplicate wins, whatever the input order.
    text = '{"cells": [{"cell_type": "raw", "source": "a", "source": ["b", 1, "c"],' \
           ' "metadata": {"z": 1, "a": 2}}]}'
    [cell] = blocks(text)
    assert cell == div(attr("", ["cell", "raw"], [("a", "2"), ("z", "1")]),
                       raw_block("ipynb", "bc"))


@pytest.mark.parametrize("metadata, fmt", [
    ({"raw_mimetype": "text/x-python"}, "text/x-python"),
    ({"format": "text/latex", "raw_mimetype": "text/html"}, "latex"),
    ({"raw_mimetype": "text/restructuredtext"}, "rst"),
    ({}, "ipynb"),
])
def test_raw_cell_format(metadata, fmt):
    [cell] = blocks(notebook([{"cell_type": "raw", "source": "r", "metadata": metadata}]))
    assert cell["c"][1] == [raw_block(fmt, "r")]


def test_other_cell_types_read_as_markdown():
    [cell] = blocks(notebook([{"cell_type": "heading", "source": "*a*"}]))
    assert cell == div(attr("", ["cell", "heading"]), para(node("Emph", [s("a")])))


def test_header_identifiers_are_unique_across_cells():
    cells = [{"cell_type": "markdown", "id": "c1",
              "source": "## Display\n\n[first](#display) [second](#display-1) [third](#display-2)"},
             {"cell_type": "markdown", "id": "c2", "source": "## Display\n"},
             {"cell_type": "code", "id": "c3", "source": "## Display"},
             {"cell_type": "markdown", "id": "c4", "source": "# Display\n\n# Other"}]
    text = notebook(cells)
    headers = [b for cell in blocks(text) for b in cell["c"][1] if b["t"] == "Header"]
    assert [h["c"][1][0] for h in headers] == ["display", "display-1", "display-2", "other"]
    assert_links_reach(velmoran.convert(text, "ipynb", "html"),
                       ["display", "display-1", "display-2"])


def test_a_header_that_a_link_of_another_cell_names_keeps_its_identifier():
    # Cells are written one by one: the link in the first names the second's header, whose
    # identifier is not the one its text makes.
    first = div(attr("", ["cell", "markdown"]), para(link([s("to")], "#h-x")))
    second = div(attr("", ["cell", "markdown"]), header(2, attr("h-x"), *words("A header")))
    text = velmoran.convert(document(first, second), "json", "ipynb")
    sources = ["".join(cell["source"]) for cell in validated(text)["cells"]]
    assert sources == ["[to](#h-x)", '## <span id="h-x"></span>A header']
    assert_links_reach(velmoran.convert(text, "ipynb", "html"), ["h-x"])


def link_targets(text):
    return targets_of("Link", text)


def test_links_to_jupyter_header_anchors_reach_their_headers():
    cells = [{"cell_type": "markdown", "id": "c1",
              "source": "## Aside: Panel Data\n\nSee [panel](#Aside:-Panel-Data), "
                        "[the *other*](#The-other-one), [own](#aside-panel-data) and "
                        "[none](#No-Such-Header)."},
             {"cell_type": "markdown", "id": "c2",
              "source": "# The *other* one\n\n## Aside: Panel Data\n\n<span id=\"Kept-As-Is\">k</span> "
                        "[span](#Kept-As-Is)"}]
    text = notebook(cells)
    # A Jupyter anchor that no identifier answers leads to the first header of that anchor; a
    # link to an identifier the notebook holds, or to no header at all, stays as written.
    assert link_targets(text) == ["#aside-panel-data", "#the-other-one", "#aside-panel-data",
                                  "#No-Such-Header", "#Kept-As-Is"]
    html = velmoran.convert(text, "ipynb", "html")
    html = html.replace('<a href="#No-Such-Header">none</a>', "none")
    assert_links_reach(html, ["aside-panel-data", "the-other-one", "Kept-As-Is"])
    assert "Panel Data" in velmoran.convert(text, "ipynb", "plain")
    # The notebook written again keeps the links nbformat reads.
    validated(velmoran.convert(text, "ipynb", "ipynb"))


def test_markdown_cell_pass():
    source = ("<http://x.y> <me@x.y> [t](http://t) [http://u](http://u)\n\n"
              "3. x\n4. y\n\n> 1) *[<http://q>]*\n")
    [cell] = blocks(notebook([{"source": source}]))
    content = cell["c"][1]
    links = [i for i in content[0]["c"] if i["t"] == "Link"]
    assert [l["c"][0][1] for l in links] == [["uri"], ["email"], [], ["uri"]]
    assert content[1]["c"][0] == [1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}]
    quoted_list = content[2]["c"][0]
    assert quoted_list["c"][0] == [1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}]
    emph = quoted_list["c"][1][0][0]["c"][0]
    assert emph["c"][1]["c"][0][1] == ["uri"]


def targets_of(kind, text):
    """The targets of every Link or Image of the notebook's tree, in document order."""
    found = []

    def visit(x):
        if isinstance(x, dict):
            if x.get("t") == kind:
                found.append(x["c"][2][0])
            for v in x.values():
                visit(v)
        elif isinstance(x, list):
            for v in x:
                visit(v)
    visit(blocks(text))
    return found


def image_targets(text):
    return targets_of("Image", text)


@pytest.mark.parametrize("attachments, target", [
    ({"a.png": {"image/png": "iVBORw0KGgo="}}, "abc-a.png"),
    (None, "a.png"),
    ({"a.png": {"image/png": "###"}}, "abc-a.png"),
    ({"a.png": "x"}, "a.png"),
])
def test_attachment_targets(attachments, target):
    c = {"id": "abc", "source": "![x](attachment:a.png)"}
    if attachments is not None:
        c["attachments"] = attachments
    assert image_targets(notebook([c])) == [target]


def output_of(output, metadata=None):
    [cell] = blocks(notebook([{"cell_type": "code", "source": "", "outputs": [output]}], metadata))
    return cell["c"][1][1]


def test_error_output_strips_colour_sequences():
    out = output_of({"output_type": "error", "ename": "E", "evalue": 1,
                     "traceback": ["\u001b[0;31mValueError\u001b[0m: bad", 2, "x\u001b[1", "y"]})
    assert out == div(attr("", ["output", "error"], [("ename", "E")]),
                      code_block("ValueError: bad\nx\ny\n"))


def test_stream_output():
    assert output_of({"output_type": "stream", "name": "", "text": ["a\n", "b"]}) == \
        div(attr("", ["output", "stream", ""]), code_block("a\nb"))
    assert output_of({"output_type": "stream", "text": "t"}) == \
        div(attr("", ["output", "stream", "stdout"]), code_block("t"))


@pytest.mark.parametrize("data, content", [
    ({"text/plain": "1", "text/html": "b"}, [code_block("1")]),
    ({"image/png": "@@", "text/plain": "x"}, [code_block("x")]),
    ({"image/svg+xml": "<svg/>", "image/x": "AAAA", "text/plain": "x"}, [code_block("x")]),
    ({"application/vnd+json": {"b": [1, 2.0]}, "text/plain": "x"},
     [code_block('{"b":[1,2.0]}', attr("", ["json"]))]),
    ({"application/json": "s"}, [code_block('"s"', attr("", ["json"]))]),
    ({"text/html": ["<b>", "x</b>"]}, [raw_block("html", "<b>x</b>")]),
    ({"text/latex": "$x$"}, [raw_block("latex", "$x$")]),
    ({"text/markdown": "*x*"}, [raw_block("markdown", "*x*")]),
    ({"text/other": "x"}, []),
])
def test_mime_bundle_choice(data, content):
    out = output_of({"output_type": "display_data", "data": data})
    assert out == div(attr("", ["output", "display_data"]), *content)


def test_output_images_are_named_by_digest():
    png = base64.b64encode(PNG).decode()
    name = hashlib.sha1(PNG).hexdigest()
    out = output_of({"output_type": "execute_result", "execution_count": 7,
                     "data": {"image/png": png, "application/pdf": png, "text/plain": "x"},
                     "metadata": {"application/pdf": {"width": 2, "height": 1}}})
    assert out == div(attr("", ["output", "execute_result"], [("execution_count", "7")]),
                      para(image([], name + ".pdf", a=attr("", [], [("height", "1"),
                                                                      ("width", "2")]))))


# ---- The writer, byte for byte -------------------------------------------------------------

def test_example_notebook():
    text = validated_text(write(para(s("Hello"))))
    assert text == (
        '{\n  "cells": [\n    {\n      "cell_type": "markdown",\n'
        '      "id": "e9c54e8c-f55b-44e0-8f52-01f9b0fd9330",\n      "metadata": {},\n'
        '      "source": [\n        "Hello"\n      ]\n    }\n  ],\n  "metadata": {},\n'
        '  "nbformat": 4,\n  "nbformat_minor": 5\n}\n')


def validated_text(text):
    validated(text)
    return text


def test_empty_document():
    assert validated_text(write()) == \
        '{\n  "cells": [],\n  "metadata": {},\n  "nbformat": 4,\n  "nbformat_minor": 5\n}\n'


def test_strings_and_numbers_print_exactly():
    meta = {"jupyter": {"t": "MetaMap", "c": {
        "s": meta_string('tab\tquote"é\x01\x7f/'), "f": meta_string("[1.0, 0.1, 1e21, 1.5e-7, 2.50]"),
        "n": meta_string("3"), "a": meta_string("[1, 2]"), "i": {"t": "MetaInlines", "c": []},
        "nbformat": meta_string("3")}}}
    text = write(meta=meta)
    assert ('  "metadata": {\n    "a": [\n      1,\n      2\n    ],\n'
            '    "f": [\n      1.0,\n      0.1,\n      1e21,\n      1.5e-7,\n      2.5\n    ],\n'
            '    "i": null,\n    "n": 3,\n'
            '    "s": "tab\\tquote\\"\u00e9\\u0001\x7f/"\n  },\n  "nbformat": 4,') in text


def test_grouping_into_cells():
    nb = validated(write(para(s("a")), para(s("b")), cell_div("c1", [], [], para(s("c"))),
                         header(1, NO_ATTR, s("h")), div(attr("", ["note", "cell"]), para(s("n"))),
                         cell_div("c2", ["code"], [], code_block("x"))))
    assert [(c["cell_type"], c["source"]) for c in nb["cells"]] == [
        ("markdown", ["a\n", "\n", "b"]), ("markdown", ["c"]),
        ("markdown", ["# h\n", "\n", '<div class="note cell">\n', "\n", "n\n", "\n", "</div>"]),
        ("code", ["x"])]
    assert nb["cells"][1]["id"] == "c1"


def test_types_nbformat_4_5_does_not_know():
    # A cell of a later minor version, or a heading cell, was read as Markdown; an output of
    # a later version was read from its data, as a display is.
    source = notebook([{"cell_type": "future cell", "id": "f", "metadata": {}, "source": "*a*"},
                       {"cell_type": "heading", "id": "h", "metadata": {}, "source": "# b"},
                       {"cell_type": "code", "id": "c", "metadata": {}, "source": "x",
                        "outputs": [{"output_type": "future output",
                                     "data": {"text/plain": "1"}}]}],
                      {}, nbformat=4, nbformat_minor=99)
    nb = validated(velmoran.convert(source, "ipynb", "ipynb"))
    assert [(c["cell_type"], c["id"], c["source"]) for c in nb["cells"]] == [
        ("markdown", "f", ["*a*"]), ("markdown", "h", ["# b"]), ("code", "c", ["x"])]
    assert nb["cells"][2]["outputs"] == [
        {"output_type": "display_data", "data": {"text/plain": ["1"]}, "metadata": {}}]


def test_markdown_cell_attributes():
    nb = validated(write(cell_div("abc", ["markdown"], [("execution_count", "1"),
                                                        ("tags", '["x"]')], para(s("a")))))
    [c] = nb["cells"]
    assert c == {"cell_type": "markdown", "id": "abc", "metadata": {"tags": ["x"]},
                 "source": ["a"]}


def test_code_cell_from_blocks():
    nb = validated(write(cell_div("k", ["code"], [("execution_count", "1"), ("execution_count", "4")],
                                  para(s("lost")), code_block("a\nb"), code_block("also lost"))))
    [c] = nb["cells"]
    assert c == {"cell_type": "code", "execution_count": 4, "id": "k", "metadata": {},
                 "outputs": [], "source": ["a\n", "b"]}
    nb = validated(write(cell_div("k", ["code"], [], para(s("lost")))))
    assert nb["cells"][0]["execution_count"] is None and nb["cells"][0]["source"] == []


@pytest.mark.parametrize("first, pairs, expected", [
    (raw_block("html", "<b>"), [], {"raw_mimetype": "text/html"}),
    (raw_block("ipynb", "<b>"), [("raw_mimetype", "text/html"), ("format", "x")], {}),
    (raw_block("rst", "<b>"), [("k", "v")], {"k": "v", "raw_mimetype": "text/restructuredtext"}),
    (raw_block("text/x-python", "<b>"), [], {"raw_mimetype": "text/x-python"}),
])
def test_raw_cell_metadata(first, pairs, expected):
    nb = validated(write(cell_div("r", ["raw"], pairs, first, para(s("x")), raw_block("latex", "!"))))
    assert nb["cells"][0]["metadata"] == expected
    assert nb["cells"][0]["source"] == ["<b>!"]


def test_outputs_from_divs():
    png = "data:image/png;base64," + base64.b64encode(PNG).decode()
    outputs = [
        div(attr("", ["output", "stream"]), code_block("one\n")),
        div(attr("", ["output", "error"], [("evalue", "bad"), ("evalue", "later")]),
            code_block("a\nb\n")),
        div(attr("", ["output"]), raw_block("rst", "r")),
        div(attr("", ["output", "execute_result"], [("execution_count", "2")]),
            code_block("{\"a\": 1}", attr("", ["json"])), code_block("t\nu"),
            raw_block("html", "<i>"), raw_block("latex", "$"),
            para(image([], png, a=attr("", [], [("width", "5")])), image([], "missing.png"))),
        div(attr("", ["other", "stream"]), code_block("dropped")),
    ]
    nb = validated(write(cell_div("o", ["code"], [], code_block("x"), *outputs)))
    assert nb["cells"][0]["outputs"] == [
        {"name": "stdout", "output_type": "stream", "text": ["one\n"]},
        {"ename": "", "evalue": "bad", "output_type": "error", "traceback": ["a", "b"]},
        {"data": {"text/markdown": ["r"]}, "metadata": {}, "output_type": "display_data"},
        {"data": {"application/json": {"a": 1}, "image/png": base64.b64encode(PNG).decode() + "\n",
                  "text/html": ["<i>"], "text/latex": ["$"], "text/plain": ["t\n", "u"]},
         "execution_count": 2, "metadata": {"width": 5}, "output_type": "execute_result"},
    ]


def test_markdown_images_become_attachments():
    nb = validated(write(para(image([s("p")], "data:image/png;base64," + base64.b64encode(PNG).decode()),
                              SP, image([s("q")], "pic.JPG"))))
    [c] = nb["cells"]
    [key] = c["attachments"]
    assert c["attachments"][key] == {"image/png": base64.b64encode(PNG).decode() + "\n"}
    assert c["source"] == [f"![p](attachment:{key}) ![q](pic.JPG)"]


@pytest.mark.parametrize("size, lines", [(57, [76]), (58, [76, 4]), (0, [0])])
def test_base64_lines(size, lines):
    data = bytes(range(size))
    uri = "data:image/png;base64," + base64.b64encode(data).decode()
    nb = validated(write(cell_div("i", ["code"], [], code_block(""),
                                  div(attr("", ["output"]), para(image([], uri))))))
    text = nb["cells"][0]["outputs"][0]["data"]["image/png"]
    assert [len(line) for line in text.split("\n")[:-1]] == lines and text.endswith("\n")
    assert base64.b64decode(text) == data


def test_equal_cells_get_distinct_ids():
    nb = validated(write(para(s("Hello")), cell_div("", [], [], para(s("Hello")))))
    compact = '{"cell_type":"markdown","metadata":{},"source":["Hello"]}'
    assert [c["id"] for c in nb["cells"]] == [derived_id(compact), derived_id(compact + "1")]
    # A derived id that a given id already holds moves on too.
    nb = validated(write(para(s("Hello")), cell_div(derived_id(compact), [], [], para(s("x")))))
    assert [c["id"] for c in nb["cells"]] == [derived_id(compact + "1"), derived_id(compact)]
    # Many equal cells, a given id holding the third one's derived id: each goes on from where
    # the one before it stopped.
    hello = cell_div("", [], [], para(s("Hello")))
    nb = validated(write(hello, hello, cell_div(derived_id(compact + "2"), [], [], para(s("x"))),
                         hello, hello))
    assert [c["id"] for c in nb["cells"]] == [
        derived_id(compact), derived_id(compact + "1"), derived_id(compact + "2"),
        derived_id(compact + "3"), derived_id(compact + "4")]


def test_given_ids_stay_as_given():
    # "." fails nbformat's id pattern; the id is kept all the same.
    nb = json.loads(write(cell_div("a.b", [], [], para(s("x")))))
    assert nb["cells"][0]["id"] == "a.b"


def test_jupyter_metadata_written_back():
    text = notebook([], {"kernelspec": {"name": "python3", "display_name": "Python 3",
                                        "language": "python"}, "nbformat": 3},
                    nbformat=4, nbformat_minor=2)
    nb = validated(velmoran.convert(text, "ipynb", "ipynb"))
    assert nb["metadata"] == {"kernelspec": {"display_name": "Python 3", "language": "python",
                                             "name": "python3"}}
    assert (nb["nbformat"], nb["nbformat_minor"]) == (4, 5)


# ---- Round trips and validation ------------------------------------------------------------

ROUND_TRIP = {
    "cells": [
        {"cell_type": "markdown", "id": "intro", "metadata": {"tags": ["a", "b"]},
         "source": ["# Title\n", "\n", "Some *text* and `code`.\n", "\n",
                    "- one\n", "- two\n", "\n", "| a   | b   |\n", "|-----|-----|\n", "| 1   | 2   |"]},
        {"cell_type": "code", "execution_count": 1, "id": "code-1", "metadata": {"collapsed": False},
         "outputs": [
             {"name": "stdout", "output_type": "stream", "text": ["hello\n", "world\n"]},
             {"data": {"text/plain": ["42"]}, "execution_count": 1, "metadata": {},
              "output_type": "execute_result"},
             {"ename": "ValueError", "evalue": "bad", "output_type": "error",
              "traceback": ["Traceback", "ValueError: bad"]}],
         "source": ["print('hello')\n", "42"]},
        {"cell_type": "raw", "id": "raw_1", "metadata": {"raw_mimetype": "text/latex"},
         "source": ["\\relax"]},
    ],
    "metadata": {"kernelspec": {"display_name": "Python 3", "language": "python",
                                "name": "python3"}},
    "nbformat": 4, "nbformat_minor": 5,
}


def writer_form(nb):
    return json.dumps(nb, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def test_round_trip_is_exact():
    text = writer_form(ROUND_TRIP)
    validated(text)
    once = velmoran.convert(text, "ipynb", "ipynb")
    assert once == text
    assert velmoran.convert(once, "ipynb", "ipynb") == text


def test_tracebacks_do_not_grow():
    text = notebook([{"cell_type": "code", "id": "t", "source": "", "outputs": [
        {"output_type": "error", "ename": "E", "evalue": "", "traceback": ["a\nb", "c"]}]}])
    once = velmoran.convert(text, "ipynb", "ipynb")
    assert json.loads(once)["cells"][0]["outputs"][0]["traceback"] == ["a", "b", "c"]
    assert velmoran.convert(once, "ipynb", "ipynb") == once


def test_attachment_and_image_bytes_survive():
    png = base64.b64encode(PNG).decode()
    text = notebook([
        {"cell_type": "markdown", "id": "m", "source": "![x](attachment:a.png)",
         "attachments": {"a.png": {"image/png": png}}},
        {"cell_type": "code", "id": "c", "source": "", "outputs": [
            {"output_type": "display_data", "data": {"image/png": png}, "metadata": {}}]},
    ], nbformat=4, nbformat_minor=5)
    nb = validated(velmoran.convert(text, "ipynb", "ipynb"))
    attachments = nb["cells"][0]["attachments"]
    assert attachments == {"m-a.png": {"image/png": png + "\n"}}
    assert nb["cells"][0]["source"] == ["![x](attachment:m-a.png)"]
    assert base64.b64decode(nb["cells"][1]["outputs"][0]["data"]["image/png"]) == PNG
    # Each reading puts the cell id before an attachment's name again.
    again = velmoran.convert(json.dumps(nb), "ipynb", "ipynb")
    assert base64.b64decode(json.loads(again)["cells"][0]["attachments"]
                            ["m-m-a.png"]["image/png"]) == PNG


def test_id_less_attachments_keep_their_own_bytes():
    # Before nbformat 4.5 cells had no ids: both attachments are "-image.png".
    one, two = base64.b64encode(PNG).decode(), base64.b64encode(b"GIF89a").decode()
    text = notebook([
        {"cell_type": "markdown", "source": "![a](attachment:image.png)",
         "attachments": {"image.png": {"image/png": one}}},
        {"cell_type": "markdown", "source": "![b](attachment:image.png)",
         "attachments": {"image.png": {"image/png": two}}},
        {"cell_type": "markdown", "source": "![c](attachment:image.png)",
         "attachments": {"image.png": {"image/png": one}}},
    ], nbformat=4, nbformat_minor=4)
    assert image_targets(text) == ["-image.png", "-1-image.png", "-image.png"]
    nb = validated(velmoran.convert(text, "ipynb", "ipynb"))
    shown = [base64.b64decode(next(iter(c["attachments"].values()))["image/png"])
             for c in nb["cells"]]
    assert shown == [PNG, b"GIF89a", PNG]


def test_gfm_documents_write_valid_notebooks():
    source = ("# Head\n\nPara with *em*, **strong**, ~~del~~, `code`, [link](http://x) and "
              "<http://auto>.\n\n> quote\n\n1. one\n2. two\n\n- [ ] task\n- [x] done\n\n"
              "```python\nx = 1\n```\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\n---\n\n"
              "Footnote[^1] and $x^2$ math.\n\n[^1]: The note.\n\n<div>html</div>\n")
    nb = validated(velmoran.convert(source, "gfm", "ipynb"))
    assert [c["cell_type"] for c in nb["cells"]] == ["markdown"]
    back = velmoran.convert(json.dumps(nb), "ipynb", "gfm")
    assert "~~del~~" in back and "[^1]" in back


def test_every_block_and_inline_kind_writes_a_valid_notebook():
    nb = validated(write(*every_kind()))
    assert [c["cell_type"] for c in nb["cells"]] == ["markdown"]
    validated(velmoran.convert(json.dumps(nb), "ipynb", "ipynb"))
