"""convert: argument binding, format names, the kinds of data, errors and the JSON road."""

import os
import subprocess
import sys
import textwrap
import threading

import pytest

import velmoran
from velmoran import ConversionError, convert

EMPTY = '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[]}'
HELLO = (
    '{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":'
    '[{"t":"Str","c":"Hello"},{"t":"Space"},{"t":"Str","c":"w\u00f6rld"}]}]}'
)
KNOWN = (
    "markdown, commonmark, gfm, pandoc_markdown, html, docx, odt, epub, ipynb, latex, rst, "
    "asciidoc, json, plain"
)
BINARY_OUTPUTS = {"docx", "odt", "epub"}


def data_error(type_name):
    return (
        f"data must be str, bytes, bytearray or a buffer, not {type_name}; "
        "a DOCX document has to be bytes"
    )


# ---- the JSON road ----


@pytest.mark.parametrize("document", [EMPTY, HELLO])
def test_json_to_json_round_trips_with_one_final_line_feed(document):
    out = convert(document, "json", "json")
    assert type(out) is str
    assert out == document + "\n"
    assert convert(out, "json", "json") == out
    assert convert(document + "\n\n\r\n \t", "JSON", "json") == out


def test_every_output_format_answers_with_its_type():
    for name in velmoran.write_formats():
        out = convert(EMPTY, "json", name)
        assert type(out) is (bytes if name in BINARY_OUTPUTS else str), name


def test_json_reader_failures_are_conversion_errors():
    for data in ["", "null", "{}", "[", EMPTY + "x", b"\xff"]:
        with pytest.raises(ConversionError, match=r"^invalid json input: ") as info:
            convert(data, "json", "json")
        # JSON input is not checked for UTF-8 up front: its reader words its own faults.
        assert "not UTF-8" not in str(info.value)


# ---- arguments ----

D = EMPTY


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((D, "json"), {}, "convert() missing 1 required positional argument: 'to_format'"),
        ((D,), {}, "convert() missing 2 required positional arguments: 'from_format' and "
                   "'to_format'"),
        ((), {}, "convert() missing 3 required positional arguments: 'data', 'from_format', "
                 "and 'to_format'"),
        ((), {"to_format": "json"}, "convert() missing 2 required positional arguments: "
                                    "'data' and 'from_format'"),
        ((D,), {"to_format": "json"}, "convert() missing 1 required positional argument: "
                                      "'from_format'"),
        ((), {"from_format": "json", "to_format": "json"},
         "convert() missing 1 required positional argument: 'data'"),
        ((D, "json", "json", "x"), {}, "convert() takes 3 positional arguments but 4 were given"),
        ((D, "json", "json", 4, 5), {"nope": 1},
         "convert() takes 3 positional arguments but 5 were given"),
        ((D, "json", "json"), {"data": D}, "convert() got multiple values for argument 'data'"),
        ((D, "json"), {"from_format": "json", "to_format": "json"},
         "convert() got multiple values for argument 'from_format'"),
        ((D, "json", "json"), {"format": "x"},
         "convert() got an unexpected keyword argument 'format'"),
        # Keywords are checked in the order given, and before anything is found missing.
        ((D,), {"nope": 1}, "convert() got an unexpected keyword argument 'nope'"),
        ((D, "json", "json"), {"data": 1, "nope": 2},
         "convert() got multiple values for argument 'data'"),
        ((D, "json", "json"), {"nope": 2, "data": 1},
         "convert() got an unexpected keyword argument 'nope'"),
        # Arguments are bound before any of them is looked at.
        ((1, 2, 3), {"x": 1}, "convert() got an unexpected keyword argument 'x'"),
        ((D, 1), {}, "convert() missing 1 required positional argument: 'to_format'"),
    ],
)
def test_argument_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        convert(*args, **kwargs)
    assert str(info.value) == message


def test_all_keywords_in_any_order():
    expected = EMPTY + "\n"
    assert convert(data=D, from_format="json", to_format="json") == expected
    assert convert(to_format="json", data=D, from_format="json") == expected
    assert convert(D, to_format="json", from_format="json") == expected


