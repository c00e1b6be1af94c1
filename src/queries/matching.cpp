#include "matching.hpp"

#include "pointer_set.hpp"
#include "subtree_walk.hpp"

#include <utility>

namespace quill::dom {

using detail::NodeAccess;
using detail::PointerSet;
using detail::SubtreeWalker;
using detail::Visit;

namespace {

// Position of `node` among the element children of `parent` (first occurrence), or -1.
std::int64_t elementPosition(const Element& parent, const Element& node) noexcept {
    std::int64_t position = 0;
    const std::uint32_t n = NodeAccess::childCount(parent);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Element* child = NodeAccess::child(parent, i);
        if (child == &node)
            return NodeAccess::isElementLike(node) ? position : -1;
        if (NodeAccess::isElementLike(*child))
            ++position;
    }
    return -1;
}

bool isFirstElementChild(const Element& parent, const Element& node) noexcept {
    const std::uint32_t n = NodeAccess::childCount(parent);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Element* child = NodeAccess::child(parent, i);
        if (NodeAccess::isElementLike(*child))
            return child == &node;
    }
    return false;
}

bool isLastElementChild(const Element& parent, const Element& node) noexcept {
    for (std::uint32_t i = NodeAccess::childCount(parent); i-- > 0;) {
        const Element* child = NodeAccess::child(parent, i);
        if (NodeAccess::isElementLike(*child))
            return child == &node;
    }
    return false;
}

// The value of every test's attribute must pass `check`; an absent attribute fails.
template <class Check>
bool allPass(const Element& node, const std::vector<SelectorPart::Test>& tests, Check check) {
    for (const auto& [name, value] : tests) {
        const AttributeView* attribute = NodeAccess::findAttribute(node, name);
        if (!attribute || !check(attribute->value, std::string_view(value)))
            return false;
    }
    return true;
}

bool passesTestsAfterTag(const SelectorPart& part, const Element& n) {
    Element* parent = n.parentNode();
    if (part.needsFirstChild && !(parent && isFirstElementChild(*parent, n)))
        return false;
    if (part.needsLastChild && !(parent && isLastElementChild(*parent, n)))
        return false;
    if (part.needsEmpty && NodeAccess::childCount(n) != 0)
        return false;
    if (part.needsRoot && parent)
        return false;
    if (part.needsOddPosition || part.needsEvenPosition) {
        const std::int64_t position = parent ? elementPosition(*parent, n) : -1;
        if (position < 0)
            return false;
        if (part.needsOddPosition && position % 2 != 1)
            return false;
        if (part.needsEvenPosition && position % 2 != 0)
            return false;
    }
    for (const std::string& name : part.requiredAttributes)
        if (!NodeAccess::findAttribute(n, name))
            return false;
    if (!allPass(n, part.equalsTests,
                 [](std::string_view a, std::string_view v) { return a == v; }))
        return false;
    for (const auto& [name, value] : part.notEqualsTests)
        if (n.getAttribute(name).value_or(std::string_view()) == value)
            return false;
    if (!allPass(n, part.substringTests,
                 [](std::string_view a, std::string_view v) { return a.find(v) != a.npos; }))
        return false;
    if (!allPass(n, part.prefixTests,
                 [](std::string_view a, std::string_view v) { return a.starts_with(v); }))
        return false;
    if (!allPass(n, part.suffixTests,
                 [](std::string_view a, std::string_view v) { return a.ends_with(v); }))
        return false;
    if (!allPass(n, part.wordTests,
                 [](std::string_view a, std::string_view v) { return hasPiece(a, v, ' '); }))
        return false;
    return allPass(n, part.dashPieceTests,
                   [](std::string_view a, std::string_view v) { return hasPiece(a, v, '-'); });
}

bool onlyTag(const SelectorPart& part) noexcept {
    return part.requiredAttributes.empty() && part.equalsTests.empty() &&
           part.prefixTests.empty() && part.suffixTests.empty() && part.wordTests.empty() &&
           part.dashPieceTests.empty() && part.substringTests.empty() &&
           part.notEqualsTests.empty() && !part.needsFirstChild && !part.needsLastChild &&
           !part.needsEmpty && !part.needsOddPosition && !part.needsEvenPosition && !part.needsRoot;
}

// One step prepared for the walk: the tag test inline, the rest only when the step has more.
struct PreparedStep {
    explicit PreparedStep(const SelectorPart& p)
        : part(&p)
        , anyTag(p.tag.empty() || p.tag == "*")
        , tagOnly(onlyTag(p)) {}

    bool accepts(const Element& n) const {
        if (!NodeAccess::isElementLike(n))
            return false;
        if (!anyTag && n.tagName() != part->tag)
            return false;
        return tagOnly || passesTestsAfterTag(*part, n);
    }

    const SelectorPart* part;
    bool anyTag;
    bool tagOnly;
};

