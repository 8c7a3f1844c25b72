"""The DOCX reader's structure: tables, numbered lists, definition lists, captions, rules and the
block walk that recognises them, through convert(..., "docx", "json")."""
import json

import pytest

import velmoran
from fixtures.docx import (
    IMAGE, drawing, footnote_ref, make_docx, numbered, para, run)
from fixtures.tree import HR, SP, link, note, s

I64_MAX = 9223372036854775807


def blocks(body="", **parts):
    return json.loads(velmoran.convert(make_docx(body, **parts), "docx", "json"))["blocks"]


def P(*i):
    return {"t": "Para", "c": list(i)}


def plain(*i):
    return {"t": "Plain", "c": list(i)}


def text_of(cell_blocks):
    out = []
    for block in cell_blocks:
        for inl in block["c"] if isinstance(block["c"], list) else []:
            if isinstance(inl, dict) and inl.get("t") == "Str":
                out.append(inl["c"])
    return " ".join(out)


def tc(text="", props="", paragraphs=None, jc=None):
    tcpr = f"<w:tcPr>{props}</w:tcPr>" if props else ""
    if paragraphs is None:
        ppr = f'<w:jc w:val="{jc}"/>' if jc else ""
        paragraphs = para(run(text), props=ppr) if text or jc else "<w:p/>"
    return f"<w:tc>{tcpr}{paragraphs}</w:tc>"


def tr(*cells, header=None):
    trpr = ""
    if header is not None:
        trpr = "<w:trPr><w:tblHeader/></w:trPr>" if header is True else \
            f'<w:trPr><w:tblHeader w:val="{header}"/></w:trPr>'
    return f"<w:tr>{trpr}{''.join(cells)}</w:tr>"


def tbl(*rows, grid=(4680, 4670), props=""):
    grid_xml = "" if grid is None else "<w:tblGrid>" + "".join(
        f'<w:gridCol w:w="{g}"/>' for g in grid) + "</w:tblGrid>"
    tblpr = f"<w:tblPr>{props}</w:tblPr>" if props else ""
    return f"<w:tbl>{tblpr}{grid_xml}{''.join(rows)}</w:tbl>"


def table_of(body, **parts):
    out = blocks(body, **parts)
    assert len(out) == 1 and out[0]["t"] == "Table", out
    return out[0]["c"]


def shape(rows):
    """Each row as a list of (text, row_span, col_span)."""
    return [[(text_of(c[4]), c[2], c[3]) for c in r[1]] for r in rows]


def head_body(t):
    return shape(t[3][1]), shape(t[4][0][3])


def widths(t):
    return [c[1]["c"] for c in t[2]]


def aligns(t):
    return [c[0]["t"] for c in t[2]]


# ---- Tables -------------------------------------------------------------------------------

def test_widths_from_the_grid_and_the_page():
    assert widths(table_of(tbl(tr(tc("a"), tc("b")), grid=(4000, 5350)))) == [4000 / 9350, 5350 / 9350]
    scaled = widths(table_of(tbl(tr(tc("a"), tc("b")), grid=(9000, 9000))))
    assert scaled == [0.5, 0.5]
    page = '<w:sectPr><w:pgSz w:w="12240"/><w:pgMar w:left="1000" w:right="1000" w:gutter="0"/></w:sectPr>'
    assert widths(table_of(tbl(tr(tc("a")), grid=(5120,)) + page)) == [0.5]
    no_gutter = page.replace(' w:gutter="0"', "")
    assert widths(table_of(tbl(tr(tc("a")), grid=(4680,)) + no_gutter)) == [0.5]