@pytest.mark.parametrize(
    "from_format, to_format, message",
    [
        (1, "json", "argument 'from_format': 'int' object cannot be converted to 'str'"),
        (b"json", "json", "argument 'from_format': 'bytes' object cannot be converted to 'str'"),
        ("json", None, "argument 'to_format': 'NoneType' object cannot be converted to 'str'"),
        # Both names are taken as text before either is parsed.
        ("nope", 1.5, "argument 'to_format': 'float' object cannot be converted to 'str'"),
    ],
)
def test_format_name_must_be_str(from_format, to_format, message):
    with pytest.raises(TypeError) as info:
        convert(D, from_format, to_format)
    assert str(info.value) == message


def test_format_name_type_error_names_the_qualified_type():
    class Outer:
        class Inner:
            pass

    with pytest.raises(TypeError, match=r"^argument 'from_format': '[\w.<>]*Outer\.Inner' "):
        convert(D, Outer.Inner(), "json")


def test_str_subclasses_are_names_and_data():
    class Name(str):
        pass

    assert convert(Name(D), Name("json"), Name("Json")) == D + "\n"


@pytest.mark.parametrize("args", [(D, "js\ud800", "json"), (D, "json", "\udfff"), ("\ud800", "json", "json")])
def test_lone_surrogates_raise_unicode_encode_error(args):
    with pytest.raises(UnicodeEncodeError):
        convert(*args)


# ---- format names ----


@pytest.mark.parametrize(
    "name, shown",
    [
        ('nope', '"nope"'),
        (' html', '" html"'),
        ('html ', '"html "'),
        ('', '""'),
        ('MD_', '"MD_"'),
        ('a"b\\c', '"a\\"b\\\\c"'),
        ('x\ny\tz', '"x\\ny\\tz"'),
        ('caf\u00e9', '"caf\u00e9"'),
        ("it's", '"it\'s"'),
        ('\u00c9PUB', '"\u00c9PUB"'),  # a non-ASCII capital is not folded
    ],
)
def test_unknown_format_names(name, shown):
    with pytest.raises(ValueError) as info:
        convert(D, name, "json")
    assert type(info.value) is ValueError
    assert str(info.value) == f"unknown input format {shown}; known formats: {KNOWN}"
    with pytest.raises(ValueError) as info:
        convert(D, "json", name)
    assert str(info.value) == f"unknown output format {shown}; known formats: {KNOWN}"


def test_names_are_checked_before_data():
    with pytest.raises(ValueError, match=r'^unknown input format "nope";'):
        convert(1, "nope", "json")
    with pytest.raises(ValueError, match=r'^unknown output format "nope";'):
        convert(1, "json", "nope")
    with pytest.raises(ValueError, match=r'^unknown input format "a";'):
        convert(None, "a", "b")
    with pytest.raises(ValueError, match=r"^data must be"):
        convert(1, "json", "json")


@pytest.mark.parametrize(
    "name, shown",
    [
        ("latex", "latex"), ("tex", "latex"), ("TeX", "latex"),
        ("rst", "rst"), ("rest", "rst"), ("restructuredtext", "rst"),
        ("asciidoc", "asciidoc"), ("adoc", "asciidoc"), ("asciidoctor", "asciidoc"),
        ("plain", "plain"), ("text", "plain"), ("TXT", "plain"),
    ],
)
@pytest.mark.parametrize("to_format", ["json", "docx", "ipynb", "plain"])
def test_output_only_formats_cannot_be_read(name, shown, to_format):
    with pytest.raises(ConversionError) as info:
        convert(EMPTY, name, to_format)
    assert str(info.value) == f"cannot read {shown}: it is an output-only format"


@pytest.mark.parametrize(
    "name, shown",
    [
        ("commonmark", "markdown"), ("CommonMark", "markdown"),
        ("markdown", "pandoc_markdown"), ("MarkDown", "pandoc_markdown"),
        ("md", "pandoc_markdown"), ("pandoc-markdown", "pandoc_markdown"),
        ("pandoc_markdown", "pandoc_markdown"), ("markdown_github", "pandoc_markdown"),
        ("gfm", "gfm"), ("GFM", "gfm"),
        ("html", "html"), ("HTML", "html"), ("htm", "html"), ("Html5", "html"),
        ("ipynb", "ipynb"), ("jupyter", "ipynb"), ("Notebook", "ipynb"),
    ],
)
def test_text_inputs_must_be_utf8_and_show_display_names(name, shown):
    # The UTF-8 check runs before the reader, so this holds whether the reader exists yet.
    for to_format in ["json", "docx"]:
        with pytest.raises(ConversionError) as info:
            convert(b"\xff", name, to_format)
        assert str(info.value) == (
            f"invalid {shown} input: not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"
        )


