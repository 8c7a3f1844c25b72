"""A conversion needs the same stack whatever thread calls it: the deepest document each
reader accepts, of each kind of container, converts to every format in threads of 128 KiB (the
default of Pythons built on musl) and of 1 MiB just as in a thread of the default size."""
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

from fixtures.nesting import WRITTEN, deepest_documents

STACKS = {"default": 0, "1 MiB": 1 << 20, "128 KiB": 128 << 10}

# Converts each document of a group to every format in a thread of each stack size, printing
# one line per conversion as it ends, so that a crash names the conversion it happened in.
CHILD = textwrap.dedent("""
    import hashlib, pickle, sys, threading
    import velmoran

    stacks, writers, documents = pickle.load(sys.stdin.buffer)

    def convert_all(stack):
        for reader, data in documents:
            for writer in writers:
                print(stack, writer, sep="\t", end="\t", flush=True)
                try:
                    output = velmoran.convert(data, reader, writer)
                except velmoran.ConversionError as error:
                    print("refused:", error, flush=True)
                else:
                    if isinstance(output, str):
                        output = output.encode()
                    print(hashlib.sha256(output).hexdigest(), flush=True)

    for name, size in stacks.items():
        threading.stack_size(size)
        thread = threading.Thread(target=convert_all, args=(name,))
        thread.start()
        thread.join()
""")


def convert_in_child(documents, stacks=STACKS):
    """{(stack, writer): outcome} for one document in a child process; fails naming the
    conversion a child died in or whose outcome did not come back."""
    run = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, timeout=900,
                         input=pickle.dumps((stacks, WRITTEN, documents)), env=dict(os.environ))
    outcomes = {}
    for line in run.stdout.decode().splitlines():
        stack, writer, outcome = (line.split("\t", 2) + ["", ""])[:3]
        outcomes[(stack, writer)] = outcome
    for stack in stacks:
        for writer in WRITTEN:
            assert outcomes.get((stack, writer)), (
                f"converting to {writer} in a thread of {stack} stack did not come back "
                f"(exit status {run.returncode}): {run.stderr.decode()[-2000:]}")
    assert run.returncode == 0, run.stderr.decode()[-2000:]
    return outcomes


DEEPEST = deepest_documents()


@pytest.mark.parametrize("reader, kind, data", DEEPEST,
                         ids=[f"{reader}-{kind}" for reader, kind, _ in DEEPEST])
def test_the_deepest_documents_convert_in_threads_of_any_stack(reader, kind, data):
    outcomes = convert_in_child([(reader, data)])
    for writer in WRITTEN:
        converted = outcomes[("default", writer)]
        # Only a limit on what the conversion builds may refuse, never its depth.
        assert not converted.startswith("refused:") or "conversion limit:" in converted, (
            writer, converted)
        for stack in ("1 MiB", "128 KiB"):
            assert outcomes[(stack, writer)] == converted, (stack, writer)


def test_a_forked_child_converts_in_small_threads():
    # A thread of a small stack converts, then forks: the child, in which that thread is the
    # only one, converts in it again and in a small thread of its own.
    reader, _, data = next(d for d in DEEPEST if d[:2] == ("html", "notes and tables"))
    code = textwrap.dedent("""
        import os, pickle, sys, threading
        import velmoran

        reader, data = pickle.load(sys.stdin.buffer)
        done = []

        def convert():
            velmoran.convert(data, reader, "html")
            done.append(True)

        def in_small_thread(target):
            threading.stack_size(128 << 10)
            thread = threading.Thread(target=target)
            thread.start()
            thread.join()

        def convert_and_fork():
            convert()
            pid = os.fork()
            if pid == 0:
                # The child reports success only when both of its conversions came back.
                done.clear()
                convert()
                in_small_thread(convert)
                os._exit(0 if len(done) == 2 else 1)
            print(os.waitpid(pid, 0)[1])

        in_small_thread(convert_and_fork)
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=300,
                         input=pickle.dumps((reader, data)), env=dict(os.environ))
    assert run.returncode == 0, run.stderr.decode()[-2000:]
    assert run.stdout.decode().split() == ["0"], run.stderr.decode()[-2000:]
