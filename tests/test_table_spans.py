"""Tables whose cells span rows or columns, written to every format: each cell's text stays in
its column, and the programs that read each format place it there too."""
import html.parser
import io
import json
import shutil
import subprocess
import zipfile

import pytest

import velmoran
from fixtures.asciidoctor import asciidoctor
from test_latex_compile import PREAMBLE
from test_odt_write import soffice_export
from test_rst_write import read_back

COVERING_ROWS = ('<table>{}<tr><td rowspan="2" colspan="2">x</td><td>y</td></tr>'
                 '<tr><td>p</td><td>q</td><td>r</td><td>s</td></tr></table>')

TABLES = {
    "row span": '<table><tr><td rowspan="2">A</td><td>1</td></tr><tr><td>2</td></tr></table>',
    "column span": '<table><tr><td colspan="2">A</td><td>B</td></tr>'
                   '<tr><td>1</td><td>2</td><td>3</td></tr></table>',
    "both": '<table><tr><td rowspan="2" colspan="2">A</td><td>B</td></tr><tr><td>C</td></tr>'
            '<tr><td>1</td><td>2</td><td>3</td></tr></table>',
    # The head ends the span, as its row group does in HTML: the body's cells keep their own
    # columns, and no cell spans anything.
    "head into body": '<table><thead><tr><th rowspan="2">H</th><th>K</th></tr></thead>'
                      '<tbody><tr><td>1</td><td>2</td></tr></tbody></table>',
    # The second row's cells start right of the positions the first covers, so the table is
    # six columns wide.
    "covered positions": COVERING_ROWS.format(""),
    # Three columns declared, six filled: the table widens to its widest row.
    "rows wider than the columns": COVERING_ROWS.format("<colgroup><col><col><col></colgroup>"),
}

# Each table's positions: a cell's text where it starts, "<" where a span from the left
# covers the position, "^" where one from above does, "" where a row has ended.
POSITIONS = {
    "row span": [["A", "1"], ["^", "2"]],
    "column span": [["A", "<", "B"], ["1", "2", "3"]],
    "both": [["A", "<", "B"], ["^", "^", "C"], ["1", "2", "3"]],
    "head into body": [["H", "K"], ["1", "2"]],
    "covered positions": [["x", "<", "y", "", "", ""], ["^", "^", "p", "q", "r", "s"]],
}
POSITIONS["rows wider than the columns"] = POSITIONS["covered positions"]


def unspanned(positions):
    """The grid a form without spans shows: covered positions are empty cells."""
    return [["" if p in "<^" else p for p in row] for row in positions]


def filled(grid):
    """A grid with the positions a row leaves empty as empty texts, however a reader shows
    them (a missing cell, an empty one or nothing at all)."""
    width = max(len(row) for row in grid)
    return [[p or "" for p in row] + [""] * (width - len(row)) for row in grid]


def joined(grid):
    """A grid without the columns that repeat the column before them in every row."""
    keep = [c for c in range(len(grid[0])) if c == 0 or any(row[c] != row[c - 1] for row in grid)]
    return [[row[c] for c in keep] for row in grid]


def spanned(positions):
    """The grid a reader of spans shows: a spanning cell's text at every position it covers."""
    grid = []
    for r, row in enumerate(positions):
        grid.append([])
        for c, p in enumerate(row):
            grid[r].append(grid[r][c - 1] if p == "<" else grid[r - 1][c] if p == "^" else p)
    return grid


