"""Runs one benchmark measurement in a fresh process and prints it as JSON.

usage: worker.py PROGRAM JOB INPUT [THREADS [ROUNDS]]
       worker.py PROGRAM JOB INPUT --stack BYTES ROUNDS
Times one conversion after a warm-up run; reports seconds and the growth of peak memory
over what the process held before converting (the interpreter, the library, the input).
With THREADS, times THREADS threads that each convert the input ROUNDS times (default 10)
after a warm-up conversion of their own, all starting together; reports the wall time of
the batch and the number of conversions.
With --stack, converts in one thread started with a stack of BYTES (0: the default size):
after warm-up conversions, five batches of ROUNDS conversions; reports the processor seconds
(of every thread of the process, so that work handed to another thread counts too) per
conversion of the fastest batch: on a shared machine they vary less than the wall time.
"""

import json
import resource
import sys
import threading
import time


def converter(program: str, job: str):
    if program == "velmoran":
        import velmoran
        if job == "gfm-html":
            return lambda text: velmoran.convert(text, "gfm", "html")
        if job == "json-json":
            return lambda text: velmoran.convert(text, "json", "json")
        if job == "json-latex":
            return lambda text: velmoran.convert(text, "json", "latex")
        if job == "odt-html":
            return lambda data: velmoran.convert(data, "odt", "html")
        if job == "gfm-docx":
            return lambda text: velmoran.convert(text, "gfm", "docx")
        if job == "json-rst":
            return lambda text: velmoran.convert(text, "json", "rst")
        if job == "json-asciidoc":
            return lambda text: velmoran.convert(text, "json", "asciidoc")
        if job == "json-odt":
            return lambda text: velmoran.convert(text, "json", "odt")
        if job == "json-plain":
            return lambda text: velmoran.convert(text, "json", "plain")
        if job == "gfm-gfm":
            return lambda text: velmoran.convert(text, "gfm", "gfm")
        if job == "json-gfm":
            return lambda text: velmoran.convert(text, "json", "gfm")
        if job == "docx-html":
            return lambda data: velmoran.convert(data, "docx", "html")
        if job == "ipynb-gfm":
            return lambda text: velmoran.convert(text, "ipynb", "gfm")
        if job == "epub-html":
            return lambda data: velmoran.convert(data, "epub", "html")
    elif program == "mistune" and job in ("gfm-gfm", "json-gfm"):
        # Its Markdown renderer takes no plugins: CommonMark syntax only.
        import mistune
        from mistune.renderers.markdown import MarkdownRenderer
        return mistune.create_markdown(renderer=MarkdownRenderer())
    elif program == "mdformat" and job in ("gfm-gfm", "json-gfm"):
        import mdformat
        return lambda text: mdformat.text(text, extensions={"gfm"})
    elif program == "mammoth" and job == "docx-html":
        import io
        import mammoth
        return lambda data: mammoth.convert_to_html(io.BytesIO(data)).value
    elif program == "odfpy" and job == "odt-html":
        import io
        from odf.odf2xhtml import ODF2XHTML
        return lambda data: ODF2XHTML(generate_css=False).odf2xhtml(io.BytesIO(data))
    elif program == "nbformat" and job == "ipynb-gfm":
        # The baseline reads the notebook and joins the cell sources; it writes no Markdown.
        import nbformat

        def join_sources(text):
            nb = nbformat.reads(text, as_version=4)
            return "\n\n".join(cell.source for cell in nb.cells)
        return join_sources
    elif program == "ebooklib" and job == "epub-html":
        return ebooklib_bodies
    elif program == "markdown-it-py" and job == "gfm-html":
        from markdown_it import MarkdownIt
        md = MarkdownIt("gfm-like")
        return md.render
    elif program == "mistune" and job == "gfm-html":
        import mistune
        md = mistune.create_markdown(plugins=["table", "strikethrough", "url", "task_lists",
                                              "footnotes"])
        return md
    elif program == "python-markdown" and job == "gfm-html":
        import markdown
        return lambda text: markdown.markdown(text, extensions=["tables", "fenced_code",
                                                               "footnotes"])
    raise SystemExit(f"no job {job} for {program}")


def ebooklib_bodies(data: bytes) -> str:
    # Reads the book and joins the bodies of its chapters, as far as ebooklib goes.
    import tempfile
    import ebooklib
    from ebooklib import epub
    with tempfile.NamedTemporaryFile(suffix=".epub") as f:
        f.write(data)
        f.flush()
        book = epub.read_epub(f.name)
    return "".join(item.get_body_content().decode("utf-8", "replace")
                   for item in book.get_items_of_type(ebooklib.ITEM_DOCUMENT))


def peak_kib() -> int:
    # VmHWM belongs to this process image; ru_maxrss would carry the parent's peak across
    # the exec that started this worker.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def time_threads(convert, text, threads: int, rounds: int) -> float:
    # Every thread warms up on its own (its first conversion sets up what the thread keeps,
    # such as its allocator arena) before the clock starts; the barrier then lets all of
    # them start converting at once, so the wall time shows how far the conversions overlap
    # and not how long the threads took to start.
    ready = threading.Barrier(threads + 1)

    def work():
        convert(text)
        ready.wait()
        for _ in range(rounds):
            convert(text)

    pool = [threading.Thread(target=work) for _ in range(threads)]
    for t in pool:
        t.start()
    ready.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    return time.perf_counter() - start


def time_in_thread(convert, text, stack: int, rounds: int) -> float:
    best = []

    def work():
        for _ in range(max(1, rounds // 10)):
            convert(text)
        for _ in range(5):
            start = time.process_time()
            for _ in range(rounds):
                convert(text)
            best.append((time.process_time() - start) / rounds)

    threading.stack_size(stack)
    thread = threading.Thread(target=work)
    thread.start()
    thread.join()
    return min(best)


def main() -> None:
    program, job, path = sys.argv[1:4]
    if sys.argv[4:5] == ["--stack"]:
        text = open(path, encoding="utf-8").read()
        seconds = time_in_thread(converter(program, job), text, int(sys.argv[5]),
                                 int(sys.argv[6]))
        print(json.dumps({"seconds": seconds}))
        return
    threads = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 10
    if job == "json-gfm" and program != "velmoran":
        # The peers read no tree: they format the Markdown the tree was read from.
        path = path[: -len(".json")] + ".md"
    # Packages are bytes; every other input is text.
    text = (open(path, "rb").read() if path.endswith((".docx", ".odt", ".epub"))
            else open(path, encoding="utf-8").read())
    convert = converter(program, job)
    # Taken before the warm-up run, which is where the peak is first reached.
    before = peak_kib()
    if threads:
        print(json.dumps({"seconds": time_threads(convert, text, threads, rounds),
                          "conversions": rounds * threads}))
        return
    convert(text)  # warm-up
    start = time.perf_counter()
    convert(text)
    elapsed = time.perf_counter() - start
    print(json.dumps({"seconds": elapsed, "peak_growth_kib": peak_kib() - before}))


if __name__ == "__main__":
    main()
