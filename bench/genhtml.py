#!/usr/bin/env python3
"""Writes a large HTML page: the head of a source page, then the content of its
body repeated until the output reaches --size bytes, then the page's end.

    genhtml.py --source PAGE.html --size 100M -o OUT.html
"""
import argparse
import re
import sys


def parse_size(text):
    m = re.fullmatch(r"(\d+(?:\.\d+)?)([KkMmGg]?)", text)
    if not m:
        raise argparse.ArgumentTypeError(f"bad size {text!r}")
    scale = {"": 1, "k": 1 << 10, "m": 1 << 20, "g": 1 << 30}[m.group(2).lower()]
    return int(float(m.group(1)) * scale)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", required=True)
    ap.add_argument("--size", type=parse_size, required=True)
    ap.add_argument("-o", "--output", required=True)
    args = ap.parse_args()

    with open(args.source, "rb") as f:
        page = f.read()
    start = re.search(rb"<body\b[^>]*>", page, re.IGNORECASE)
    end = page.lower().rfind(b"</body")
    if not start or end < start.end():
        sys.exit(f"{args.source}: no <body> element")
    head, body, tail = page[: start.end()], page[start.end() : end], page[end:]
    with open(args.output, "wb") as out:
        out.write(head)
        written = len(head) + len(tail)
        while written < args.size:
            out.write(body)
            written += len(body)
        out.write(tail)


if __name__ == "__main__":
    main()
