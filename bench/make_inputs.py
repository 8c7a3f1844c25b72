"""Builds the benchmark inputs, reproducibly, into bench/out/inputs/.

prose-1mb.md and prose-10mb.md: real Markdown prose from bench/data/markdown-1mb.md and the
conformance suites' Markdown examples, concatenated to about 1 MB and 10 MB.
dense.md: a generated document dense in tables, lists, code, footnotes and math.
prose-1mb.ipynb and prose-10mb.ipynb: notebooks of the prose in Markdown cells, between code
cells with a stream output and a small PNG output.
Nothing is downloaded.
"""

import json
import pathlib
import random

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "tests" / "data"
OUT = HERE / "out" / "inputs"


def prose_source() -> str:
    parts = [(HERE / "data" / "markdown-1mb.md").read_text(encoding="utf-8")]
    for suite in ("commonmark-0.31.2/spec.json", "gfm-0.29/spec.json"):
        examples = json.loads((DATA / "conformance" / suite).read_text(encoding="utf-8"))
        parts.append("\n\n".join(e["markdown"] for e in examples))
    return "\n\n".join(parts)


def repeat_to(text: str, size: int) -> str:
    out = []
    total = 0
    while total < size:
        out.append(text)
        total += len(text.encode("utf-8"))
    return "\n\n".join(out)


def dense(size: int) -> str:
    rng = random.Random(20261212)
    words = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
             "omicron pi rho sigma tau upsilon phi chi psi omega").split()
    langs = ("python", "c", "rust", "ruby", "bash")

    def sentence(n=12):
        return " ".join(rng.choice(words) for _ in range(n))

    out = []
    total = 0
    note = 0
    while total < size:
        chunk = []
        chunk.append(f"## {sentence(4).title()}\n")
        note += 1
        chunk.append(f"{sentence()} *{sentence(3)}* and **{sentence(2)}** with `code` "
                     f"and math $x^{{{note}}} + \\alpha_i = \\sum_j y_j$ [^n{note}].\n")
        chunk.append(f"[^n{note}]: {sentence(8)}\n")
        chunk.append("| " + " | ".join(sentence(1) for _ in range(4)) + " |\n"
                     "|:--|--:|:-:|---|\n" +
                     "".join("| " + " | ".join(sentence(2) for _ in range(4)) + " |\n"
                             for _ in range(6)))
        chunk.append("".join(f"- {sentence(6)}\n  1. {sentence(4)}\n  2. [x] {sentence(3)}\n"
                             for _ in range(4)))
        lang = rng.choice(langs)
        chunk.append(f"```{lang}\n" + "".join(
            f"def f{i}(x): return x * {i}  # {sentence(3)}\n" for i in range(6)) + "```\n")
        chunk.append(f"> {sentence()}\n> {sentence()}\n")
        chunk.append(f"$$\n\\frac{{a}}{{b}} = \\int_0^1 x^{note % 7}\\,dx\n$$\n")
        text = "\n".join(chunk) + "\n"
        out.append(text)
        total += len(text.encode("utf-8"))
    return "".join(out)


def notebook(prose: str, size: int) -> str:
    import base64
    import zlib
    # A 16 x 16 grey PNG built here, so no image file is needed.
    raw = b"".join(b"\x00" + bytes([128] * 16) for _ in range(16))

    def chunk(kind, data):
        body = kind + data
        return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", (16).to_bytes(4, "big") * 2 + b"\x08\x00\x00\x00\x00")
           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    image = base64.b64encode(png).decode()
    paragraphs = prose.split("\n\n")
    cells, total, i = [], 0, 0
    while total < size:
        text = "\n\n".join(paragraphs[i % len(paragraphs): i % len(paragraphs) + 20])
        i += 20
        cells.append({"cell_type": "markdown", "id": f"m{len(cells)}", "metadata": {},
                      "source": text.splitlines(keepends=True)})
        cells.append({"cell_type": "code", "execution_count": len(cells), "id": f"c{len(cells)}",
                      "metadata": {}, "source": [f"print({i})\n", "show()"],
                      "outputs": [{"name": "stdout", "output_type": "stream", "text": [f"{i}\n"]},
                                  {"data": {"image/png": image, "text/plain": ["<Figure>"]},
                                   "metadata": {}, "output_type": "display_data"}]})
        total += len(text) + len(image) + 200
    return json.dumps({"cells": cells, "metadata": {"kernelspec": {
        "display_name": "Python 3", "language": "python", "name": "python3"}},
        "nbformat": 4, "nbformat_minor": 5}, indent=1)


def main() -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    prose = prose_source()
    (OUT / "prose-1mb.md").write_text(repeat_to(prose, 1_000_000)[:1_000_000] + "\n",
                                      encoding="utf-8")
    (OUT / "prose-10mb.md").write_text(repeat_to(prose, 10_000_000), encoding="utf-8")
    (OUT / "dense-1mb.md").write_text(dense(1_000_000), encoding="utf-8")
    (OUT / "prose-1mb.ipynb").write_text(notebook(prose, 1_000_000), encoding="utf-8")
    (OUT / "prose-10mb.ipynb").write_text(notebook(prose, 10_000_000), encoding="utf-8")
    for p in sorted(OUT.iterdir()):
        print(f"{p.name}: {p.stat().st_size} bytes")


if __name__ == "__main__":
    main()
