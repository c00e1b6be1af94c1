// Library-internal access to node and document state, for the layers that build and walk trees
// (parser, queries, tree operations). Not part of the public API.
#pragma once

#include "quill/dom/document.hpp"
#include "quill/dom/node.hpp"
#include "region.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace quill::dom::detail {

struct DocumentData {
    explicit DocumentData(Region& r)
        : region(&r) {}
    Region* region;
    std::string contentType = "text/html; charset=utf-8";
    std::string preamble = "<!DOCTYPE html>\n";
    Element* root = nullptr;
    bool lenient = false;
    std::vector<MutationObserver> observers;
};

// State few nodes have, kept out of the node itself.
struct RareData {
    ListenerMap bubble;
    ListenerMap capture;
    ActionMap defaults;
};

struct NodeAccess {
    using Kind = Element::Kind;

    static Region& region(const Element& e) noexcept { return e.region(); }
    static Kind kind(const Element& e) noexcept { return e.kind_; }
    static bool isText(const Element& e) noexcept { return e.kind_ == Kind::text; }
    // Elements, fragments and the element classes: the nodes whose nodeType() is 1.
    static bool isElementLike(const Element& e) noexcept {
        return e.kind_ != Kind::text && e.kind_ != Kind::raw;
    }

    // ---- children
    static std::uint32_t childCount(const Element& e) noexcept {
        return e.hasChildStorage() ? e.childCount_ : 0;
    }
    static Element* const* childData(const Element& e) noexcept {
        return e.hasChildStorage() ? e.children_ : nullptr;
    }
    static Element* child(const Element& e, std::size_t i) noexcept { return e.children_[i]; }
    // Makes `children` (exactly n nodes, storage in e's region) the child list.
    static void setChildArray(Element& e, Element** children, std::uint32_t n) noexcept {
        e.children_ = children;
        e.childCount_ = n;
        e.childBlock_ = false;
    }
    // Sets the number of children; `n` must not exceed childCapacity(e).
    static void setChildCount(Element& e, std::uint32_t n) noexcept { e.childCount_ = n; }
    // A lower bound of the child array's room, derived so that the node need not store it.
    static std::uint32_t childCapacity(const Element& e) noexcept {
        return e.childBlock_ ? std::bit_ceil(std::max<std::uint32_t>(e.childCount_, 4))
                             : e.childCount_;
    }
    // Room for at least `n` children, keeping the current ones.
    static void reserveChildren(Element& e, std::size_t n);
    // Inserts `node` at `index` without any bookkeeping but the cross-region hold.
    static void insertChildAt(Element& e, std::size_t index, Element& node);
    // Insertions of nodes into child lists so far (insertChildAt and the tree operations'
    // splices). Code that runs callers' functions while it builds a tree (the parser calling
    // mutation observers) compares it before and after to learn whether they inserted anything.
    static inline thread_local std::uint64_t childInsertions = 0;
    // Removes the child at `index` without any bookkeeping.
    static void eraseChildAt(Element& e, std::size_t index) noexcept;
    // Empties the child list (storage kept for reuse).
    static void clearChildList(Element& e) noexcept { e.childCount_ = 0; }
    // Index of the first occurrence of `node` in e's child list, or npos.
    static std::size_t indexOf(const Element& e, const Element& node) noexcept {
        const std::uint32_t n = childCount(e);
        for (std::uint32_t i = 0; i < n; ++i)
            if (e.children_[i] == &node)
                return i;
        return static_cast<std::size_t>(-1);
    }

    // Throws Error unless `node` may be put into `parent`'s child list: `node` must not be null,
    // `parent` must be able to have children, and `node` must not be `parent` or contain it
    // (decided by searching node's child lists, which unlike parent links are never stale).
    static void checkInsertable(const Element& parent, const Element* node);
    // Throws Error for a null node to insert.
    static void requireNode(const Element* node);
    // Throws Error when `parent` is a text or raw-source node: they refuse every inserting
    // operation, also one that would find no place.
    static void refuseChildren(const Element& parent);

