#!/usr/bin/env python3
"""Prints the include arrows of the program that run from a lower floor to a higher one.

The program is built in floors, lowest first:

  base       base/                         JSON, text, ASCII, UTF-8 paths
  platform   platform/                     the interfaces the core uses
  core       app/ bridge/ downloads/ policy/ startup/ tray/ update/
                                           the system's own code, no toolkit
  adapters   adapters/                     Qt, curl and Win32 behind the interfaces
  main       main/                         the composition root, sees every floor

A file may include files of its own floor or of a lower one. Within the adapters, the
Qt toolkit (adapters/qt) never includes the web engine (adapters/qtwebengine), which
stands on it, so that a second engine replaces one folder. An arrow into main/ is
not counted: the composition root is the one place that wires the floors together.
The core's folders form one floor, itself in layers: startup/ (the command line, and the
start that builds the services and runs them) stands on top, and no other folder of the
core includes it; below it, bridge/ wires the services together (the window controls of
app/, the desktop, downloads/, tray/) and update/ stands on tray/ and downloads/; tray/
stands on app/ and downloads/, and app/ (settings, resources, log, window controls),
downloads/ and policy/ (the rules of pages and windows) see only base/ and platform/. An include from another folder of the core into
startup/, and two folders of one floor that include each other, count with the arrows
up. The adapters' includes of the core are listed too (allowed: the adapters stand above
it; each is a place where the core could hand a value over instead), and so are the
folders that include libcurl's headers (<curl/...>: its HTTP client in the adapters, its
URL parser in base/), for information; --check ignores them.

Usage: scripts/include_graph.py [--root DIR] [--check] [--verbose] [--largest [N]]
"""

import argparse
import collections
import os
import re
import sys

FLOORS = ["base", "platform", "core", "adapters", "main"]
# Folders of one floor where the first never includes the second.
NEVER = [("adapters/qt", "adapters/qtwebengine")]
# The folder of a floor that no other folder of that floor includes.
TOP_OF_FLOOR = {"core": "startup"}
FLOOR_OF_TOP = {
    "base": "base",
    "platform": "platform",
    "app": "core",
    "bridge": "core",
    "downloads": "core",
    "policy": "core",
    "startup": "core",
    "tray": "core",
    "update": "core",
    "adapters": "adapters",
    "main": "main",
}
SOURCE_ENDINGS = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CURL_INCLUDE = re.compile(r'^\s*#\s*include\s+<(curl/[^>]+)>')


def floor_of(path):
    return FLOOR_OF_TOP.get(path.split("/", 1)[0])


def folder_of(path):
    """The folder an arrow is drawn from: the top folder, or two levels where a top
    folder holds several rooms (platform/qt before the adapters had their own)."""
    parts = path.split("/")
    if len(parts) > 2 and parts[0] in ("platform", "adapters"):
        return "/".join(parts[:2])
    return parts[0]


def program_sources(root):
    for top in sorted(FLOOR_OF_TOP):
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, source, included):
    """The program file an include names: from the source root (the include path of
    every target), else beside the including file. None for generated headers."""
    for candidate in (included, os.path.join(os.path.dirname(source), included)):
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)) and floor_of(candidate):
            return candidate
    return None


def includes(root, sources):
    for source in sources:
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match:
                    target = resolve(root, source, match.group(1))
                    if target and target != source:
                        yield source, number, target


def curl_includes(root, sources):
    for source in sources:
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = CURL_INCLUDE.match(line)
                if match:
                    yield source, number, match.group(1)


def line_count(root, path):
    with open(os.path.join(root, path), "rb") as f:
        return sum(1 for _ in f)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."),
                        help="source tree (default: this script's tree)")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 when any arrow runs up")
    parser.add_argument("--verbose", "-v", action="store_true",
                        help="name every include line behind an arrow")
    parser.add_argument("--largest", nargs="?", type=int, const=10, metavar="N",
                        help="also print the N largest program files (default 10)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    sources = list(program_sources(root))
    rank = {floor: i for i, floor in enumerate(FLOORS)}
    up = collections.defaultdict(list)
    between = collections.defaultdict(list)
    into_core = collections.defaultdict(list)
    for source, number, target in includes(root, sources):
        low, high = floor_of(source), floor_of(target)
        if high == "main":
            continue
        arrow = (folder_of(source), folder_of(target))
        below_top = low == high and arrow[0] != arrow[1] and TOP_OF_FLOOR.get(high) == arrow[1]
        if rank[low] < rank[high] or arrow in NEVER or below_top:
            up[arrow].append((source, number, target))
        elif low == high and arrow[0] != arrow[1]:
            between[arrow].append((source, number, target))
        if low == "adapters" and high == "core":
            into_core[arrow].append((source, number, target))

    def show(arrows):
        for (src, dst), lines in sorted(arrows.items()):
            print(f"  {src} ({floor_of(src)}) -> {dst} ({floor_of(dst)}): {len(lines)}")
            if args.verbose:
                for source, number, target in lines:
                    print(f"      {source}:{number} -> {target}")

    print(f"Arrows up: {len(up)} ({sum(len(v) for v in up.values())} include lines)")
    show(up)
    both_ways = {a: v for a, v in between.items() if (a[1], a[0]) in between}
    print(f"Folders of one floor that include each other: {len(both_ways) // 2} pairs")
    show(both_ways)
    print(f"Adapters that include the core: {len(into_core)} arrows "
          f"({sum(len(v) for v in into_core.values())} include lines)")
    show(into_core)
    curl = collections.defaultdict(list)
    for source, number, header in curl_includes(root, sources):
        curl[folder_of(source)].append((source, number, header))
    print(f"Folders that include libcurl's headers: {len(curl)} "
          f"({sum(len(v) for v in curl.values())} include lines)")
    for folder, lines in sorted(curl.items()):
        print(f"  {folder} ({floor_of(folder)}): {len(lines)}")
        if args.verbose:
            for source, number, header in lines:
                print(f"      {source}:{number} -> <{header}>")

    if args.largest:
        sizes = sorted(((line_count(root, p), p) for p in sources), reverse=True)
        print(f"Largest program files ({len(sources)} files):")
        for lines, path in sizes[: args.largest]:
            print(f"  {lines:6} {path}")

    return 1 if args.check and (up or both_ways) else 0


if __name__ == "__main__":
    sys.exit(main())