@pytest.mark.parametrize(
    "data, text",
    [
        (b"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"),
        (b"abc\xe2\x82", "incomplete utf-8 byte sequence from index 3"),
        (b"\xc3\x28", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"\xe2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 0"),
        (b"\xf0\x9f\x98\x80x\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 5"),
        (b"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"ok\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 2"),
        (b"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"),
    ],
)
def test_utf8_error_indexes(data, text):
    with pytest.raises(ConversionError) as info:
        convert(data, "html", "json")
    assert str(info.value) == f"invalid html input: not UTF-8: {text}"


# ---- kinds of data ----


class IndexOnly:
    """An integer only through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "make",
    [
        lambda b: b,
        lambda b: b.decode(),
        lambda b: bytearray(b),
        lambda b: memoryview(b),
        lambda b: list(b),
        lambda b: tuple(b),
        lambda b: [IndexOnly(x) for x in b],
        lambda b: [bool(x) and x for x in b],
        lambda b: type("B", (bytes,), {})(b),
        lambda b: type("S", (str,), {})(b.decode()),
    ],
    ids=["bytes", "str", "bytearray", "memoryview", "list", "tuple", "index", "mixed",
         "bytes-subclass", "str-subclass"],
)
def test_data_kinds_convert_alike(make):
    data = make(HELLO.encode())
    assert convert(data, "json", "json") == HELLO + "\n"


# An ASCII str is read in place on interpreters that allow it; every other str is encoded. A
# subclass is always encoded, whatever its methods say.
@pytest.mark.parametrize("text", ["Hello world", "Hello w\u00f6rld \U0001f6e0"])
@pytest.mark.parametrize("kind", [str, type("S", (str,), {}),
                                  type("Liar", (str,), {"isascii": lambda self: True})])
def test_str_inputs_read_alike(text, kind):
    assert convert(kind(text), "gfm", "plain") == text + "\n"


@pytest.mark.parametrize(
    "data, type_name",
    [
        (1, "int"),
        (None, "NoneType"),
        (1.5, "float"),
        ({"a": 1}, "dict"),
        ({1, 2}, "set"),
        ((x for x in b"{}"), "generator"),
        (iter(b"{}"), "bytes_iterator"),
        ([123, 256], "list"),
        ([123, -1], "list"),
        ([123, "a"], "list"),
        ([123, 1.0], "list"),
        ([2**70], "list"),
        ((1, 2, 300), "tuple"),
        (["{"], "list"),
        (memoryview(b"\x00\x01\x00\x00").cast("i"), "memoryview"),
    ],
)
def test_unusable_data(data, type_name):
    with pytest.raises(ValueError) as info:
        convert(data, "json", "json")
    assert type(info.value) is ValueError
    assert str(info.value) == data_error(type_name)


def test_integer_sequences_of_any_byte_are_taken():
    # range(256) is a sequence of all byte values: taken, then refused by the JSON reader.
    with pytest.raises(ConversionError, match=r"^invalid json input: "):
        convert(range(256), "json", "json")
    with pytest.raises(ConversionError, match=r"^invalid json input: "):
        convert([255], "json", "json")
    with pytest.raises(ConversionError, match=r"^invalid html input: not UTF-8: .* index 128$"):
        convert(range(256), "html", "json")


class FakeSequence:
    """A sequence over some bytes whose length and items can misbehave."""

    def __init__(self, data, length=None, length_error=None, item_error=None, at=0):
        self.data = data
        self.length = len(data) if length is None else length
        self.length_error = length_error
        self.item_error = item_error
        self.at = at

    def __len__(self):
        if self.length_error is not None:
            raise self.length_error
        return self.length

    def __getitem__(self, i):
        if self.item_error is not None and i == self.at:
            raise self.item_error
        return self.data[i]


def test_a_lying_length_does_not_size_the_buffer():
    # Regression: the length once sized the buffer up front, so this exhausted memory.
    for length in [sys.maxsize, 2**40, 0, 1]:
        assert convert(FakeSequence(HELLO.encode(), length=length), "json", "json") == HELLO + "\n"


def test_a_length_that_cannot_be_read_is_ignored():
    data = FakeSequence(HELLO.encode(), length_error=TypeError("no length"))
    assert convert(data, "json", "json") == HELLO + "\n"


@pytest.mark.parametrize("error", [RuntimeError("boom"), TypeError("t"), OSError("o")])
def test_ordinary_errors_while_reading_data_become_the_data_error(error):
    data = FakeSequence(HELLO.encode(), item_error=error, at=3)
    with pytest.raises(ValueError) as info:
        convert(data, "json", "json")
    assert str(info.value) == data_error("FakeSequence")
    assert info.value.__context__ is None


class Interrupt(BaseException):
    pass


@pytest.mark.parametrize(
    "make",
    [
        lambda: FakeSequence(b"{}", item_error=KeyboardInterrupt(), at=1),
        lambda: FakeSequence(b"{}", item_error=Interrupt(), at=0),
        lambda: FakeSequence(b"{}", length_error=KeyboardInterrupt()),
        lambda: [123, type("I", (), {"__index__": lambda self: (_ for _ in ()).throw(Interrupt())})()],
    ],
    ids=["item-keyboard-interrupt", "item-base-exception", "len-keyboard-interrupt", "index"],
)
def test_base_exceptions_while_reading_data_pass_through(make):
    # Regression: every error used to be replaced by the data ValueError, Ctrl-C included.
    with pytest.raises((KeyboardInterrupt, Interrupt)):
        convert(make(), "json", "json")


def test_running_out_of_memory_raises_memory_error():
    # Regression: running out of memory during a conversion ended the whole process.
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("an address-space limit does not mix with the sanitizer runtime")
    try:
        import resource  # noqa: F401
    except ImportError:
        pytest.skip("no resource module")
    code = textwrap.dedent(
        """
        import resource
        import velmoran
        n = 64 << 20
        head = b'{"pandoc-api-version":[1,23,1],"meta":{},"blocks":[{"t":"Para","c":[{"t":"Str","c":"'
        data = b"".join([head, b"a" * n, b'"}]}]}'])
        with open("/proc/self/status") as f:
            vm = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
        # Room for Python to go on, not for another copy of the input.
        limit = vm + (32 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            velmoran.convert(data, "json", "json")
        except MemoryError as e:
            print("MemoryError:", e)
        else:
            print("converted")
        """
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=dict(os.environ), timeout=300)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "MemoryError: the conversion ran out of memory"


# ---- threads ----


def big_document(paragraphs):
    para = '{"t":"Para","c":[{"t":"Str","c":"Some"},{"t":"Space"},{"t":"Str","c":"text."}]}'
    return ('{"pandoc-api-version":[1,23,1],"meta":{},"blocks":['
            + ",".join([para] * paragraphs) + "]}")


def test_other_threads_run_while_a_conversion_runs():
    document = big_document(200_000).encode()
    state = {"converting": False, "seen": 0, "stop": False}

    def watcher():
        import time

        while not state["stop"]:
            if state["converting"]:
                state["seen"] += 1
            time.sleep(0.0001)  # gives the lock back at once

    old = sys.getswitchinterval()
    # With a long switch interval this thread only runs while the converting thread lets
    # go of the interpreter lock by itself.
    sys.setswitchinterval(30)
    thread = threading.Thread(target=watcher)
    thread.start()
    try:
        for _ in range(5):
            state["converting"] = True
            out = convert(document, "json", "json")
            state["converting"] = False
            if state["seen"]:
                break
    finally:
        state["stop"] = True
        sys.setswitchinterval(old)
        thread.join()
    assert out == document.decode() + "\n"
    assert state["seen"] > 0


def test_conversions_in_parallel_threads_agree():
    documents = [big_document(n) for n in (1, 50, 500, 5000)]
    results = {}

    def work(i):
        results[i] = [convert(documents[i % 4], "json", "json") for _ in range(5)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(8):
        assert results[i] == [documents[i % 4] + "\n"] * 5
