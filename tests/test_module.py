"""The module surface: names, lists, docstrings, the exception class and importing."""

import importlib
import os
import subprocess
import sys
import textwrap

import pytest

import velmoran
import velmoran._velmoran as ext

ALL_FORMATS = [
    "markdown", "commonmark", "gfm", "pandoc_markdown", "html", "docx", "odt",
    "epub", "ipynb", "latex", "rst", "asciidoc", "json", "plain",
]
READ_FORMATS = [
    "markdown", "commonmark", "gfm", "pandoc_markdown", "html", "docx", "odt",
    "epub", "ipynb", "json",
]

CONVERT_DOC = (
    "Convert a document from one format to another.\n"
    "\n"
    "`data` may be `str` or `bytes`; DOCX input has to be `bytes`. The\n"
    "result is `str` for a text format and `bytes` for DOCX, which is what\n"
    "a caller wants to write to a file or hand to a model."
)
FORMATS_DOC = (
    "Every format name `convert` knows, in either direction.\n"
    "\n"
    "**Not every one of these can be both read and written**, which is why\n"
    "[`read_formats`] and [`write_formats`] exist beside it: `pandoc_markdown`\n"
    "is read-only and `plain`, `latex`, `rst` and `asciidoc` are write-only.\n"
    "Saying \"every format `convert` accepts\" and meaning the union is what\n"
    "made the test that iterated this fail the moment a read-only format\n"
    "existed."
)


def test_version_and_names():
    assert velmoran.__version__ == "1.0.1"
    assert ext.__all__ == [
        "convert", "formats", "read_formats", "write_formats", "ConversionError", "__version__",
    ]
    assert velmoran.__all__ == ext.__all__
    for name in ext.__all__:
        assert getattr(velmoran, name) is getattr(ext, name)
    assert ext.__doc__ == ""
    assert velmoran.__doc__ == ""
    assert ext.__name__ == "velmoran._velmoran"


def test_format_lists():
    assert velmoran.formats() == ALL_FORMATS
    assert velmoran.write_formats() == ALL_FORMATS
    assert velmoran.read_formats() == READ_FORMATS
    # pandoc_markdown can be written, whatever the formats docstring says.
    assert "pandoc_markdown" in velmoran.write_formats()


@pytest.mark.parametrize("function", ["formats", "read_formats", "write_formats"])
def test_format_lists_are_new_each_call(function):
    f = getattr(velmoran, function)
    first = f()
    second = f()
    assert first is not second
    first.append("nonsense")
    first[0] = "changed"
    assert f() == second


@pytest.mark.parametrize("function", ["formats", "read_formats", "write_formats"])
def test_format_lists_take_no_arguments(function):
    f = getattr(velmoran, function)
    # The interpreter words this itself; newer ones put the module name in front.
    with pytest.raises(TypeError, match=rf"\b{function}\(\) takes no arguments \(1 given\)$"):
        f(1)
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        f(x=1)


def test_docstrings_and_signatures():
    assert velmoran.convert.__doc__ == CONVERT_DOC
    assert velmoran.convert.__text_signature__ == "(data, from_format, to_format)"
    assert velmoran.formats.__doc__ == FORMATS_DOC
    assert velmoran.read_formats.__doc__ == "The formats a document can be converted **from**."
    assert velmoran.write_formats.__doc__ == "The formats a document can be converted **to**."
    for name in ["formats", "read_formats", "write_formats"]:
        assert getattr(velmoran, name).__text_signature__ == "()"
        assert getattr(velmoran, name).__name__ == name
    assert velmoran.convert.__module__ == "velmoran._velmoran"


def test_conversion_error_class():
    error = velmoran.ConversionError
    assert error.__bases__ == (ValueError,)
    assert error.__module__ == "velmoran"
    assert error.__name__ == "ConversionError"
    assert error.__doc__ == (
        "A document could not be read as the format it was said to be, or could not be "
        "written as the format asked for."
    )
    with pytest.raises(ValueError) as info:
        velmoran.convert("", "latex", "json")
    assert type(info.value) is error
    assert info.value.args == ("cannot read latex: it is an output-only format",)


def test_reimport_gives_the_same_module():
    convert = ext.convert
    error = ext.ConversionError
    saved = sys.modules.pop("velmoran._velmoran")
    try:
        again = importlib.import_module("velmoran._velmoran")
        assert again is saved
        assert again.convert is convert
        assert again.ConversionError is error
        assert again.__all__ == [
            "convert", "formats", "read_formats", "write_formats", "ConversionError",
            "__version__",
        ]
    finally:
        sys.modules["velmoran._velmoran"] = saved


def _subinterpreter_runner():
    """Returns code that imports velmoran in a subinterpreter and prints what happened."""
    return textwrap.dedent(
        """
        import sys
        code = (
            "try:\\n"
            "    import velmoran\\n"
            "    result = 'imported'\\n"
            "except ImportError as e:\\n"
            "    result = 'ImportError'\\n"
            "except BaseException as e:\\n"
            "    result = type(e).__name__\\n"
            "import os\\n"
            "os.write(int(fd), result.encode())\\n"
        )
        import os
        r, w = os.pipe()
        code = "fd = %d\\n" % w + code
        import velmoran  # the main interpreter imports first
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            try:
                import _interpreters as interpreters
            except ImportError:
                interpreters = None
        if interpreters is not None:
            interp = interpreters.create()
            try:
                interpreters.run_string(interp, code)
            finally:
                interpreters.destroy(interp)
        else:
            try:
                import _testcapi
            except ImportError:
                print("unavailable")
                sys.exit(0)
            _testcapi.run_in_subinterp(code)
        os.close(w)
        print(os.read(r, 100).decode())
        """
    )


def test_second_interpreter_gets_import_error():
    result = subprocess.run(
        [sys.executable, "-c", _subinterpreter_runner()],
        capture_output=True, text=True, env=dict(os.environ), timeout=120,
    )
    assert result.returncode == 0, result.stderr
    if result.stdout.strip() == "unavailable":
        pytest.skip("this interpreter cannot create a subinterpreter")
    assert result.stdout.strip() == "ImportError"
