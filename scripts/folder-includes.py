#!/usr/bin/env python3
"""Names every project header by its folder: `#include "Session.h"` becomes
`#include "run/Session.h"` in src/, tests/, bench/ and tools/.

    python3 scripts/folder-includes.py          rewrite in place, print what changed
    python3 scripts/folder-includes.py --check  change nothing; list every bare include of a
                                                header under src/ and exit 1 if there is one

A project header is a header directly in a folder of src/ (src/run/Session.h); it is always
named with that folder, also from a file of the same folder. The tests', benchmarks' and tools'
own helpers (tests/support/PtyLine.h) keep their bare names: they are no layer of the program.
Should two folders hold a header of the same name, the including file's own folder wins; any
other such include is printed and left for a person to settle.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCANNED = ("src", "tests", "bench", "tools")
SOURCE_SUFFIXES = {".cpp", ".h", ".c", ".hpp", ".cc"}
INCLUDE = re.compile(r'^(\s*#\s*include\s+")([^"/]+\.h)(".*)$')


def header_folders():
    """Maps each header's file name to the src/ folders that hold one of that name."""
    folders = {}
    for header in sorted((ROOT / "src").glob("*/*.h")):
        folders.setdefault(header.name, []).append(header.parent.name)
    return folders


def source_files():
    for top in SCANNED:
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file() and "node_modules" not in path.parts:
                yield path


def own_folder(path):
    """The src/ folder a file lies in, or None for a file outside src/."""
    rel = path.relative_to(ROOT).parts
    return rel[1] if rel[0] == "src" and len(rel) > 2 else None


def main():
    check = "--check" in sys.argv[1:]
    folders = header_folders()
    rewritten = 0
    bare = []
    unsettled = []
    for path in source_files():
        lines = path.read_text(encoding="utf-8").splitlines(keepends=True)
        changed = False
        for i, line in enumerate(lines):
            match = INCLUDE.match(line)
            if not match or match.group(2) not in folders:
                continue
            name = match.group(2)
            where = f"{path.relative_to(ROOT)}:{i + 1}"
            choices = folders[name]
            if len(choices) > 1:
                if own_folder(path) in choices:
                    choices = [own_folder(path)]
                else:
                    unsettled.append(f"{where}: {name} is in {', '.join(choices)}")
                    continue
            if check:
                bare.append(f"{where}: {name} -> {choices[0]}/{name}")
                continue
            lines[i] = f"{match.group(1)}{choices[0]}/{name}{match.group(3)}"
            if not lines[i].endswith("\n") and line.endswith("\n"):
                lines[i] += "\n"
            changed = True
            rewritten += 1
        if changed:
            path.write_text("".join(lines), encoding="utf-8")
    for entry in unsettled:
        print("unsettled:", entry)
    if check:
        for entry in bare:
            print("bare include:", entry)
        return 1 if bare or unsettled else 0
    print(f"{rewritten} includes named by their folder")
    return 1 if unsettled else 0


if __name__ == "__main__":
    sys.exit(main())
