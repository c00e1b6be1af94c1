/*
 * Decides whether an element satisfies a parsed selector list. matchesList tries the complex
 * selectors in turn; each is matched from its last compound leftwards, with matchFrom moving to
 * parents, ancestors or earlier siblings as the combinators demand. matchesCompound checks one
 * element's type, namespace and simple selectors, and matchesSimple calls back into matchesList or
 * hasMatch for selectors that carry a list, so the whole is mutually recursive. A MatchContext
 * passes through all of it: its `lenient` flag picks lower-cased names and turns prefix splitting
 * off, and its `anchor` is swapped by hasMatch for the length of one test. The tree must not
 * change during a match, since child lists and attributes are read in place.
 */
#include "css_matcher.hpp"

#include "namespace_lookup.hpp"
#include "node_access.hpp"
#include "tree_walk.hpp"

namespace quill::dom::css::detail {

namespace {

using dom::detail::isElementNode;
using dom::detail::NodeAccess;
using dom::detail::Visit;

// Folds the letters A to Z alone, by adding 32 ('A' 65 becomes 'a' 97), so bytes outside ASCII
// must be equal exactly and the locale plays no part.
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// An absent `actual` means no namespace: it passes `none`, fails `uri` even against an empty test
// string, and makes no difference to `any`.
bool namespaceMatches(const NamespaceTest& test, std::optional<std::string_view> actual) {
    switch (test.kind) {
    case NamespaceTest::Kind::any:
        return true;
    case NamespaceTest::Kind::none:
        return !actual;
    case NamespaceTest::Kind::uri:
        return actual && *actual == test.uri;
    }
    return false;
}

// Gives null for a parent that is not an element as well as for no parent, so loops that climb
// with it end below such a node.
Element* parentElement(const Element& e) noexcept {
    Element* p = e.parentNode();
    return p && isElementNode(*p) ? p : nullptr;
}

// The siblings of `e` that are elements, seen from e's place in its parent's list.
struct Siblings {
    Element* const* children = nullptr;
    std::size_t count = 0;
    std::size_t at = 0;
    bool valid = false;

    // Finds e's index once and keeps a bare pointer into the parent's list, so an object of this
    // type must not outlive a change to that list. Without a parent, or when e is not found in the
    // list, `valid` stays false and the other fields must not be relied on.
    explicit Siblings(const Element& e) noexcept {
        const Element* parent = e.parentNode();
        if (!parent)
            return;
        const std::size_t i = NodeAccess::indexOf(*parent, e);
        if (i == NodeAccess::npos)
            return;
        children = NodeAccess::storedChildren(*parent); // runs are never elements
        count = NodeAccess::childCount(*parent);
        at = i;
        valid = true;
    }
    // Moves the caller's index to the nearest earlier element, starting just before `i`. Entries
    // are raw, so the run test has to come before the dereference. On null the index has wrapped
    // below zero to the largest value and must be set again before further use.
    Element* previous(std::size_t& i) const noexcept {
        while (i-- > 0)
            if (!NodeAccess::isTextRun(children[i]) && isElementNode(*children[i]))
                return children[i];
        return nullptr;
    }
    // The mirror of previous(): starts just after `i`, and on null leaves it at `count` or beyond.
    Element* next(std::size_t& i) const noexcept {
        while (++i < count)
            if (!NodeAccess::isTextRun(children[i]) && isElementNode(*children[i]))
                return children[i];
        return nullptr;
    }
};

Element* previousElementSibling(const Element& e) noexcept {
    const Siblings s(e);
    if (!s.valid)
        return nullptr;
    std::size_t i = s.at;
    return s.previous(i);
}

// Compares the whole stored name, prefix included, byte for byte; callers supply a lower-cased
// name where the document needs it. The first of several equal names wins. The result points into
// the element's own attribute array.
const AttributeView* attributeNamed(const Element& e, std::string_view name) noexcept {
    const AttributeView* attributes = NodeAccess::attributeData(e);
    const std::uint16_t n = NodeAccess::attributeCount(e);
    for (std::uint16_t i = 0; i < n; ++i)
        if (attributes[i].name.size() == name.size() &&
            sameBytes(attributes[i].name.data(), name.data(), name.size()))
            return &attributes[i];
    return nullptr;
}

// Vertical tab is not in this set, unlike in std::isspace.
bool isAsciiWhitespace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool hasWord(std::string_view list, std::string_view word, bool ignoreCase) noexcept {
    // An empty word would otherwise be found at position 0 of an empty list and pass the boundary
    // test below.
    if (word.empty())
        return false;
    if (!ignoreCase) {
        // Find the word, then check that white space or an end stands on both sides.
        for (std::size_t at = list.find(word); at != std::string_view::npos;
             at = list.find(word, at + 1)) {
            // For the word "btn" in "btn-primary btn", the find at 0 fails because a '-' stands at
            // index 3; the search resumes at 1 and finds 12, where a space stands before and the
            // list ends after.
            const std::size_t after = at + word.size();
            if ((at == 0 || isAsciiWhitespace(list[at - 1])) &&
                (after == list.size() || isAsciiWhitespace(list[after])))
                return true;
        }
        return false;
    }
    // Comparison without case cannot use find, so the list is cut into words and each is compared
    // whole. `j` stops at white space or the end, and the next round skips the white space.
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isAsciiWhitespace(list[i]))
            ++i;
        std::size_t j = i;
        while (j < list.size() && !isAsciiWhitespace(list[j]))
            ++j;
        const std::string_view piece = list.substr(i, j - i);
        if (!piece.empty() && (ignoreCase ? asciiEqualIgnoringCase(piece, word) : piece == word))
            return true;
        i = j;
    }
    return false;
}

