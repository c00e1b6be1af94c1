#include "lifetime.hpp"
#include "lifetime_tracking.hpp"

#include "quill/dom/forms.hpp"

#include <algorithm>

namespace quill::dom::detail {

using Kind = NodeAccess::Kind;

namespace {

// The class each kind of node is made as and the tag names that make it, one row a kind in the
// order of Kind. Every other tag name makes a plain Element.
struct KindRow {
    Kind kind;
    NodeAccess::Construct* construct;
    std::string_view tagNames[2];
};
constexpr KindRow kClasses[] = {
    {Kind::element, NodeAccess::construct<Element>, {}},
    {Kind::text, NodeAccess::construct<TextNode>, {}},
    {Kind::raw, NodeAccess::construct<RawSource>, {}},
    {Kind::fragment, NodeAccess::construct<DocumentFragment>, {}},
    {Kind::link, NodeAccess::construct<Link>, {"a"}},
    {Kind::form, NodeAccess::construct<Form>, {"form"}},
    {Kind::table, NodeAccess::construct<Table>, {"table"}},
    {Kind::row, NodeAccess::construct<TableRow>, {"tr"}},
    {Kind::cell, NodeAccess::construct<TableCell>, {"td", "th"}},
};

// The table's tag names by length, for the parser's every element.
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

constexpr bool tableInKindOrder() {
    for (std::size_t i = 0; i < std::size(kClasses); ++i) {
        if (kClasses[i].kind != static_cast<Kind>(i))
            return false;
        for (const std::string_view& name : kClasses[i].tagNames)
            if (!name.empty() && kindOfTag(name) != kClasses[i].kind)
                return false;
    }
    return std::size(kClasses) == static_cast<std::size_t>(Kind::cell) + 1;
}
static_assert(tableInKindOrder(), "one row a kind, in the order of Kind, naming its tags");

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
    std::uint8_t shift;
    void* mem = region.allocateNode(shift);
    Element* e = kClasses[static_cast<std::size_t>(kind)].construct(mem, shift, kind, tagName);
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
