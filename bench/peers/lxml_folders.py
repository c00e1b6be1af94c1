#!/usr/bin/python3
"""Peer for kmlfolders using lxml: for each Folder (pre-order), each direct
<name> child as TAB + full text content + CR LF.

Names match like the namespace-unaware peers: unprefixed Folder/name, in
whatever default namespace (the KML one in practice) applies there.
"""

import sys

from lxml import etree


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: %s FILE.kml\n" % sys.argv[0])
        return 2
    parser = etree.XMLParser(huge_tree=True)
    try:
        tree = etree.parse(sys.argv[1], parser)
    except (etree.XMLSyntaxError, OSError) as exc:
        sys.stderr.write("%s: parse error: %s\n" % (sys.argv[1], exc))
        return 1
    out = sys.stdout.buffer
    chunk = []
    size = 0
    for folder in tree.getroot().iter("{*}Folder"):
        if folder.prefix is not None:
            continue
        for child in folder.iterchildren("{*}name"):
            if child.prefix is not None:
                continue
            text = "".join(child.itertext()).replace("\n", "\r\n")  # text-mode line ends
            line = ("\t" + text + "\r\n").encode("utf-8")
            chunk.append(line)
            size += len(line)
            if size >= 1 << 20:
                out.write(b"".join(chunk))
                chunk.clear()
                size = 0
    out.write(b"".join(chunk))
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