// `want` comes from the selector and `value` from the document. An empty `want` is refused for
// prefix, suffix and substring, since every value would hold it.
bool valueMatches(const Simple& s, std::string_view value, bool ignoreCase) noexcept {
    const std::string_view want = s.value;
    auto same = [ignoreCase](std::string_view a, std::string_view b) {
        return ignoreCase ? asciiEqualIgnoringCase(a, b) : a == b;
    };
    switch (s.op) {
    case AttributeOperator::exists:
        return true;
    case AttributeOperator::equals:
        return same(value, want);
    case AttributeOperator::includes:
        // A wanted string with white space can never be one word. It must be refused here, because
        // hasWord searches for the string as a whole and would find "a b" in "a b c".
        for (char c : want)
            if (isAsciiWhitespace(c))
                return false;
        return hasWord(value, want, ignoreCase);
    case AttributeOperator::dashMatch:
        // With "en" wanted, "en" and "en-US" match, while "english" fails because its third
        // character is not '-'. The length test comes first so that the index read stays inside
        // the value.
        return same(value, want) || (value.size() > want.size() && value[want.size()] == '-' &&
                                     same(value.substr(0, want.size()), want));
    case AttributeOperator::prefix:
        return !want.empty() && value.size() >= want.size() &&
               same(value.substr(0, want.size()), want);
    case AttributeOperator::suffix:
        return !want.empty() && value.size() >= want.size() &&
               same(value.substr(value.size() - want.size()), want);
    case AttributeOperator::substring:
        if (want.empty() || value.size() < want.size())
            return false;
        // The sum on the left keeps the last window inside the value: for 4 characters and 2
        // wanted, `i` runs from 0 to 2.
        for (std::size_t i = 0; i + want.size() <= value.size(); ++i)
            if (same(value.substr(i, want.size()), want))
                return true;
        return false;
    }
    return false;
}

bool attributeMatches(const Simple& s, const Element& e, const MatchContext& context) {
    // A case rule written as insensitive holds in any document; the one left to the document folds
    // case only when the document is lenient and the selector is marked as having such a value.
    const bool ignoreCase =
        s.caseRule == CaseRule::insensitive ||
        (s.caseRule == CaseRule::byDocument && context.lenient && s.htmlCaseInsensitiveValue);
    const std::string_view name = context.lenient ? s.nameLower : s.name;
    const bool split = !context.lenient;
    // With no namespace wanted, the local name is the whole stored name, so one lookup is enough.
    // The namespace is then resolved only for names flagged as possibly having one.
    if (s.ns.kind == NamespaceTest::Kind::none) {
        const AttributeView* a = attributeNamed(e, name);
        return a &&
               (!s.nameMayHaveNamespace ||
                dom::detail::attributeNamespace(e, a->name, split) == std::nullopt) &&
               valueMatches(s, a->value, ignoreCase);
    }
    // Attributes with different prefixes can share a local name, so a failed namespace or value
    // moves on to the next attribute instead of ending the test.
    for (const AttributeView& a : e.attributes()) {
        if (dom::detail::attributeLocalName(a.name, split) != name)
            continue;
        if (!namespaceMatches(s.ns, dom::detail::attributeNamespace(e, a.name, split)))
            continue;
        if (valueMatches(s, a.value, ignoreCase))
            return true;
    }
    return false;
}

