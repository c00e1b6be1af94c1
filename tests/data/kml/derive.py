#!/usr/bin/env python3
"""Derives the expected kmlfolders output for each shared KML sample with an independent XML
parser (expat, without namespace processing, so names compare as written), for review by hand.

Usage: derive.py SHARED_KML_DIR OUT_DIR. For a file that must fail, the .expected file holds
"status 1" and then the report's type and message.
"""
import os
import sys
import xml.parsers.expat


def listing(data):
    stack = []          # [tag, text-parts-or-None] per open element
    folders = []        # pre-order: (folder index, [names])
    open_folders = []
    has_document = False
    names_by_folder = {}
    order = []

    parser = xml.parsers.expat.ParserCreate()
    parser.buffer_text = True
    captures = []       # open name elements being captured: list of part lists

    def start(tag, attrs):
        nonlocal has_document
        if tag == "Document":
            has_document = True
        parent = stack[-1][0] if stack else None
        entry = [tag, None, None]
        if tag == "Folder":
            key = len(order)
            order.append(key)
            names_by_folder[key] = []
            entry[2] = key
        if tag == "name" and stack and stack[-1][0] == "Folder":
            entry[1] = []
            names_by_folder[stack[-1][2]].append(entry[1])
        stack.append(entry)

    def end(tag):
        stack.pop()

    def chars(text):
        for entry in stack:
            if entry[1] is not None:
                entry[1].append(text)

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    parser.Parse(data, True)
    if not has_document:
        return None
    out = []
    for key in order:
        for parts in names_by_folder[key]:
            out.append("\t" + "".join(parts) + "\r\n")
    return "".join(out)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    for name in sorted(os.listdir(src)):
        if not name.endswith(".kml"):
            continue
        with open(os.path.join(src, name), "rb") as f:
            data = f.read()
        try:
            text = listing(data)
        except xml.parsers.expat.ExpatError as e:
            text = "status 1\nNOT-XML %s (review by hand)\n" % e
        if text is None:
            text = ("status 1\nquill.dom.ElementNotFoundException Element of type 'Element' "
                    "matching {Document} not found.\n")
        with open(os.path.join(dst, name[:-4] + ".expected"), "w", encoding="utf-8",
                  newline="") as f:
            f.write(text)
        print(name, "->", text.count("\r\n") if not text.startswith("status") else text.split("\n")[1][:60])


if __name__ == "__main__":
    main()