// Runs steps from a node. Collecting keeps every path's result, repeats included. Selecting keeps
// first occurrences only, and then may skip work whose results are all repeats: a step run a
// second time from the same node, and, for a descendant step, the subtree of a node that an
// earlier run of that step has already walked. That keeps descendant chains linear instead of
// quadratic in the depth of the tree, with the same result.
class Matcher {
public:
    Matcher(std::span<const SelectorPart> steps, bool unique, std::vector<Element*>& out)
        : unique_(unique)
        , out_(out)
        , walkers_(steps.size())
        , done_(unique ? steps.size() : 0) {
        steps_.reserve(steps.size());
        for (const SelectorPart& step : steps)
            steps_.emplace_back(step);
    }

    void run(std::size_t i, Element& from) {
        if (i == steps_.size()) {
            if (!unique_ || seen_.insert(&from))
                out_.push_back(&from);
            return;
        }
        // The first step runs once, from the start node; only later steps can repeat.
        const bool skipRepeats = unique_ && i > 0;
        if (skipRepeats && !done_[i].insert(&from))
            return;
        const PreparedStep& step = steps_[i];
        switch (step.part->combinator) {
        case -1:
        case 0:
            walkDescendants(i, from, step.part->combinator == -1, skipRepeats);
            return;
        case 1:
            for (std::uint32_t c = 0; c < NodeAccess::childCount(from); ++c) {
                Element& child = *NodeAccess::child(from, c);
                if (step.accepts(child))
                    run(i + 1, child);
            }
            return;
        case 2:
        case 3:
            siblings(i, from, step.part->combinator == 2);
            return;
        case 4:
            if (Element* parent = from.parentNode(); parent && step.accepts(*parent))
                run(i + 1, *parent);
            return;
        default: // not a combinator: nothing is related to `from` that way
            return;
        }
    }

private:
    void walkDescendants(std::size_t i, Element& from, bool includeFrom, bool skipRepeats) {
        const PreparedStep& step = steps_[i];
        const bool last = i + 1 == steps_.size();
        walkers_[i].walk(from, includeFrom, [&](Element& n) {
            Visit next = Visit::into;
            // A node already walked by this step (or a start of it) has had its subtree walked.
            if (skipRepeats && &n != &from && !done_[i].insert(&n))
                next = Visit::over;
            if (step.accepts(n)) {
                if (last) {
                    if (!unique_ || seen_.insert(&n))
                        out_.push_back(&n);
                } else {
                    run(i + 1, n);
                }
            }
            return next;
        });
    }

    void siblings(std::size_t i, Element& from, bool nextOnly) {
        const Element* parent = from.parentNode();
        if (!parent)
            return;
        const std::uint32_t n = NodeAccess::childCount(*parent);
        // Candidates start after `from`; a node not found among the element children (a text
        // node, or a stale parent link) counts as standing before the first element child.
        std::uint32_t c = 0;
        if (NodeAccess::isElementLike(from)) {
            for (std::uint32_t k = 0; k < n; ++k) {
                if (NodeAccess::child(*parent, k) == &from) {
                    c = k + 1;
                    break;
                }
            }
        }
        for (; c < n; ++c) {
            Element& candidate = *NodeAccess::child(*parent, c);
            if (!NodeAccess::isElementLike(candidate))
                continue;
            if (steps_[i].accepts(candidate))
                run(i + 1, candidate);
            if (nextOnly)
                return;
        }
    }

    bool unique_;
    std::vector<Element*>& out_;
    std::vector<PreparedStep> steps_;
    std::vector<SubtreeWalker> walkers_; // one per step: walks of different steps nest
    std::vector<PointerSet> done_;       // per step: nodes whose results are already out
    PointerSet seen_;
};

} // namespace

namespace detail {

void appendMatches(std::span<const SelectorPart> steps, Element& start,
                   std::vector<Element*>& out) {
    Matcher(steps, true, out).run(0, start);
}

} // namespace detail

bool hasPiece(std::string_view value, std::string_view word, char separator) noexcept {
    if (value.empty())
        return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = value.find(separator, start);
        if (value.substr(start, end - start) == word)
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

bool SelectorPart::accepts(const Element* node) const {
    return node && PreparedStep(*this).accepts(*node);
}

std::vector<Element*> collectMatches(std::span<const SelectorPart> steps, Element& start) {
    std::vector<Element*> out;
    Matcher(steps, false, out).run(0, start);
    return out;
}

std::vector<Element*> uniqueInOrder(std::span<Element* const> nodes) {
    std::vector<Element*> out;
    PointerSet seen;
    bool seenNull = false;
    for (Element* node : nodes) {
        if (node ? seen.insert(node) : !std::exchange(seenNull, true))
            out.push_back(node);
    }
    return out;
}

NodeList Selector::select(Element& start) const {
    std::vector<Element*> found;
    detail::appendMatches(steps, start, found);
    NodeList out;
    out.reserve(found.size());
    for (Element* node : found)
        out.push_back(*node);
    return out;
}

} // namespace quill::dom
