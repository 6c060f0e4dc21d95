#!/usr/bin/env python3
"""Include check of the layers of the media library, the descriptor media
library and the scheduler.

The folders of media/ are layers, bottom up:

  base < layout, engine, hdc < interfaces < vpc, proxies < jpeg < graph, managers < api

and so are the folders of media_lang/:

  base < image, video < api

and those of scheduler/:

  base < host < managers < model < kernels, events < api

with scheduler/dump (the dump record schemas, no sources of the library's
own) standing outside the order.

A file may include files of its own folder (sub-folders count as their top
folder: vpc/config, vpc/executors, vpc/processor and vpc/manager are all
vpc, graph/kernels is graph) and of any folder of a lower layer of its
library; it may include nothing of another folder of its own layer, nor of a
higher layer. The platform stand-ins (platform/) sit below the libraries and
include nothing of them.

Each include is resolved as the compiler resolves it: a quoted one in the
includer's folder first, then in the library's include roots (media_lang/
includes its headers by their bare names, each of its folders being a
root); one in angle brackets in the roots only. An include that resolves
outside the repository (a system or dependency header) is not checked.
Exits 1 and lists every include that breaks an order (and every folder of a
library that its order does not place).

Usage: scripts/check-layers.py [repository root]
"""

import os
import re
import sys

# Per library: its folder, its layers bottom up, the folders that stand
# outside the order, and the include roots its build gives the compiler
# after the includer's own folder.
LIBRARIES = [
    {
        "top": "media",
        "name": "the media library",
        "layers": [
            ["base"],
            ["layout", "engine", "hdc"],
            ["interfaces"],
            ["vpc", "proxies"],
            ["jpeg"],
            ["graph", "managers"],
            ["api"],
        ],
        "unranked": [],
        "roots": ["include", "media", "platform/include"],
    },
    {
        "top": "media_lang",
        "name": "the descriptor media library",
        "layers": [
            ["base"],
            ["image", "video"],
            ["api"],
        ],
        "unranked": [],
        "roots": ["include", "media_lang/base", "media_lang/image", "media_lang/video", "media_lang/api",
                  "media", "platform/include"],
    },
    {
        "top": "scheduler",
        "name": "the scheduler",
        "layers": [
            ["base"],
            ["host"],
            ["managers"],
            ["model"],
            ["kernels", "events"],
            ["api"],
        ],
        "unranked": ["dump"],
        "roots": ["include", "scheduler", "platform/include"],
    },
]
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp")
# The included name is group 1 for the quoted form, group 2 for the angle one.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)


def files_under(root, top):
    for folder, dirs, names in os.walk(os.path.join(root, top)):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCES):
                yield os.path.relpath(os.path.join(folder, name), root)


def includes(text):
    """(name, angled, offset) of each include of a source text."""
    for m in INCLUDE.finditer(text):
        angled = m.group(1) is None
        yield (m.group(2) if angled else m.group(1)), angled, m.start()


def resolve(root, includer, text, roots, angled=False):
    """The repository path the include names, or None outside the repository."""
    for base in ([] if angled else [os.path.dirname(includer)]) + roots:
        path = os.path.normpath(os.path.join(base, text))
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def layer_folder(top, path):
    """The layer folder of a file of library `top`: the first folder below it."""
    parts = path.split(os.sep)
    return parts[1] if len(parts) > 2 and parts[0] == top else None


def order_text(lib):
    return " < ".join(", ".join(folders) for folders in lib["layers"])


def check_library(root, lib, script):
    top = lib["top"]
    rank = {folder: r for r, folders in enumerate(lib["layers"]) for folder in folders}
    problems = []
    unplaced = set()
    for path in files_under(root, top):
        own = layer_folder(top, path)
        if own is None or own in lib["unranked"]:
            continue
        if own not in rank:
            unplaced.add(own)
            continue
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        for name, angled, offset in includes(text):
            target = resolve(root, path, name, lib["roots"], angled)
            other = layer_folder(top, target) if target else None
            if other is None or other == own or other in lib["unranked"]:
                continue
            if other not in rank:
                unplaced.add(other)
                continue
            if rank[other] >= rank[own]:
                line = text.count("\n", 0, offset) + 1
                how = "its own layer" if rank[other] == rank[own] else "a higher layer"
                problems.append("%s:%d: includes %s (%s, %s)" % (path, line, name, other, how))
    for folder in sorted(unplaced):
        problems.append("%s/%s/: a folder the layer order does not place (add it to %s)"
                        % (top, folder, script))
    return problems


def check_platform(root):
    """The platform stand-ins include nothing of the libraries above them."""
    problems = []
    tops = [lib["top"] for lib in LIBRARIES]
    # The libraries' folders, and the folders of theirs that are include roots.
    roots = ["platform/include", "include"] + tops + [
        r for lib in LIBRARIES for r in lib["roots"] if r.startswith(lib["top"] + "/")]
    for path in files_under(root, "platform"):
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        for name, angled, offset in includes(text):
            target = resolve(root, path, name, roots, angled)
            for lib in LIBRARIES:
                if target and target.startswith(lib["top"] + os.sep):
                    line = text.count("\n", 0, offset) + 1
                    problems.append("%s:%d: includes %s (%s, above the platform)"
                                    % (path, line, name, lib["name"]))
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    script = os.path.relpath(os.path.abspath(__file__), root)
    status = 0
    platform = check_platform(root)
    for lib in LIBRARIES:
        problems = check_library(root, lib, script)
        if problems:
            status = 1
            print("Includes against the layers of %s (%s):" % (lib["name"], order_text(lib)))
            for p in problems:
                print("  " + p)
        else:
            print("%s/ includes follow the layers: %s" % (lib["top"], order_text(lib)))
    if platform:
        status = 1
        print("Includes of the platform stand-ins from above them:")
        for p in platform:
            print("  " + p)
    return status


if __name__ == "__main__":
    sys.exit(main())
