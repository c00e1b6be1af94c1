"""Queries, attributes, editing and lifetimes over small fixtures."""
import gc

import pytest

import quill

FIXTURE = """<html><head><title>Shop</title></head><body>
<div id=main class="box wide"><p>one <b>bold</b></p><p class=note>two</p>
<ul><li><a href="/a">A</a></li><li><a href="/b" rel=nofollow>B</a></li><li>C</li></ul></div>
<div class=box><span>s</span></div></body></html>"""


@pytest.fixture
def doc():
    return quill.parse_html(FIXTURE)


def texts(nodes):
    return [n.text for n in nodes]


@pytest.mark.parametrize("selector, expected", [
    ("p", ["one bold", "two"]),
    ("p.note", ["two"]),
    (".box > p", ["one bold", "two"]),
    ("ul > li", ["A", "B", "C"]),
    ("a[href]", ["A", "B"]),
    ("a[rel=nofollow]", ["B"]),
    ("li:first-child", ["A"]),
    ("div span, p b", ["s", "bold"]),
    ("#main", ["one boldtwo\nABC"]),
    ("table", []),
])
def test_query_selector_all(doc, selector, expected):
    found = doc.query_selector_all(selector)
    assert isinstance(found, quill.NodeList) and len(found) == len(expected)
    assert texts(found) == expected
    first = doc.query_selector(selector)
    assert (first.text if first else None) == (expected[0] if expected else None)


def test_node_lists_are_sequences(doc):
    items = doc.query_selector_all("li")
    assert [x.text for x in items[::2]] == ["A", "C"]
    assert items[-1].text == "C"
    with pytest.raises(IndexError):
        items[3]
    assert list(items) == [items[0], items[1], items[2]]


def test_other_lookups(doc):
    assert doc.get_element_by_id("main").tag_name == "div"
    assert doc.get_element_by_id("none") is None
    assert len(doc.get_elements_by_tag_name("LI")) == 3  # lenient: lower-cased
    assert texts(doc.root.get_elements_by_class_name("box")) == ["one boldtwo\nABC", "s"]
    assert [e.tag_name for e in doc.get_element_by_id("main").iter()][:3] == ["div", "p", "b"]
    assert len(doc.root.iter("p")) == 2
    assert doc.require_first_match("ul").tag_name == "ul"
    with pytest.raises(quill.ElementNotFoundError):
        doc.require_first_match("table")


def test_the_same_node_is_the_same_object(doc):
    a = doc.query_selector("a")
    assert a is doc.query_selector_all("a")[0]
    assert a.parent is doc.query_selector("li")
    assert a.owner_document == doc


def test_attributes(doc):
    a = doc.query_selector("a[rel]")
    assert a["href"] == "/b" and a.get("href") == "/b"
    assert a.get("title") is None and a.get("title", "-") == "-"
    assert "rel" in a and "title" not in a
    with pytest.raises(KeyError):
        a["title"]
    a["title"] = "t"
    del a["rel"]
    with pytest.raises(KeyError):
        del a["rel"]
    assert dict(a.attrs) == {"href": "/b", "title": "t"}
    assert list(a.attrs) == ["href", "title"] and len(a.attrs) == 2
    a.attrs["href"] = "javascript:alert(1)"  # the script prefix is dropped
    assert a.attrs.items() == [("href", "alert(1)"), ("title", "t")]
    assert str(a) == '<a href="alert(1)" title="t">B</a>'
    div = doc.get_element_by_id("main")
    assert div.classes == ["box", "wide"] and div.has_class("wide")
    div.add_class("x")
    div.remove_class("box")
    assert div.class_name == "wide x"
    div.id = "other"
    assert div.id == "other" and doc.get_element_by_id("main") is None


def test_children_and_indexing(doc):
    ul = doc.query_selector("ul")
    assert len(ul) == 3 and bool(quill.parse_html("<i></i>").root)
    assert [li.text for li in ul] == ["A", "B", "C"]
    assert ul[0].text == "A" and ul[-1].text == "C" and [x.text for x in ul[1:]] == ["B", "C"]
    assert ul[1] in ul and ul not in ul
    with pytest.raises(IndexError):
        ul[3]
    assert ul.first_child is ul[0] and ul.last_child is ul[2]
    assert ul[0].next_sibling is ul[1] and ul[0].previous_sibling is None
    p = doc.query_selector("p")
    assert [type(c).__name__ for c in p.children] == ["TextNode", "Element"]
    assert p.children[0].data == "one " and p.children[0].node_type == 3
    assert p.own_text == "one " and p.element_children == [p[1]]


def markup_after(op):
    doc = quill.parse_html("<div><p>a</p><p>b</p><span>c</span></div>")
    root = doc.root
    op(doc, root, *root.children)
    return root.inner_html


