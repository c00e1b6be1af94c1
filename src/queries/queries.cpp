#include "matching.hpp"
#include "node_access.hpp"
#include "tree_walk.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/selector.hpp"
#include "quill/dom/text.hpp"

#include <string>

namespace quill::dom {

using detail::NodeAccess;
using detail::Visit;
using detail::walkFixedTree;

namespace {

// Whether `node` qualifies under a sibling filter: none takes any node, "*" any non-text node.
bool siblingQualifies(const Element& node, std::optional<std::string_view> filter) noexcept {
    if (!filter)
        return true;
    if (*filter == "*")
        return !NodeAccess::isText(node) && !NodeAccess::isKeptMarkup(node);
    return node.tagName() == *filter;
}

Element& requireRoot(const Document& document) {
    Element* root = document.root();
    if (!root)
        throw Error("the document has no root element to query");
    return *root;
}

// The queries read the tree through a const Element& and hand out what they find; nodes are
// never const objects, so the start node may be handed out too.
Element& mutableNode(const Element& node) noexcept {
    return const_cast<Element&>(node);
}

} // namespace

namespace {

// The position of `node` in its parent's child list, or none without a parent (or when the
// parent link is stale).
std::optional<std::size_t> positionInParent(const Element& node) noexcept {
    const Element* parent = node.parentNode();
    if (!parent)
        return std::nullopt;
    const std::size_t at = NodeAccess::indexOf(*parent, node);
    if (at == NodeAccess::npos)
        return std::nullopt;
    return at;
}

} // namespace

Element* Element::previousSibling(std::optional<std::string_view> tagName) const {
    const std::optional<std::size_t> at = positionInParent(*this);
    if (!at)
        return nullptr;
    for (std::size_t i = *at; i-- > 0;) {
        Element* node = NodeAccess::child(*parentNode_, i);
        if (siblingQualifies(*node, tagName))
            return node;
    }
    return nullptr;
}

Element* Element::nextSibling(std::optional<std::string_view> tagName) const {
    const std::optional<std::size_t> at = positionInParent(*this);
    if (!at)
        return nullptr;
    const std::size_t n = NodeAccess::childCount(*parentNode_);
    for (std::size_t i = *at + 1; i < n; ++i) {
        Element* node = NodeAccess::child(*parentNode_, i);
        if (siblingQualifies(*node, tagName))
            return node;
    }
    return nullptr;
}

Ref<Element> Element::getElementById(std::string_view id) const {
    Element* found = nullptr;
    auto visit = [&](Element& n, std::size_t) {
        const AttributeView* attribute = NodeAccess::findAttribute(n, "id");
        if ((attribute ? attribute->value : std::string_view()) != id ||
            NodeAccess::isKeptMarkup(n))
            return Visit::into;
        found = &n;
        return Visit::stop;
    };
    // A node without attributes (a text node) answers to the empty id only.
    if (id.empty())
        walkFixedTree(mutableNode(*this), true, visit);
    else
        walkFixedTree(mutableNode(*this), true, visit, detail::NoLeave{}, detail::SkipRuns{});
    return Ref<Element>(found);
}

Ref<Element> Element::querySelector(std::string_view selector) const {
    // The first result of elementsMatching is the first match of the first selector that has
    // one. A one-step selector's first match is the first node its walk accepts, so that walk can
    // stop there; the result is the same as taking the front of the full list.
    const std::vector<Selector> selectors =
        compileSelectorList(selector, !NodeAccess::lenientOwner(*this));
    std::vector<Element*> found;
    for (const Selector& s : selectors) {
        if (s.steps.size() == 1 && (s.steps[0].relation() == Combinator::none ||
                                    s.steps[0].relation() == Combinator::descendant)) {
            const SelectorPart& step = s.steps[0];
            if (Element* first = detail::firstAccepted(step, mutableNode(*this),
                                                       step.relation() == Combinator::none))
                return Ref<Element>(first);
            continue;
        }
        detail::appendMatches(s.steps, mutableNode(*this), found);
        if (!found.empty())
            return Ref<Element>(found.front());
    }
    return {};
}

NodeList Element::querySelectorAll(std::string_view selector) const {
    return elementsMatching(selector);
}

NodeList Element::elementsMatching(std::string_view selector) const {
    const std::vector<Selector> selectors =
        compileSelectorList(selector, !NodeAccess::lenientOwner(*this));
    std::vector<Element*> found;
    for (const Selector& s : selectors)
        detail::appendMatches(s.steps, mutableNode(*this), found);
    NodeList out;
    out.reserve(found.size());
    for (Element* node : found)
        out.push_back(*node);
    return out;
}

NodeList Element::getElementsByClassName(std::string_view className) const {
    std::string selector;
    selector.reserve(className.size() + 1);
    selector += '.';
    selector += className;
    return elementsMatching(selector);
}

NodeList Element::getElementsByTagName(std::string_view tagName) const {
    std::string folded;
    if (NodeAccess::lenientOwner(*this) && unicode::hasUpper(tagName)) {
        folded = unicode::toLower(tagName);
        tagName = folded;
    }
    NodeList out;
    auto visit = [&](Element& n, std::size_t) {
        if (n.tagName() == tagName && !NodeAccess::isKeptMarkup(n))
            out.push_back(n);
        return Visit::into;
    };
    // Text nodes are called "#text": only that name needs the white-space runs as nodes.
    if (tagName == "#text")
        walkFixedTree(mutableNode(*this), true, visit);
    else
        walkFixedTree(mutableNode(*this), true, visit, detail::NoLeave{}, detail::SkipRuns{});
    return out;
}

Element& Element::requireFirstMatch(std::string_view selector, SourceLocation where) const {
    const Ref<Element> found = querySelector(selector);
    if (!found)
        throw ElementNotFoundException("Element", selector, sourceBaseName(where.file_name()),
                                       static_cast<std::uint32_t>(where.line()));
    return *found;
}

ElementCollection Document::matchCollection(std::string_view selector) const {
    return ElementCollection{requireRoot(*this).elementsMatching(selector)};
}

Ref<Element> Document::getElementById(std::string_view id) const {
    return requireRoot(*this).getElementById(id);
}

Ref<Element> Document::querySelector(std::string_view selector) const {
    return requireRoot(*this).querySelector(selector);
}

NodeList Document::querySelectorAll(std::string_view selector) const {
    return requireRoot(*this).querySelectorAll(selector);
}

NodeList Document::elementsMatching(std::string_view selector) const {
    return requireRoot(*this).elementsMatching(selector);
}

NodeList Document::getElementsByTagName(std::string_view tagName) const {
    return requireRoot(*this).getElementsByTagName(tagName);
}

Element& Document::requireFirstMatch(std::string_view selector) const {
    // Failures name this forwarding call, not the caller's.
    return requireRoot(*this).requireFirstMatch(selector, SourceLocation::current());
}

} // namespace quill::dom