@pytest.mark.parametrize("look, rows, head, body", [
    ('<w:tblLook w:firstRow="1"/>', [tr(tc("h")), tr(tc("b"))], [[("h", 1, 1)]], [[("b", 1, 1)]]),
    ('<w:tblLook w:val="04A0"/>', [tr(tc("h")), tr(tc("b"))], [[("h", 1, 1)]], [[("b", 1, 1)]]),
    ('<w:tblLook w:firstRow="true" w:val="04A0"/>', [tr(tc("h")), tr(tc("b"))], [],
     [[("h", 1, 1)], [("b", 1, 1)]]),
    ("", [tr(tc("h"), header="false"), tr(tc("b"), header="0")], [[("h", 1, 1)]], [[("b", 1, 1)]]),
    ("", [tr(tc("a")), tr(tc("m"), header=True), tr(tc("b"))], [[("m", 1, 1)]],
     [[("a", 1, 1)], [("b", 1, 1)]]),
    # A merged header cell pulls the next row into the head.
    ("", [tr(tc("h", '<w:vMerge w:val="restart"/>'), header=True), tr(tc("", "<w:vMerge/>")),
          tr(tc("b"))], [[("h", 2, 1)], []], [[("b", 1, 1)]]),
])
def test_head_rows(look, rows, head, body):
    t = table_of(tbl(*rows, grid=(100,), props=look))
    assert head_body(t) == (head, body)


def test_spans_padding_and_cutting():
    merge = tbl(tr(tc("m", '<w:vMerge w:val="restart"/>'), tc("a")),
                tr(tc("", "<w:vMerge/>"), tc("b")),
                tr(tc("", '<w:vMerge w:val="continue"/>'), tc("c")))
    assert head_body(table_of(merge))[1] == [[("m", 3, 1), ("a", 1, 1)], [("b", 1, 1)], [("c", 1, 1)]]
    ragged = tbl(tr(tc("a"), tc("b")), tr(tc("c")), tr(tc("d"), tc("e"), tc("f")),
                 tr(tc("w", '<w:gridSpan w:val="5"/>')))
    # The third row is wider than the grid: every row gets its third column.
    assert head_body(table_of(ragged))[1] == [
        [("a", 1, 1), ("b", 1, 1), ("", 1, 1)], [("c", 1, 1), ("", 1, 1), ("", 1, 1)],
        [("d", 1, 1), ("e", 1, 1), ("f", 1, 1)], [("w", 1, 2), ("", 1, 1)]]
    cut = tbl(tr(tc("a"), tc("w", '<w:gridSpan w:val="3"/>')))
    assert head_body(table_of(cut))[1] == [[("a", 1, 1), ("w", 1, 1)]]


def test_cells_and_alignment():
    t = table_of(tbl(tr(tc("a", jc="both"), tc(paragraphs=para(run("x")) + para(run("y")))),
                     tr(tc("c", jc="center"), tc("d", jc="end"))))
    assert aligns(t) == ["AlignLeft", "AlignDefault"]
    first, second = t[4][0][3]
    assert first[1][0][4] == [plain(s("a"))]
    assert first[1][1][4] == [P(s("x")), P(s("y"))]
    assert [c[1]["t"] for c in second[1]] == ["AlignCenter", "AlignRight"]


def test_caption_and_empty_body():
    t = table_of(tbl(tr(tc("h"), tc("i"), header=True), props='<w:tblCaption w:val="Results"/>'))
    assert t[1] == [[s("Results")], [plain(s("Results"))]]
    assert aligns(t) == ["AlignDefault", "AlignDefault"]
    assert t[4] == [[["", [], []], 0, [], []]]


def test_tables_without_rows():
    assert blocks(tbl()) == []


SPAN_MAX = '<w:gridSpan w:val="2147483647"/>'


