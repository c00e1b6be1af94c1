#!/usr/bin/env python3
"""quill's Python module against the HTML libraries Python users pick, in one process.

    PYTHONPATH=build/python/python /usr/bin/python3 python/bench/compare.py [options]

Parse: a page made of a shared page's body repeated to --size (bench/genhtml.py), read into
bytes once, then parsed by each library in alternation, --runs rounds; it prints the median and
worst time per library, its ratio to lxml's, and each library's peak RSS, measured in a fresh
process per library (parse once; the bytes are counted for all alike). Libraries too slow for the
full size (--small-peers) parse a page of --small-size instead, and their figures are scaled to
the full size and marked so.

Queries: on the three largest shared pages, the six selectors of bench/compare_html.sh (div, the
page's most frequent class, [href], "div p", "ul > li", "div a span"), each the mean of 20 calls,
quill and lxml+cssselect (and BeautifulSoup's select) in alternation, --qruns rounds. quill is
timed twice: the query alone (its NodeList makes Python objects only when read) and the query
with every result read; lxml's selector is compiled once, outside the timing.

Peers: lxml and cssselect, BeautifulSoup 4 with lxml (its fastest parser), html5-parser,
html5lib (Debian: python3-lxml python3-cssselect python3-bs4 python3-html5-parser
python3-html5lib).
"""
import argparse
import collections
import gc
import json
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def shared_html():
    for base in (ROOT.parent, ):
        if (base / "shared" / "data" / "html").is_dir():
            return base / "shared" / "data" / "html"
    common = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--path-format=absolute",
                             "--git-common-dir"], capture_output=True, text=True).stdout.strip()
    return Path(common).parent.parent / "shared" / "data" / "html"


def _quill(data):
    import quill
    return quill.parse_html(data)


def _lxml(data):
    import lxml.html
    return lxml.html.document_fromstring(data)


def _html5_parser(data):
    import html5_parser
    return html5_parser.parse(data)


def _bs4(data):
    from bs4 import BeautifulSoup
    return BeautifulSoup(data, "lxml")


def _html5lib(data):
    import html5lib
    return html5lib.parse(data)


def parsers():
    """Each library's parse, importing the library on first use (so a memory run imports one)."""
    return {"quill": _quill, "lxml": _lxml, "html5-parser": _html5_parser, "bs4+lxml": _bs4,
            "html5lib": _html5lib}


def page_of(size, source):
    out = ROOT / "build" / "bench-data" / f"py-html-{size}-{source.stem}.html"
    if not out.exists():
        out.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([sys.executable, str(ROOT / "bench" / "genhtml.py"), "--source",
                        str(source), "--size", size, "-o", str(out)], check=True)
    return out


def timed(fn, *args):
    gc.collect()
    t0 = time.perf_counter()
    result = fn(*args)
    took = time.perf_counter() - t0
    del result
    gc.collect()
    return took


def peak_rss(name, path):
    """Peak RSS in MiB of a fresh process that reads the page and parses it once."""
    # VmHWM, not ru_maxrss: Linux carries ru_maxrss over from the parent through fork and exec.
    code = ("import re, sys; sys.path[:0] = %r; from compare import parsers; "
            "data = open(%r, 'rb').read(); doc = parsers()[%r](data); "
            "print(re.search(r'VmHWM:\\s*(\\d+)', open('/proc/self/status').read()).group(1))"
            % (sys.path[:1] + [str(Path(__file__).parent)], str(path), name))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True, env=os.environ)
    return int(out.stdout.split()[-1]) / 1024


