"""Real documents written by other programs (tests/data/real/, listed with origin and licence
in its README), each read with its reader and written to every format.

Every output goes to the program that consumes it: LibreOffice opens every DOCX and ODT
package (one run for all of them), python-docx every DOCX, epubcheck every book (one Java
process for all of them), nbformat every notebook, docutils every reStructuredText text,
Asciidoctor every AsciiDoc text (one Ruby process), lualatex a sample of the LaTeX, and
html5lib every HTML output. The words of each input, taken with a library that reads its
format on its own (real_words.py), must reach the plain-text output, and the formats that
are read and written give the same tree back.

Each corpus file gets one test, which fails on any fault that KNOWN does not list for it,
and on any listed fault that no longer shows, so the list stays true as mends land."""
import collections
import concurrent.futures
import io
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest
import velmoran

import real_words
from test_epub_write import epubcheck_jar

pytestmark = pytest.mark.skipif(os.environ.get("VEL_SKIP_REAL_DOCUMENTS") == "1",
                                reason="the corpus runs once, in the plain pass")

CORPUS = Path(__file__).parent / "data" / "real"
# Folder of the corpus -> the reader its files go through.
READERS = {"docx": "docx", "odt": "odt", "epub": "epub", "ipynb": "ipynb", "html": "html",
           "md": "gfm"}
OUTPUTS = ["commonmark", "gfm", "markdown", "html", "docx", "odt", "epub", "ipynb", "latex",
           "rst", "asciidoc", "json", "plain"]
FILES = sorted(f"{p.parent.name}/{p.name}" for kind in READERS
               for p in (CORPUS / kind).iterdir() if not p.name.startswith("."))

# A document whose plain text lacks more than this share of the input's words fails.
MAX_LOST = 0.02
# Text written more than this many times over (the words of the input counted in the output)
# means content was read or written repeatedly.
MAX_REPEAT = 1.5

# The LaTeX outputs compiled with lualatex: one or two of each source, the richest in
# tables, lists, code, notes, math and other scripts.
LATEX_SAMPLE = [
    "docx/python-docx-tbl-having-tables.docx", "docx/pydocx-table_col_row_span.docx",
    "docx/python-docx-test.docx", "odt/odfpy-api-for-odfpy.odt",
    "odt/py3o-py3o_nested_list_template.odt", "ipynb/nbformat-test4.ipynb",
    "ipynb/nbclient-Unicode.ipynb", "html/docutils-quickref.html",
    "html/ubuntu-packaging-guide-fixing-a-bug.html", "html/live-manual-about-manual.ja.html",
    "md/black-the_black_code_style-current_style.md", "md/httpx-README.md",
    "epub/ubuntu-packaging-guide-de-ubuntu-packaging-guide.epub",
]

# ---- What fails today, and why -----------------------------------------------------------
# (file, output format, check) -> (who mends it, reason). The check is the consumer that refused the output
# ("libreoffice", "python-docx", "epubcheck", "nbformat", "docutils", "asciidoctor",
# "lualatex", "html5lib", "json"), "convert" for a conversion that failed, "words" for text
# lost or repeated on the way to plain text, or "round trip".
#
# Left out on purpose: these stay.
BY_DESIGN = {
    ("ipynb/nbclient-Output.ipynb", "ipynb", "nbformat"):
        "the input itself fails nbformat's validation (a kernelspec without a name), and the "
        "writer copies the notebook metadata as it is",
}
BY_DESIGN[("docx/pydocx-table_col_row_span.docx", "docx", "round trip")] = (
    "a column past the table's grid has no width; the DOCX writer gives every column of its "
    "grid a width, so the column comes back with one")
BY_DESIGN[("html/docutils-math.html", "plain", "words")] = (
    "formulas set in HTML with sup and sub: the plain-text writer writes scripts as Unicode "
    "digits or ^(...), so the words of a formula split differently")
for out in OUTPUTS:
    for old in ("ipynb/nbformat-test2.ipynb", "ipynb/nbformat-test3.ipynb"):
        BY_DESIGN[(old, out, "convert")] = (
            "nbformat 2 and 3 notebooks keep their cells in worksheets, with no cells array: "
            "the reader refuses them")
    BY_DESIGN[("odt/odfpy-nasty.odt", out, "convert")] = (
        "content.xml uses an entity it never declares: not well-formed XML, refused")

