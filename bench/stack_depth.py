"""The stack conversions take at the deepest nesting each reader accepts.

usage: python3 bench/stack_depth.py [BUILD]   (BUILD: a build folder made with -DVEL_BENCH=ON,
build-bench by default)
Writes the deepest document of each kind of container for each reader (the table of
tests/fixtures/nesting.py, which tests/test_thread_stacks.py converts in threads of
small stacks), converts each to every written format with BUILD/bench/stack_depth, each on a
fresh stack, and prints for each document the most stack a conversion took and to which
format; then the most of all beside the stack a conversion is given (kConversionStack), which
should be at least twice as much. Run it on an optimised build and on a sanitizer build: each
has its own requirement.
"""
import collections
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))

from fixtures.nesting import deepest_documents  # noqa: E402


def main() -> None:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench")
    program = build / "bench" / "stack_depth"
    if not program.exists():
        raise SystemExit(f"{program} is missing: build with -DVEL_BENCH=ON")
    by_reader = collections.defaultdict(list)
    with tempfile.TemporaryDirectory() as folder:
        for n, (reader, kind, data) in enumerate(deepest_documents()):
            path = pathlib.Path(folder) / f"{n}"
            path.write_bytes(data if isinstance(data, bytes) else data.encode())
            by_reader[reader].append((str(path), kind))
        names, taken, given = {}, collections.defaultdict(list), 0
        for reader, files in by_reader.items():
            names.update({path: (reader, kind) for path, kind in files})
            out = subprocess.run([str(program), reader] + [p for p, _ in files],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                fields = line.split("\t")
                if fields[0] == "# kConversionStack":
                    given = int(fields[1])
                    continue
                path, writer, stack, outcome = fields
                taken[names[path]].append((int(stack), writer, outcome))
    print(f"{'reader':11} {'container':15} {'most KiB':>9}  to     (refused by a limit)")
    deepest = (0, "", "")
    for (reader, kind), rows in taken.items():
        stack, writer, _ = max(rows)
        refused = [w for _, w, outcome in rows if outcome != "ok"]
        print(f"{reader:11} {kind:15} {stack / 1024:9.0f}  {writer:6} {' '.join(refused)}")
        deepest = max(deepest, (stack, f"{reader} {kind}", writer))
    stack, document, writer = deepest
    print(f"\nmost stack: {stack / 1024:.0f} KiB ({document} to {writer}); a conversion is "
          f"given {given / 1024:.0f} KiB, {given / stack:.1f} times that")


if __name__ == "__main__":
    main()
