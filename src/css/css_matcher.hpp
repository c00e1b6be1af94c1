// Matching compiled standard selectors against elements, right to left.
#pragma once

#include "css_syntax.hpp"
#include "namespace_lookup.hpp"

namespace quill::dom {
class Element;
}

namespace quill::dom::css::detail {

struct MatchContext {
    // Names compare as a case-insensitive document stores them (lower case).
    bool lenient = false;
    // What :scope matches; null: the root (no parent), as for a query on a document.
    const Element* scope = nullptr;
    // The element the relative selectors of the :has() being tested start from.
    const Element* anchor = nullptr;
};

// Names are short: comparing in line beats a library call per node.
inline bool sameBytes(const char* a, const char* b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Whether an element named `tag` has the local name `name` (prefixes split where `split`).
inline bool localNameIs(std::string_view tag, std::string_view name, bool split) noexcept {
    if (tag.size() == name.size())
        return sameBytes(tag.data(), name.data(), name.size()) &&
               (!split || dom::detail::prefixColon(tag) == std::string_view::npos);
    if (!split || tag.size() <= name.size() + 1)
        return false;
    const std::size_t colon = tag.size() - name.size() - 1;
    return tag[colon] == ':' && sameBytes(tag.data() + colon + 1, name.data(), name.size()) &&
           dom::detail::prefixColon(tag) == colon;
}

// Whether `e` matches one of the selectors of `list`.
bool matchesList(const SelectorListData& list, const Element& e, MatchContext& context);
// Whether the element `e` (an element node) passes the tests of one compound selector.
bool matchesCompound(const Compound& c, const Element& e, MatchContext& context);

} // namespace quill::dom::css::detail
