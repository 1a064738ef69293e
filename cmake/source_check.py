"""What the source checks share: the self-test in a scratch tree and the command line.

A check is a function `breaches(root)` that yields one text per breach ("file:line: what").
"""
import pathlib
import sys
import tempfile

# Folders that only serve the tests.
TEST_ONLY = ("testing/", "fixtures/", "fuzz/", "bench/")


def is_test(rel):
    """A test's own source, or one of the folders that only serve the tests."""
    name = pathlib.PurePosixPath(rel).name
    return rel.startswith(TEST_ONLY) or "_test." in name or "_test_" in name


def product_sources(root):
    """(relative path, path) of every C++ source and header below `root` that is product code:
    no test, nothing in a build folder or a hidden one."""
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        if rel.startswith(("build", ".")) or "/build" in rel or is_test(rel):
            continue
        yield rel, path


def self_test(breaches, files, expected):
    """Writes `files` (relative path: text) into a scratch tree; the check must name exactly the
    `expected` breaches, in order."""
    with tempfile.TemporaryDirectory() as tmp:
        for rel, text in files.items():
            f = pathlib.Path(tmp, rel)
            f.parent.mkdir(parents=True, exist_ok=True)
            f.write_text(text)
        found = list(breaches(pathlib.Path(tmp)))
    if found != expected:
        print("self-test: expected", *expected, "found", *found, sep="\n")
        return 1
    return 0


def main(breaches, self_test_files, summary):
    """`check.py [ROOT]` prints every breach below ROOT (default: here) and exits 1 when there is
    one, `summary` (with {count}) on stderr; `check.py --self-test` runs the self-test, whose files
    and expected breaches `self_test_files()` gives."""
    if sys.argv[1:] == ["--self-test"]:
        return self_test(breaches, *self_test_files())
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(breaches(root))
    for b in found:
        print(b)
    if found:
        print(summary.format(count=len(found)), file=sys.stderr)
        return 1
    return 0
