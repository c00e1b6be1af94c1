#!/usr/bin/env python3
"""Checks which layers' objects call into which: every symbol a layer's objects need from another
layer must come from a layer it links (CMakeLists.txt's quill_layer lines, followed through), or
both layers must be in the one link unit below, whose layers link only as a whole because the
virtual tables of Element and Document tie them together. A new upward call outside the unit, or
a layer joining it, fails with the symbols that do it.

Usage: scripts/link_direction.py BUILD_DIR   (a build whose layer object libraries are built)
"""
import glob
import os
import re
import subprocess
import sys

# The layers that link only as one: core declares Element and Document, the others define their
# virtual members. Growing this set is a design decision, to be made here and in the README.
LINK_UNIT = {"core", "parser", "queries", "content", "style", "forms"}


def declared_layers(cmake_lists):
    """{directory: (target, [directories it links])} from the quill_layer lines."""
    text = open(cmake_lists, encoding="utf-8").read()
    targets = {}
    for target, directory, deps in re.findall(r"^quill_layer\((\w+) (\w+)([^)]*)\)", text, re.M):
        targets[target] = (directory, deps.split())
    return {d: (t, [targets[x][0] for x in deps]) for t, (d, deps) in targets.items()}


def reachable(layers, start):
    seen, todo = set(), list(layers[start][1])
    while todo:
        d = todo.pop()
        if d not in seen:
            seen.add(d)
            todo.extend(layers[d][1])
    return seen


def symbols(objects):
    """(defined, undefined): strong definitions only, since inline functions are everywhere."""
    out = subprocess.run(["nm", "-P"] + objects, capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind.isupper() and kind != "W":
            defined.add(name)
    return defined, undefined - defined


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    return out.stdout.splitlines() if out.returncode == 0 else names


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    layers = declared_layers(os.path.join(root, "CMakeLists.txt"))
    unknown = LINK_UNIT - layers.keys()
    if unknown:
        sys.exit(f"links: no layer called {', '.join(sorted(unknown))} in CMakeLists.txt")
    tables = {}
    for directory, (target, _) in layers.items():
        objects = glob.glob(os.path.join(build, "CMakeFiles", f"{target}.dir", "src", directory, "*.o"))
        if not objects:
            sys.exit(f"links: no objects of {target} under {build}: build the layers first")
        tables[directory] = symbols(objects)
    failures = 0
    inside = 0
    for user in sorted(layers):
        allowed = reachable(layers, user)
        for provider in sorted(layers):
            if provider == user or provider in allowed:
                continue
            needed = sorted(tables[user][1] & tables[provider][0])
            if not needed:
                continue
            if user in LINK_UNIT and provider in LINK_UNIT:
                inside += len(needed)
                continue
            failures += 1
            print(f"links: {user} calls into {provider}, which it does not link:", file=sys.stderr)
            for name in demangle(needed[:10]):
                print(f"  {name}", file=sys.stderr)
            if len(needed) > 10:
                print(f"  ... and {len(needed) - 10} more", file=sys.stderr)
    if failures:
        print("links: move the code to a layer that may call it, or link the layer in "
              "CMakeLists.txt; the link unit in scripts/link_direction.py is the last resort",
              file=sys.stderr)
        return 1
    unit = ", ".join(sorted(LINK_UNIT))
    print(f"links: every layer calls only the layers it links, but inside the unit {unit} "
          f"({inside} symbols against the layering)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