// The name HTML rules test: the local name, lower-cased as a lenient document stores it.
std::string_view htmlName(const Element& e, bool split) noexcept {
    return dom::detail::localNameOf(e, split);
}

// Reads the stored entries so that white-space runs need not become nodes. Child elements, runs
// and non-empty text or raw nodes make an element not empty; text nodes of length zero and nodes
// of other kinds do not count.
bool isEmpty(const Element& e) noexcept {
    const std::uint32_t n = NodeAccess::childCount(e);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Element* entry = NodeAccess::storedChild(e, i);
        if (NodeAccess::isTextRun(entry))
            return false; // text, and never empty
        const Element& child = *entry;
        if (isElementNode(child))
            return false;
        const auto kind = NodeAccess::kind(child);
        if ((kind == NodeAccess::Kind::text || kind == NodeAccess::Kind::raw) &&
            !NodeAccess::textOf(child).empty())
            return false;
    }
    return true;
}

// Equal tag names settle it cheaply. With `split`, differing names such as a:item and b:item are
// still one type when the local names agree and both resolve to the same namespace.
bool sameType(const Element& a, const Element& b, bool split) {
    if (a.tagName() == b.tagName())
        return true;
    return split && a.localName() == b.localName() &&
           dom::detail::elementNamespace(a, split) == dom::detail::elementNamespace(b, split);
}

// The 1-based place of `e` among its element siblings that qualify, counted from the start or
// the end; 0 when it has no parent list.
template <class Qualifies>
std::int64_t indexAmongSiblings(const Element& e, bool fromEnd, Qualifies&& qualifies) {
    const Siblings s(e);
    // An element without a parent counts as the first and last of its own kind, which isFirst and
    // isOnly also assume.
    if (!s.valid)
        return 1;
    // Starts at 1 for `e` itself, which is not put to `qualifies`; a caller with a filter has to
    // test e first. Among h2, p, h2, p with p qualifying, the last p gets 2 from the start and 1
    // from the end.
    std::int64_t index = 1;
    std::size_t i = s.at;
    if (fromEnd) {
        while (const Element* sibling = s.next(i))
            if (qualifies(*sibling))
                ++index;
    } else {
        while (const Element* sibling = s.previous(i))
            if (qualifies(*sibling))
                ++index;
    }
    return index;
}

bool isOnly(const Element& e, bool ofType, bool split) {
    const Siblings s(e);
    if (!s.valid)
        return true;
    std::size_t i = s.at;
    while (const Element* sibling = s.previous(i))
        if (!ofType || sameType(*sibling, e, split))
            return false;
    // The backward scan has wrapped the index. Going on from it, next() would begin at the front
    // of the list and meet `e` itself, so no element would ever be an only child.
    i = s.at;
    while (const Element* sibling = s.next(i))
        if (!ofType || sameType(*sibling, e, split))
            return false;
    return true;
}

// Answers both first and last: `fromEnd` turns the scan round. Without `ofType` the nearest
// element sibling decides; with it the scan goes on past other types.
bool isFirst(const Element& e, bool ofType, bool fromEnd, bool split) {
    const Siblings s(e);
    if (!s.valid)
        return true;
    std::size_t i = s.at;
    while (const Element* sibling = fromEnd ? s.next(i) : s.previous(i))
        if (!ofType || sameType(*sibling, e, split))
            return false;
    return true;
}

bool isFormControl(std::string_view name) noexcept {
    return name == "button" || name == "input" || name == "select" || name == "textarea";
}

// Whether `e` can be disabled at all (HTML's list, by local name).
bool canBeDisabled(std::string_view name) noexcept {
    return isFormControl(name) || name == "fieldset" || name == "optgroup" || name == "option";
}

bool hasAttribute(const Element& e, std::string_view name) noexcept {
    return attributeNamed(e, name) != nullptr;
}

