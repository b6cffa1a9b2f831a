#!/usr/bin/env python3
"""Fails when a source folder includes a header from a folder above it.

The folders form layers; a file may include headers of its own layer and of
the layers below it, never of one above it or of a sibling on the same level:

    platform < model < layout, writers < engine < core < ui

Only quoted includes that name a project folder ("model/shape.h") are read;
system headers and headers next to the file are not layered.

    scripts/check_includes.py [ROOT]     # ROOT defaults to the checkout
Exit status 0 when the layering holds, 1 with one line per upward include.
"""
import pathlib
import re
import sys

# Folder -> level. Folders on the same level may not include each other.
LEVELS = {
    "platform": 0,
    "model": 1,
    "layout": 2,
    "writers": 2,
    "engine": 3,
    "core": 4,
    "ui": 5,
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def violations(root):
    for folder, level in LEVELS.items():
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1).split("/", 1)[0]
                if target == folder or target not in LEVELS:
                    continue
                if LEVELS[target] >= level:
                    where = "a sibling" if LEVELS[target] == level else "a folder above it"
                    yield (f"{path.relative_to(root)}:{number}: {folder}/ includes "
                           f"\"{match.group(1)}\" from {where}")


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = list(violations(root.resolve()))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) break the layering "
              "(platform < model < layout, writers < engine < core < ui)")
        return 1
    print("include layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
