/*
 * Makes elements from a tag name plus content strings, attributes or markup, and places them in a
 * tree when asked. The create overloads return a detached element, while appendNewChild and
 * insertNewSibling build theirs in the region that suits its future place and then hand it to
 * appendChild or insertAfter. What the content strings mean depends on the tag name, and one chain
 * of cases settles that for every path that takes them. Markup is parsed into a temporary document
 * before the tree changes, then copied below the new child.
 */
#include "content_parsing.hpp"

#include "quill/dom/error.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::dom {

using detail::DocumentData;
using detail::NodeAccess;
using detail::Region;

namespace {

// Fills a new element from the content arguments of the element factory, by its tag name.
void fillIn(Element& e, std::string_view tagName, std::string_view info,
            std::optional<std::string_view> info2) {
    // An absent info2 leaves the attribute out, while an empty one still sets it to the empty
    // string.
    auto setIfGiven = [&](std::string_view name) {
        if (info2)
            e.setAttribute(name, *info2);
    };
    if (tagName == "a") {
        e.innerText(info);
        setIfGiven("href");
    } else if (tagName == "img") {
        e.setAttribute("src", info);
        setIfGiven("alt");
    } else if (tagName == "link") {
        e.setAttribute("href", info);
        setIfGiven("rel");
    } else if (tagName == "meta") {
        e.setAttribute("name", info);
        setIfGiven("content");
    } else if (tagName == "audio") {
        // With info "a.mp3" and info2 "No sound", the element gets a source child whose src is
        // "a.mp3", then the text. The child goes through appendNewChild and so comes back to this
        // function under the name "source".
        if (!info.empty())
            e.appendNewChild("source", info);
        if (info2)
            e.appendTextNode(*info2);
    } else if (tagName == "input") {
        e.setAttribute("type", "hidden");
        e.setAttribute("name", info);
        setIfGiven("value");
    } else if (tagName == "style" || tagName == "script") {
        // info2 has no meaning for these two tags and is ignored.
        e.rawContent(info);
    } else if (tagName == "option") {
        e.innerText(info);
        setIfGiven("value");
    } else if (tagName == "source") {
        e.setAttribute("src", info);
        setIfGiven("type");
    } else {
        e.innerText(info);
        // An empty class is skipped here, unlike the attributes above, which are set even when
        // empty.
        if (info2 && !info2->empty())
            e.addClass(*info2);
    }
}

// A new detached element made in `region`, filled from the content arguments when given.
Ref<Element> createIn(Region& region, std::string_view tagName,
                      std::optional<std::string_view> childInfo,
                      std::optional<std::string_view> childInfo2) {
    Ref<Element> e(NodeAccess::createElement(region, tagName, nullptr));
    if (childInfo)
        fillIn(*e, tagName, *childInfo, childInfo2);
    return e;
}

} // namespace

Ref<Element> Element::create(std::string_view tagName, std::optional<std::string_view> childInfo,
                             std::optional<std::string_view> childInfo2) {
    Ref<Element> e = create(tagName);
    // childInfo2 counts only together with childInfo; given alone it is ignored.
    if (childInfo)
        fillIn(*e, tagName, *childInfo, childInfo2);
    return e;
}

Ref<Element> Element::create(const Document* ownerDocument, std::string_view tagName,
                             std::span<const AttributeView> attributes, bool emptyElementTag) {
    Ref<Element> e;
    if (ownerDocument) {
        DocumentData* doc = NodeAccess::data(*ownerDocument);
        e = Ref<Element>(NodeAccess::createElement(*doc->region, tagName, doc));
    } else {
        e = create(tagName);
    }
    // Set before the early return below, so that an element without attributes gets the flag too.
    NodeAccess::setEmptyElementTag(*e, emptyElementTag);
    if (attributes.empty())
        return e;
    // A repeated name keeps its first place and takes the later value, as a map would.
    std::vector<AttributeView> unique;
    // Maps each name to its index in `unique`. The keys are views of the caller's names, which
    // outlive this call.
    std::unordered_map<std::string_view, std::size_t> places;
    unique.reserve(attributes.size());
    for (const AttributeView& a : attributes) {
        // For a=1, b=2, a=3 the third try_emplace adds nothing and yields index 0, so the result
        // is a=3, b=2.
        const auto [place, added] = places.try_emplace(a.name, unique.size());
        if (added)
            unique.push_back(a);
        else
            unique[place->second].value = a.value;
    }
    NodeAccess::setOwnedAttributes(*e, unique);
    return e;
}

Ref<Element> Element::create(std::string_view tagName, std::span<const AttributeView> attributes) {
    return create(nullptr, tagName, attributes, isEmptyTagName(tagName));
}

Element& Element::appendNewChild(std::string_view tagName,
                                 std::optional<std::string_view> childInfo,
                                 std::optional<std::string_view> childInfo2) {
    // Asked before the new element is made, so a refusal comes before any work in the region.
    NodeAccess::refuseChildren(*this);
    return appendChild(createIn(detail::homeRegion(*this), tagName, childInfo, childInfo2));
}

Element& Element::insertNewSibling(std::string_view tagName,
                                   std::optional<std::string_view> childInfo,
                                   std::optional<std::string_view> childInfo2) {
    // A sibling needs a parent to hold it, so a detached element throws before anything is made.
    Element* parent = parentNode();
    if (!parent)
        throw Error("node has no parent");
    return parent->insertAfter(
        Ref<Element>(this),
        createIn(detail::homeRegionBeside(*this, *parent), tagName, childInfo, childInfo2));
}

Element& Element::appendNewChild(std::string_view tagName, const Html& markup) {
    NodeAccess::refuseChildren(*this);
    if (markup.source.empty())
        return appendChild(
            createIn(detail::homeRegion(*this), tagName, std::nullopt, std::nullopt));
    // Parsed first, so that markup that fails leaves the tree as it was.
    const Document temporary = detail::parseInnerMarkup(markup.source);
    // The child joins the tree before it is filled, because the copies are made for the place and
    // owner document of their target.
    const Ref<Element> child(
        &appendChild(createIn(detail::homeRegion(*this), tagName, std::nullopt, std::nullopt)));
    detail::installInnerMarkup(*child, temporary);
    return *child;
}

} // namespace quill::dom
