#!/usr/bin/env python3
"""Writes src/core/unicode_tables.cpp from the Unicode 16.0 character data.

    python3 tools/gen_unicode.py [--data DIR] [--out FILE] [--check]

The data folder holds range files (`CODE ; VALUE` or `FIRST..LAST ; VALUE`) of the properties
and mappings; east_asian_width.txt (every code point whose East_Asian_Width is not N) and
canonical_combining_class.txt (every code point whose class is not 0) are taken from
tools/unicode-16.0/ when the data folder lacks them. The generated
C++ is committed, so the build never reads the data. After writing (or with --check, instead
of writing) the script parses the emitted tables back, looks up every code point
0..10FFFF the way unicode.cpp does, and compares each property and mapping with the data.
"""

import argparse
import bisect
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_DATA = ROOT.parent / "shared" / "unicode-16.0"
# East_Asian_Width and Canonical_Combining_Class are kept beside this script (see its
# README); a data folder that holds them too is read first.
KEPT_DATA = ROOT / "tools" / "unicode-16.0"
DEFAULT_OUT = ROOT / "src" / "core" / "unicode_tables.cpp"
MAX_CODE = 0x10FFFF

# The order of vel::unicode::GeneralCategory.
CATEGORIES = [
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs",
    "Co", "Cn",
]
BINARY = [
    ("Alphabetic", "kAlphabetic"),
    ("White_Space", "kWhiteSpace"),
    ("Grapheme_Extend", "kGraphemeExtend"),
    ("Lowercase", "kLowercase"),
    ("Uppercase", "kUppercase"),
]
MAX_SPECIAL = 3
# Tables of code points with a property value, from a range file: (file, name, values).
VALUED = [
    ("east_asian_width.txt", "kWide", {"W", "F"}),
    ("canonical_combining_class.txt", "kCombining", None),  # any class but 0
]


# ---- reading the data ---------------------------------------------------------------------

