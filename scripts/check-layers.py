#!/usr/bin/env python3
"""Include check of the media library's layers.

The folders of media/ are layers, bottom up:

  base < layout, engine, hdc < interfaces < vpc, proxies < jpeg < graph, managers < api

A file may include files of its own folder (sub-folders count as their top
folder: vpc/config, vpc/executors, vpc/processor and vpc/manager are all
vpc, graph/kernels is graph) and of any folder of a lower layer; it may
include nothing of another folder of its own layer, nor of a higher layer.
The platform stand-ins (platform/) sit below the whole library and include
nothing of it.

Each quoted include is resolved as the compiler resolves it: the includer's
folder first, then the include roots. Exits 1 and lists every include that
breaks the order (and every media/ folder the order does not place).

Usage: scripts/check-layers.py [repository root]
"""

import os
import re
import sys

LAYERS = [
    ["base"],
    ["layout", "engine", "hdc"],
    ["interfaces"],
    ["vpc", "proxies"],
    ["jpeg"],
    ["graph", "managers"],
    ["api"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def files_under(root, top):
    for folder, dirs, names in os.walk(os.path.join(root, top)):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCES):
                yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, includer, text, roots):
    """The repository path the include names, or None outside the repository."""
    for base in [os.path.dirname(includer)] + roots:
        path = os.path.normpath(os.path.join(base, text))
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def media_folder(path):
    """The layer folder of a media/ file: the first folder below media/."""
    parts = path.split(os.sep)
    return parts[1] if len(parts) > 2 and parts[0] == "media" else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    unplaced = set()

    for path in files_under(root, "media"):
        own = media_folder(path)
        if own is None:
            continue
        if own not in RANK:
            unplaced.add(own)
            continue
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        for m in INCLUDE.finditer(text):
            target = resolve(root, path, m.group(1), ["include", "media", "platform/include"])
            other = media_folder(target) if target else None
            if other is None or other == own:
                continue
            if other not in RANK:
                unplaced.add(other)
                continue
            if RANK[other] >= RANK[own]:
                line = text.count("\n", 0, m.start()) + 1
                how = "its own layer" if RANK[other] == RANK[own] else "a higher layer"
                problems.append("%s:%d: includes %s (%s, %s)" % (path, line, m.group(1), other, how))

    for path in files_under(root, "platform"):
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        for m in INCLUDE.finditer(text):
            target = resolve(root, path, m.group(1), ["platform/include", "include", "media"])
            if target and target.startswith("media" + os.sep):
                line = text.count("\n", 0, m.start()) + 1
                problems.append("%s:%d: includes %s (the media library, above the platform)"
                                % (path, line, m.group(1)))

    for folder in sorted(unplaced):
        problems.append("media/%s/: a folder the layer order does not place (add it to %s)"
                        % (folder, os.path.relpath(__file__, root)))
    if problems:
        print("Includes against the media library's layers (%s):" %
              " < ".join(", ".join(folders) for folders in LAYERS))
        for p in problems:
            print("  " + p)
        return 1
    print("media/ includes follow the layers: %s" % " < ".join(", ".join(folders) for folders in LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
