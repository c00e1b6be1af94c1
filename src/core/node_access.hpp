// Library-internal access to node and document state, for the layers that build and walk trees
// (parser, queries, tree operations). Not part of the public API.
#pragma once

#include "child_list.hpp"
#include "quill/dom/document.hpp"
#include "quill/dom/node.hpp"
#include "region.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quill::dom::detail {

// The state of one document. Alive ("not dead") while Document values or regions holding it for
// their handles exist; its memory stays while weak references remain (regions naming it as
// their document, other regions counting nodes it owns), so that those can tell it is dead.
// lifetime.hpp has the rules.
struct DocumentData {
    std::string contentType = "text/html; charset=utf-8";
    std::string preamble = "<!DOCTYPE html>\n";
    // Where the tree and new nodes go; pinned while the document lives.
    Region* region = nullptr;
    // The root, holding one hold.
    Element* root = nullptr;
    // A load that keeps markup around the root: a fragment whose list holds the nodes before the
    // root (the first rootAt) and after it, held as the root is. The nodes in it have no parent.
    Element* outside = nullptr;
    std::uint32_t rootAt = 0;
    bool lenient = false;
    bool dead = false;
    std::vector<MutationObserver> observers;
    std::uint64_t handles = 0;
    std::uint64_t weak = 0;

    // Drops the root and moves the document to a fresh region, so that the old tree goes (in
    // bulk where nothing else holds a node of it).
    void dropTree();
    // Makes `node` the root, held as such; there is none.
    void setRoot(Element* node) noexcept;
    // Makes `fragment` the holder of the nodes around the root, held as the root is; there is
    // none.
    void setOutside(Element* fragment, std::uint32_t before) noexcept;
};

// While one lives (on this thread), nodes that lose their last hold are not freed: a library call
// opens one where it holds plain pointers to nodes while callers' code runs or while it
// rearranges lists. The frees run when the outermost one closes.
struct FreesDeferred {
    FreesDeferred() noexcept;
    ~FreesDeferred();
    FreesDeferred(const FreesDeferred&) = delete;
    FreesDeferred& operator=(const FreesDeferred&) = delete;
};

// While one lives, `region` stays, whatever observers do to the document building there: a load
// holds it so, rather than deferring frees, so that what observers let go of during the load is
// freed and its memory reused as the load goes on.
struct RegionLoading {
    explicit RegionLoading(Region& region) noexcept;
    ~RegionLoading();
    RegionLoading(const RegionLoading&) = delete;
    RegionLoading& operator=(const RegionLoading&) = delete;

private:
    Region& region_;
};

// State few nodes have, kept out of the node itself.
struct RareData {
    ListenerMap bubble;
    ListenerMap capture;
    ActionMap defaults;
    std::shared_ptr<CssStyle> resolvedStyle;
};