@pytest.mark.parametrize("grid, rows, columns, body", [
    # No grid: the widest row sets the columns, and no cell is lost.
    (None, [tr(tc("a"), tc("b", jc="right")), tr(tc("c"))],
     [("AlignDefault", None), ("AlignRight", None)],
     [[("a", 1, 1), ("b", 1, 1)], [("c", 1, 1), ("", 1, 1)]]),
    # A grid narrower than a row: columns past it have no width, past the first body row no
    # alignment.
    ((4680,), [tr(tc("a", jc="center")), tr(tc("b"), tc("c"), tc("d"))],
     [("AlignCenter", 0.5), ("AlignDefault", None), ("AlignDefault", None)],
     [[("a", 1, 1), ("", 1, 1), ("", 1, 1)], [("b", 1, 1), ("c", 1, 1), ("d", 1, 1)]]),
    # A span counts only as far as the grid reaches, and one column past it.
    (None, [tr(tc("a", SPAN_MAX, jc="right"), tc("b"))],
     [("AlignRight", None), ("AlignDefault", None)], [[("a", 1, 1), ("b", 1, 1)]]),
    ((4680, 4670), [tr(tc("a", SPAN_MAX, jc="right"), tc("b", SPAN_MAX))],
     [("AlignRight", 4680 / 9350), ("AlignRight", 4670 / 9350), ("AlignDefault", None)],
     [[("a", 1, 2), ("b", 1, 1)]]),
    ((4680, 4670), [tr(tc("a"), tc("b", SPAN_MAX)), tr(tc("c"), tc("d"), tc("e"))],
     [("AlignDefault", 4680 / 9350), ("AlignDefault", 4670 / 9350), ("AlignDefault", None)],
     [[("a", 1, 1), ("b", 1, 1), ("", 1, 1)], [("c", 1, 1), ("d", 1, 1), ("e", 1, 1)]]),
])
def test_rows_wider_than_the_grid(grid, rows, columns, body):
    t = table_of(tbl(*rows, grid=grid))
    assert [(c[0]["t"], c[1].get("c")) for c in t[2]] == columns
    assert head_body(t)[1] == body


def test_table_without_grid_in_text_outputs():
    data = make_docx(tbl(tr(tc("alpha"), tc("beta")), tr(tc("gamma")), grid=None))
    for to in ("rst", "plain"):
        out = velmoran.convert(data, "docx", to)
        assert all(word in out for word in ("alpha", "beta", "gamma")), (to, out)


@pytest.mark.parametrize("span, columns", [(I64_MAX, 3), (-I64_MAX - 1, 2)])
def test_huge_grid_spans(span, columns):
    t = table_of(tbl(tr(tc("a", f'<w:gridSpan w:val="{span}"/>'), tc("b", f'<w:gridSpan w:val="{span}"/>')),
                     tr(tc("c"), tc("d"))))
    assert len(t[2]) == columns
    assert all(len(r[1]) >= 1 for r in t[4][0][3])


def test_negative_grid_spans_count_as_one_column():
    # Below "a" and "b" stand cells continuing their merges; the first spans -1 columns. Counted
    # as one column it covers column 0 and the second column 1, as for any invalid span.
    t = table_of(tbl(tr(tc("a", '<w:vMerge w:val="restart"/>'), tc("b", '<w:vMerge w:val="restart"/>')),
                     tr(tc("", '<w:gridSpan w:val="-1"/><w:vMerge/>'), tc("", "<w:vMerge/>")),
                     tr(tc("c"), tc("d"))))
    assert head_body(t)[1] == [[("a", 2, 1), ("b", 2, 1)], [], [("c", 1, 1), ("d", 1, 1)]]
    # Many cells above a row led by a negative span: each finds its cell below in one pass.
    n = 20000
    t = table_of(tbl(tr(*[tc(props='<w:vMerge w:val="restart"/>')] * n),
                     tr(tc("", '<w:gridSpan w:val="-5"/><w:vMerge/>'), *[tc(props="<w:vMerge/>")] * n),
                     grid=[10] * n))
    # The second row has one cell more than the grid: a last column, padded in the first row
    # and left empty below.
    top, below = t[4][0][3]
    assert [c[2] for c in top[1]] == [2] * n + [1]
    assert shape([below]) == [[("", 1, 1)]]


def test_padding_is_bounded():
    # Rows are padded to the grid with at most a million empty cells per document: a few
    # kilobytes asking for 2000 x 1000 of them get the first 500 rows padded, the rest empty.
    wide = tr(tc("w", '<w:gridSpan w:val="2000"/>'))
    html = velmoran.convert(make_docx(tbl(wide, *["<w:tr/>"] * 1000, grid=[10] * 2000)),
                            "docx", "html")
    assert html.count("<td") == 1 + 1_000_000
    assert html.count("<tr>\n</tr>") + html.count("<tr></tr>") == 500


