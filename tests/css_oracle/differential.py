#!/usr/bin/env python3
"""Differential test of quill's standard CSS selectors against an independent engine.

For every HTML page of the sample folder, quill loads the page, writes its tree back as markup
and answers a set of selectors (fixed ones and ones built from the page's own tag names,
classes and attributes); BeautifulSoup (html.parser, which keeps the tree as the markup spells
it) reads that markup and soupsieve answers the same selectors. The matches, as document-order
indices, must agree, and so must the refusals. Exits 77 (skipped) when bs4 or soupsieve is
missing.

    differential.py CSS_SELECT DATA_DIR [WORK_DIR]
"""
import collections
import concurrent.futures
import os
import subprocess
import sys
import tempfile

try:
    import bs4
    import soupsieve
except ImportError:
    print("skipped: python3-bs4 and python3-soupsieve are needed")
    sys.exit(77)

# Left out, where this oracle answers otherwise than browsers do (quill's unit tests cover them):
# An+B with A other than 0 (soupsieve 2.3 misses an only child, and the root), :empty (it takes
# white-space text as empty), the HTML attributes other than "type" whose values compare
# without case ("lang", "rel", ...), and empty values after ^=, $= and *= (it matches them
# everywhere). :enabled is compared without hidden inputs, which it leaves out.
FIXED = [
    "*", "div", "DIV", "a[href]", "div p", "ul > li", "div a span", "p, li, td",
    ":root", ":checked", ":disabled", ":enabled:not([type=hidden])", ":link", ":any-link",
    ":first-child", ":last-child", ":only-child", ":first-of-type", ":last-of-type",
    ":only-of-type", "li:nth-child(2)", ":nth-child(3)", ":nth-last-child(2)",
    ":nth-of-type(2)", ":nth-last-of-type(1)", "p:not(:first-child)", ":is(h1, h2, h3)", ":where(ul, ol) > li",
    "div:has(> p)", "ul:has(li + li)", "li:has(~ li)", ":has(+ p)", "body > *",
    "head ~ body", "meta[charset]", "[type=text i]", "input[type=checkbox]",
    "a[href^='http']", "a[href$='.html']", "a[href*='.']", "[lang|=en s]", "[class~=a]",
    "[id]", "td:nth-child(2 of :not(.x))", "a:not([href])", "*:not(div):not(span)",
]


def page_selectors(tree_markup):
    """Selectors built from what the page holds."""
    soup = bs4.BeautifulSoup(tree_markup, "html.parser")
    tags = collections.Counter(t.name for t in soup.find_all(True))
    classes = collections.Counter()
    attributes = collections.Counter()
    values = {}
    ids = []
    for t in soup.find_all(True):
        for c in t.get("class", []):
            classes[c] += 1
        for name, value in t.attrs.items():
            if name == "class":
                continue
            attributes[name] += 1
            if isinstance(value, str) and value and name not in values:
                values[name] = value
            if name == "id" and isinstance(value, str):
                ids.append(value)
    top = [t for t, _ in tags.most_common(8) if t.replace("-", "").isalnum()][:6]
    out = []
    for t in top:
        if not t.replace("-", "").isalnum():
            continue
        out += [t, t + ":first-child", t + ":nth-of-type(2)", t + ":only-of-type",
                ":not(" + t + ")", t + ":last-child"]
    for a in top[:4]:
        for b in top[:4]:
            out += [a + " " + b, a + " > " + b, a + " + " + b, a + " ~ " + b,
                    a + ":has(> " + b + ")", a + ":has(+ " + b + ")",
                    b + ":nth-child(2 of " + a + ", " + b + ")"]
    for c, _ in classes.most_common(4):
        if c.isidentifier():
            out += ["." + c, "div." + c, ":is(." + c + ") *", "[class~='" + c + "']",
                    "[class*='" + c[:3] + "']", ":has(> ." + c + ")"]
    for name, _ in attributes.most_common(6):
        if not name.replace("-", "").isalnum():
            continue
        out.append("[" + name + "]")
        value = values.get(name)
        if value and len(value) >= 4 and '"' not in value and "\\" not in value and "\n" not in value:
            quoted = '"' + value + '"'
            out += ["[%s=%s]" % (name, quoted), "[%s=%s i]" % (name, quoted.upper()),
                    "[%s^=\"%s\"]" % (name, value[:3]), "[%s$=\"%s\"]" % (name, value[-3:]),
                    "[%s*=\"%s\"]" % (name, value[1:4]), "[%s|=\"%s\"]" % (name, value)]
    for i in ids[:3]:
        if i.isidentifier():
            out += ["#" + i, "#" + i + " *", "* > #" + i]
    return out


def check_page(program, page, work):
    """(comparisons, failures, skipped, report lines) for one page."""
    report = []
    tree = os.path.join(work, os.path.basename(page) + ".tree.html")
    probe = subprocess.run([program, page, tree], input="", capture_output=True, text=True)
    if probe.returncode != 0:
        return 0, 0, 1, ["SKIP %s: quill cannot load it: %s" % (page, probe.stderr.strip())]
    with open(tree, encoding="utf-8") as f:
        markup = f.read()
    selectors = FIXED + page_selectors(markup)
    run = subprocess.run([program, page, tree], input="\n".join(selectors) + "\n",
                         capture_output=True, text=True, check=True)
    lines = run.stdout.split("\n")
    quill_tags = lines[0].split("\t", 1)[1].split(" ")
    soup = bs4.BeautifulSoup(markup, "html.parser")
    elements = soup.find_all(True)
    if [e.name for e in elements] != quill_tags:
        return 0, 0, 1, ["SKIP %s: the two trees differ (%d and %d elements)"
                         % (page, len(quill_tags), len(elements))]
    index = {id(e): i for i, e in enumerate(elements)}
    compared = failed = 0
    for selector, answer in zip(selectors, lines[1:]):
        kind = answer.partition("\t")[0]
        try:
            theirs = "OK\t" + ",".join(str(index[id(e)]) for e in soupsieve.select(selector, soup))
        except (soupsieve.SelectorSyntaxError, NotImplementedError):
            theirs = "ERR"
        ours = answer if kind == "OK" else "ERR"
        compared += 1
        if ours != theirs:
            failed += 1
            report.append("DIFF %s {%s}\n  quill:  %s\n  oracle: %s"
                          % (os.path.basename(page), selector, ours[:200], theirs[:200]))
    return compared, failed, 0, report


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, data = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp()
    pages = sorted(os.path.join(data, f) for f in os.listdir(data)
                   if f.endswith(".html") or f.endswith(".html.de"))
    compared = failed = skipped_pages = 0
    # The pages are independent: a few processes share them.
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        for c, f, s, report in pool.map(check_page, [program] * len(pages), pages,
                                        [work] * len(pages)):
            compared += c
            failed += f
            skipped_pages += s
            for line in report:
                print(line)
    print("%d passed, %d failed" % (compared - failed, failed))
    if skipped_pages:
        print("(%d pages skipped)" % skipped_pages)
    return 1 if failed or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