EXPECTED = {
    "row span": {
        "gfm": "|     |     |\n|-----|-----|\n| A   | 1   |\n|     | 2   |\n",
        "plain": "+---+---+\n| A | 1 |\n+---+---+\n|   | 2 |\n+---+---+\n",
        "rst": "+---+---+\n| A | 1 |\n+---+---+\n|   | 2 |\n+---+---+\n",
        "latex": (r"{\def\LTcaptype{none} % do not increment counter" "\n"
                  r"\begin{longtable}[]{@{}ll@{}}" "\n"
                  r"\toprule\noalign{}" "\n"
                  r"\endhead" "\n" r"\bottomrule\noalign{}" "\n" r"\endlastfoot" "\n"
                  r"A & 1 \\" "\n"
                  r"& 2 \\" "\n"
                  r"\end{longtable}" "\n}\n"),
        "asciidoc": '[cols=",",]\n|===\n.2+|A |1\n|2\n|===\n',
        "html": '<table>\n<tbody>\n<tr>\n<td rowspan="2">A</td>\n<td>1</td>\n</tr>\n<tr>\n'
                '<td>2</td>\n</tr>\n</tbody>\n</table>\n',
    },
    "column span": {
        "gfm": "|     |     |     |\n|-----|-----|-----|\n| A   |     | B   |\n"
               "| 1   | 2   | 3   |\n",
        "plain": "+---+---+---+\n| A |   | B |\n+---+---+---+\n| 1 | 2 | 3 |\n+---+---+---+\n",
        "rst": "+---+---+---+\n| A |   | B |\n+---+---+---+\n| 1 | 2 | 3 |\n+---+---+---+\n",
        "latex": (r"{\def\LTcaptype{none} % do not increment counter" "\n"
                  r"\begin{longtable}[]{@{}lll@{}}" "\n"
                  r"\toprule\noalign{}" "\n"
                  r"\endhead" "\n" r"\bottomrule\noalign{}" "\n" r"\endlastfoot" "\n"
                  r"A &  & B \\" "\n"
                  r"1 & 2 & 3 \\" "\n"
                  r"\end{longtable}" "\n}\n"),
        "asciidoc": '[cols=",,",]\n|===\n2+|A |B\n|1 |2 |3\n|===\n',
        "html": '<table>\n<tbody>\n<tr>\n<td colspan="2">A</td>\n<td>B</td>\n</tr>\n<tr>\n'
                '<td>1</td>\n<td>2</td>\n<td>3</td>\n</tr>\n</tbody>\n</table>\n',
    },
    "both": {
        "gfm": "|     |     |     |\n|-----|-----|-----|\n| A   |     | B   |\n"
               "|     |     | C   |\n| 1   | 2   | 3   |\n",
        "plain": "+---+---+---+\n| A |   | B |\n+---+---+---+\n|   |   | C |\n+---+---+---+\n"
                 "| 1 | 2 | 3 |\n+---+---+---+\n",
        "rst": "+---+---+---+\n| A |   | B |\n+---+---+---+\n|   |   | C |\n+---+---+---+\n"
               "| 1 | 2 | 3 |\n+---+---+---+\n",
        "latex": (r"{\def\LTcaptype{none} % do not increment counter" "\n"
                  r"\begin{longtable}[]{@{}lll@{}}" "\n"
                  r"\toprule\noalign{}" "\n"
                  r"\endhead" "\n" r"\bottomrule\noalign{}" "\n" r"\endlastfoot" "\n"
                  r"A &  & B \\" "\n"
                  r"&  & C \\" "\n"
                  r"1 & 2 & 3 \\" "\n"
                  r"\end{longtable}" "\n}\n"),
        "asciidoc": '[cols=",,",]\n|===\n2.2+|A |B\n|C\n|1 |2 |3\n|===\n',
        "html": '<table>\n<tbody>\n<tr>\n<td rowspan="2" colspan="2">A</td>\n<td>B</td>\n</tr>\n'
                '<tr>\n<td>C</td>\n</tr>\n<tr>\n<td>1</td>\n<td>2</td>\n<td>3</td>\n</tr>\n'
                '</tbody>\n</table>\n',
    },
    "head into body": {
        "gfm": "| H   | K   |\n|-----|-----|\n| 1   | 2   |\n",
        "plain": "  H   K\n  --- ---\n  1   2\n",
        "markdown": "  H   K\n  --- ---\n  1   2\n",
        "rst": "= =\nH K\n= =\n1 2\n= =\n",
        "latex": (r"{\def\LTcaptype{none} % do not increment counter" "\n"
                  r"\begin{longtable}[]{@{}ll@{}}" "\n"
                  r"\toprule\noalign{}" "\n"
                  r"H & K \\" "\n"
                  r"\midrule\noalign{}" "\n"
                  r"\endhead" "\n" r"\bottomrule\noalign{}" "\n" r"\endlastfoot" "\n"
                  r"1 & 2 \\" "\n"
                  r"\end{longtable}" "\n}\n"),
        "asciidoc": '[cols=",",options="header",]\n|===\n|H |K\n|1 |2\n|===\n',
        "html": '<table>\n<thead>\n<tr>\n<th>H</th>\n<th>K</th>\n</tr>\n</thead>\n'
                '<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n',
    },
}