    // ---- links
    // Sets parentNode, registering the back pointer when it crosses regions.
    static void setParent(Element& node, Element* parent) {
        node.parentNode_ = parent;
        if (parent && &parent->region() != &node.region())
            parent->region().watchBackPointer(&node.region(),
                                              reinterpret_cast<void**>(&node.parentNode_), parent);
    }
    static DocumentData* owner(const Element& e) noexcept { return e.ownerData(); }
    static void setOwner(Element& node, DocumentData* doc) {
        Region& region = node.region();
        if (doc == region.document) {
            node.foreignOwner_ = false;
            return;
        }
        DocumentData*& slot = region.foreignOwnerSlot(&node);
        slot = doc;
        node.foreignOwner_ = true;
        if (doc && doc->region != &region)
            doc->region->watchBackPointer(&region, reinterpret_cast<void**>(&slot), doc);
    }
    // "Put a node into" `parent`: parent link and owner document, for the node itself only.
    static void adopt(Element& parent, Element& node) {
        setParent(node, &parent);
        setOwner(node, parent.ownerData());
    }
    static bool lenientOwner(const Element& e) noexcept {
        const DocumentData* doc = e.ownerData();
        return doc && doc->lenient;
    }

    // ---- flags and strings
    static void setEmptyElementTag(Element& e, bool v) noexcept { e.emptyElementTag_ = v; }
    static void setTagName(Element& e, std::string_view name) noexcept {
        e.tagData_ = name.data();
        e.tagSize_ = static_cast<std::uint32_t>(name.size());
    }
    static std::string_view textOf(const Element& e) noexcept { return {e.textData_, e.textSize_}; }
    // Sets the text of a text or raw-source node; `text` must live in the node's region.
    static void setText(Element& e, std::string_view text) noexcept {
        e.textData_ = text.data();
        e.textSize_ = static_cast<std::uint32_t>(text.size());
    }

    // ---- attributes
    static AttributeView* attributeData(const Element& e) noexcept { return e.attributes_; }
    static std::uint16_t attributeCount(const Element& e) noexcept { return e.attributeCount_; }
    // Makes `attrs` (n entries, storage and strings in e's region) the attribute list. The
    // strings of a list that setAttribute/removeAttribute have changed may be reused by later
    // changes: never share them with another element; copyAttributes copies safely.
    static void setAttributeArray(Element& e, AttributeView* attrs, std::uint16_t n,
                                  std::uint16_t capacity) noexcept {
        e.attributes_ = attrs;
        e.attributeCount_ = n;
        e.attributeCapacity_ = capacity;
        e.attributesOwned_ = false;
    }
    // Gives `to` (no attributes yet) a copy of `from`'s attribute list, stored in to's region.
    static void copyAttributes(const Element& from, Element& to);
    static std::uint16_t attributeCapacity(const Element& e) noexcept {
        return e.attributeCapacity_;
    }
    // The entry for `name` (exact comparison), or null.
    static AttributeView* findAttribute(const Element& e, std::string_view name) noexcept {
        for (std::uint16_t i = 0; i < e.attributeCount_; ++i)
            if (e.attributes_[i].name == name)
                return &e.attributes_[i];
        return nullptr;
    }

    static RareData* rare(const Element& e) noexcept { return e.rare_; }
    static RareData& rareData(Element& e);

    static void notify(Element& e, DomMutationOperations op, std::string_view s1,
                       std::string_view s2, Element* related) {
        e.notifyMutation(op, s1, s2, related, nullptr);
    }
    static bool hasObservers(const Element& e) noexcept {
        const DocumentData* doc = e.ownerData();
        return doc && !doc->observers.empty();
    }

    // ---- creation
    // A node of the class `Kind` selects, in `region`, owned by `doc`. `tagName` must live in
    // `region` or be static.
    static Element* make(Region& region, Kind kind, std::string_view tagName, DocumentData* doc);
    // The class chosen by tag name (exact comparison), as the element factory chooses it.
    static Kind kindForTag(std::string_view tagName) noexcept;
    // Element::create's steps in `region` with owner `doc`: class by name, emptyElementTag by
    // emptyTagNames. The name is copied into the region.
    static Element* createElement(Region& region, std::string_view tagName, DocumentData* doc);
    static Element* createText(Region& region, std::string_view text, DocumentData* doc);
    static Element* createRaw(Region& region, std::string_view source, DocumentData* doc);

    static Document documentHandle(DocumentData* data) { return Document(data); }
    static DocumentData* data(const Document& d) noexcept { return d.d_; }
};

} // namespace quill::dom::detail

namespace quill::dom {

inline detail::Region& Element::region() const noexcept {
    return detail::Region::ofAddress(this, pageShift_);
}

inline detail::DocumentData* Element::ownerData() const noexcept {
    detail::Region& r = region();
    return foreignOwner_ ? r.foreignOwner(this) : r.document;
}

} // namespace quill::dom
