// Copies made in a chosen region for a chosen owner, keeping nothing of the source's memory: what
// importNode and the markup setters build with.
#pragma once

#include "node_access.hpp"

namespace quill::dom::detail {

// Where nodes made for `e` go: its owner document's current region while it has a live owner, else
// e's own region. Held, such nodes keep e's document alive; they keep nothing else, wherever e's
// own memory came from.
inline Region& homeRegion(const Element& e) noexcept {
    DocumentData* doc = NodeAccess::owner(e);
    return doc ? *doc->region : NodeAccess::region(e);
}

// A copy of `source` alone (no children, no attributes) in `region`, owned by `owner`. Text and
// raw-source nodes copy as such; any other node becomes the class its tag name selects when
// `classByTag` (a fragment stays a fragment), else a plain Element with its tag name.
Element* copyBare(const Element& source, Region& region, DocumentData* owner, bool classByTag);

// A copy of `source`, with its whole subtree when `deep`, made in `region` and owned by `owner`,
// with no parent. Tag names, attributes and texts are copied into `region`. Text, raw-source and
// fragment nodes keep their class; elements get the class their tag name selects. Nothing is
// reported.
Ref<Element> importCopy(const Element& source, bool deep, Region& region, DocumentData* owner);

// Where a node made for `e`'s parent goes when it is handed back to the caller: the parent's
// document while it has a live one (held, so the node keeps a removed node's grace), else e's own
// region, which the caller holds through e, rather than the region of a parent nothing may hold.
inline Region& homeRegionBeside(const Element& e, const Element& parent) noexcept {
    return NodeAccess::owner(parent) ? homeRegion(parent) : NodeAccess::region(e);
}

} // namespace quill::dom::detail