def test_rows_merged_under_a_wide_cell():
    # Each row's one cell continues the merge of the wide cell above: one cell with the whole
    # row span, then rows left empty, however wide the grid.
    n = 3000
    span = f'<w:gridSpan w:val="{n}"/>'
    rows = [tr(tc("w", span + '<w:vMerge w:val="restart"/>'))] + [tr(tc("", span + "<w:vMerge/>"))] * (n - 1)
    body = table_of(tbl(*rows, grid=[10] * n))[4][0][3]
    assert shape(body) == [[("w", n, n)]] + [[]] * (n - 1)
    # n cells merged down, every other one by a cell of the next row that starts its own
    # merge, then n rows of one wide cell continuing them all: the rows below are covered.
    restart, cont = '<w:vMerge w:val="restart"/>', "<w:vMerge/>"
    rows = [tr(*[tc(props=restart)] * n),
            tr(*[tc(props=cont if j % 2 else restart) for j in range(n)])]
    rows += [tr(tc(props=span + cont))] * n
    body = table_of(tbl(*rows, grid=[10] * n))[4][0][3]
    assert [len(r[1]) for r in body] == [n, n // 2] + [0] * n
    assert [c[2] for c in body[0][1][:2]] + [body[1][1][0][2]] == [1, n + 2, n + 1]


def test_tables_nested_deeply():
    def nest(n):
        inner = para(run("core"))
        for _ in range(n):
            inner = tbl(tr(tc(paragraphs=inner)), grid=(100,))
        return inner
    out = blocks(nest(70))
    depth, cell = 0, out
    while cell and cell[0]["t"] == "Table":
        depth += 1
        cell = cell[0]["c"][4][0][3][0][1][0][4]
    # The body is one of the 64 open containers: the cells of 63 tables are read, and the
    # 64th table's cell is empty.
    assert depth == 64 and cell == []


# ---- Lists --------------------------------------------------------------------------------

def numbering(*levels, num_id=1, abstract=1, overrides=""):
    """levels: (ilvl, numFmt, lvlText, start) tuples of one abstract definition."""
    lvls = "".join(
        f'<w:lvl w:ilvl="{i}"><w:start w:val="{start}"/><w:numFmt w:val="{fmt}"/>'
        f'<w:lvlText w:val="{text}"/></w:lvl>' for i, fmt, text, start in levels)
    return (f'<w:abstractNum w:abstractNumId="{abstract}">{lvls}</w:abstractNum>'
            f'<w:num w:numId="{num_id}"><w:abstractNumId w:val="{abstract}"/>{overrides}</w:num>')


DEC = numbering((0, "decimal", "%1.", 1), (1, "lowerLetter", "%2)", 1), (2, "bullet", "-", 1))
DEC2 = DEC + numbering((0, "decimal", "(%1)", 1), num_id=2, abstract=2)


def ol(start, style, delim, *items):
    return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}], [list(i) for i in items]]}


def ul(*items):
    return {"t": "BulletList", "c": [list(i) for i in items]}


def item(level, text, num=1, **kw):
    return numbered(level, num, run(text), **kw)


@pytest.mark.parametrize("body, expected", [
    (item(0, "a") + item(0, "b") + item(0, "c"),
     [ol(1, "Decimal", "Period", [P(s("a"))], [P(s("b"))], [P(s("c"))])]),
    (item(0, "a") + item(1, "b") + item(1, "c") + item(0, "d"),
     [ol(1, "Decimal", "Period",
         [P(s("a")), ol(1, "LowerAlpha", "OneParen", [P(s("b"))], [P(s("c"))])], [P(s("d"))])]),
    (item(1, "a") + item(0, "b"),
     [ol(1, "LowerAlpha", "OneParen", [P(s("a"))]), ol(1, "Decimal", "Period", [P(s("b"))])]),
    (item(0, "a") + item(0, "b", num=2),
     [ol(1, "Decimal", "Period", [P(s("a"))]), ol(1, "Decimal", "TwoParens", [P(s("b"))])]),
    (item(0, "a") + item(0, "b") + para(run("p")) + item(0, "c"),
     [ol(1, "Decimal", "Period", [P(s("a"))], [P(s("b"))]), P(s("p")),
      ol(3, "Decimal", "Period", [P(s("c"))])]),
    (item(0, "a") + item(1, "b") + item(0, "c") + item(1, "d"),
     [ol(1, "Decimal", "Period", [P(s("a")), ol(1, "LowerAlpha", "OneParen", [P(s("b"))])],
         [P(s("c")), ol(1, "LowerAlpha", "OneParen", [P(s("d"))])])]),
    (item(2, "x") + item(2, "y"), [ul([P(s("x"))], [P(s("y"))])]),
    (para(run("p")) + numbered(0, 1) + item(0, "b"),
     [P(s("p")), ol(1, "Decimal", "Period", [], [P(s("b"))])]),
    (item(0, "h", style="H") + item(0, "a"),
     [{"t": "Header", "c": [1, ["h", [], []], [s("h")]]}, ol(1, "Decimal", "Period", [P(s("a"))])]),
    # No numbering for the instance or level: an ordinary paragraph.
    (item(0, "x", num=7) + numbered(9, 1, run("y")), [P(s("x")), P(s("y"))]),
])
def test_lists(body, expected):
    assert blocks(body, numbering=DEC2, styles={"H": "heading 1"}) == expected


