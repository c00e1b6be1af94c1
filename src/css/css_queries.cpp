#include "css_matcher.hpp"

#include "namespace_lookup.hpp"
#include "node_access.hpp"
#include "pointer_set.hpp"
#include "subtree_walk.hpp"

#include "quill/dom/css.hpp"
#include "quill/dom/document.hpp"

namespace quill::dom {

namespace css {

using dom::detail::NodeAccess;
using dom::detail::Visit;

namespace {

// The queries read the tree through const references and hand out what they find; nodes are
// never const objects.
Element& mutableNode(const Element& node) noexcept {
    return const_cast<Element&>(node);
}

// Calls `found` for each element of the walk from `start` that matches, in document order,
// each once; `found` returns whether to go on.
template <class Found>
void forEachMatch(const detail::SelectorListData& list, const Element& start, bool includeStart,
                  detail::MatchContext& context, Found&& found) {
    // A node may sit in two child lists of the subtree: it and what is below it count once.
    dom::detail::PointerSet seen;
    dom::detail::walkSubtree(mutableNode(start), includeStart, [&](Element& n, std::size_t) {
        if (NodeAccess::slotCount(n) > 1 && !seen.insert(&n))
            return Visit::over;
        if (detail::matchesList(list, n, context) && !found(n))
            return Visit::stop;
        return Visit::into;
    });
}

} // namespace

SelectorList::SelectorList(std::string_view text, const NamespacePrefixes& prefixes)
    : text_(text)
    , data_(detail::compile(text, prefixes)) {}

bool SelectorList::matches(const Element& element) const {
    detail::MatchContext context{NodeAccess::lenientOwner(element), &element, nullptr};
    return detail::matchesList(*data_, element, context);
}

Ref<Element> SelectorList::closest(const Element& element) const {
    detail::MatchContext context{NodeAccess::lenientOwner(element), &element, nullptr};
    for (const Element* node = &element; node; node = node->parentNode()) {
        if (!dom::detail::isElementNode(*node))
            break;
        if (detail::matchesList(*data_, *node, context))
            return Ref<Element>(&mutableNode(*node));
    }
    return {};
}

NodeList SelectorList::querySelectorAll(const Element& scope) const {
    detail::MatchContext context{NodeAccess::lenientOwner(scope), &scope, nullptr};
    NodeList out;
    forEachMatch(*data_, scope, false, context, [&](Element& n) {
        out.push_back(n);
        return true;
    });
    return out;
}

Ref<Element> SelectorList::querySelector(const Element& scope) const {
    detail::MatchContext context{NodeAccess::lenientOwner(scope), &scope, nullptr};
    Element* first = nullptr;
    forEachMatch(*data_, scope, false, context, [&](Element& n) {
        first = &n;
        return false;
    });
    return Ref<Element>(first);
}

NodeList SelectorList::querySelectorAll(const Document& document) const {
    NodeList out;
    if (const Element* root = document.root()) {
        detail::MatchContext context{document.lenient(), nullptr, nullptr};
        forEachMatch(*data_, *root, true, context, [&](Element& n) {
            out.push_back(n);
            return true;
        });
    }
    return out;
}

Ref<Element> SelectorList::querySelector(const Document& document) const {
    Element* first = nullptr;
    if (const Element* root = document.root()) {
        detail::MatchContext context{document.lenient(), nullptr, nullptr};
        forEachMatch(*data_, *root, true, context, [&](Element& n) {
            first = &n;
            return false;
        });
    }
    return Ref<Element>(first);
}

NodeList querySelectorAll(const Element& scope, std::string_view selector,
                          const NamespacePrefixes& prefixes) {
    return SelectorList(selector, prefixes).querySelectorAll(scope);
}

Ref<Element> querySelector(const Element& scope, std::string_view selector,
                           const NamespacePrefixes& prefixes) {
    return SelectorList(selector, prefixes).querySelector(scope);
}

NodeList querySelectorAll(const Document& document, std::string_view selector,
                          const NamespacePrefixes& prefixes) {
    return SelectorList(selector, prefixes).querySelectorAll(document);
}

Ref<Element> querySelector(const Document& document, std::string_view selector,
                           const NamespacePrefixes& prefixes) {
    return SelectorList(selector, prefixes).querySelector(document);
}

} // namespace css

namespace {

// matches() and closest() are often called with one selector text over and over (a filter in a
// loop): the last one compiled on this thread is kept.
const css::SelectorList& compiledOnce(std::string_view text) {
    thread_local std::optional<css::SelectorList> last;
    if (!last || last->text() != text)
        last.emplace(text);
    return *last;
}

} // namespace

bool Element::matches(std::string_view selector) const {
    return compiledOnce(selector).matches(*this);
}

bool Element::matches(const css::SelectorList& selector) const {
    return selector.matches(*this);
}

Ref<Element> Element::closest(std::string_view selector) const {
    return compiledOnce(selector).closest(*this);
}

Ref<Element> Element::closest(const css::SelectorList& selector) const {
    return selector.closest(*this);
}

} // namespace quill::dom
