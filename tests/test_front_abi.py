"""The built module keeps to the stable ABI: one exported symbol, only limited-API imports."""

import re
import shutil
import subprocess
import sysconfig

import pytest

import velmoran._velmoran as ext

NM = shutil.which("nm")


def dynamic_symbols(*flags):
    out = subprocess.run([NM, "-D", *flags, ext.__file__], capture_output=True, text=True,
                         check=True).stdout
    symbols = set()
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        kind, name = parts[-2], parts[-1]
        if kind in ("w", "v"):  # weak references the loader may leave unresolved
            continue
        symbols.add(name.split("@")[0])
    return symbols


def limited_api_names():
    """Every identifier the interpreter's headers declare under the 3.9 limited API."""
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        pytest.skip("no C compiler to read the interpreter's headers")
    include = sysconfig.get_paths()["include"]
    result = subprocess.run(
        [compiler, "-E", "-P", "-DPy_LIMITED_API=0x03090000", "-I", include, "-x", "c", "-"],
        input="#include <Python.h>\n", capture_output=True, text=True,
    )
    if result.returncode != 0:
        pytest.skip("the interpreter's headers cannot be preprocessed here")
    return set(re.findall(r"\b_?Py\w*", result.stdout))


@pytest.mark.skipif(NM is None, reason="nm is not installed")
def test_only_the_init_function_is_exported():
    assert dynamic_symbols("--defined-only") == {"PyInit__velmoran"}


@pytest.mark.skipif(NM is None, reason="nm is not installed")
def test_only_limited_api_symbols_are_used():
    used = {s for s in dynamic_symbols("--undefined-only") if re.match(r"_?Py", s)}
    assert used, "the module should import interpreter functions"
    assert used - limited_api_names() == set()
