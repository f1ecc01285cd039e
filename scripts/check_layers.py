#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer it may not use.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository root)

The layers and their allowed edges are the table in ROOT/src/layers.txt.
Every quoted include is checked; each violation is printed as
"path:line: layer -> layer: include" and the exit status is 1.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}


def read_table(path):
    """Returns (prefix -> layer, layer -> allowed layers) from the table file."""
    prefixes, allowed = {}, {}
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        head, arrow, tail = line.partition("->")
        fields = head.split()
        if not arrow or len(fields) != 2:
            raise SystemExit(f"{path}:{number}: expected 'layer prefix -> layers...'")
        layer, prefix = fields
        if prefix in prefixes:
            raise SystemExit(f"{path}:{number}: prefix {prefix} is listed twice")
        prefixes[prefix] = layer
        allowed[layer] = set(tail.split()) | {layer}
    for layer, targets in allowed.items():
        unknown = targets - allowed.keys()
        if unknown:
            raise SystemExit(f"{path}: layer {layer} names unknown layers {sorted(unknown)}")
    return prefixes, allowed


def layer_of(path, prefixes):
    """The layer of the longest prefix matching path, or None."""
    best = None
    for prefix, layer in prefixes.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, layer)
    return best[1] if best else None


def violations(root):
    src = root / "src"
    prefixes, allowed = read_table(src / "layers.txt")
    found = []
    for file in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        name = file.relative_to(src).as_posix()
        layer = layer_of(name, prefixes)
        if layer is None:
            found.append(f"src/{name}: file belongs to no layer")
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            target_layer = layer_of(target, prefixes)
            if target_layer is None:
                found.append(f"src/{name}:{number}: {layer} -> ?: \"{target}\" belongs to no layer")
            elif target_layer not in allowed[layer]:
                found.append(f"src/{name}:{number}: {layer} -> {target_layer}: \"{target}\"")
    return found


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) break the layer table in src/layers.txt", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