// Tag and attribute names are short: comparing in line beats a library call per node.
inline bool sameName(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The child-list primitives (child_list.hpp) are NodeAccess's too.
struct NodeAccess : ChildArray {
    using Kind = Element::Kind;

    static Region& region(const Element& e) noexcept { return e.region(); }
    static Kind kind(const Element& e) noexcept { return e.kind_; }
    static bool isText(const Element& e) noexcept { return e.kind_ == Kind::text; }
    // Elements, fragments and the element classes: the nodes whose nodeType() is 1.
    static bool isElementLike(const Element& e) noexcept { return e.kind_ < Kind::text; }
    // The same for a stored child-list entry: a white-space run is text, never an element.
    static bool isElementEntry(const Element* entry) noexcept {
        return !isTextRun(entry) && isElementLike(*entry);
    }
    // Comments, instructions, declarations and doctypes, which queries never match.
    static bool isKeptMarkup(const Element& e) noexcept { return e.kind_ >= Kind::comment; }

    // ---- the markup a node was read from (loads that keep it)
    //
    // Kept only where it differs from what the writer would write, and used only while the node
    // still holds what was read: an element its attribute array (never changed in place but by
    // removals, which shorten it), its name and its empty-element flag; a text node its text.
    // Nothing else needs to know: any change replaces one of those.
    // Records `source` as the form `e` was read in, as e is now.
    static void keepSourceForm(Element& e, std::string_view source);
    // The form `e` was read in, when it still holds what was read; else empty.
    static std::optional<std::string_view> sourceForm(const Element& e) noexcept {
        if (!e.sourceForm_) [[likely]]
            return std::nullopt;
        return readSourceForm(e);
    }
    static std::optional<std::string_view> readSourceForm(const Element& e) noexcept;

    // Throws Error unless `node` may be put into `parent`'s child list: `node` must not be null,
    // `parent` must be able to have children, and `node` must not be `parent` or contain it.
    static void checkInsertable(const Element& parent, const Element* node);
    // Throws Error for a null node to insert.
    static void requireNode(const Element* node);
    // Throws Error when `parent` is a text or raw-source node.
    static void refuseChildren(const Element& parent);

    // ---- links
    // Sets parentNode; a node held from outside the lists holds its parent (lifetime.hpp).
    static void setParent(Element& node, Element* parent) noexcept {
        if (node.refs_ == node.slots_) [[likely]] {
            node.parentNode_ = parent;
            return;
        }
        setParentOfHeld(node, parent);
    }
    static void setParentOfHeld(Element& node, Element* parent) noexcept;
    // The parser links a node it made, and will place, to its parent: the making hold raises no
    // parent hold.
    static void linkMade(Element& node, Element* parent) noexcept { node.parentNode_ = parent; }
    // The parser lets go of the hold it made a node with (the node is in a list, counted, or the
    // load failed).
    static void releaseMade(Element& node) noexcept;
    static DocumentData* owner(const Element& e) noexcept { return e.ownerData(); }
    static void setOwner(Element& node, DocumentData* doc);
    // The links of a node just put into parent's list: parent link and owner document, for the
    // node itself only.
    static void linkInto(Element& parent, Element& node) {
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
    // Sets the text of a text or raw-source node; `text` must live in the node's region and is
    // never handed back (the parser's views of the input).
    static void setText(Element& e, std::string_view text) noexcept {
        e.textData_ = text.data();
        e.textSize_ = static_cast<std::uint32_t>(text.size());
    }
    // Replaces the text by an owned copy of `text`, handing the previous copy back.
    static void replaceText(Element& e, std::string_view text);

    // ---- attributes
    static AttributeView* attributeData(const Element& e) noexcept { return e.attributes_; }
    static std::uint16_t attributeCount(const Element& e) noexcept { return e.attributeCount_; }
    // Makes `attrs` (n entries, storage and strings in e's region) the attribute list. The
    // strings of a list that setAttribute/removeAttribute have changed may be reused by later
    // changes: never share them with another element; copyAttributes copies safely.
    static void setAttributeArray(Element& e, AttributeView* attrs, std::uint16_t n) noexcept {
        e.attributes_ = attrs;
        e.attributeCount_ = n;
        e.attributesOwned_ = false;
    }
    // Stores `value` under `name` exactly as given: no name folding, no script-address filter, no
    // report. Returns the entry, valid until the next attribute change. Throws Error when the
    // element already holds the most attributes it can.
    static AttributeView& storeAttribute(Element& e, std::string_view name, std::string_view value);
    // Gives `to` (no attributes yet) a copy of `from`'s attribute list, stored in to's region.
    static void copyAttributes(const Element& from, Element& to);
    // Gives `to` (no attributes yet) owned copies of `attributes`, in order. Throws Error past
    // the attribute limit.
    static void setOwnedAttributes(Element& to, std::span<const AttributeView> attributes);
    // Entries the array has room for (an array not owned has none to spare).
    static std::uint16_t attributeCapacity(const Element& e) noexcept;
    // Hands an owned attribute array back to the region (its strings are the caller's).
    static void freeAttributeArray(Element& e) noexcept;
    // The entry for `name` (exact comparison), or null.
    static AttributeView* findAttribute(const Element& e, std::string_view name) noexcept {
        for (std::uint16_t i = 0; i < e.attributeCount_; ++i)
            if (sameName(e.attributes_[i].name, name))
                return &e.attributes_[i];
        return nullptr;
    }

    static RareData* rare(const Element& e) noexcept;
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
    // A node of the class `Kind` selects, in `region`, owned by `doc`, with `refs` references
    // (0: the caller hands it to a Ref or a child list). `tagName` must live in `region` or be
    // static.
    static Element* make(Region& region, Kind kind, std::string_view tagName, DocumentData* doc,
                         std::uint32_t refs = 0);
    // make() without reclaiming the region's zombies first, for code that runs while callers
    // may still read a node just let go (reading a child list that makes its runs' nodes).
    static Element* makeKeepingZombies(Region& region, Kind kind, std::string_view tagName,
                                       DocumentData* doc, std::uint32_t refs);
    // Places a node of the class that `kind` indexes in `Classes` (the factory's table) in
    // `memory`. A test a class instead of a call through a table of constructors: the parser
    // makes every node here.
    template <class... Classes>
    static Element* construct(void* memory, std::uint8_t pageShift, Kind kind,
                              std::string_view tagName) {
        Element* made = nullptr;
        std::size_t i = 0;
        (void)((static_cast<std::size_t>(kind) == i++
                    ? (made = new (memory) Classes(pageShift, kind, tagName), true)
                    : false) ||
               ...);
        return made;
    }
    // The class chosen by tag name (exact comparison), as the element factory chooses it.
    static Kind kindForTag(std::string_view tagName) noexcept;
    // Element::create's steps in `region` with owner `doc`: class by name, emptyElementTag by
    // emptyTagNames. The name is copied into the region.
    static Element* createElement(Region& region, std::string_view tagName, DocumentData* doc);
    // make() with a copy of `tagName` that is freed with the node.
    static Element* makeNamed(Region& region, Kind kind, std::string_view tagName,
                              DocumentData* doc);
    static Element* createText(Region& region, std::string_view text, DocumentData* doc);
    static Element* createRaw(Region& region, std::string_view source, DocumentData* doc);
    // A comment, instruction, declaration or doctype (by `kind`) holding `source` as a copy.
    static Element* createKept(Region& region, Kind kind, std::string_view source,
                               DocumentData* doc);
    // The fixed name of a kept-markup kind.
    static std::string_view keptName(Kind kind) noexcept;

    static Document documentHandle(DocumentData* data) { return Document(data); }
    static DocumentData* data(const Document& d) { return &d.state(); }
};

} // namespace quill::dom::detail

namespace quill::dom {

inline detail::Region& Element::region() const noexcept {
    return detail::Region::ofAddress(this, pageShift_);
}

inline detail::DocumentData* Element::ownerData() const noexcept {
    detail::Region& r = region();
    detail::DocumentData* doc = foreignOwner_ ? r.foreignOwner(this) : r.document;
    return doc && !doc->dead ? doc : nullptr;
}

} // namespace quill::dom
