#include "css_matcher.hpp"

#include "namespace_lookup.hpp"
#include "node_access.hpp"
#include "pointer_set.hpp"

#include "quill/dom/css.hpp"
#include "quill/dom/document.hpp"

#include <span>
#include <vector>

namespace quill::dom {

namespace css {

using dom::detail::NodeAccess;

namespace {

// The queries read the tree through const references and hand out what they find; nodes are
// never const objects.
Element& mutableNode(const Element& node) noexcept {
    return const_cast<Element&>(node);
}

// The type names that the rightmost compounds of a list require, as the tree stores them: an
// element whose tag name ends in none of them cannot match, which the walk tests in line. Empty
// when some selector accepts any type.
struct TypeFilter {
    std::vector<std::string_view> names;
    // The one name of a one-selector list, tested without the loop.
    std::string_view only;

    TypeFilter(const detail::SelectorListData& list, bool lenient) {
        for (const detail::Complex& c : list.selectors) {
            const detail::Compound& last = c.compounds.back();
            if (!last.hasType || last.typeName.empty()) {
                names.clear();
                return;
            }
            names.push_back(lenient ? last.typeNameLower : last.typeName);
        }
        if (names.size() == 1)
            only = names.front();
    }

    // A suffix test: with prefixes, "kml:Folder" is a "Folder". Names are short: comparing in
    // line beats a library call per node.
    bool mayMatch(std::string_view tag) const noexcept {
        if (!only.empty())
            return tag.size() >= only.size() &&
                   detail::sameBytes(tag.data() + (tag.size() - only.size()), only.data(),
                                     only.size());
        if (names.empty())
            return true;
        for (std::string_view name : names) {
            if (tag.size() < name.size())
                continue;
            const char* t = tag.data() + (tag.size() - name.size());
            std::size_t i = 0;
            while (i < name.size() && t[i] == name[i])
                ++i;
            if (i == name.size())
                return true;
        }
        return false;
    }
};

// Calls `found` for each element of the walk from `start` that matches, in document order,
// each once; `found` returns whether to go on. The walk runs over the child arrays with an
// explicit stack, so any depth is safe; the tree must not change meanwhile.
template <class Found>
void forEachMatch(const detail::SelectorListData& list, const Element& start, bool includeStart,
                  detail::MatchContext& context, Found&& found) {
    const TypeFilter filter(list, context.lenient);
    // The common case, one compound selector, goes straight to its tests.
    const detail::Compound* single =
        list.selectors.size() == 1 && list.selectors[0].compounds.size() == 1
            ? &list.selectors[0].compounds[0]
            : nullptr;
    // "[name]" or "#id" alone: a look at the attributes, in line.
    std::string_view presence;
    const std::string* id = nullptr;
    if (single && !single->hasType && single->simples.size() == 1) {
        const detail::Simple& lone = single->simples[0];
        if (lone.kind == detail::SimpleKind::attribute && lone.plainPresence)
            presence = context.lenient ? lone.nameLower : lone.name;
        else if (lone.kind == detail::SimpleKind::id)
            id = &lone.value;
    }
    auto test = [&](Element& n) {
        if (!dom::detail::isElementNode(n) || !filter.mayMatch(n.tagName()))
            return false;
        if (!presence.empty() || id) {
            const std::string_view name = id ? std::string_view("id") : presence;
            const AttributeView* attributes = NodeAccess::attributeData(n);
            const std::uint16_t count = NodeAccess::attributeCount(n);
            for (const AttributeView& a : std::span(attributes, count))
                if (a.name.size() == name.size() &&
                    detail::sameBytes(a.name.data(), name.data(), name.size()))
                    return !id || (a.value.size() == id->size() &&
                                   detail::sameBytes(a.value.data(), id->data(), id->size()));
            return false;
        }
        return single ? detail::matchesCompound(*single, n, context)
                      : detail::matchesList(list, n, context);
    };
    if (includeStart && test(mutableNode(start)) && !found(mutableNode(start)))
        return;
    struct Frame {
        Element* const* next;
        Element* const* end;
    };
    std::vector<Frame> stack;
    // A node may sit in two child lists of the subtree: it and what is below it count once.
    dom::detail::PointerSet seen;
    Element* const* next = NodeAccess::storedChildren(start);
    Element* const* end = next + NodeAccess::childCount(start);
    for (;;) {
        if (next == end) {
            if (stack.empty())
                return;
            next = stack.back().next;
            end = stack.back().end;
            stack.pop_back();
            continue;
        }
        if (NodeAccess::isTextRun(*next)) {
            ++next;
            continue; // white space stored as a run: no candidate either
        }
        Element& n = **next++;
        const NodeAccess::Kind kind = NodeAccess::kind(n);
        if (kind == NodeAccess::Kind::text || kind == NodeAccess::Kind::raw)
            continue; // neither a candidate nor a parent
        const std::uint32_t children = NodeAccess::childCount(n);
        if (NodeAccess::slotCount(n) > 1 && !seen.insert(&n))
            continue;
        if (test(n) && !found(n))
            return;
        if (children != 0) {
            stack.push_back({next, end});
            next = NodeAccess::storedChildren(n);
            end = next + children;
        }
    }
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