@pytest.mark.parametrize("fmt, text, style, delim", [
    ("decimal", "%1)", "Decimal", "OneParen"),
    ("upperRoman", "(%1)", "UpperRoman", "TwoParens"),
    ("lowerRoman", "%1.%2.", "LowerRoman", "DefaultDelim"),
    ("upperLetter", "", "UpperAlpha", "DefaultDelim"),
    ("decimalZero", "%1.", "DefaultStyle", "Period"),
])
def test_list_styles(fmt, text, style, delim):
    num = numbering((0, fmt, text, 4))
    out = blocks(item(0, "a") + item(0, "b"), numbering=num)
    if text == "":
        # An empty marker text makes every item a continuation of the first.
        assert out == [ol(4, style, delim, [P(s("a")), P(s("b"))])]
    else:
        assert out == [ol(4, style, delim, [P(s("a"))], [P(s("b"))])]


def test_start_overrides():
    num = numbering((0, "decimal", "%1.", 1),
                    overrides='<w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride>')
    assert blocks(item(0, "a"), numbering=num) == [ol(5, "Decimal", "Period", [P(s("a"))])]
    huge = numbering((0, "decimal", "%1.", 1), overrides=(
        f'<w:lvlOverride w:ilvl="0"><w:startOverride w:val="{I64_MAX}"/></w:lvlOverride>'))
    out = blocks(item(0, "a") + para(run("p")) + item(0, "b"), numbering=huge)
    assert out[0] == ol(I64_MAX, "Decimal", "Period", [P(s("a"))])
    assert out[2] == ol(I64_MAX, "Decimal", "Period", [P(s("b"))])


def test_levels_nest_64_deep_then_flat():
    levels = [(i, "bullet", "o", 1) for i in range(71)]
    body = "".join(item(i, f"i{i}") for i in range(71))
    out = blocks(body, numbering=numbering(*levels))
    depth, block = 0, out[0]
    while block["t"] == "BulletList":
        depth += 1
        last_item = block["c"][-1]
        block = last_item[-1]
    assert depth == 64
    assert last_item == [P(s(f"i{i}")) for i in range(63, 71)]


# ---- The block walk -----------------------------------------------------------------------

STYLES = {"Cap": "Caption", "DT": "Definition Term", "D": "Definition", "SC": "Source Code",
          "H": "heading 1"}
RELS = {"i": (IMAGE, "media/a.png")}
IMG = para(run(extra=drawing("i")))
IMAGE_INLINE = {"t": "Image", "c": [["", [], [["width", "1.0in"]]], [], ["media/a.png", ""]]}


def figure(caption_blocks):
    return {"t": "Figure", "c": [["", [], []], [None, caption_blocks], [plain(IMAGE_INLINE)]]}


def caption(text, keep=False):
    return para(run(text), style="Cap", props="<w:keepNext/>" if keep else "")


@pytest.mark.parametrize("body, expected", [
    (IMG + caption("c"), [figure([P(s("c"))])]),
    (caption("c") + IMG, [figure([P(s("c"))])]),
    (numbered(0, 1, run(extra=drawing("i"))) + caption("c"),
     [ol(1, "Decimal", "Period", [P(IMAGE_INLINE)]), P(s("c"))]),
    (para(run("x")) + caption("c"), [P(s("x")), P(s("c"))]),
    # An image paragraph in a code style reads as an empty code block, which is dropped.
    (caption("c") + para(run(extra=drawing("i")), style="SC"), [P(s("c"))]),
])
def test_captions(body, expected):
    assert blocks(body, styles=STYLES, rels=RELS, numbering=DEC) == expected


