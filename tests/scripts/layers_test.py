#!/usr/bin/env python3
"""Checks that every source file includes only the project headers that
docs/ARCHITECTURE.md's layer table allows its layer.

Usage: layers_test.py SOURCE_ROOT
A file in src/LAYER/ or tools/ is checked against its layer's row; an
include names a folder (`pc/`, allowing all of it) or one header
(`pc/screen.h`). Includes without a folder are the file's own folder's.
"""
import pathlib
import re
import sys

ROW = re.compile(r"^\|\s*`([a-z]+)/`\s*\|(.*)\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def allowed_by_layer(architecture):
    table = {}
    for line in architecture.read_text(encoding="utf-8").splitlines():
        match = ROW.match(line)
        if match:
            table[match.group(1)] = re.findall(r"`([^`]+)`", match.group(2))
    return table


def layer_and_files(root):
    for layer_dir in sorted((root / "src").iterdir()):
        if layer_dir.is_dir():
            yield layer_dir.name, layer_dir
    yield "tools", root / "tools"


def permits(entries, header):
    return any(header == entry or (entry.endswith("/") and header.startswith(entry))
               for entry in entries)


def main():
    root = pathlib.Path(sys.argv[1])
    table = allowed_by_layer(root / "docs" / "ARCHITECTURE.md")
    faults = []
    for layer, folder in layer_and_files(root):
        if layer not in table:
            faults.append(f"{folder.relative_to(root)}: no row in docs/ARCHITECTURE.md's layer table")
            continue
        for source in sorted(folder.rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            for header in INCLUDE.findall(source.read_text(encoding="utf-8")):
                if "/" not in header:
                    continue  # the file's own folder
                # The tools name their own folders (common/, seal/) relative to tools/.
                if layer == "tools" and (root / "tools" / header).exists():
                    continue
                if not permits(table[layer], header):
                    faults.append(f"{source.relative_to(root)}: includes {header}, "
                                  f"which {layer}/ may not")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(table)} layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