// HTML's disabled state for a static document.
bool isDisabled(const Element& e, bool split) {
    const std::string_view name = htmlName(e, split);
    if (!canBeDisabled(name))
        return false;
    // An element's own attribute is enough for every name that passed the test above; the rest
    // deals with state taken from ancestors.
    if (hasAttribute(e, "disabled"))
        return true;
    // An option looks no further than its direct parent, so a disabled fieldset around the list
    // does not reach it here.
    if (name == "option") {
        const Element* parent = parentElement(e);
        return parent && htmlName(*parent, split) == "optgroup" &&
               hasAttribute(*parent, "disabled");
    }
    if (name == "optgroup")
        return false;
    // A control or fieldset inside a disabled fieldset is disabled, unless it sits in that
    // fieldset's first legend child.
    const Element* child = &e;
    // `child` stays one step below `up` on the path to `e`, so at a fieldset it is the fieldset's
    // own child that holds or is `e`. The `continue` statements below keep this, since the loop
    // header moves both.
    for (const Element* up = parentElement(e); up; child = up, up = parentElement(*up)) {
        if (htmlName(*up, split) != "fieldset" || !hasAttribute(*up, "disabled"))
            continue;
        if (htmlName(*child, split) == "legend") {
            // Earlier siblings alone decide whether this legend is the first; one that follows
            // makes no difference.
            const Siblings s(*child);
            bool firstLegend = true;
            std::size_t i = s.at;
            if (s.valid)
                while (const Element* before = s.previous(i))
                    if (htmlName(*before, split) == "legend")
                        firstLegend = false;
            // The first legend exempts `e` from this fieldset only. The climb goes on, because a
            // disabled fieldset further out can still disable it.
            if (firstLegend)
                continue;
        }
        return true;
    }
    return false;
}

// Reads the state from attributes alone. The type value is compared without case, so "CheckBox"
// counts, and an input without a type attribute is never checked.
bool isChecked(const Element& e, bool split) {
    const std::string_view name = htmlName(e, split);
    if (name == "input") {
        const AttributeView* type = attributeNamed(e, "type");
        return type &&
               (asciiEqualIgnoringCase(type->value, "checkbox") ||
                asciiEqualIgnoringCase(type->value, "radio")) &&
               hasAttribute(e, "checked");
    }
    return name == "option" && hasAttribute(e, "selected");
}

// Declared early because hasMatch needs it, while its definition leads back here through
// matchesCompound and matchesSimple.
bool matchesComplex(const Complex& c, std::size_t at, const Element& e, MatchContext& context);

// Looks for an element that matches a selector of the list relative to `e`. Candidates are
// gathered by where the selector can reach, and each is matched leftwards from the last compound;
// the hasAnchor test ties the match to `e`.
bool hasMatch(const SelectorListData& list, const Element& e, MatchContext& context) {
    // Restored before returning, so that a test nested within another finds the outer anchor
    // again. For this reason a find leaves the loops by `found` and never returns directly.
    const Element* saved = context.anchor;
    context.anchor = &e;
    bool found = false;
    for (const Complex& c : list.selectors) {
        // Needs at least one compound; with none the subtraction would wrap.
        const std::size_t last = c.compounds.size() - 1;
        // A candidate that fails answers `into`, so the walk goes on to its children; a match ends
        // the walk and sets the flag that ends the loops around it.
        auto test = [&](Element& candidate) {
            if (isElementNode(candidate) && matchesComplex(c, last, candidate, context)) {
                found = true;
                return Visit::stop;
            }
            return Visit::into;
        };
        if (!c.reachesSiblings) {
            // For a single child step only the direct children can match, so the walk of the whole
            // subtree is spared.
            if (c.compounds.size() == 2 && c.combinators[0] == Combinator::child) {
                const std::uint32_t n = NodeAccess::childCount(e);
                for (std::uint32_t i = 0; i < n && !found; ++i)
                    if (!NodeAccess::isTextRun(NodeAccess::storedChild(e, i)))
                        test(*NodeAccess::storedChild(e, i));
            } else {
                // The cast serves the walk's signature; the visitor only reads. SkipRuns keeps the
                // walk from making text nodes, which could not match anyway.
                dom::detail::walkFixedTree(
                    const_cast<Element&>(e), false,
                    [&](Element& n, std::size_t) { return test(n); }, dom::detail::NoLeave{},
                    dom::detail::SkipRuns{});
            }
        } else {
            const Siblings s(e);
            std::size_t i = s.at;
            // With two compounds the sibling itself has to match the last one, so its subtree is
            // not searched. With more, the match may lie at the sibling or below it, so each later
            // sibling is walked with itself included.
            const bool nextOnly = c.compounds.size() == 2;
            while (s.valid && !found) {
                Element* sibling = s.next(i);
                if (!sibling)
                    break;
                if (nextOnly)
                    test(*sibling);
                else
                    dom::detail::walkFixedTree(
                        *sibling, true, [&](Element& n, std::size_t) { return test(n); },
                        dom::detail::NoLeave{}, dom::detail::SkipRuns{});
                // The next-sibling combinator allows just the first element after `e`; a
                // later-sibling one lets the loop try them all.
                if (nextOnly && c.combinators[0] == Combinator::nextSibling)
                    break;
            }
        }
        if (found)
            break;
    }
    context.anchor = saved;
    return found;
}