def test_caption_with_tables():
    t = tbl(tr(tc("a")), grid=(100,), props='<w:tblCaption w:val="old"/>')
    out = blocks(t + caption("new"), styles=STYLES)
    assert out[0]["c"][1] == [None, [P(s("new"))]]
    out = blocks(t + caption("new", keep=True) + IMG, styles=STYLES, rels=RELS)
    assert out[0]["c"][1] == [[s("old")], [plain(s("old"))]]
    assert out[1] == figure([P(s("new"))])


@pytest.mark.parametrize("body, expected", [
    (para(run("t"), style="DT") + para(run("d1"), style="D") + para(run("d2"), style="D"),
     [{"t": "DefinitionList", "c": [[[s("t")], [[P(s("d1")), P(s("d2"))]]]]}]),
    (para(run("d"), style="D"), [P(s("d"))]),
    (para(run(" t "), style="DT") + para(run("u"), style="DT") + para(run("p")),
     [{"t": "DefinitionList", "c": [[[s("t")], []], [[s("u")], []]]}, P(s("p"))]),
    # Definitions flush before an ordinary paragraph, lists before a table or rule.
    (para(run("t"), style="DT") + item(0, "a") + para(run("p")),
     [{"t": "DefinitionList", "c": [[[s("t")], []]]}, ol(1, "Decimal", "Period", [P(s("a"))]), P(s("p"))]),
    (item(0, "a") + para(run("t"), style="DT") + "<w:p><w:pPr><w:pBdr><w:bottom/></w:pBdr></w:pPr></w:p>",
     [ol(1, "Decimal", "Period", [P(s("a"))]), {"t": "DefinitionList", "c": [[[s("t")], []]]}, HR]),
    (para(run("x"), props="<w:pBdr><w:bottom/></w:pBdr>") + para(run(extra="<w:pict><v:rect/></w:pict>")),
     [P(s("x")), HR, HR]),
    (para(run("a"), style="SC") + para(run("b"), style="SC"), [{"t": "CodeBlock", "c": [["", [], []], "a\nb"]}]),
])
def test_walk(body, expected):
    assert blocks(body, styles=STYLES, numbering=DEC) == expected


def test_notes_keep_numbered_and_definition_paragraphs_plain():
    notes = {"1": item(0, "n") + para(run("t"), style="DT")}
    out = blocks(para(run("x"), footnote_ref(1)), footnotes=notes, styles=STYLES, numbering=DEC)
    assert out == [P(s("x"), note(P(s("n")), P(s("t"))))]


def test_anchors_in_cells_and_list_items():
    bm = '<w:bookmarkStart w:id="0" w:name="{}"/>'
    body = (tbl(tr(tc(paragraphs=para(bm.format("c"), run("cell")))), grid=(100,))
            + item(0, "") .replace("<w:r>", bm.format("l") + "<w:r>", 1)
            + para('<w:hyperlink w:anchor="c">' + run("1") + "</w:hyperlink>")
            + para('<w:hyperlink w:anchor="l">' + run("2") + "</w:hyperlink>"))
    out = blocks(body, numbering=DEC)
    cell = out[0]["c"][4][0][3][0][1][0][4]
    assert cell == [plain({"t": "Span", "c": [["c", ["anchor"], []], []]}, s("cell"))]
    assert out[1] == ol(1, "Decimal", "Period", [P({"t": "Span", "c": [["l", ["anchor"], []], []]})])
    assert out[2] == P(link([s("1")], "#c"))


def test_caption_notes_referring_back_terminate():
    notes = {"1": caption("c") + para(footnote_ref(1)),
             "2": caption("c2") + para(footnote_ref(3)),
             "3": caption("c3") + para(footnote_ref(2))}
    out = blocks(para(footnote_ref(1), footnote_ref(2)), footnotes=notes, styles=STYLES)
    assert out[0]["c"][0] == note(P(s("c")))
    assert out[0]["c"][1] == note(P(s("c2")), P(note(P(s("c3")))))
    assert SP not in out[0]["c"]