COVERING_EXPECTED = {
    "gfm": "|     |     |     |     |     |     |\n|-----|-----|-----|-----|-----|-----|\n"
           "| x   |     | y   |     |     |     |\n|     |     | p   | q   | r   | s   |\n",
    "plain": "+---+--+---+---+---+---+\n| x |  | y |   |   |   |\n+---+--+---+---+---+---+\n"
             "|   |  | p | q | r | s |\n+---+--+---+---+---+---+\n",
    "rst": "+---+---+---+---+---+---+\n| x |   | y |   |   |   |\n+---+---+---+---+---+---+\n"
           "|   |   | p | q | r | s |\n+---+---+---+---+---+---+\n",
    "latex": (r"{\def\LTcaptype{none} % do not increment counter" "\n"
              r"\begin{longtable}[]{@{}llllll@{}}" "\n"
              r"\toprule\noalign{}" "\n"
              r"\endhead" "\n" r"\bottomrule\noalign{}" "\n" r"\endlastfoot" "\n"
              r"x &  & y &  &  & \\" "\n"
              r"&  & p & q & r & s \\" "\n"
              r"\end{longtable}" "\n}\n"),
    "asciidoc": '[cols=",,,,,",]\n|===\n2.2+|x |y | | |\n|p |q |r |s\n|===\n',
    "html": '<table>\n<tbody>\n<tr>\n<td rowspan="2" colspan="2">x</td>\n<td>y</td>\n</tr>\n'
            '<tr>\n<td>p</td>\n<td>q</td>\n<td>r</td>\n<td>s</td>\n</tr>\n</tbody>\n</table>\n',
}
EXPECTED["covered positions"] = COVERING_EXPECTED
EXPECTED["rows wider than the columns"] = COVERING_EXPECTED


def convert(name, to):
    return velmoran.convert(TABLES[name], "html", to)


@pytest.mark.parametrize("name", list(TABLES))
def test_text_formats_keep_each_cell_in_its_column(name):
    expected = EXPECTED[name]
    for to in ("gfm", "plain", "rst", "latex", "asciidoc", "html"):
        assert convert(name, to) == expected[to], to
    # The notebook's Markdown cells are gfm; the extended flavour writes a spanned table as
    # the HTML writer does.
    cell = json.loads(convert(name, "ipynb"))["cells"][0]
    assert "".join(cell["source"]) + "\n" == expected["gfm"]
    assert convert(name, "markdown") == expected.get("markdown", expected["html"])


def cell_text(node):
    """The words of a cell of a JSON tree, joined by spaces."""
    if isinstance(node, dict):
        return node["c"] if node.get("t") == "Str" else cell_text(node.get("c"))
    if isinstance(node, list):
        return " ".join(t for t in (cell_text(n) for n in node) if t)
    return ""


def test_gfm_reads_the_cells_back_in_their_columns():
    for name in TABLES:
        [table] = json.loads(velmoran.convert(convert(name, "gfm"), "gfm", "json"))["blocks"]
        rows = table["c"][3][1] + table["c"][4][0][3]
        texts = [[cell_text(cell[4]) for cell in row[1]] for row in rows]
        # A table without a head is written under a header line of empty cells.
        assert [r for r in texts if any(r)] == [r for r in unspanned(POSITIONS[name]) if any(r)]