def read_lines(path):
    """Yields (first, last, value) for each data line of a range file."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        codes, sep, value = line.partition(";")
        if not sep:
            sys.exit(f"{path}:{number}: no ';'")
        codes = codes.strip()
        first, _, last = codes.partition("..")
        first = int(first, 16)
        last = int(last, 16) if last else first
        if not 0 <= first <= last <= MAX_CODE:
            sys.exit(f"{path}:{number}: bad range {codes}")
        yield first, last, value.strip()


def read_data(data):
    category = [None] * (MAX_CODE + 1)
    for first, last, value in read_lines(data / "general_category.txt"):
        if value not in CATEGORIES:
            sys.exit(f"general_category.txt: unknown category {value}")
        for c in range(first, last + 1):
            if category[c] is not None:
                sys.exit(f"general_category.txt: U+{c:04X} listed twice")
            category[c] = value
    missing = [c for c in range(MAX_CODE + 1) if category[c] is None]
    if missing:
        sys.exit(f"general_category.txt: U+{missing[0]:04X} has no category")

    binary = {name: set() for name, _ in BINARY}
    for first, last, value in read_lines(data / "binary_properties.txt"):
        if value not in binary:
            sys.exit(f"binary_properties.txt: unknown property {value}")
        binary[value].update(range(first, last + 1))

    valued = {}
    for file, name, values in VALUED:
        path = data / file if (data / file).exists() else KEPT_DATA / file
        if not path.exists():
            sys.exit(f"{path}: missing")
        codes = set()
        for first, last, value in read_lines(path):
            if (value != "0") if values is None else (value in values):
                codes.update(range(first, last + 1))
        valued[name] = codes

    def mapping(name, several):
        result = {}
        for first, last, value in read_lines(data / name):
            if first != last:
                sys.exit(f"{name}: a mapping line names one code point")
            mapped = [int(v, 16) for v in value.split()]
            if not mapped or len(mapped) > (MAX_SPECIAL if several else 1):
                sys.exit(f"{name}: U+{first:04X} maps to {len(mapped)} code points")
            if any(not 0 < m <= MAX_CODE for m in mapped):
                sys.exit(f"{name}: U+{first:04X} maps outside the code space")
            if first in result:
                sys.exit(f"{name}: U+{first:04X} listed twice")
            result[first] = tuple(mapped) if several else mapped[0]
        return result

    return {
        "category": category,
        "binary": binary,
        "valued": valued,
        "simple_lower": mapping("simple_lowercase.txt", False),
        "simple_upper": mapping("simple_uppercase.txt", False),
        "special_lower": mapping("special_lowercase.txt", True),
        "special_upper": mapping("special_uppercase.txt", True),
    }


# ---- building the tables ------------------------------------------------------------------

def category_starts(category):
    """(first, category) wherever the category changes."""
    starts = []
    for c, value in enumerate(category):
        if not starts or starts[-1][1] != value:
            starts.append((c, value))
    return starts


def code_ranges(codes):
    ranges = []
    for c in sorted(codes):
        if ranges and ranges[-1][1] == c - 1:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return ranges


def case_runs(mapping):
    """Greedy runs (first, last, delta, stride) with stride 1 or 2 and disjoint spans.

    A stride-2 run only steps over code points that have no mapping, so no span covers
    a code point of another run and a binary search by first code point finds the run.
    """
    codes = sorted(mapping)
    runs = []
    i = 0
    while i < len(codes):
        first = codes[i]
        delta = mapping[first] - first
        last = first
        stride = 1
        j = i + 1
        if j < len(codes) and mapping[codes[j]] - codes[j] == delta:
            step = codes[j] - first
            if step == 1 or (step == 2 and first + 1 not in mapping):
                stride = step
        while j < len(codes):
            nxt = codes[j]
            if nxt != last + stride or mapping[nxt] - nxt != delta:
                break
            if stride == 2 and last + 1 in mapping:
                break
            last = nxt
            j += 1
        runs.append((first, last, delta, stride))
        i = j
    return runs


# ---- writing C++ --------------------------------------------------------------------------

def rows(items, per_line):
    lines = []
    for k in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[k:k + per_line]))
    return "\n".join(lines)


def emit(tables):
    out = [
        "// Generated by tools/gen_unicode.py from the Unicode 16.0 character data; do not edit.",
        '#include "core/unicode_tables.hpp"',
        "",
        "namespace vel::unicode::tables {",
        "namespace {",
        "",
        *("// " + ", ".join(f"{i} {CATEGORIES[i]}" for i in range(k, k + 10))
          for k in range(0, len(CATEGORIES), 10)),
        "constexpr std::uint32_t kGeneralCategoryData[] = {",
        rows([f"0x{first << 8 | CATEGORIES.index(value):08X}u,"
              for first, value in tables["category"]], 6),
        "};",
    ]
    for name in [n for _, n in BINARY] + [n for _, n, _ in VALUED]:
        out += ["", f"constexpr CodeRange {name}Data[] = {{",
                rows([f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in tables[name]], 5), "};"]
    for name in ("kSimpleLowercase", "kSimpleUppercase"):
        out += ["", f"constexpr CaseRun {name}Data[] = {{",
                rows([f"{{0x{a:04X}, 0x{b:04X}, {d}, {s}}},"
                      for a, b, d, s in tables[name]], 3), "};"]
    for name in ("kSpecialLowercase", "kSpecialUppercase"):
        items = []
        for code, mapped in tables[name]:
            slots = list(mapped) + [0] * (MAX_SPECIAL - len(mapped))
            items.append(f"{{0x{code:04X}, {{" + ", ".join(f"0x{m:04X}" for m in slots) + "}},")
        out += ["", f"constexpr SpecialCase {name}Data[] = {{", rows(items, 2), "};"]
    out += ["", "}  // namespace", ""]
    for name in (["kGeneralCategory"] + [n for _, n in BINARY] + [n for _, n, _ in VALUED] +
                 ["kSimpleLowercase", "kSimpleUppercase", "kSpecialLowercase",
                  "kSpecialUppercase"]):
        kind = {"kGeneralCategory": "std::uint32_t", "kSimpleLowercase": "CaseRun",
                "kSimpleUppercase": "CaseRun", "kSpecialLowercase": "SpecialCase",
                "kSpecialUppercase": "SpecialCase"}.get(name, "CodeRange")
        out.append(f"const std::span<const {kind}> {name}{{{name}Data}};")
    out += ["", "}  // namespace vel::unicode::tables", ""]
    return "\n".join(out)


def build(data):
    tables = {"category": category_starts(data["category"])}
    for prop, name in BINARY:
        tables[name] = code_ranges(data["binary"][prop])
    for _, name, _ in VALUED:
        tables[name] = code_ranges(data["valued"][name])
    tables["kSimpleLowercase"] = case_runs(data["simple_lower"])
    tables["kSimpleUppercase"] = case_runs(data["simple_upper"])
    tables["kSpecialLowercase"] = sorted(data["special_lower"].items())
    tables["kSpecialUppercase"] = sorted(data["special_upper"].items())
    return tables


# ---- checking the emitted source against the data -----------------------------------------

def parse_emitted(source):
    """Reads each `constexpr T kNameData[] = {...};` array of the emitted source back."""
    arrays = {}
    pattern = re.compile(r"constexpr (\w+(?:::\w+)?) (k\w+)Data\[\] = \{(.*?)\n\};", re.S)
    for match in pattern.finditer(source):
        kind, name, body = match.groups()
        numbers = [int(t.rstrip("u"), 0)
                   for t in re.findall(r"-?0x[0-9A-Fa-f]+u?|-?\d+", body)]
        width = {"std::uint32_t": 1, "CodeRange": 2, "CaseRun": 4, "SpecialCase": 4}[kind]
        if len(numbers) % width:
            sys.exit(f"check: {name} has a partial entry")
        arrays[name] = [tuple(numbers[k:k + width]) for k in range(0, len(numbers), width)]
    return arrays


def check(source, data):
    """Compares every code point's properties, as the emitted tables give them, with the data."""
    arrays = parse_emitted(source)
    expected = ["kGeneralCategory"] + [n for _, n in BINARY] + [n for _, n, _ in VALUED] + [
        "kSimpleLowercase", "kSimpleUppercase", "kSpecialLowercase", "kSpecialUppercase"]
    if sorted(arrays) != sorted(expected):
        sys.exit(f"check: emitted arrays {sorted(arrays)}")
    for name, entries in arrays.items():
        keys = [e[0] for e in entries]
        if keys != sorted(set(keys)):
            sys.exit(f"check: {name} is not sorted ascending without repeats")

    # Mirrors of the lookups in unicode.cpp: the last entry starting at or before c.
    cat_keys = [e[0] for e in arrays["kGeneralCategory"]]
    if cat_keys[0] >> 8 != 0:
        sys.exit("check: the category table does not start at U+0000")

    def category(c):
        k = bisect.bisect_right(cat_keys, c << 8 | 0xFF) - 1
        return CATEGORIES[cat_keys[k] & 0xFF]

    def in_ranges(name):
        ranges = arrays[name]
        firsts = [r[0] for r in ranges]
        for (_, b), (a2, _) in zip(ranges, ranges[1:]):
            if a2 <= b:
                sys.exit(f"check: {name} ranges overlap")

        def test(c):
            k = bisect.bisect_right(firsts, c) - 1
            return k >= 0 and c <= ranges[k][1]
        return test

    def simple(name):
        runs = arrays[name]
        firsts = [r[0] for r in runs]
        for r, r2 in zip(runs, runs[1:]):
            if r2[0] <= r[1]:
                sys.exit(f"check: {name} runs overlap")

        def lookup(c):
            k = bisect.bisect_right(firsts, c) - 1
            if k < 0:
                return c
            first, last, delta, stride = runs[k]
            if c <= last and (c - first) % stride == 0:
                return c + delta
            return c
        return lookup

    def special(name):
        table = {e[0]: tuple(m for m in e[1:] if m) for e in arrays[name]}
        return table.get

    props = {prop: in_ranges(name) for prop, name in BINARY}
    valued = {name: in_ranges(name) for _, name, _ in VALUED}
    lower, upper = simple("kSimpleLowercase"), simple("kSimpleUppercase")
    special_lower, special_upper = special("kSpecialLowercase"), special("kSpecialUppercase")
    faults = 0
    for c in range(MAX_CODE + 1):
        got = [category(c)] + [props[p](c) for p, _ in BINARY] + [
            valued[n](c) for _, n, _ in VALUED] + [
            lower(c), upper(c), special_lower(c), special_upper(c)]
        want = [data["category"][c]] + [c in data["binary"][p] for p, _ in BINARY] + [
            c in data["valued"][n] for _, n, _ in VALUED] + [
            data["simple_lower"].get(c, c), data["simple_upper"].get(c, c),
            data["special_lower"].get(c), data["special_upper"].get(c)]
        if got != want:
            faults += 1
            if faults <= 10:
                print(f"check: U+{c:04X}: tables give {got}, data gives {want}",
                      file=sys.stderr)
    if faults:
        sys.exit(f"check: {faults} code points differ")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", type=Path, default=DEFAULT_DATA)
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT)
    parser.add_argument("--check", action="store_true",
                        help="only check the existing output against the data")
    args = parser.parse_args()

    data = read_data(args.data)
    if args.check:
        source = args.out.read_text(encoding="utf-8")
    else:
        source = emit(build(data))
    check(source, data)
    if not args.check:
        args.out.write_text(source, encoding="utf-8")
    print(f"{args.out}: every code point checked")


if __name__ == "__main__":
    main()