def bench_parse(args, table):
    source = shared_html() / "aria-index.html"
    big = page_of(args.size, source)
    small = page_of(args.small_size, source)
    scale = big.stat().st_size / small.stat().st_size
    all_parsers = parsers()
    for name, parse in all_parsers.items():  # imports outside the timing
        parse(b"<p>")
    names = [n for n in args.parsers.split(",")]
    runs = collections.defaultdict(list)
    data = {big: big.read_bytes(), small: small.read_bytes()}
    for r in range(args.runs):
        for name in names:
            on_small = name in args.small_peers.split(",")
            if on_small and r >= args.small_runs:
                continue
            path = small if on_small else big
            took = timed(all_parsers[name], data[path])
            runs[name].append(took * (scale if on_small else 1))
    lxml_median = statistics.median(runs["lxml"])
    table.append(f"\n== parse, {big.stat().st_size / 2**20:.1f} MiB ({source.name} body repeated); "
                 f"{args.runs} alternating runs ({args.small_runs} for the scaled ones)")
    table.append("| library | median s | worst s | / lxml (median) | peak RSS MiB |")
    table.append("|---|---|---|---|---|")
    for name in names:
        on_small = name in args.small_peers.split(",")
        rss = peak_rss(name, small if on_small else big) if not args.no_memory else float("nan")
        mark = f" (from {args.small_size}, x{scale:.1f})" if on_small else ""
        rss_note = f" (at {args.small_size})" if on_small else ""
        med, worst = statistics.median(runs[name]), max(runs[name])
        table.append(f"| {name}{mark} | {med:.3f} | {worst:.3f} | {med / lxml_median:.2f} | "
                     f"{rss:.0f}{rss_note} |")


def most_frequent_class(text):
    counts = collections.Counter(re.findall(r'class="([^" ]*)', text))
    return sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[0][0]


def bench_queries(args, table):
    import lxml.html
    from bs4 import BeautifulSoup
    from lxml.cssselect import CSSSelector

    import quill
    pages = sorted(shared_html().glob("*.html"), key=lambda p: -p.stat().st_size)[:3]
    repeats = 20
    for page in pages:
        data = page.read_bytes()
        sels = ["div", "." + most_frequent_class(data.decode("utf-8", "replace")), "[href]",
                "div p", "ul > li", "div a span"]
        qdoc = quill.parse_html(data)
        ltree = lxml.html.document_fromstring(data)
        soup = BeautifulSoup(data, "lxml") if args.bs4_queries else None
        compiled = {s: CSSSelector(s) for s in sels}
        progs = {
            "quill": lambda s: len(qdoc.query_selector_all(s)),
            "quill+read": lambda s: len(list(qdoc.query_selector_all(s))),
            "lxml+cssselect": lambda s: len(compiled[s](ltree)),
        }
        if soup is not None:
            progs["bs4.select"] = lambda s: len(soup.select(s))
        times = collections.defaultdict(list)
        counts = {}
        for _ in range(args.qruns):
            for sel in sels:
                for name, fn in progs.items():
                    gc.collect()
                    t0 = time.perf_counter()
                    for _ in range(repeats):
                        n = fn(sel)
                    times[name, sel].append((time.perf_counter() - t0) / repeats * 1000)
                    counts[name, sel] = n
        table.append(f"\n== queries on {page.name} ({page.stat().st_size} bytes), parse excluded, "
                     f"mean of {repeats} calls, {args.qruns} alternating rounds; ms median (worst)")
        head = "| selector | matches q / l |" + "".join(f" {n} |" for n in progs) + \
            " quill / lxml | quill+read / lxml |"
        table.append(head)
        table.append("|---" * (head.count("|") - 1) + "|")
        for sel in sels:
            cells = "".join(f" {statistics.median(times[n, sel]):.3f} ({max(times[n, sel]):.3f}) |"
                            for n in progs)
            lm = statistics.median(times["lxml+cssselect", sel])
            table.append(f"| `{sel}` | {counts['quill', sel]} / {counts['lxml+cssselect', sel]} |"
                         f"{cells} {statistics.median(times['quill', sel]) / lm:.3f} | "
                         f"{statistics.median(times['quill+read', sel]) / lm:.3f} |")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", default="100M")
    ap.add_argument("--small-size", default="10M")
    ap.add_argument("--small-peers", default="bs4+lxml,html5lib")
    ap.add_argument("--parsers", default="quill,lxml,html5-parser,bs4+lxml,html5lib")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--small-runs", type=int, default=2)
    ap.add_argument("--qruns", type=int, default=5)
    ap.add_argument("--skip-parse", action="store_true")
    ap.add_argument("--skip-queries", action="store_true")
    ap.add_argument("--no-memory", action="store_true")
    ap.add_argument("--bs4-queries", action="store_true", help="also time BeautifulSoup's select")
    args = ap.parse_args()
    table = []
    if not args.skip_parse:
        bench_parse(args, table)
    if not args.skip_queries:
        bench_queries(args, table)
    print("\n".join(table))


if __name__ == "__main__":
    main()