@pytest.mark.parametrize("op, expected", [
    (lambda d, r, a, b, c: r.append(d.create_element("hr")), "<p>a</p><p>b</p><span>c</span><hr />"),
    (lambda d, r, a, b, c: r.append(a), "<p>b</p><span>c</span><p>a</p>"),      # moves
    (lambda d, r, a, b, c: b.append(c), "<p>a</p><p>b<span>c</span></p>"),
    (lambda d, r, a, b, c: r.prepend(c), "<span>c</span><p>a</p><p>b</p>"),
    (lambda d, r, a, b, c: r.insert_before(c, a), "<span>c</span><p>a</p><p>b</p>"),
    (lambda d, r, a, b, c: r.insert_after(a, b), "<p>b</p><p>a</p><span>c</span>"),
    (lambda d, r, a, b, c: r.insert_before(a, a), "<p>a</p><p>b</p><span>c</span>"),
    (lambda d, r, a, b, c: r.insert_before(a, c.children[0]), "<p>a</p><p>b</p><span>c</span>"),
    (lambda d, r, a, b, c: b.remove(), "<p>a</p><span>c</span>"),
    (lambda d, r, a, b, c: r.remove_child(a), "<p>b</p><span>c</span>"),
    (lambda d, r, a, b, c: b.replace_with(d.create_text_node("t")), "<p>a</p>t<span>c</span>"),
    (lambda d, r, a, b, c: b.replace_with_html("<i>1</i><i>2</i>"), "<p>a</p><i>1</i><i>2</i><span>c</span>"),
    (lambda d, r, a, b, c: c.wrap(d.create_element("em")), "<p>a</p><p>b</p><em><span>c</span></em>"),
    (lambda d, r, a, b, c: a.unwrap(), "a<p>b</p><span>c</span>"),
    (lambda d, r, a, b, c: r.clear(), ""),
    (lambda d, r, a, b, c: r.extend([c, a]), "<p>b</p><span>c</span><p>a</p>"),
    (lambda d, r, a, b, c: a.append_text(" & more"), "<p>a &amp; more</p><p>b</p><span>c</span>"),
    (lambda d, r, a, b, c: a.append_html("<b>x</b>"), "<p>a<b>x</b></p><p>b</p><span>c</span>"),
    (lambda d, r, a, b, c: setattr(a, "text", "<new>"), "<p>&lt;new&gt;</p><p>b</p><span>c</span>"),
    (lambda d, r, a, b, c: setattr(c, "inner_html", "<B>x</B>"), "<p>a</p><p>b</p><span><b>x</b></span>"),
    (lambda d, r, a, b, c: r.append(a.clone()), "<p>a</p><p>b</p><span>c</span><p>a</p>"),
    (lambda d, r, a, b, c: r.append(a.clone(deep=False)), "<p>a</p><p>b</p><span>c</span><p></p>"),
])
def test_editing(op, expected):
    assert markup_after(op) == expected


@pytest.mark.parametrize("op", [
    lambda d, r, a, b, c: a.append(r),                       # a loop
    lambda d, r, a, b, c: r.append(r),
    lambda d, r, a, b, c: a.children[0].append(b),           # text nodes hold no children
    lambda d, r, a, b, c: r.remove_child(a.children[0]),     # not a child
    lambda d, r, a, b, c: a.wrap(a),
    lambda d, r, a, b, c: r.wrap(a),
    lambda d, r, a, b, c: a.children[0].wrap(r),             # the wrapper above: a loop
    lambda d, r, a, b, c: a.replace_with(r),
    lambda d, r, a, b, c: d.create_element("x").replace_with_html("<i/>"),  # no parent
], ids=["loop", "self", "text-parent", "not-child", "wrap-self", "wrap-below", "wrap-above", "replace-above",
        "detached-markup"])
def test_refused_edits_change_nothing(op):
    doc = quill.parse_html("<div><p>a</p><p>b</p><span>c</span></div>")
    before = str(doc)
    with pytest.raises(quill.Error):
        op(doc, doc.root, *doc.root.children)
    assert str(doc) == before


def test_strings_out_and_bytes_variants(doc):
    p = doc.query_selector("p")
    assert p.text == "one bold" and p.text_bytes == b"one bold"
    assert p.inner_html == "one <b>bold</b>" and p.inner_html_bytes == b"one <b>bold</b>"
    assert p.outer_html == str(p) == "<p>one <b>bold</b></p>" and bytes(p) == p.outer_html_bytes
    p.text = "\u00e9\u4e2d\U0001f600"
    assert p.text == "\u00e9\u4e2d\U0001f600" and p.text_bytes == p.text.encode()
    assert repr(p) == "<Element p>" and repr(p.children[0]).startswith("<TextNode '")


def test_document_properties(doc):
    assert doc.title == "Shop" and doc.head.tag_name == "head" and doc.body.tag_name == "body"
    doc.title = "New"
    assert doc.query_selector("title").text == "New"
    assert doc.preamble == "<!DOCTYPE html>\n"
    doc.preamble = ""
    assert str(doc).startswith("<html>")
    doc.content_type = "text/plain"
    assert doc.content_type == "text/plain"
    other = quill.parse_html("<p>x</p>")
    copy = other.import_node(doc.query_selector("ul"))
    assert copy.owner_document == other and copy.parent is None and len(copy) == 3
    frag = doc.create_document_fragment()
    frag.append(doc.create_element("i"))
    assert str(frag) == "<i></i>"


def test_a_node_outlives_its_document_and_tree(fresh):
    doc = quill.parse_html(FIXTURE)
    li = doc.query_selector("li")
    removed = doc.query_selector("ul").remove()
    del doc
    gc.collect()
    assert li.text == "A" and li.parent is removed and removed.parent is None
    assert li.owner_document.title == "Shop"
    del li, removed


def test_query_results_hold_their_nodes(fresh):
    doc = quill.parse_html(FIXTURE)
    found = doc.query_selector_all("li")
    doc.query_selector("ul").inner_html = ""
    del doc
    gc.collect()
    assert texts(found) == ["A", "B", "C"] and all(li.parent is not None for li in found)


def test_extend_takes_nodes_only():
    doc = quill.parse_html("<div></div>")
    with pytest.raises(TypeError):
        doc.root.extend([doc.create_element("p"), "text"])
    assert len(doc.root) == 0  # nothing appended before the refusal


def test_nodes_cannot_be_made_directly():
    with pytest.raises(TypeError):
        quill.Element()
