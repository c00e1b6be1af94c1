#include "import_node.hpp"
#include "tree_walk.hpp"

#include <vector>

namespace quill::dom {

using detail::DocumentData;
using detail::NodeAccess;
using detail::Region;
using Kind = NodeAccess::Kind;

Element* detail::copyBare(const Element& source, Region& region, DocumentData* owner,
                          bool classByTag) {
    const Kind kind = NodeAccess::kind(source);
    switch (kind) {
    case Kind::text:
        return NodeAccess::createText(region, NodeAccess::textOf(source), owner);
    case Kind::raw:
        return NodeAccess::createRaw(region, NodeAccess::textOf(source), owner);
    case Kind::comment:
    case Kind::instruction:
    case Kind::declaration:
    case Kind::doctype:
        return NodeAccess::createKept(region, kind, NodeAccess::textOf(source), owner);
    case Kind::fragment:
        if (classByTag)
            return NodeAccess::make(region, Kind::fragment, "#fragment", owner);
        break;
    default:
        break;
    }
    const std::string_view tag = source.tagName();
    Element* copy = NodeAccess::makeNamed(
        region, classByTag ? NodeAccess::kindForTag(tag) : Kind::element, tag, owner);
    NodeAccess::setEmptyElementTag(*copy, source.emptyElementTag());
    return copy;
}

namespace {

// Gives `copy` copies of source's children. Each goes into the list before anything else is
// copied for it, so that a failure leaves nothing that no list holds.
void copyChildren(const Element& source, Element& copy, Region& region, DocumentData* owner) {
    const std::uint32_t n = NodeAccess::childCount(source);
    if (n == 0)
        return;
    // A reusable block (as appending builds), not an exact array: the home region of a setter's
    // nodes lives on, and only blocks are taken back when its children are replaced.
    NodeAccess::reserveChildren(copy, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Element& child = *NodeAccess::child(source, i);
        Element& made = *detail::copyBare(child, region, owner, true);
        NodeAccess::insertChildAt(copy, i, made);
        NodeAccess::setParent(made, &copy);
        NodeAccess::copyAttributes(child, made);
    }
}

} // namespace

namespace detail {

Ref<Element> importCopy(const Element& source, bool deep, Region& region, DocumentData* owner) {
    // Allocating may reclaim nodes nothing refers to, the source among them (a node just
    // removed): they wait until the copy is done.
    const FreesDeferred defer;
    Ref<Element> root(detail::copyBare(source, region, owner, true));
    NodeAccess::copyAttributes(source, *root);
    if (!deep)
        return root;
    // The copy of each node on the walk's path, by depth; each has its children already.
    std::vector<Element*> copies{root.get()};
    copyChildren(source, *root, region, owner);
    FixedTreeCursor cursor;
    cursor.reset(const_cast<Element&>(source));
    while (const Element* child = cursor.next()) {
        if (NodeAccess::childCount(*child) == 0)
            continue;
        const std::size_t depth = cursor.depth();
        Element& copy = *NodeAccess::child(*copies[depth - 1], cursor.index());
        copyChildren(*child, copy, region, owner);
        copies.resize(depth);
        copies.push_back(&copy);
    }
    return root;
}

} // namespace detail

Ref<Element> Document::importNode(const Element& node, bool deep) const {
    return detail::importCopy(node, deep, *d_->region, d_);
}

} // namespace quill::dom