// Tests one simple selector. The kinds that use `s.list` without a check, such as isMatch and has,
// need it to be set.
bool matchesSimple(const Simple& s, const Element& e, MatchContext& context) {
    switch (s.kind) {
    case SimpleKind::id: {
        const AttributeView* a = attributeNamed(e, "id");
        return a && a->value.size() == s.value.size() &&
               sameBytes(a->value.data(), s.value.data(), s.value.size());
    }
    case SimpleKind::className: {
        const AttributeView* a = attributeNamed(e, "class");
        return a && hasWord(a->value, s.value, false);
    }
    case SimpleKind::attribute:
        if (s.plainPresence)
            return attributeNamed(e, context.lenient ? s.nameLower : s.name) != nullptr;
        return attributeMatches(s, e, context);
    case SimpleKind::root:
        return !e.parentNode();
    case SimpleKind::empty:
        return isEmpty(e);
    case SimpleKind::firstChild:
        // The last argument matters only for comparing types, which does not happen here, so a
        // constant will do.
        return isFirst(e, false, false, false);
    case SimpleKind::lastChild:
        return isFirst(e, false, true, false);
    case SimpleKind::onlyChild:
        return isOnly(e, false, false);
    case SimpleKind::firstOfType:
        return isFirst(e, true, false, !context.lenient);
    case SimpleKind::lastOfType:
        return isFirst(e, true, true, !context.lenient);
    case SimpleKind::onlyOfType:
        return isOnly(e, true, !context.lenient);
    case SimpleKind::nthChild:
    case SimpleKind::nthLastChild: {
        const bool fromEnd = s.kind == SimpleKind::nthLastChild;
        if (!s.list)
            return s.nth.matches(
                indexAmongSiblings(e, fromEnd, [](const Element&) { return true; }));
        // `e` must match the list itself before its place means anything, because
        // indexAmongSiblings counts it unasked. The list is then matched against each sibling on
        // the counted side.
        if (!matchesList(*s.list, e, context))
            return false;
        return s.nth.matches(indexAmongSiblings(
            e, fromEnd, [&](const Element& x) { return matchesList(*s.list, x, context); }));
    }
    case SimpleKind::nthOfType:
    case SimpleKind::nthLastOfType:
        return s.nth.matches(
            indexAmongSiblings(e, s.kind == SimpleKind::nthLastOfType,
                               [&](const Element& x) { return sameType(x, e, !context.lenient); }));
    case SimpleKind::checked:
        return isChecked(e, !context.lenient);
    case SimpleKind::disabled:
        return isDisabled(e, !context.lenient);
    case SimpleKind::enabled:
        // isDisabled is false for elements such as a div too, so the first test is what keeps them
        // from counting as enabled.
        return canBeDisabled(htmlName(e, !context.lenient)) && !isDisabled(e, !context.lenient);
    case SimpleKind::link: {
        const std::string_view name = htmlName(e, !context.lenient);
        return (name == "a" || name == "area") && hasAttribute(e, "href");
    }
    case SimpleKind::scope:
        // Without a scope in the context this falls back to the same test as root.
        return context.scope ? &e == context.scope : !e.parentNode();
    case SimpleKind::isMatch:
        return matchesList(*s.list, e, context);
    case SimpleKind::notMatch:
        return !matchesList(*s.list, e, context);
    case SimpleKind::has:
        return hasMatch(*s.list, e, context);
    case SimpleKind::hasAnchor:
        return &e == context.anchor;
    }
    return false;
}

} // namespace

// All parts must hold, and the cheap name test comes first. A type with an empty name sets no
// condition on the name, though its namespace is still tested.
bool matchesCompound(const Compound& c, const Element& e, MatchContext& context) {
    if (c.hasType && !c.typeName.empty()) {
        const std::string_view name = context.lenient ? c.typeNameLower : c.typeName;
        if (!localNameIs(e.tagName(), name, !context.lenient))
            return false;
    }
    if (c.typeNamespace.kind != NamespaceTest::Kind::any &&
        !namespaceMatches(c.typeNamespace, dom::detail::elementNamespace(e, !context.lenient)))
        return false;
    for (const Simple& s : c.simples)
        if (!matchesSimple(s, e, context))
            return false;
    return true;
}

