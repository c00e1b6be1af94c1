#!/usr/bin/env python3
"""Random operation scripts over quill's Python API, for memory errors and broken lifetimes.

    fuzz_ops.py [--seconds S] [--seed N] [--steps N]

Each script keeps a pool of node objects from a few documents and applies random reads, edits,
markup setters, copies across documents, and drops of nodes and documents, collecting garbage
now and then. Refused operations (quill.Error) are part of the game; anything else is a finding.
Run it against the ASan build (see README) so that a read of freed memory stops it. After each
script the lifetime checker must find nothing, and once the pool is dropped every document must
be gone.
"""
import argparse
import gc
import random
import sys
import time

import quill
from quill._quill import _diagnostics as diag

PAGES = [
    "<html><head><title>t</title></head><body><div id=a class='x y'><p>one <b>two</b></p>"
    "<ul><li>1</li><li>2</li></ul></div><span>&amp;</span></body></html>",
    "<table><tr><td>a</td><td>b</td></tr></table><form><input name=q></form>",
    "<p>x<p>y<p>z",
]
TAGS = ["div", "p", "span", "a", "li", "td", "tr", "table", "form", "b"]
SELECTORS = ["*", "p", "div p", "li:first-child", "[id]", ".x", "ul > li", "b < p", "td ~ td"]
MARKUP = ["", "<i>k</i>", "<p>a<p>b", "text &lt; x", "<ul><li>q</ul>", "<b>unclosed"]


def run(seed, steps):
    rng = random.Random(seed)
    docs = [quill.parse_html(rng.choice(PAGES)) for _ in range(3)]
    pool = []

    def node():
        return rng.choice(pool) if pool else None

    def some_doc():
        return rng.choice(docs) if docs else quill.parse_html(rng.choice(PAGES))

    def add(x):
        if isinstance(x, quill.Element):
            pool.append(x)
        elif isinstance(x, (list, quill.NodeList)):
            pool.extend(list(x)[:5])

    ops = [
        lambda: add(some_doc().root),
        lambda: add(some_doc().query_selector_all(rng.choice(SELECTORS))),
        lambda: add(some_doc().create_element(rng.choice(TAGS))),
        lambda: add(some_doc().create_text_node("t")),
        lambda: add(some_doc().create_document_fragment()),
        lambda: add(node().children),
        lambda: add(node().parent),
        lambda: add(node().next_sibling),
        lambda: add(node().query_selector_all(rng.choice(SELECTORS))),
        lambda: add(node().iter()),
        lambda: node().append(node()),
        lambda: node().prepend(node()),
        lambda: node().insert_before(node(), node()),
        lambda: node().insert_after(node(), node()),
        lambda: node().remove(),
        lambda: node().remove_child(node()),
        lambda: node().replace_with(node()),
        lambda: add(node().replace_with_html(rng.choice(MARKUP))),
        lambda: node().wrap(node()),
        lambda: node().unwrap(),
        lambda: node().clear(),
        lambda: setattr(node(), "inner_html", rng.choice(MARKUP)),
        lambda: setattr(node(), "text", "new"),
        lambda: add(node().append_html(rng.choice(MARKUP))),
        lambda: add(node().append_text("z")),
        lambda: add(node().clone(rng.random() < 0.5)),
        lambda: add(some_doc().import_node(node(), rng.random() < 0.5)),
        lambda: node().set("id", "n%d" % rng.randrange(9)),
        lambda: node().attrs.__delitem__("id"),
        lambda: node().add_class("x"),
        lambda: str(node()),
        lambda: node().text,
        lambda: list(node().attrs.items()),
        lambda: add(node().owner_document.root if node().owner_document else None),
        lambda: str(some_doc()),
        lambda: docs.pop(rng.randrange(len(docs))) if docs else None,
        lambda: docs.append(quill.parse_html(rng.choice(PAGES))),
        lambda: pool.pop(rng.randrange(len(pool))) if pool else None,
        lambda: pool.clear() if rng.random() < 0.05 else None,
        lambda: gc.collect(),
    ]
    for _ in range(steps):
        try:
            rng.choice(ops)()
        except (quill.Error, AttributeError, KeyError, IndexError, TypeError):
            # AttributeError and TypeError: an operation on or with None (an empty pool, a node
            # without a parent).
            pass
        if len(pool) > 200:
            del pool[: len(pool) // 2]
    violations = diag.lifetime_violations()
    del pool[:], docs[:]
    gc.collect()
    return violations


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--steps", type=int, default=2000)
    args = ap.parse_args()
    diag.track_lifetimes()
    gc.collect()
    baseline = diag.live_documents()
    deadline = time.monotonic() + args.seconds
    seed = args.seed
    scripts = 0
    while True:
        violations = run(seed, args.steps)
        if violations:
            sys.exit(f"fuzz_ops: seed {seed}: lifetime violations:\n{violations}")
        if diag.live_documents() != baseline:
            sys.exit(f"fuzz_ops: seed {seed}: {diag.live_documents() - baseline} documents left")
        scripts += 1
        seed += 1
        if time.monotonic() >= deadline:
            break
    print(f"fuzz_ops: {scripts} scripts of {args.steps} steps (seeds {args.seed}..{seed - 1}): "
          "no finding")


if __name__ == "__main__":
    main()
