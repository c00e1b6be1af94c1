#!/usr/bin/env python3
"""Write a reproducible, realistic KML file of roughly a requested size.

    bench/genkml.py --size 100M --seed 1 -o out.kml

Sizes take K/M/G suffixes (powers of 1024) or plain bytes. Output stops at
the first placemark that reaches the size, then every open element is
closed, so the file is always well-formed. Same seed and size give the
same bytes (only random.random() is used, whose stream is stable across
Python versions). Standard library only.
"""

import argparse
import html
import random
import re
import sys

KML_NS = "http://www.opengis.net/kml/2.2"
MAX_DEPTH = 6
FLUSH_CHARS = 4 << 20

# Already escaped for XML; a mix of plain ASCII, entities, character
# references and raw UTF-8 so parsers must decode and pass bytes through.
PLACES = [
    "Zürich", "Kraków", "São Paulo", "Île-de-France", "Ålesund", "Łódź",
    "Москва", "東京", "Reykjavík", "Malmö", "Genève", "Córdoba", "Århus",
    "Berlin", "Oslo", "Lyon", "Porto", "Dublin", "Seattle", "Nairobi",
    "Caf&#233; Central", "Rock &amp; Roll", "A &lt; B", "x &gt; y",
    "&quot;Old Town&quot;", "Tom &amp; Jerry&apos;s", "&#x4E2D;&#x6587;",
    "Bahnhofstra&#xDF;e", "Stra&#223;e &amp; Platz", "N&#xED;mes",
]
# CDATA holds raw text, so it gets the decoded spellings.
PLACES_RAW = [html.unescape(p) for p in PLACES]
KINDS = [
    "Region", "District", "Trail", "Route", "Survey", "Layer", "Stops",
    "Sites", "Tracks", "Area", "Zone", "Set",
]
WORDS = [
    "river", "bridge", "station", "hill", "lake", "market", "tower", "gate",
    "park", "harbour", "chapel", "mill", "square", "road", "pass", "forest",
]
# Rare folder names that probe exact white space and CDATA handling.
ODD_NAMES = [
    "  leading and trailing  ",
    "two  spaces\tand a tab",
    "multi\n          line name",
    "<![CDATA[Raw <b>&</b> CDATA]]>",
    "before <![CDATA[& inside]]> after",
    "&#9;tab ref",
    "",
]


def parse_size(text):
    m = re.fullmatch(r"\s*(\d+(?:\.\d+)?)\s*([KMG]?)i?B?\s*", text, re.I)
    if not m:
        raise argparse.ArgumentTypeError("bad size: %r" % text)
    mult = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}[m.group(2).upper()]
    return int(float(m.group(1)) * mult)


def generate(out, target, seed):
    rng = random.Random(seed)
    r = rng.random
    ind = ["  " * i for i in range(MAX_DEPTH + 8)]
    buf = []
    put = buf.append
    size = 0  # characters, close enough to bytes for stopping
    pending = 0

    def pick(seq):
        return seq[int(r() * len(seq))]

    def flush():
        out.write("".join(buf).encode("utf-8"))
        buf.clear()

    head = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<kml xmlns="%s">\n'
        "  <Document>\n"
        "    <name>Benchmark &amp; Test seed %d</name>\n"
        "    <open>1</open>\n"
        '    <Style id="s1">\n'
        "      <IconStyle><scale>1.1</scale></IconStyle>\n"
        "    </Style>\n" % (KML_NS, seed)
    )
    put(head)
    size += len(head)

    # Each open folder keeps a count of children still to write.
    stack = []
    folder_no = 0
    mark_no = 0
    while size < target:
        if not stack or stack[-1] <= 0:
            if stack:
                stack.pop()
                s = ind[len(stack) + 2] + "</Folder>\n"
                put(s)
                size += len(s)
                continue
        else:
            stack[-1] -= 1
        depth = len(stack)  # open folders around the element about to be written
        sub_p = (0.0, 0.22, 0.18, 0.14, 0.10, 0.07)[depth] if depth < MAX_DEPTH else 0.0
        if depth == 0 or r() < sub_p:
            folder_no += 1
            i = ind[depth + 2]
            j = ind[depth + 3]
            x = r()
            if x < 0.02:
                name = pick(ODD_NAMES)
            elif x < 0.35:
                name = "%s %d %s" % (pick(KINDS), folder_no, pick(PLACES))
            else:
                name = "%s %d" % (pick(KINDS), folder_no)
            parts = [i, "<Folder>\n", j, "<name>", name, "</name>\n"]
            if r() < 0.01:
                parts += [j, "<name>alt ", pick(PLACES), "</name>\n"]
            if r() < 0.3:
                parts += [j, "<open>0</open>\n"]
            if r() < 0.2:
                parts += [j, "<description>Folder ", str(folder_no), " near ",
                          pick(PLACES), "</description>\n"]
            s = "".join(parts)
            put(s)
            size += len(s)
            stack.append(3 + int(r() * 18))
            continue

        mark_no += 1
        i = ind[depth + 2]
        j = ind[depth + 3]
        k = ind[depth + 4]
        lon = r() * 360.0 - 180.0
        lat = r() * 170.0 - 85.0
        pi = int(r() * len(PLACES))
        place = PLACES[pi]
        parts = [
            i, "<Placemark>\n",
            j, "<name>", pick(WORDS).capitalize(), " ", str(mark_no), " ", place, "</name>\n",
            j, "<description><![CDATA[<p>Near the <b>", pick(WORDS), "</b> of ", PLACES_RAW[pi],
            " &amp; <i>", pick(WORDS), "</i></p><br/>Elevation: ", str(int(r() * 4000)),
            " m]]></description>\n",
            j, "<styleUrl>#s1</styleUrl>\n",
        ]
        if r() < 0.15:
            n = 3 + int(r() * 12)
            tuples = []
            for _ in range(n):
                lon += r() * 0.02 - 0.01
                lat += r() * 0.02 - 0.01
                tuples.append("%.6f,%.6f,%d" % (lon, lat, int(r() * 900)))
            parts += [
                j, "<LineString>\n",
                k, "<tessellate>1</tessellate>\n",
                k, "<coordinates>\n",
                k, "  ", ("\n" + k + "  ").join(tuples), "\n",
                k, "</coordinates>\n",
                j, "</LineString>\n",
            ]
        else:
            parts += [j, "<Point>\n", k, "<coordinates>%.6f,%.6f,0</coordinates>\n" % (lon, lat),
                      j, "</Point>\n"]
        parts += [i, "</Placemark>\n"]
        s = "".join(parts)
        put(s)
        size += len(s)
        pending += len(s)
        if pending >= FLUSH_CHARS:
            flush()
            pending = 0

    while stack:
        stack.pop()
        put(ind[len(stack) + 2] + "</Folder>\n")
    put("  </Document>\n</kml>\n")
    flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=parse_size, default=parse_size("10M"),
                    help="approximate output size, e.g. 10M, 100M, 400M")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-o", "--output", default="-", help="output file, - for stdout")
    args = ap.parse_args()
    if args.output == "-":
        generate(sys.stdout.buffer, args.size, args.seed)
        sys.stdout.buffer.flush()
    else:
        with open(args.output, "wb", buffering=1 << 20) as f:
            generate(f, args.size, args.seed)


if __name__ == "__main__":
    main()