namespace {

// How a match of compounds 0..at from an element failed, so that the loops over ancestors and
// siblings stop as soon as no other choice can succeed: without this, a chain of descendant
// combinators whose left end fails tries every choice of ancestors, exponential in the chain.
enum class Result : std::uint8_t {
    matched,
    failsLocally,     // another element in the same place may still match
    failsAllSiblings, // no earlier sibling can match either; an ancestor may
    failsCompletely,  // nothing above or before can match
};

// Tests compound `at` on `e`, then goes left; combinators[at - 1] joins compounds at - 1 and at.
// For "div > p span", at 2 tests span, the descendant step tries ancestors as p with at 1, and the
// child step tests p's parent as div with at 0. The results other than `matched` tell the caller
// which further choices are pointless.
Result matchFrom(const Complex& c, std::size_t at, const Element& e, MatchContext& context) {
    if (!matchesCompound(c.compounds[at], e, context))
        return Result::failsLocally;
    if (at == 0)
        return Result::matched;
    switch (c.combinators[at - 1]) {
    case Combinator::child: {
        const Element* parent = parentElement(e);
        if (!parent)
            return Result::failsCompletely;
        const Result r = matchFrom(c, at - 1, *parent, context);
        // Siblings of `e` share this parent, so a failure local to the parent or its siblings
        // rules them all out. An ancestor of `e` has another parent and may still succeed.
        return r == Result::matched || r == Result::failsCompletely ? r : Result::failsAllSiblings;
    }
    case Combinator::descendant: {
        // Most ancestors fail on the type name: that test runs here, without the call.
        const Compound& left = c.compounds[at - 1];
        const bool byName = left.hasType && !left.typeName.empty();
        const std::string_view name = context.lenient ? left.typeNameLower : left.typeName;
        for (const Element* up = parentElement(e); up; up = parentElement(*up)) {
            if (byName && !localNameIs(up->tagName(), name, !context.lenient))
                continue;
            // Failures of the two lesser kinds leave hope for a higher ancestor. For "a b c" with
            // c inside twenty nested b and no a, the nearest b already returns failsCompletely,
            // and the other nineteen are not tried.
            const Result r = matchFrom(c, at - 1, *up, context);
            if (r == Result::matched || r == Result::failsCompletely)
                return r;
        }
        // Siblings of `e` have the same ancestors and the elements above it have fewer, so none of
        // them can do better.
        return Result::failsCompletely;
    }
    case Combinator::nextSibling: {
        const Element* before = previousElementSibling(e);
        // `e` is the first element in its list, so there is no earlier sibling to try; an ancestor
        // stands in another list and may have one before it.
        if (!before)
            return Result::failsAllSiblings;
        // An earlier element in e's place has another sibling before it: a local failure stays
        // local.
        return matchFrom(c, at - 1, *before, context);
    }
    case Combinator::laterSibling: {
        const Siblings s(e);
        if (!s.valid)
            return Result::failsAllSiblings;
        std::size_t i = s.at;
        while (const Element* before = s.previous(i)) {
            const Result r = matchFrom(c, at - 1, *before, context);
            // Only a local failure is worth another sibling. One that rules out all siblings
            // covers those still ahead in this loop, and is passed on unchanged.
            if (r != Result::failsLocally)
                return r;
        }
        // An earlier sibling of `e` would have only part of the same candidates before it.
        return Result::failsAllSiblings;
    }
    }
    return Result::failsCompletely;
}

bool matchesComplex(const Complex& c, std::size_t at, const Element& e, MatchContext& context) {
    return matchFrom(c, at, e, context) == Result::matched;
}

} // namespace

// True when any selector of the list matches, and so false for an empty list. Nodes that are not
// elements are turned away here, before the compounds are tested.
bool matchesList(const SelectorListData& list, const Element& e, MatchContext& context) {
    if (!isElementNode(e))
        return false;
    for (const Complex& c : list.selectors) {
        // A lone compound has no combinators to follow, so it skips matchFrom. Each selector must
        // hold at least one compound.
        const bool matched = c.compounds.size() == 1
                                 ? matchesCompound(c.compounds[0], e, context)
                                 : matchesComplex(c, c.compounds.size() - 1, e, context);
        if (matched)
            return true;
    }
    return false;
}

} // namespace quill::dom::css::detail