# Faults still open: (who mends them, fault). Remove an entry once it is mended.
KNOWN = {}
KNOWN.update({key: (("by design",), reason) for key, reason in BY_DESIGN.items()})


def read(name):
    return (CORPUS / name).read_bytes()


def reader(name):
    return READERS[name.split("/")[0]]


def clean_env():
    """The environment for programs that are not sanitized: no sanitizer preload or settings."""
    return {k: v for k, v in os.environ.items()
            if k != "LD_PRELOAD" and not k.startswith(("ASAN_", "UBSAN_", "LSAN_"))}


def convert_all():
    """(file, output) -> output, or the ConversionError's text."""
    def one(job):
        name, out = job
        try:
            return job, velmoran.convert(read(name), reader(name), out)
        except velmoran.ConversionError as e:
            return job, e
    jobs = [(name, out) for name in FILES for out in OUTPUTS]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        return dict(pool.map(one, jobs))


# ---- Consumers that run as programs, each in one batch -----------------------------------

# LibreOffice stops converting, without a word, after some 250 files of one run: the packages
# go in runs of at most this many, two runs at a time, each with its own profile.
LIBREOFFICE_RUN = 80


def run_libreoffice(packages, root):
    """Exports every package to text; returns package -> whether LibreOffice opened it."""
    soffice = shutil.which("soffice")
    assert soffice, "LibreOffice is missing: tools/setup.sh installs libreoffice-writer-nogui"
    src = root / "lo-in"
    src.mkdir()
    for key, package in packages.items():
        (src / key).write_bytes(package)
    keys = sorted(packages)
    runs = [keys[i:i + LIBREOFFICE_RUN] for i in range(0, len(keys), LIBREOFFICE_RUN)]

    def run(index):
        subprocess.run(
            [soffice, "--headless", "--norestore",
             f"-env:UserInstallation={(root / f'lo{index}').as_uri()}",
             "--convert-to", "txt:Text (encoded):UTF8", "--outdir", str(root / "lo-out"),
             *[str(src / key) for key in runs[index]]],
            env=clean_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            timeout=1800, check=False)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        list(pool.map(run, range(len(runs))))
    return {key: (root / "lo-out" / (Path(key).stem + ".txt")).exists() for key in packages}


# epubcheck is a Java program: one virtual machine checks every book, through its own command
# line entry, one book after the other.
EPUBCHECK_BATCH = """
public class CheckBooks {
    public static void main(String[] args) {
        for (String path : args) {
            System.out.println("@@book " + path);
            new com.adobe.epubcheck.tool.EpubChecker().run(new String[] {path, "-q"});
        }
    }
}
"""


def start_epubcheck(books, root):
    folder = root / "epub"
    folder.mkdir()
    for key, book in books.items():
        (folder / key).write_bytes(book)
    (root / "CheckBooks.java").write_text(EPUBCHECK_BATCH)
    jar = epubcheck_jar()
    assert jar, "epubcheck is missing: tools/setup.sh installs it"
    # Two virtual machines share the books, so that two cores check at once.
    keys = sorted(books)
    runs = []
    for part in (keys[0::2], keys[1::2]):
        if part:
            runs.append(subprocess.Popen(
                ["java", "-cp", jar, str(root / "CheckBooks.java"), *part],
                cwd=folder, env=clean_env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                text=True))
    return runs


def epubcheck_results(runs):
    """book -> the error and fatal lines epubcheck gave it."""
    found = {}
    for run in runs:
        out = run.communicate(timeout=1800)[0]
        assert "@@book" in out, out[-3000:]
        book = None
        for line in out.splitlines():
            if line.startswith("@@book "):
                book = line[7:]
                found[book] = []
            elif book and line.startswith(("ERROR", "FATAL")):
                found[book].append(line)
    return found


def start_asciidoctor(texts):
    ruby = shutil.which("ruby")
    assert ruby, "Asciidoctor is missing: tools/setup.sh installs asciidoctor"
    from test_asciidoc_write import ASCIIDOCTOR
    run = subprocess.Popen([ruby, "-e", ASCIIDOCTOR], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, env=clean_env(), text=True)
    return run, json.dumps(texts)


