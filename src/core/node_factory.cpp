#include "lifetime.hpp"
#include "lifetime_tracking.hpp"
#include "slot_watch.hpp"

#include "quill/dom/document.hpp"
#include "quill/dom/forms.hpp"

#include <algorithm>

namespace quill::dom::detail {

using Kind = NodeAccess::Kind;

namespace {

// The class each kind of node is made as, in the order of Kind.
template <class... Classes>
struct KindTable {
    static constexpr std::size_t size = sizeof...(Classes);
    static Element* construct(void* memory, std::uint8_t pageShift, Kind kind,
                              std::string_view tagName) {
        return NodeAccess::construct<Classes...>(memory, pageShift, kind, tagName);
    }
};
using ClassOfKind =
    KindTable<Element, DocumentFragment, Link, Form, Table, TableRow, TableCell, TextNode,
              RawSource, Comment, ProcessingInstruction, ProcessingInstruction, DocumentType>;
static_assert(ClassOfKind::size == static_cast<std::size_t>(Kind::doctype) + 1,
              "one class a kind, in the order of Kind");

// The tag names that make the element classes; every other tag name makes a plain Element.
struct TagRow {
    Kind kind;
    std::string_view tagNames[2];
};
constexpr TagRow kTags[] = {
    {Kind::link, {"a"}}, {Kind::form, {"form"}},     {Kind::table, {"table"}},
    {Kind::row, {"tr"}}, {Kind::cell, {"td", "th"}},
};

// kTags's names by length, for the parser's every element.
constexpr Kind kindOfTag(std::string_view tagName) noexcept {
    switch (tagName.size()) {
    case 1:
        return tagName[0] == 'a' ? Kind::link : Kind::element;
    case 2:
        if (tagName == "td" || tagName == "th")
            return Kind::cell;
        return tagName == "tr" ? Kind::row : Kind::element;
    case 4:
        return tagName == "form" ? Kind::form : Kind::element;
    case 5:
        return tagName == "table" ? Kind::table : Kind::element;
    default:
        return Kind::element;
    }
}

constexpr bool switchFollowsTheTable() {
    for (const TagRow& row : kTags)
        for (const std::string_view& name : row.tagNames)
            if (!name.empty() && kindOfTag(name) != row.kind)
                return false;
    return true;
}
static_assert(switchFollowsTheTable(), "kindOfTag gives each tag name of kTags its kind");

// A new node's name in its region: a block freed with the node, or the static name itself.
std::string_view ownedName(Region& region, std::string_view name, bool& owned) {
    for (std::string_view fixed : emptyTagNames)
        if (name == fixed)
            return fixed;
    owned = !name.empty();
    return region.ownedCopy(name);
}

} // namespace

Kind NodeAccess::kindForTag(std::string_view tagName) noexcept {
    return kindOfTag(tagName);
}

Element* NodeAccess::make(Region& region, Kind kind, std::string_view tagName, DocumentData* doc,
                          std::uint32_t refs) {
    Lifetime::reclaimZombies(region); // their memory first
    return makeKeepingZombies(region, kind, tagName, doc, refs);
}

Element* NodeAccess::makeKeepingZombies(Region& region, Kind kind, std::string_view tagName,
                                        DocumentData* doc, std::uint32_t refs) {
    std::uint8_t shift;
    void* mem = region.allocateNode(shift);
    Element* e = ClassOfKind::construct(mem, shift, kind, tagName);
    e->refs_ = refs;
    if (doc != region.document) {
        try {
            Lifetime::setOwner(*e, doc);
        } catch (...) {
            region.freeNodeMemory(e, shift);
            throw;
        }
    }
    tracking::nodeMade(region, *e);
    return e;
}

// Each node as the parser makes one: owned by the region's document, in the slot it stands in,
// held by that slot alone. No zombies are reclaimed: reading a list must not end the grace of a
// node let go just before.
void ChildArray::makeTextNodes(const Element& list) {
    Element& e = const_cast<Element&>(list);
    Region& region = e.region();
    for (std::uint32_t i = 0; i < e.childCount_; ++i) {
        Element* const entry = e.children_[i];
        if (!isTextRun(entry))
            continue;
        Element* text =
            NodeAccess::makeKeepingZombies(region, Kind::text, "#text", region.document, 1);
        NodeAccess::setText(*text, textRun(entry));
        text->slots_ = 1;
        text->parentNode_ = &e;
        notePosition(e, *text, i);
        e.children_[i] = text;
        if (SlotWatch::any()) [[unlikely]]
            SlotWatch::added(e, *text);
    }
    e.lazyText_ = false;
}

Element* NodeAccess::createElement(Region& region, std::string_view tagName, DocumentData* doc) {
    Element* e = makeNamed(region, kindForTag(tagName), tagName, doc);
    e->emptyElementTag_ = isEmptyTagName(tagName);
    return e;
}

Element* NodeAccess::makeNamed(Region& region, Kind kind, std::string_view tagName,
                               DocumentData* doc) {
    bool owned = false;
    const std::string_view name = ownedName(region, tagName, owned);
    Element* e;
    try {
        e = make(region, kind, name, doc);
    } catch (...) {
        if (owned)
            region.freeOwned(name);
        throw;
    }
    e->tagOwned_ = owned;
    return e;
}

void NodeAccess::replaceText(Element& e, std::string_view text) {
    Region& region = e.region();
    const std::string_view copy = region.ownedCopy(text); // before the old text goes: may overlap
    if (e.textOwned_)
        region.freeOwned(textOf(e));
    setText(e, copy);
    e.textOwned_ = !copy.empty();
}

Element* NodeAccess::createText(Region& region, std::string_view text, DocumentData* doc) {
    Element* e = make(region, Kind::text, "#text", doc);
    replaceText(*e, text);
    return e;
}

Element* NodeAccess::createRaw(Region& region, std::string_view source, DocumentData* doc) {
    Element* e = make(region, Kind::raw, "#raw", doc);
    replaceText(*e, source);
    return e;
}

} // namespace quill::dom::detail