class TableGrids(html.parser.HTMLParser):
    """The tables of an HTML text as grids of cell texts, spans resolved as a browser does
    (a row span ends with its row group)."""

    def __init__(self, markup):
        super().__init__()
        self.grids = []
        self.cell = None
        self.feed(markup)

    def close_group(self):
        if self.grids:
            grid = self.grids[-1]
            for key in [k for k in grid if k[0] > self.row]:
                del grid[key]

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.grids.append({})
            self.row = -1
        elif tag in ("thead", "tbody", "tfoot"):
            self.close_group()
        elif tag == "tr":
            self.row += 1
            self.column = 0
        elif tag in ("td", "th"):
            while (self.row, self.column) in self.grids[-1]:
                self.column += 1
            self.cell = (int(a.get("rowspan") or 1), int(a.get("colspan") or 1), [])

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[2].append(data)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            rows, columns, texts = self.cell
            for r in range(rows):
                for c in range(columns):
                    self.grids[-1][(self.row + r, self.column + c)] = "".join(texts).strip()
            self.column += columns
            self.cell = None
        elif tag == "table":
            self.close_group()

    def tables(self):
        out = []
        for grid in self.grids:
            rows = 1 + max(r for r, _ in grid)
            columns = 1 + max(c for _, c in grid)
            out.append([[grid.get((r, c)) for c in range(columns)] for r in range(rows)])
        return out


def test_html_places_the_spans():
    for name in TABLES:
        tables = TableGrids(convert(name, "html")).tables()
        assert [filled(grid) for grid in tables] == [spanned(POSITIONS[name])], name


def test_docx_merges_the_spanned_positions():
    import docx
    for name in TABLES:
        table = docx.Document(io.BytesIO(convert(name, "docx"))).tables[0]
        assert len(table.columns) == len(POSITIONS[name][0]), name
        grid = [[cell.text for cell in row.cells] for row in table.rows]
        assert filled(grid) == spanned(POSITIONS[name]), name


def test_odt_marks_the_spans():
    content = {}
    for name in TABLES:
        with zipfile.ZipFile(io.BytesIO(convert(name, "odt"))) as z:
            content[name] = z.read("content.xml").decode()
    covered = "<table:covered-table-cell/>"
    assert ('table:number-rows-spanned="2" office:value-type="string">'
            in content["row span"])
    assert f"</table:table-row><table:table-row>{covered}<table:table-cell" in content["row span"]
    assert ('table:number-columns-spanned="2" table:number-rows-spanned="2"'
            in content["both"])
    assert content["both"].count(covered) == 3
    assert "spanned" not in content["head into body"]


def test_libreoffice_places_the_odt_cells(tmp_path):
    assert shutil.which("soffice"), "LibreOffice is missing: tools/setup.sh installs it"
    exports = soffice_export({f"t{i}": convert(name, "odt") for i, name in enumerate(TABLES)},
                             "html", tmp_path)
    for i, name in enumerate(TABLES):
        assert exports[f"t{i}"] is not None, name
        # LibreOffice writes two columns that one cell spans in every row as one.
        tables = TableGrids(exports[f"t{i}"]).tables()
        assert [joined(filled(grid)) for grid in tables] == [joined(spanned(POSITIONS[name]))], name


def test_docutils_reads_the_rst_cells_in_their_columns():
    for name in TABLES:
        tree = read_back(convert(name, "rst"))
        rows = [[entry.astext() for entry in row.children]
                for row in tree.findall(lambda n: type(n).__name__ == "row")]
        assert rows == unspanned(POSITIONS[name]), name


def test_asciidoctor_places_the_spans():
    results = asciidoctor([convert(name, "asciidoc") for name in TABLES])
    for name, (markup, messages) in zip(TABLES, results):
        assert messages == [], name
        assert [filled(grid) for grid in TableGrids(markup).tables()] == [spanned(POSITIONS[name])], name


def test_lualatex_compiles_the_tables(tmp_path):
    lualatex = shutil.which("lualatex")
    assert lualatex, "lualatex is missing: tools/setup.sh installs texlive-luatex"
    body = "".join(convert(name, "latex") + "\n" for name in TABLES)
    (tmp_path / "spans.tex").write_text(
        PREAMBLE + "\\begin{document}\n" + body + "\\end{document}\n", encoding="utf-8")
    run = subprocess.run(
        [lualatex, "-halt-on-error", "-interaction=nonstopmode", "-no-shell-escape", "spans.tex"],
        cwd=tmp_path, capture_output=True, timeout=300)
    assert run.returncode == 0, run.stdout.decode("utf-8", "replace")[-3000:]