# The picture formats lualatex's graphicx reads by their names.
GRAPHICX_SUFFIXES = {".png", ".pdf", ".jpg", ".jpeg", ".jbig2", ".jb2", ".mps"}


def start_lualatex(texts, root):
    lualatex = shutil.which("lualatex")
    assert lualatex, "lualatex is missing: tools/setup.sh installs texlive-luatex"
    from test_latex_compile import PREAMBLE, png
    folder = root / "latex"
    folder.mkdir()
    runs = {}
    for key, body in texts.items():
        # The pictures the text names are stood in for by one small PNG, read as a PNG
        # whatever its name says (graphicx refuses a name ending in .gif or .svg before it
        # looks at the file: the pictures are the user's to convert, not the writer's).
        rules = set()
        targets = re.findall(r"\\includegraphics(?:\[[^\]]*\])?\{([^}]*)\}", body)
        # Pages name pictures up the tree ("../../_images/a.png"): the text is compiled deep
        # enough in the folder for those to stay inside it.
        up = max([len(re.match(r"(?:\.\./)*", t).group()) // 3 for t in targets] + [0])
        work = folder.joinpath(*[f"{key}-up"] * up)
        work.mkdir(parents=True, exist_ok=True)
        for target in targets:
            picture = (work / target).resolve()
            if folder in picture.parents:
                picture.parent.mkdir(parents=True, exist_ok=True)
                picture.write_bytes(png())
            suffix = Path(target).suffix
            if re.fullmatch(r"\.\w+", suffix) and suffix.lower() not in GRAPHICX_SUFFIXES:
                rules.add(f"\\DeclareGraphicsRule{{{suffix}}}{{png}}{{{suffix}}}{{}}\n")
        (work / f"{key}.tex").write_text(
            PREAMBLE + "".join(sorted(rules)) + "\\begin{document}\n" + body
            + "\\end{document}\n", encoding="utf-8")
        runs[key] = subprocess.Popen(
            [lualatex, "-halt-on-error", "-interaction=nonstopmode", "-no-shell-escape",
             f"{key}.tex"], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env={**clean_env(), "TEXMFOUTPUT": str(work)})
    return runs


# ---- Consumers in this process -----------------------------------------------------------

def python_docx_problem(package):
    import docx
    try:
        document = docx.Document(io.BytesIO(package))
        for table in document.tables:
            for row in table.rows:
                for cell in row.cells:
                    cell.text
    except Exception as e:  # python-docx raises many kinds; any of them is a refusal
        return f"{type(e).__name__}: {e}"
    return None


def nbformat_problem(text):
    import nbformat
    try:
        nbformat.validate(nbformat.reads(text, as_version=nbformat.NO_CONVERT), relax_add_props=False)
    except Exception as e:
        return f"{type(e).__name__}: {str(e)[:300]}"
    return None


def docutils_problem(text):
    from test_rst_write import docutils_read
    try:
        return docutils_read(text)[1].strip()[:600] or None
    except Exception as e:  # docutils stops with an exception at its halt level
        return f"{type(e).__name__}: {e}"[:600]


def raw_html_spans(tree_json, html):
    """Ranges of the HTML output that raw HTML of the input covers: parse errors there are
    the input's own."""
    raws = set()
    stack = [json.loads(tree_json)]
    while stack:
        value = stack.pop()
        if isinstance(value, dict):
            if value.get("t") in ("RawBlock", "RawInline") and value["c"][0] == "html":
                raws.add(value["c"][1])
            else:
                stack.extend(value.values())
        elif isinstance(value, list):
            stack.extend(value)
    spans = []
    for raw in raws:
        if not raw.strip():
            continue
        start = html.find(raw)
        while start >= 0:
            spans.append((start, start + len(raw)))
            start = html.find(raw, start + 1)
    return spans


def html5lib_problem(html, tree_json):
    import html5lib
    parser = html5lib.HTMLParser(strict=False)
    parser.parseFragment(html)
    if not parser.errors:
        return None
    # An error on a line that holds raw HTML of the input is the input's own: a tag left
    # open there is reported where the parser notices it, later on the line.
    raw_lines = set()
    for start, end in (raw_html_spans(tree_json, html) if tree_json else []):
        raw_lines.update(range(html.count("\n", 0, start) + 1, html.count("\n", 0, end) + 2))
    errors = [f"{code} at {line}:{column}" for (line, column), code, _ in parser.errors
              if line not in raw_lines]
    return "; ".join(errors[:5]) or None


def word_problem(name, plain):
    """Words of the input missing from the plain text, or written too many times."""
    expected = collections.Counter(real_words.words(real_words.EXTRACTORS[name.split("/")[0]](
        read(name))))
    got = collections.Counter(real_words.words(plain))
    total = sum(expected.values())
    if not total:
        return None
    lost = {w: n - got[w] for w, n in expected.items() if got[w] < n}
    share = sum(lost.values()) / total
    if share > MAX_LOST:
        sample = sorted(lost, key=lambda w: -lost[w])[:12]
        return f"{share:.1%} of {total} words lost, e.g. {sample}"
    written = sum(min(got[w], 10 * n) for w, n in expected.items())
    if written > MAX_REPEAT * total:
        return f"the input's {total} words written {written} times"
    return None


# ---- Round trips -------------------------------------------------------------------------

def first_difference(a, b, path="$"):
    if type(a) is not type(b):
        return f"{path}: {str(a)[:150]} | {str(b)[:150]}"
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return f"{path}.{k}: only in {'first' if k in a else 'second'}"
            d = first_difference(a[k], b[k], f"{path}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        if len(a) != len(b):
            return f"{path}: {len(a)} items | {len(b)} items"
        return None
    return None if a == b else f"{path}: {str(a)[:150]} | {str(b)[:150]}"


def round_trip_problem(name, outputs):
    """Differences between the tree of a file and the tree of its own format written and read
    again, after the differences made on purpose are taken out of both; JSON as well."""
    fmt = reader(name)
    first = outputs[(name, "json")]
    if isinstance(first, Exception):
        return {}
    problems = {}
    for target in (fmt, "json"):
        written = outputs[(name, target)]
        if isinstance(written, Exception):
            continue
        try:
            again = velmoran.convert(written, target, "json")
        except velmoran.ConversionError as e:
            problems[target] = f"written {target} not read: {e}"
            continue
        rules = ROUND_TRIP_RULES.get(target, ()) if target != "json" else ()
        difference = first_difference(normalise(json.loads(first), rules),
                                      normalise(json.loads(again), rules))
        if difference:
            problems[target] = difference
    return problems


# What each format's writer and reader change on purpose, so that a round trip gives the
# same tree only up to these:
# - "space": writers wrap lines and readers fold white space, so breaks, spaces and runs of
#   them trade places, and text split into pieces comes back joined;
# - "numbers": widths and sizes are stored in whole units of the format (twips, EMU, per
#   cent), so they come back rounded to two places;
# - "spans": the DOCX writer writes a span as its content (no attributes, no bookmark);
# - "divs": the ODT writer writes a division as its content; the HTML writer turns a
#   division that starts with a heading into a section;
# - "ids": the HTML writer moves identifiers between a section and its heading; the EPUB
#   writer also cuts chapters at headings and names its own chapter files, so identifiers
#   come back changed;
# - "links": the EPUB writer names its own chapter files and keeps a link into the book
#   only where its target is there, so links without a scheme are not compared;
# - "anchors": the ODT writer writes identifiers as bookmarks, which the reader gives back as
#   empty spans; the EPUB reader starts each chapter with an empty span named after its file;
# - "images": package writers name the pictures they store themselves;
# - "meta": the HTML writer writes a fragment (no head); the EPUB writer keeps the title
#   and the language of the metadata and nothing else that the reader reads;
# - "cells": a notebook cell without an identifier gets one derived from its content, and a
#   notebook is written as nbformat 4.5: a cell of a type that it does not know as the
#   Markdown cell it was read as, an output of a type that it does not know as a display;
# - "nested": the ODT writer writes formatting inside the same formatting once;
# - "formatted links": the ODT writer writes formatting as styled runs of text, so formatting
#   around a link comes back inside it;
# - "names": the HTML writer leaves out of an attribute name the characters that HTML names
#   cannot hold (white space, quotes, "<", ">", "=", "/", "&"), so an attribute read from a
#   broken tag (section-number" of an unescaped Sphinx title) comes back without them;
# - "code": the HTML writer marks code that has classes with the class "sourceCode";
# - "tables": the HTML writer writes the attributes of a table alone, not those of its rows
#   and cells, and gives every column a width once one has a width;
# - "chapters": the EPUB writer opens the text before the first heading with an empty
#   unnumbered heading;
# - "empty cells": the ODT writer puts an empty paragraph in an empty table cell, so empty
#   paragraphs are not compared.
ROUND_TRIP_RULES = {
    "docx": ("space", "numbers", "spans", "images"),
    "odt": ("space", "numbers", "divs", "anchors", "images", "empty cells", "nested",
            "formatted links"),
    "epub": ("space", "numbers", "divs", "ids", "links", "anchors", "images", "meta", "code",
             "tables", "chapters", "names"),
    "html": ("space", "numbers", "divs", "ids", "meta", "code", "tables", "names"),
    "ipynb": ("space", "cells"),
    "gfm": ("space",),
}


def normalise(tree, rules):
    if "meta" in rules:
        kept = {"title", "language"} if "anchors" in rules else set()
        tree["meta"] = {k: v for k, v in tree["meta"].items() if k in kept}
    if "cells" in rules:
        tree["meta"].pop("jupyter", None)
    tree["blocks"] = normalise_list(tree["blocks"], rules)
    return tree


FORMATTING = ("Emph", "Strong", "Underline", "Strikeout", "Superscript", "Subscript",
              "SmallCaps")


def is_anchor(node):
    return node.get("t") == "Span" and not node["c"][1]


def normalise_list(items, rules):
    out = []
    for item in items:
        if not isinstance(item, dict) or "t" not in item:
            out.append(normalise_value(item, rules))
            continue
        kind = item["t"]
        if "spans" in rules and kind == "Span":
            out.extend(normalise_list(item["c"][1], rules))
            continue
        if "divs" in rules and kind == "Div":
            out.extend(normalise_list(item["c"][1], rules))
            continue
        if "links" in rules and kind == "Link" and not re.match(r"[a-z]+:", item["c"][2][0]):
            out.extend(normalise_list(item["c"][1], rules))
            continue
        if "anchors" in rules and kind == "Span" and is_anchor(item):
            continue
        if "anchors" in rules and kind == "Para" and len(item["c"]) == 1 and is_anchor(item["c"][0]):
            continue
        if "empty cells" in rules and kind in ("Para", "Plain") and not item["c"]:
            continue
        if ("chapters" in rules and kind == "Header" and not item["c"][2]
                and "unnumbered" in item["c"][1][1]):
            continue
        if ("formatted links" in rules and kind in FORMATTING
                and any(child.get("t") == "Link" for child in item["c"])):
            out.extend(normalise_list(links_outside(item), rules))
            continue
        if ("nested" in rules and kind in FORMATTING and len(item["c"]) == 1
                and item["c"][0].get("t") == kind):
            out.extend(normalise_list([item["c"][0]], rules))
            continue
        out.append(normalise_value(item, rules))
    if "space" in rules:
        out = fold_space(out)
    return out


def links_outside(formatted):
    """The formatting's content with each link taken out of it and the formatting put inside
    the link instead."""
    kind = formatted["t"]
    pieces, run = [], []
    for child in formatted["c"]:
        if child.get("t") == "Link":
            if run:
                pieces.append({"t": kind, "c": run})
                run = []
            attr, text, target = child["c"]
            pieces.append({"t": "Link", "c": [attr, [{"t": kind, "c": text}], target]})
        else:
            run.append(child)
    if run:
        pieces.append({"t": kind, "c": run})
    return pieces


def fold_space(items):
    folded = []
    for item in items:
        if isinstance(item, dict) and item.get("t") in ("SoftBreak", "Space"):
            item = {"t": "Space"}
            if not folded or folded[-1].get("t") in ("Space", "LineBreak"):
                continue
        elif isinstance(item, dict) and item.get("t") == "LineBreak":
            if folded and folded[-1].get("t") == "Space":
                folded.pop()
        elif (isinstance(item, dict) and item.get("t") == "Str" and folded
              and folded[-1].get("t") == "Str"):
            folded[-1] = {"t": "Str", "c": folded[-1]["c"] + item["c"]}
            continue
        folded.append(item)
    if folded and isinstance(folded[-1], dict) and folded[-1].get("t") == "Space":
        folded.pop()
    return folded


NUMBER = re.compile(r"^(-?\d+(?:\.\d+)?(?:e-?\d+)?)([a-z%]*)$")


def normalise_value(value, rules):
    if isinstance(value, dict):
        kind = value.get("t")
        if kind == "Image" and "images" in rules:
            attr, alt, (url, title) = value["c"]
            value = {"t": "Image", "c": [attr, alt, ["", title]]}
        if kind == "Div" and "cells" in rules and "cell" in value["c"][0][1]:
            (_, classes, pairs), content = value["c"]
            if classes[1:2] not in (["code"], ["raw"]):
                classes = ["cell", "markdown", *classes[2:]]
            value = {"t": "Div", "c": [["", classes, pairs], content]}
        if kind == "Div" and "cells" in rules and value["c"][0][1][:1] == ["output"]:
            (ident, classes, pairs), content = value["c"]
            if classes[1:2] not in (["execute_result"], ["stream"], ["error"]):
                classes = ["output", "display_data", *classes[2:]]
            value = {"t": "Div", "c": [[ident, classes, pairs], content]}
        if kind in ATTR_AT and "names" in rules:
            value = with_html_names(value)
        if kind in ("Header", "Div", "Span", "CodeBlock", "Code", "Link", "Image", "Table",
                    "Figure") and "ids" in rules:
            value = drop_identifier(value)
        if kind in ("Code", "CodeBlock") and "code" in rules:
            (ident, classes, pairs), text = value["c"]
            value = {"t": kind, "c": [[ident, [c for c in classes if c != "sourceCode"], pairs],
                                      text]}
        if kind == "Table" and "tables" in rules:
            value = table_without_record_attrs(value)
        return {k: (normalise_list(v, rules) if isinstance(v, list) else
                    normalise_value(v, rules)) for k, v in value.items()}
    if isinstance(value, list):
        return normalise_list(value, rules)
    if isinstance(value, float) and "numbers" in rules:
        return round(value, 2)
    if isinstance(value, str) and "numbers" in rules:
        m = NUMBER.match(value)
        if m:
            return f"{round(float(m.group(1)), 2)}{m.group(2)}"
    return value


def table_without_record_attrs(table):
    attr, caption, colspecs, head, bodies, foot = table["c"]
    none = ["", [], []]

    def rows(rs):
        return [[none, [[none, *cell[1:]] for cell in r[1]]] for r in rs]
    return {"t": "Table", "c": [
        attr, caption, [[align, {"t": "ColWidthDefault"}] for align, _ in colspecs],
        [none, rows(head[1])],
        [[none, body[1], rows(body[2]), rows(body[3])] for body in bodies],
        [none, rows(foot[1])]]}


# Where a node kind holds its Attr.
ATTR_AT = {"Header": 1, **{kind: 0 for kind in (
    "Div", "Span", "CodeBlock", "Code", "Link", "Image", "Table", "Figure")}}
NOT_IN_NAMES = re.compile(r"[\s\"'<>=/&]")


def with_html_names(node):
    content = list(node["c"])
    ident, classes, pairs = content[ATTR_AT[node["t"]]]
    content[ATTR_AT[node["t"]]] = [ident, classes,
                                   [[NOT_IN_NAMES.sub("", key), v] for key, v in pairs]]
    return {"t": node["t"], "c": content}


def drop_identifier(node):
    content = node["c"]
    if node["t"] in ("Header",):
        return {"t": node["t"], "c": [content[0], ["", *content[1][1:]], *content[2:]]}
    if isinstance(content, list) and content and isinstance(content[0], list) and len(content[0]) == 3:
        return {"t": node["t"], "c": [["", *content[0][1:]], *content[1:]]}
    return node


# ---- The run over the whole corpus -------------------------------------------------------

@pytest.fixture(scope="module")
def findings(tmp_path_factory):
    return examine(tmp_path_factory.mktemp("real"))


def examine(root):
    """(file, output, check) -> what went wrong, for every fault found in the corpus."""
    outputs = convert_all()
    found = {}
    for (name, out), result in outputs.items():
        if isinstance(result, Exception):
            found[(name, out, "convert")] = str(result)

    def ok(out):
        return {name: outputs[(name, out)] for name in FILES
                if not isinstance(outputs[(name, out)], Exception)}

    keys = {}
    packages = {}
    for out in ("docx", "odt"):
        for i, (name, package) in enumerate(ok(out).items()):
            key = f"{out}{i}.{out}"
            keys[key] = (name, out)
            packages[key] = package
    books = {}
    for i, (name, book) in enumerate(ok("epub").items()):
        keys[f"book{i}.epub"] = (name, "epub")
        books[f"book{i}.epub"] = book
    adoc = ok("asciidoc")
    latex = {f"tex{i}": ok("latex")[name] for i, name in enumerate(LATEX_SAMPLE)
             if name in ok("latex")}

    # LibreOffice runs in the background, like the other programs, while this process works.
    background = concurrent.futures.ThreadPoolExecutor(1)
    libreoffice = background.submit(run_libreoffice, packages, root)
    epubcheck = start_epubcheck(books, root)
    asciidoctor, adoc_input = start_asciidoctor(list(adoc.values()))
    lualatex = start_lualatex(latex, root)
    adoc_messages = asciidoctor.communicate(adoc_input, timeout=1800)[0]

    for name, package in ok("docx").items():
        problem = python_docx_problem(package)
        if problem:
            found[(name, "docx", "python-docx")] = problem
    for name, text in ok("ipynb").items():
        problem = nbformat_problem(text)
        if problem:
            found[(name, "ipynb", "nbformat")] = problem
    for name, text in ok("rst").items():
        problem = docutils_problem(text)
        if problem:
            found[(name, "rst", "docutils")] = problem
    for name, text in ok("html").items():
        tree = outputs[(name, "json")]
        problem = html5lib_problem(text, None if isinstance(tree, Exception) else tree)
        if problem:
            found[(name, "html", "html5lib")] = problem
    for name, text in ok("json").items():
        try:
            json.loads(text)
        except ValueError as e:
            found[(name, "json", "json")] = str(e)
    for name, text in ok("plain").items():
        problem = word_problem(name, text)
        if problem:
            found[(name, "plain", "words")] = problem
    for name in FILES:
        for target, problem in round_trip_problem(name, outputs).items():
            found[(name, target, "round trip")] = problem

    for name, result in zip(adoc, json.loads(adoc_messages)):
        messages = result["messages"]
        if messages:
            found[(name, "asciidoc", "asciidoctor")] = "; ".join(messages[:5])[:600]
    background.shutdown()
    for key, opened in libreoffice.result().items():
        if not opened:
            found[keys[key] + ("libreoffice",)] = "LibreOffice did not open the package"
    for key, lines in epubcheck_results(epubcheck).items():
        if lines:
            found[keys[key] + ("epubcheck",)] = " | ".join(lines[:4])[:800]
    names = {f"tex{i}": name for i, name in enumerate(LATEX_SAMPLE)}
    for key, run in lualatex.items():
        log = run.communicate(timeout=1800)[0].decode("utf-8", "replace")
        if run.returncode != 0:
            error = next((line for line in log.splitlines() if line.startswith("!")), log[-300:])
            found[(names[key], "latex", "lualatex")] = error
    return found


@pytest.mark.parametrize("name", FILES)
def test_real_document(name, findings):
    found = {key: v for key, v in findings.items() if key[0] == name}
    unexpected = {key: v for key, v in found.items() if key not in KNOWN}
    mended = [key for key in KNOWN if key[0] == name and key not in found]
    assert not unexpected and not mended, (
        "\n".join(f"new fault {key}: {v}" for key, v in unexpected.items())
        + "".join(f"\nlisted but no longer failing (remove from KNOWN): {key}" for key in mended))


def test_known_failures_name_corpus_files():
    assert not [key for key in KNOWN if key[0] not in FILES]