namespace quill::dom {

using detail::NodeAccess;
using detail::Region;
using Kind = NodeAccess::Kind;

bool isEmptyTagName(std::string_view tagName) noexcept {
    return std::find(std::begin(emptyTagNames), std::end(emptyTagNames), tagName) !=
           std::end(emptyTagNames);
}

// Here, beside the only code that makes nodes, so that making one calls nothing.
Element::Element(std::uint8_t pageShift, Kind kind, std::string_view tagName)
    : tagData_(tagName.data())
    , tagSize_(static_cast<std::uint32_t>(tagName.size()))
    , kind_(kind)
    , pageShift_(pageShift) {}

namespace {

// A node made by `make(region)` in a new region of its own, held by the returned Ref.
template <class T, class Make>
Ref<T> detachedNode(Make make) {
    // Pinned while the node is made, so that a failure lets the region go.
    Region* region = Region::create();
    detail::Lifetime::pin(*region);
    struct Unpin {
        Region* region;
        ~Unpin() { detail::Lifetime::unpin(*region); }
    } unpin{region};
    return Ref<T>(static_cast<T*>(make(*region)));
}

} // namespace

Ref<Element> Element::create(std::string_view tagName) {
    return detachedNode<Element>(
        [&](Region& region) { return NodeAccess::createElement(region, tagName, nullptr); });
}

Ref<TextNode> TextNode::create(const Document* ownerDocument, std::string_view text) {
    if (ownerDocument) {
        detail::DocumentData* d = NodeAccess::data(*ownerDocument);
        return Ref<TextNode>(static_cast<TextNode*>(NodeAccess::createText(*d->region, text, d)));
    }
    return detachedNode<TextNode>(
        [&](Region& region) { return NodeAccess::createText(region, text, nullptr); });
}

Ref<RawSource> RawSource::create(const Document* ownerDocument, std::string_view source) {
    if (ownerDocument) {
        detail::DocumentData* d = NodeAccess::data(*ownerDocument);
        return Ref<RawSource>(
            static_cast<RawSource*>(NodeAccess::createRaw(*d->region, source, d)));
    }
    return detachedNode<RawSource>(
        [&](Region& region) { return NodeAccess::createRaw(region, source, nullptr); });
}

Ref<DocumentFragment> DocumentFragment::create(const Document* ownerDocument) {
    if (ownerDocument)
        return ownerDocument->createDocumentFragment();
    return detachedNode<DocumentFragment>([](Region& region) {
        return NodeAccess::make(region, Kind::fragment, "#fragment", nullptr);
    });
}

} // namespace quill::dom
