// The node classes, node lists and attribute views as Python types.
//
// Why nothing here can reach freed memory: every Python object for a node owns a Ref, and C++
// code here never keeps a bare pointer or a view (ChildList, attribute spans, string views) across
// a call that can run Python code: making a Python object can start the garbage collector, whose
// finalizers may change any tree. So results are first held in a NodeList or copied, then wrapped.
#include "binding.hpp"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

namespace quill::python {

using dom::Element;
using dom::NodeList;
using dom::Ref;

namespace {

/// The object for a node something already holds. Its class is picked from the node's kind
/// rather than by pybind11's search by run-time type, which hashes type names on every call.
py::object wrapHeld(Element* node) {
    using py::detail::get_type_info;
    // The lookups run once, on the first call, and their results are kept. All four classes must
    // be registered by then, since get_type_info answers null for a class pybind11 does not know
    // yet.
    static const py::detail::type_info* const element = get_type_info(typeid(Element));
    static const py::detail::type_info* const text = get_type_info(typeid(dom::TextNode));
    static const py::detail::type_info* const raw = get_type_info(typeid(dom::RawSource));
    static const py::detail::type_info* const fragment =
        get_type_info(typeid(dom::DocumentFragment));
    // pybind11 gets a plain void pointer and takes it to be of the given type. So `object` and
    // `type` must change together, and the cast to the exact class must precede the conversion to
    // void, because a base and a derived class need not share an address.
    const void* object = node;
    const py::detail::type_info* type = element;
    // Only TextNode and RawSource answer 3 and 100, and neither has subclasses.
    switch (node->nodeType()) {
    case static_cast<int>(dom::NodeType::Text):
        object = static_cast<const dom::TextNode*>(node);
        type = text;
        break;
    case static_cast<int>(dom::NodeType::RawSource):
        object = static_cast<const dom::RawSource*>(node);
        type = raw;
        break;
    default:
        // Fragments report node type 1 like elements, so the switch cannot tell them apart. The
        // tag name is a cheap filter that spares ordinary elements the dynamic_cast, and an
        // element that merely carries this name stays an Element.
        if (node->tagName() == "#fragment")
            if (const auto* f = dynamic_cast<const dom::DocumentFragment*>(node)) {
                object = f;
                type = fragment;
            }
    }
    // With the reference policy and no copy or move constructor, the Python object points at this
    // very node. If a live object is already registered for the address and type, that one comes
    // back, so `a.parent is a.parent` holds. cast returns a new reference, hence the steal.
    return py::reinterpret_steal<py::object>(py::detail::type_caster_generic::cast(
        object, py::return_value_policy::reference, py::handle(), type, nullptr, nullptr));
}

} // namespace

// Null becomes None, so lookups such as parentNode can be passed in untested. Unlike wrapHeld,
// this takes a Ref of its own, so the caller need not hold the node.
py::object wrap(Element* node) {
    if (!node)
        return py::none();
    // Making the object may run the garbage collector, whose finalizers may change the tree.
    const Ref<Element> hold(node);
    return wrapHeld(node);
}

// Bytes that are not valid UTF-8 become U+FFFD instead of raising, so odd bytes in a tree do not
// stop Python from reading it. The text is copied, and the view need only live until the return.
py::str toStr(std::string_view text) {
    PyObject* s =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!s)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// `nodes` holds its entries for the whole loop, which is why wrapHeld is enough. PyList_SET_ITEM
// takes over the reference it is given and does not release an old value, so each slot is filled
// just once and release() hands the reference over.
py::list wrapAll(const NodeList& nodes) {
    py::list out(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), wrapHeld(&nodes[i]).release().ptr());
    return out;
}

namespace {

/// The live attributes of one element, as a mutable mapping of names to values.
struct Attributes {
    // No attribute is cached: the methods read the element anew, which is what makes the mapping
    // live. The Ref keeps the element alive even after it has left its tree.
    Ref<Element> element;
};

// A snapshot of the child list. Python loops over an element run on such a copy, so the body may
// remove children without skipping any: with a, b, c, removing a in the first round still yields b
// and c.
NodeList childrenOf(const Element& e) {
    NodeList out;
    out.reserve(e.children().size());
    for (Element& child : e.children())
        out.push_back(child);
    return out;
}

// With size 3, -1 becomes 2, while -4 becomes -1 and is refused, as is 3. The sign is tested
// before the cast, since a negative value cast to size_t would turn huge. With size 0 no index
// passes.
std::size_t indexIn(Py_ssize_t index, std::size_t size) {
    if (index < 0)
        index += static_cast<Py_ssize_t>(size);
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw py::index_error("index out of range");
    return static_cast<std::size_t>(index);
}

py::list sliceOf(const NodeList& nodes, const py::slice& slice) {
    // A negative step arrives as a huge unsigned number, and adding it wraps round to the right
    // index: for [::-1] over four nodes start is 3 and length 4, giving 3, 2, 1, 0. The loop
    // counts `length` because comparing with `stop` would not work backwards.
    std::size_t start = 0, stop = 0, step = 0, length = 0;
    if (!slice.compute(nodes.size(), &start, &stop, &step, &length))
        throw py::error_already_set();
    NodeList picked;
    for (std::size_t i = 0; i < length; ++i, start += step)
        picked.push_back(nodes[start]);
    return wrapAll(picked);
}

/// True when `node` is `of` or one of its ancestors: putting `node` below `of` would make a loop.
bool containsOrIs(const Element& node, const Element& of) {
    // Climbs from `of` to the root, so the cost depends on the depth and not on the size of the
    // tree below `node`. With b inside p inside div, containsOrIs(div, b) is true and
    // containsOrIs(b, div) is false.
    for (const Element* e = &of; e; e = e->parentNode())
        if (e == &node)
            return true;
    return false;
}

bool isChild(const Element& parent, const Element& node) {
    for (const Element& child : parent.children())
        if (&child == &node)
            return true;
    return false;
}

// Fragments pass too, because they report the same node type as elements; text (3) and raw source
// (100) do not.
bool holdsChildren(const Element& e) {
    return e.nodeType() == static_cast<int>(dom::NodeType::Element);
}

/// Checks that `node` may go below `parent`, then takes it out of its parent: insertions move a
/// node, as Python users expect, where the C++ operations would leave it in both lists.
void prepareInsert(Element& parent, Element& node) {
    // Both refusals come before remove(), so a node that may not be inserted stays where it was.
    if (!holdsChildren(parent))
        throw dom::Error("a " + std::string(parent.tagName()) + " node cannot have children");
    if (containsOrIs(node, parent))
        throw dom::Error("cannot insert a node into itself or below itself");
    // From here until the caller inserts it, the node has no parent, and the Ref of the Python
    // argument, or of the vector in extend(), keeps it alive.
    node.remove();
}

std::string markupOf(const Element& e) {
    return e.toString();
}

std::optional<std::string> attribute(const Element& e, std::string_view name) {
    if (auto v = e.getAttribute(name))
        return std::string(*v);
    return std::nullopt;
}

py::object attributeOr(const Element& e, std::string_view name, const py::object& fallback) {
    if (auto v = e.getAttribute(name))
        return toStr(*v);
    return fallback;
}

// Serves item access on both Element and Attributes, so a missing name raises KeyError alike in
// both.
py::str requireAttribute(const Element& e, std::string_view name) {
    if (auto v = e.getAttribute(name))
        return toStr(*v);
    throw py::key_error(std::string(name));
}

std::vector<std::string> attributeNames(const Element& e) {
    std::vector<std::string> names;
    for (const dom::AttributeView& a : e.attributes())
        names.emplace_back(a.name);
    return names;
}

// Decoding item by item with toStr replaces invalid UTF-8, where the vector conversion of
// pybind11/stl.h would raise UnicodeDecodeError.
py::list strList(const std::vector<std::string>& items) {
    py::list out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        out[i] = toStr(items[i]);
    return out;
}

/// `e` and every element below it, in document order.
NodeList elementsFrom(Element& e, std::optional<std::string_view> tag) {
    if (tag)
        return e.getElementsByTagName(*tag);
    NodeList out;
    // With an explicit stack instead of recursion, a very deep tree cannot exhaust the call stack.
    // Bare pointers can be used because no Python object is made during the walk.
    std::vector<Element*> stack{&e};
    while (!stack.empty()) {
        Element* next = stack.back();
        stack.pop_back();
        // Text and raw-source nodes are dropped here; starting from one gives an empty list. A
        // fragment passes, so it is the first entry of its own result.
        if (next->nodeType() != static_cast<int>(dom::NodeType::Element))
            continue;
        out.push_back(*next);
        // Children are pushed last to first, so the first child is popped next and its whole
        // subtree comes out before its siblings. For e with children a and b, where a holds x, the
        // result is e, a, x, b.
        const auto children = next->children().pointers();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

std::string reprOf(const Element& e) {
    std::string text(e.nodeValue());
    if (e.nodeType() != static_cast<int>(dom::NodeType::Element)) {
        // Sizes are in bytes: 40 stay as they are, while 41 are cut to 37 plus three dots. The cut
        // may fall inside a multi-byte character; toStr then replaces the broken piece, so the
        // repr still succeeds.
        if (text.size() > 40)
            text = text.substr(0, 37) + "...";
        return "<" + std::string(e.nodeType() == 3 ? "TextNode" : "RawSource") + " " +
               py::repr(toStr(text)).cast<std::string>() + ">";
    }
    return "<Element " + std::string(e.tagName()) + ">";
}

void defineAttributes(py::module_& m) {
    // No constructor is registered, so Python code cannot make an Attributes itself; it gets one
    // from Element.attrs.
    py::class_<Attributes>(m, "Attributes",
                           "The attributes of one element as a live mapping of names to values, "
                           "in insertion order. Changes go straight to the element.")
        .def("__len__", [](const Attributes& a) { return a.element->attributes().size(); })
        .def(
            "__getitem__",
            [](const Attributes& a, std::string_view name) {
                return requireAttribute(*a.element, name);
            },
            py::arg("name"))
        .def(
            "__setitem__",
            [](const Attributes& a, std::string_view name, std::string_view value) {
                a.element->setAttribute(name, value);
            },
            py::arg("name"), py::arg("value"))
        .def(
            "__delitem__",
            [](const Attributes& a, std::string_view name) {
                if (!a.element->hasAttribute(name))
                    throw py::key_error(std::string(name));
                a.element->removeAttribute(name);
            },
            py::arg("name"))
        .def("__contains__", [](const Attributes& a,
                                std::string_view name) { return a.element->hasAttribute(name); })
        .def("__iter__",
             [](const Attributes& a) { return py::iter(strList(attributeNames(*a.element))); })
        .def(
            "get",
            [](const Attributes& a, std::string_view name, py::object fallback) {
                return attributeOr(*a.element, name, fallback);
            },
            py::arg("name"), py::arg("default") = py::none())
        .def("keys", [](const Attributes& a) { return strList(attributeNames(*a.element)); })
        .def("values",
             [](const Attributes& a) {
                 std::vector<std::string> values;
                 for (const dom::AttributeView& v : a.element->attributes())
                     values.emplace_back(v.value);
                 return strList(values);
             })
        .def("items",
             [](const Attributes& a) {
                 // Names and values are copied in one pass, so they match up even if the element
                 // changes while the tuples are made.
                 std::vector<std::pair<std::string, std::string>> items;
                 for (const dom::AttributeView& v : a.element->attributes())
                     items.emplace_back(v.name, v.value);
                 py::list out(items.size());
                 for (std::size_t i = 0; i < items.size(); ++i)
                     out[i] = py::make_tuple(toStr(items[i].first), toStr(items[i].second));
                 return out;
             })
        .def("__repr__", [](const Attributes& a) {
            py::dict d;
            for (const auto& name : attributeNames(*a.element))
                d[toStr(name)] = requireAttribute(*a.element, name);
            return "Attributes(" + py::repr(d).cast<std::string>() + ")";
        });
}

void defineNodeList(py::module_& m) {
    // pybind11 tries the two __getitem__ overloads in turn and raises TypeError if neither takes
    // the argument. An integer gives one node, a slice a plain Python list and not another
    // NodeList.
    py::class_<NodeList>(m, "NodeList",
                         "The result of a query: a read-only sequence that holds its nodes, "
                         "whatever happens to the tree afterwards. Python objects for the nodes "
                         "are made only when they are read.")
        .def("__len__", &NodeList::size)
        .def(
            "__getitem__",
            [](const NodeList& list, Py_ssize_t i) { return wrap(&list[indexIn(i, list.size())]); },
            py::arg("index"))
        .def(
            "__getitem__",
            [](const NodeList& list, const py::slice& s) { return sliceOf(list, s); },
            py::arg("index"))
        // One call makes every object: cheaper than a call per item when the loop reads all.
        .def("__iter__", [](const NodeList& list) { return py::iter(wrapAll(list)); })
        .def("__repr__", [](const NodeList& list) {
            return "<NodeList of " + std::to_string(list.size()) + " nodes>";
        });
}

// Adds the members to the class that defineNodes creates. The other node classes inherit them, so
// a member must also cope with nodes that cannot have children. A new member that returns nodes
// should go through wrap or wrapAll, so that wrapHeld picks the class.
void defineElement(py::class_<Element, Ref<Element>>& c) {
    // __bool__ is needed next to __len__, because Python otherwise takes the length for the truth
    // value: an element without children would count as false, and `if node.first_child` would
    // miss it.
    c.def_property_readonly(
         "tag_name", [](const Element& e) { return toStr(e.tagName()); },
         "The tag name as stored ('#text', '#raw' and '#fragment' for the "
         "node kinds without a tag).")
        .def_property_readonly("node_type", &Element::nodeType,
                               "1 for elements and fragments, 3 for text, 100 for raw source.")
        .def_property_readonly(
            "node_value", [](const Element& e) { return toStr(e.nodeValue()); },
            "'' for elements, the text of a text node, the source of a raw-source node.")
        .def_property_readonly(
            "parent", [](const Element& e) { return wrap(e.parentNode()); },
            "The element whose child list holds this node, or None.")
        .def_property_readonly(
            "owner_document",
            [](const Element& e) -> py::object {
                if (auto d = e.ownerDocument())
                    return py::cast(*d);
                return py::none();
            },
            "The document the node belongs to, or None.")
        .def_property_readonly(
            "children", [](const Element& e) { return wrapAll(childrenOf(e)); },
            "A new list of the child nodes, every kind, in order.")
        .def_property_readonly(
            "element_children", [](const Element& e) { return wrapAll(e.elementChildren()); },
            "A new list of the children that are elements.")
        .def_property_readonly(
            "first_child", [](const Element& e) { return wrap(e.firstChild()); },
            "The first child node, or None.")
        .def_property_readonly(
            "last_child", [](const Element& e) { return wrap(e.lastChild()); },
            "The last child node, or None.")
        .def_property_readonly(
            "next_sibling", [](const Element& e) { return wrap(e.nextSibling()); },
            "The node after this one in its parent, or None.")
        .def_property_readonly(
            "previous_sibling", [](const Element& e) { return wrap(e.previousSibling()); },
            "The node before this one in its parent, or None.")
        .def("__len__", [](const Element& e) { return e.children().size(); })
        .def("__bool__", [](const Element&) { return true; })
        .def("__iter__", [](const Element& e) { return py::iter(wrapAll(childrenOf(e))); })
        .def(
            "__getitem__",
            [](const Element& e, Py_ssize_t i) {
                // Three key types share __getitem__: e[-1] is the last child, e[0:2] a list of the
                // first two, e['href'] an attribute value. Only attributes can be assigned or
                // deleted this way. `in` splits likewise: a string asks for an attribute, a node
                // for a direct child.
                return wrap(&e.children()[indexIn(i, e.children().size())]);
            },
            py::arg("key"))
        .def(
            "__getitem__",
            [](const Element& e, const py::slice& s) { return sliceOf(childrenOf(e), s); },
            py::arg("key"))
        .def("__getitem__", &requireAttribute, py::arg("key"))
        .def(
            "__setitem__",
            [](Element& e, std::string_view name, std::string_view value) {
                e.setAttribute(name, value);
            },
            py::arg("name"), py::arg("value"))
        .def(
            "__delitem__",
            [](Element& e, std::string_view name) {
                if (!e.hasAttribute(name))
                    throw py::key_error(std::string(name));
                e.removeAttribute(name);
            },
            py::arg("name"))
        .def(
            "__contains__",
            [](const Element& e, std::string_view name) { return e.hasAttribute(name); },
            py::arg("item"))
        .def(
            "__contains__", [](const Element& e, const Element& node) { return isChild(e, node); },
            py::arg("item"))
        .def("get", &attributeOr, py::arg("name"), py::arg("default") = py::none(),
             "The value of the attribute, or `default` when it is absent.")
        .def_property_readonly(
            "attrs", [](Element& e) { return Attributes{Ref<Element>(e)}; },
            "The attributes as a live mapping.")
        .def(
            "set",
            [](Element& e, std::string_view name, std::string_view value) {
                e.setAttribute(name, value);
                // This gives back the Python object the call was made on, which is already
                // registered for the node, so calls can be chained: e.set('a', '1').set('b', '2').
                return wrap(&e);
            },
            py::arg("name"), py::arg("value"),
            "Sets the attribute (a leading 'javascript:' is dropped from href and src); returns "
            "this element.")
        .def_property(
            "id", [](const Element& e) { return attribute(e, "id"); },
            [](Element& e, std::string_view v) { e.setAttribute("id", v); },
            "The 'id' attribute, or None.")
        .def_property(
            "class_name", [](const Element& e) { return toStr(e.className()); },
            [](Element& e, std::string_view v) { e.className(v); },
            "The 'class' attribute, '' when absent.")
        .def_property_readonly(
            "classes", [](const Element& e) { return strList(e.classes()); },
            "The 'class' attribute split at single spaces.")
        .def(
            "add_class", [](Element& e, std::string_view name) { e.addClass(name); },
            py::arg("name"), "Adds the class unless the element has it.")
        .def(
            "remove_class", [](Element& e, std::string_view name) { e.removeClass(name); },
            py::arg("name"), "Removes every occurrence of the class.")
        .def("has_class", &Element::hasClass, py::arg("name"))
        .def_property(
            "text", [](const Element& e) { return toStr(e.innerText()); },
            [](Element& e, std::string_view text) { e.innerText(text); },
            "The text of every text node below, in document order; set it to replace the "
            "children by one text node.")
        .def_property_readonly(
            "text_bytes", [](const Element& e) { return toBytes(e.innerText()); },
            "`text` as UTF-8 bytes.")
        .def_property_readonly(
            "own_text", [](const Element& e) { return toStr(e.ownText()); },
            "The text of the text-node children only.")
        .def_property(
            "inner_html", [](const Element& e) { return toStr(e.innerHTML()); },
            [](Element& e, std::string_view markup) { e.innerHTML(markup); },
            "The markup of the children; set it to replace them by the markup, read loosely.")
        .def_property_readonly(
            "inner_html_bytes", [](const Element& e) { return toBytes(e.innerHTML()); },
            "`inner_html` as UTF-8 bytes.")
        .def_property_readonly(
            "outer_html", [](const Element& e) { return toStr(markupOf(e)); },
            "The markup of this node and everything below it.")
        .def_property_readonly(
            "outer_html_bytes", [](const Element& e) { return toBytes(markupOf(e)); },
            "`outer_html` as UTF-8 bytes.")
        .def("__str__", [](const Element& e) { return toStr(markupOf(e)); })
        .def("__bytes__", [](const Element& e) { return toBytes(markupOf(e)); })
        .def("__repr__", &reprOf)
        .def(
            "query_selector",
            [](const Element& e, std::string_view selector) {
                return wrap(e.querySelector(selector));
            },
            py::arg("selector"),
            "The first match of the selector (this element is a candidate), or None. Raises "
            "SelectorError for a selector the engine refuses.")
        .def("query_selector_all", &Element::querySelectorAll, py::arg("selector"),
             "Every match of the selector list, in finding order, as a NodeList.")
        .def("get_elements_by_tag_name", &Element::getElementsByTagName, py::arg("tag_name"),
             "Every node at or below this one with this tag name (lower-cased first in an HTML "
             "document).")
        .def("get_elements_by_class_name", &Element::getElementsByClassName, py::arg("class_name"))
        .def(
            "get_element_by_id",
            [](const Element& e, std::string_view id) { return wrap(e.getElementById(id)); },
            py::arg("id"), "The first node at or below this one with this id, or None.")
        .def("iter", &elementsFrom, py::arg("tag_name") = py::none(),
             "This element and every element below it in document order (with a tag name, the "
             "nodes of that name) as a NodeList.")
        .def(
            "append",
            [](Element& e, Element& node) {
                // Appending a node to the parent it already has moves it to the end: with a, b, c,
                // taking a out leaves b, c, and adding it gives b, c, a. Run after appendChild,
                // prepareInsert would take the node straight out again.
                prepareInsert(e, node);
                e.appendChild(Ref<Element>(node));
                return wrap(&node);
            },
            py::arg("node"),
            "Appends the node, taking it out of its parent first; returns it. Raises Error for a "
            "text or raw-source parent and for a node that is this element or above it.")
        .def(
            "extend",
            [](Element& e, const py::iterable& nodes) {
                // The whole iterable is read before the first node moves. Reading can run Python
                // code, such as a generator that edits this very tree, and an item of the wrong
                // type is found before extend() has moved anything.
                std::vector<Ref<Element>> held;
                for (py::handle node : nodes) {
                    if (!py::isinstance<Element>(node))
                        throw py::type_error("extend() takes nodes, not " +
                                             std::string(Py_TYPE(node.ptr())->tp_name));
                    // The Ref is taken at once, because the loop drops its reference to the item
                    // when it steps on, and a node a generator has just made may have no other
                    // owner.
                    held.emplace_back(&node.cast<Element&>());
                }
                // Checks run node by node: if one is refused, those before it stay appended. A
                // node listed twice ends up at its last place: x, y, x gives y, x.
                for (const Ref<Element>& node : held) {
                    prepareInsert(e, *node);
                    e.appendChild(node);
                }
            },
            py::arg("nodes"), "Appends each node in turn.")
        .def(
            "prepend",
            [](Element& e, Element& node) {
                prepareInsert(e, node);
                e.prepend(Ref<Element>(node));
                return wrap(&node);
            },
            py::arg("node"), "Puts the node first among the children; returns it.")
        .def(
            "insert_before",
            [](Element& e, Element& node, Element& reference) {
                // Both tests come before anything moves. If node and reference were the same,
                // prepareInsert would take the reference out of the child list and leave no place
                // to insert at. If the reference is not a child, the node keeps its old place.
                if (&node != &reference && isChild(e, reference)) {
                    prepareInsert(e, node);
                    // The C++ call takes the reference first, the other way round from the Python
                    // method. Both have the same type, so a swap would still compile.
                    e.insertBefore(Ref<Element>(reference), Ref<Element>(node));
                }
                return wrap(&node);
            },
            py::arg("node"), py::arg("reference"),
            "Inserts the node before the child `reference` (nothing when that is not a child); "
            "returns the node.")
        .def(
            "insert_after",
            [](Element& e, Element& node, Element& reference) {
                // The place is given by a node, not an index, so it stays right when both are in
                // the same list: putting a after c in a, b, c goes through b, c to b, c, a.
                if (&node != &reference && isChild(e, reference)) {
                    prepareInsert(e, node);
                    e.insertAfter(Ref<Element>(reference), Ref<Element>(node));
                }
                return wrap(&node);
            },
            py::arg("node"), py::arg("reference"),
            "Inserts the node after the child `reference` (nothing when that is not a child); "
            "returns the node.")
        .def(
            "append_text",
            [](Element& e, std::string_view text) { return wrap(&e.appendTextNode(text)); },
            py::arg("text"), "Appends a new text node; returns it.")
        .def(
            "append_html",
            [](Element& e, std::string_view markup) { return wrapAll(e.appendMarkup(markup)); },
            py::arg("markup"), "Appends the markup, read loosely; returns the new nodes.")
        .def(
            "remove",
            [](Element& e) {
                e.remove();
                return wrap(&e);
            },
            "Takes this node out of its parent; returns it.")
        .def(
            "remove_child", [](Element& e, Element& node) { e.removeChild(Ref<Element>(node)); },
            py::arg("node"), "Takes the child out. Raises Error('no such child').")
        .def(
            "replace_with",
            [](Element& e, Element& node) {
                // This must precede the next test, which counts a node as above itself and would
                // raise.
                if (&node == &e)
                    return wrap(&node);
                // A node from below is allowed. With b inside p inside div, p.replace_with(b)
                // passes, as climbing from p never meets b, while p.replace_with(div) is refused
                // because div would end up inside itself.
                if (containsOrIs(node, e))
                    throw dom::Error("cannot replace a node by one above it");
                return wrap(&e.replaceWith(Ref<Element>(node)));
            },
            py::arg("node"), "Puts the node in this node's place; returns it.")
        .def(
            "replace_with_html",
            [](Element& e, std::string_view markup) { return wrapAll(e.outerHTML(markup)); },
            py::arg("markup"),
            "Puts the markup, read loosely, in this node's place; returns the new nodes. Raises "
            "Error when the node has no parent.")
        .def(
            "wrap",
            [](Element& e, Element& wrapper) {
                // The checks run before wrapper.remove(), so a refused call leaves both nodes in
                // place. The ancestor test goes both ways: with b inside p inside div, p.wrap(b)
                // fails its first half and p.wrap(div) its second. A sibling of p that can hold
                // children passes.
                if (!holdsChildren(wrapper))
                    throw dom::Error("a " + std::string(wrapper.tagName()) +
                                     " node cannot have children");
                // Taken out of the tree first, a wrapper above the node would end up below it.
                if (containsOrIs(e, wrapper) || containsOrIs(wrapper, e))
                    throw dom::Error("cannot wrap a node in itself or in a node above or below it");
                wrapper.remove();
                return wrap(&e.wrapWith(Ref<Element>(wrapper)));
            },
            py::arg("wrapper"), "Puts `wrapper` in this node's place and this node in it.")
        .def(
            "unwrap", [](Element& e) { e.replaceWithChildren(); },
            "Puts the children in this element's place; the element is left empty and detached.")
        .def(
            "clear", [](Element& e) { e.removeChildren(); }, "Takes every child out.")
        .def(
            "clone", [](const Element& e, bool deep) { return wrap(e.cloneNode(deep)); },
            py::arg("deep") = true, "A detached copy, with everything below it when `deep`.");
}

} // namespace

// The order matters: pybind11 needs Element registered before a class that names it as its base.
// Having Attributes and NodeList registered before Element lets the docstring signatures of its
// methods show their Python names rather than C++ ones.
void defineNodes(py::module_& m) {
    defineAttributes(m);
    defineNodeList(m);
    // With Ref as the holder, Python shares the ownership of a node with C++ code: dropping the
    // last Python reference frees the node only if no other Ref is left.
    py::class_<Element, Ref<Element>> element(
        m, "Element",
        "A node of a tree. Elements, text nodes, raw-source nodes and fragments all are "
        "Elements. A Python object keeps its node, the node's ancestors and its document alive.");
    defineElement(element);
    // Naming Element as the base lets a TextNode be passed wherever the methods above take an
    // Element&. `data` can be set, while `source` of RawSource below is read-only.
    py::class_<dom::TextNode, Element, Ref<dom::TextNode>>(m, "TextNode", "A run of text.")
        .def_property(
            "data", [](const dom::TextNode& t) { return toStr(t.contents()); },
            [](dom::TextNode& t, std::string_view text) { t.contents(text); }, "The text.");
    py::class_<dom::RawSource, Element, Ref<dom::RawSource>>(
        m, "RawSource", "Markup kept as text and written out unchanged.")
        .def_property_readonly(
            "source", [](const dom::RawSource& r) { return toStr(r.source()); }, "The source.");
    // Adds no members, but lets Python tell a fragment from an element by class, since node_type
    // is 1 for both.
    py::class_<dom::DocumentFragment, Element, Ref<dom::DocumentFragment>>(
        m, "DocumentFragment", "A list of nodes without a tag of its own.");
}

} // namespace quill::python
