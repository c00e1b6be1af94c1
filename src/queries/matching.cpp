#include "matching.hpp"

#include "attribute_tests.hpp"
#include "pointer_set.hpp"
#include "tree_walk.hpp"

#include <optional>
#include <unordered_map>
#include <utility>

namespace quill::dom {

using detail::NodeAccess;
using detail::PointerSet;
using detail::sameName;

namespace {

// Comments and the like, kept by a load that asks for them, leave an element empty.
bool onlyKeptMarkup(const Element& e) noexcept {
    for (std::uint32_t i = 0; i < NodeAccess::childCount(e); ++i) {
        const Element* entry = NodeAccess::storedChild(e, i);
        if (NodeAccess::isTextRun(entry) || !NodeAccess::isKeptMarkup(*entry))
            return false;
    }
    return true;
}

// The tests below read child lists as stored: a white-space run is a text node, never an
// element, and never the node looked for, so none needs making.

// Where a node stands in its parent's child list: the index of its first occurrence and the
// number of element children before it.
struct Position {
    std::uint32_t index;
    std::uint32_t elementPosition;
};

std::optional<Position> scanPosition(const Element& parent, const Element& node) noexcept {
    std::uint32_t elements = 0;
    const std::uint32_t n = NodeAccess::childCount(parent);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Element* child = NodeAccess::storedChild(parent, i);
        if (child == &node)
            return Position{i, elements};
        if (NodeAccess::isElementEntry(child))
            ++elements;
    }
    return std::nullopt;
}

bool isFirstElementChild(const Element& parent, const Element& node) noexcept {
    const std::uint32_t n = NodeAccess::childCount(parent);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Element* child = NodeAccess::storedChild(parent, i);
        if (NodeAccess::isElementEntry(child))
            return child == &node;
    }
    return false;
}

bool isLastElementChild(const Element& parent, const Element& node) noexcept {
    for (std::uint32_t i = NodeAccess::childCount(parent); i-- > 0;) {
        const Element* child = NodeAccess::storedChild(parent, i);
        if (NodeAccess::isElementEntry(child))
            return child == &node;
    }
    return false;
}

// What one query learns about long child lists, kept for its duration (the tree does not change
// meanwhile), so that position tests and sibling steps over a list of n children cost O(n)
// rather than O(n^2): the positions of the children when `indexPositions`, and in any case the
// first and last element child, which runs of text nodes can keep far from either end.
class PositionCache {
public:
    explicit PositionCache(bool indexPositions = true)
        : indexPositions_(indexPositions) {}

    std::optional<Position> find(const Element& parent, const Element& node) {
        if (!indexPositions_ || NodeAccess::childCount(parent) <= shortList)
            return scanPosition(parent, node);
        auto [entry, fresh] = byParent_.try_emplace(&parent);
        auto& positions = entry->second;
        if (fresh) {
            std::uint32_t elements = 0;
            const std::uint32_t n = NodeAccess::childCount(parent);
            positions.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const Element* child = NodeAccess::storedChild(parent, i);
                positions.try_emplace(child, Position{i, elements}); // first occurrence wins
                if (NodeAccess::isElementEntry(child))
                    ++elements;
            }
        }
        const auto hit = positions.find(&node);
        if (hit == positions.end())
            return std::nullopt;
        return hit->second;
    }

    bool isFirstElementChild(const Element& parent, const Element& node) {
        if (NodeAccess::childCount(parent) <= shortList)
            return quill::dom::isFirstElementChild(parent, node);
        return edges(parent).first == &node;
    }

    bool isLastElementChild(const Element& parent, const Element& node) {
        if (NodeAccess::childCount(parent) <= shortList)
            return quill::dom::isLastElementChild(parent, node);
        return edges(parent).last == &node;
    }

private:
    struct Edges {
        const Element* first = nullptr;
        const Element* last = nullptr;
    };

    const Edges& edges(const Element& parent) {
        auto [entry, fresh] = edges_.try_emplace(&parent);
        if (fresh) {
            const std::uint32_t n = NodeAccess::childCount(parent);
            for (std::uint32_t i = 0; i < n; ++i) {
                const Element* child = NodeAccess::storedChild(parent, i);
                if (NodeAccess::isElementEntry(child)) {
                    entry->second.first = entry->second.first ? entry->second.first : child;
                    entry->second.last = child;
                }
            }
        }
        return entry->second;
    }

    static constexpr std::uint32_t shortList = 64;
    bool indexPositions_;
    std::unordered_map<const Element*, std::unordered_map<const Element*, Position>> byParent_;
    std::unordered_map<const Element*, Edges> edges_;
};

// Whether `node` passes one test of `kind`.
bool passes(const Element& node, const detail::AttributeTestKind& kind,
            const SelectorPart::Test& test) {
    const auto& [name, value] = test;
    if (kind.viaGetAttribute)
        return kind.passes(node.getAttribute(name).value_or(std::string_view()), value);
    const AttributeView* attribute = NodeAccess::findAttribute(node, name);
    return attribute && kind.passes(attribute->value, value);
}

// The tests after the tag, in their defined order. `positions` may be null.
bool passesTestsAfterTag(const SelectorPart& part, const Element& n, PositionCache* positions) {
    Element* parent = n.parentNode();
    if (part.needsFirstChild && !(parent && (positions ? positions->isFirstElementChild(*parent, n)
                                                       : isFirstElementChild(*parent, n))))
        return false;
    if (part.needsLastChild && !(parent && (positions ? positions->isLastElementChild(*parent, n)
                                                      : isLastElementChild(*parent, n))))
        return false;
    if (part.needsEmpty && NodeAccess::childCount(n) != 0 && !onlyKeptMarkup(n))
        return false;
    if (part.needsRoot && parent)
        return false;
    if (part.needsOddPosition || part.needsEvenPosition) {
        if (!parent)
            return false;
        const auto position = positions ? positions->find(*parent, n) : scanPosition(*parent, n);
        if (!position)
            return false;
        const bool odd = position->elementPosition % 2 == 1;
        if ((part.needsOddPosition && !odd) || (part.needsEvenPosition && odd))
            return false;
    }
    for (const std::string& name : part.requiredAttributes)
        if (!NodeAccess::findAttribute(n, name))
            return false;
    for (const detail::AttributeTestKind& kind : detail::attributeTestKinds)
        for (const SelectorPart::Test& test : part.*kind.tests)
            if (!passes(n, kind, test))
                return false;
    return true;
}

// Whether the step tests nothing but the tag, and with `presence`, attributes' presence.
bool onlyTag(const SelectorPart& part, bool presence = false) noexcept {
    return (presence || part.requiredAttributes.empty()) && detail::hasNoAttributeTests(part) &&
           !part.needsFirstChild && !part.needsLastChild && !part.needsEmpty &&
           !part.needsOddPosition && !part.needsEvenPosition && !part.needsRoot;
}

// onlyTag(part), word tests allowed.
bool onlyTagIgnoringWords(const SelectorPart& part) noexcept {
    for (const detail::AttributeTestKind& kind : detail::attributeTestKinds)
        if (kind.tests != &SelectorPart::wordTests && !(part.*kind.tests).empty())
            return false;
    return part.requiredAttributes.empty() && !part.needsFirstChild && !part.needsLastChild &&
           !part.needsEmpty && !part.needsOddPosition && !part.needsEvenPosition && !part.needsRoot;
}

bool isDescendantStep(const SelectorPart& part) noexcept {
    return part.relation() == Combinator::none || part.relation() == Combinator::descendant;
}

// Whether `value`, split at spaces, has the piece `word`, for a word that is not empty and holds
// no space (which makes it hasPiece's answer): an occurrence bounded by spaces or the ends.
bool hasSpaceFreeWord(std::string_view value, std::string_view word) noexcept {
    for (std::size_t at = value.find(word); at != value.npos; at = value.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || value[at - 1] == ' ') && (end == value.size() || value[end] == ' '))
            return true;
    }
    return false;
}

// Whether the step's only tests after the tag are word tests ("~=", and so class selectors) of
// words that are not empty and hold no space.
bool onlySpaceFreeWords(const SelectorPart& part) noexcept {
    if (part.wordTests.empty() || !onlyTagIgnoringWords(part))
        return false;
    for (const SelectorPart::Test& test : part.wordTests)
        if (test.second.empty() || test.second.find(' ') != std::string::npos)
            return false;
    return true;
}

// One step prepared for the walk: the tag test inline, class tests inline, the rest only when the
// step has more.
struct PreparedStep {
    explicit PreparedStep(const SelectorPart& p)
        : part(&p)
        , anyTag(p.tag.empty() || p.tag == "*")
        , tagOnly(onlyTag(p))
        , presenceOnly(onlyTag(p, true))
        , wordsOnly(onlySpaceFreeWords(p)) {}

    bool accepts(const Element& n, PositionCache* positions) const {
        if (!NodeAccess::isElementLike(n))
            return false;
        if (!anyTag && !sameName(n.tagName(), part->tag))
            return false;
        if (tagOnly)
            return true;
        if (presenceOnly) {
            for (const std::string& name : part->requiredAttributes)
                if (!NodeAccess::findAttribute(n, name))
                    return false;
            return true;
        }
        if (wordsOnly) {
            for (const auto& [name, word] : part->wordTests) {
                const AttributeView* attribute = NodeAccess::findAttribute(n, name);
                if (!attribute || !hasSpaceFreeWord(attribute->value, word))
                    return false;
            }
            return true;
        }
        return passesTestsAfterTag(*part, n, positions);
    }

    const SelectorPart* part;
    bool anyTag;
    bool tagOnly;
    bool presenceOnly;
    bool wordsOnly;
    bool marksWalked = false;
};

// Runs steps from a node, one frame per step and no recursion, so selectors of any length are
// safe. Collecting keeps every path's result, repeats included. Selecting keeps first occurrences
// only, and skips work whose results can only be repeats, which keeps it linear in the size of
// the tree where collecting is quadratic or worse:
// - a step run again from the same node;
// - a descendant step from a node below one it already ran from. In a chain of descendant steps
//   the walk of the step before finds such nodes inside the subtree it is still in; after any
//   other combinator the step instead remembers every node it walked and skips those subtrees;
// - a later-sibling step over the part of a child list it already scanned.
class Matcher {
public:
    Matcher(std::span<const SelectorPart> steps, bool unique, std::vector<Element*>& out)
        : unique_(unique)
        , out_(out)
        , frames_(steps.size())
        , done_(unique ? steps.size() : 0)
        , scannedFrom_(unique ? steps.size() : 0)
        // Collecting scans for positions afresh; that keeps it an independent check of the index.
        , positions_(unique) {
        steps_.reserve(steps.size());
        bool chainOfDescendants = true;
        for (const SelectorPart& step : steps) {
            steps_.emplace_back(step);
            steps_.back().marksWalked = unique && !chainOfDescendants && isDescendantStep(step);
            chainOfDescendants = chainOfDescendants && isDescendantStep(step);
        }
    }

    void run(Element& start) {
        if (steps_.empty()) {
            emit(start);
            return;
        }
        enter(0, start);
        const std::size_t last = steps_.size() - 1;
        for (std::size_t level = 0;;) {
            Element* found = nextMatch(level);
            if (!found) {
                if (level == 0)
                    return;
                --level;
            } else if (level == last) {
                emit(*found);
            } else if (enter(level + 1, *found)) {
                ++level;
            }
        }
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // The state of one step running from one node.
    struct Frame {
        Element* from = nullptr;
        bool startPending = false;       // descendant steps without combinator: `from` itself
        std::size_t coveredBelow = none; // see nextDescendant
        detail::FixedTreeCursor cursor;
        const Element* list = nullptr; // child and sibling steps: the list, the next index, the end
        std::uint32_t index = 0;
        std::uint32_t end = 0;
        bool nextOnly = false;
    };

    PositionCache* positions() noexcept { return &positions_; }

    void emit(Element& node) {
        if (!unique_ || seen_.insert(&node))
            out_.push_back(&node);
    }

    // Prepares step i to run from `from`; false when its results are already out.
    bool enter(std::size_t i, Element& from) {
        // The first step runs once, from the start node; only later steps can repeat.
        if (unique_ && i > 0 && !done_[i].insert(&from))
            return false;
        Frame& f = frames_[i];
        f.from = &from;
        const Combinator relation = steps_[i].part->relation();
        switch (relation) {
        case Combinator::none:
        case Combinator::descendant:
            f.startPending = relation == Combinator::none;
            f.coveredBelow = none;
            f.cursor.reset(from, true); // steps accept elements only
            return true;
        case Combinator::child:
            f.list = &from;
            f.index = 0;
            f.end = NodeAccess::childCount(from);
            return true;
        case Combinator::nextSibling:
        case Combinator::laterSibling:
            return enterSiblings(i, f, relation == Combinator::nextSibling);
        case Combinator::parent:
            f.startPending = true;
            return true;
        default: // not a combinator: nothing is related to `from` that way
            return false;
        }
    }

    bool enterSiblings(std::size_t i, Frame& f, bool nextOnly) {
        const Element* parent = f.from->parentNode();
        if (!parent)
            return false;
        // Candidates start after `from`; a node not found among the element children (a text
        // node, or a stale parent link) counts as standing before the first element child.
        std::uint32_t begin = 0;
        if (NodeAccess::isElementLike(*f.from))
            if (const auto position = positions_.find(*parent, *f.from))
                begin = position->index + 1;
        std::uint32_t end = NodeAccess::childCount(*parent);
        if (unique_ && !nextOnly) {
            // An earlier scan of this list by this step covered everything from its start on.
            auto [scanned, fresh] = scannedFrom_[i].try_emplace(parent, begin);
            if (!fresh) {
                if (begin >= scanned->second)
                    return false;
                end = scanned->second;
                scanned->second = begin;
            }
        }
        f.list = parent;
        f.index = begin;
        f.end = end;
        f.nextOnly = nextOnly;
        return true;
    }

    // The next node step `level` accepts from its frame, or null when there is none.
    Element* nextMatch(std::size_t level) {
        const PreparedStep& step = steps_[level];
        Frame& f = frames_[level];
        switch (step.part->relation()) {
        case Combinator::none:
        case Combinator::descendant:
            return nextDescendant(level, f);
        case Combinator::child:
            while (f.index < f.end) {
                Element* entry = NodeAccess::storedChild(*f.list, f.index++);
                if (NodeAccess::isTextRun(entry))
                    continue;
                Element& child = *entry;
                if (step.accepts(child, positions()))
                    return &child;
            }
            return nullptr;
        case Combinator::nextSibling:
        case Combinator::laterSibling:
            while (f.index < f.end) {
                Element* entry = NodeAccess::storedChild(*f.list, f.index++);
                if (NodeAccess::isTextRun(entry))
                    continue;
                Element& candidate = *entry;
                if (!NodeAccess::isElementLike(candidate))
                    continue;
                if (f.nextOnly)
                    f.index = f.end;
                if (step.accepts(candidate, positions()))
                    return &candidate;
            }
            return nullptr;
        case Combinator::parent: {
            Element* parent = f.startPending ? f.from->parentNode() : nullptr;
            f.startPending = false;
            return parent && step.accepts(*parent, positions()) ? parent : nullptr;
        }
        default:
            return nullptr;
        }
    }

    Element* nextDescendant(std::size_t level, Frame& f) {
        const PreparedStep& step = steps_[level];
        const bool last = level + 1 == steps_.size();
        const bool nextIsDescendant = unique_ && !last && isDescendantStep(*steps_[level + 1].part);
        // `coveredBelow` is the depth of the node the next (descendant) step last ran from, while
        // the walk is inside its subtree: what the next step would find from further down is
        // already out.
        if (f.startPending) {
            f.startPending = false;
            if (step.accepts(*f.from, positions())) {
                if (nextIsDescendant)
                    f.coveredBelow = 0;
                return f.from;
            }
        }
        while (Element* n = f.cursor.next()) {
            const std::size_t depth = f.cursor.depth();
            // A node this step walked before (or ran from) has had its subtree walked.
            if (step.marksWalked && !done_[level].insert(n))
                f.cursor.skipChildren();
            if (depth <= f.coveredBelow)
                f.coveredBelow = none;
            if (!step.accepts(*n, positions()))
                continue;
            if (last)
                return n;
            if (f.coveredBelow != none)
                continue;
            if (nextIsDescendant) {
                f.coveredBelow = depth;
                // Nothing below `n` can be returned while it is covered, and no node below it
                // needs marking, so the walk need not go there.
                if (!step.marksWalked)
                    f.cursor.skipChildren();
            }
            return n;
        }
        return nullptr;
    }

    bool unique_;
    std::vector<Element*>& out_;
    std::vector<PreparedStep> steps_;
    std::vector<Frame> frames_;    // one per step: the steps running at one time
    std::vector<PointerSet> done_; // per step: nodes whose results are already out
    std::vector<std::unordered_map<const Element*, std::uint32_t>> scannedFrom_; // per step
    PositionCache positions_;
    PointerSet seen_;
};

// What the matcher does for a single descendant step, in one walk without its frames. Repeats
// need a set only once the walk reaches a node through a slot other than the one the node names
// (a node in two lists); until then every node reached is new.
void appendOneStepMatches(const SelectorPart& part, Element& start, std::vector<Element*>& out) {
    const PreparedStep step(part);
    PositionCache positions;
    PointerSet seen;
    bool mayRepeat = false;
    const std::size_t base = out.size();
    const auto visit = [&](Element& n) {
        if (!step.accepts(n, &positions))
            return;
        if (!mayRepeat || seen.insert(&n))
            out.push_back(&n);
    };
    if (part.relation() == Combinator::none)
        visit(start);
    // Steps accept elements only, never the text nodes of white-space runs.
    detail::walkFixedTree(
        start, false,
        [&](Element& child, const detail::WalkPlace& at) {
            if (!mayRepeat && !NodeAccess::namesSlot(child, *at.parent, at.index)) {
                mayRepeat = true;
                for (std::size_t i = base; i < out.size(); ++i)
                    seen.insert(out[i]);
            }
            visit(child);
            return detail::Visit::into;
        },
        detail::NoLeave{}, detail::SkipRuns{});
}

} // namespace

namespace detail {

void appendMatches(std::span<const SelectorPart> steps, Element& start,
                   std::vector<Element*>& out) {
    if (steps.size() == 1 && isDescendantStep(steps[0])) {
        appendOneStepMatches(steps[0], start, out);
        return;
    }
    Matcher(steps, true, out).run(start);
}

Element* firstAccepted(const SelectorPart& step, Element& start, bool includeStart) {
    const PreparedStep prepared(step);
    PositionCache positions;
    Element* first = nullptr;
    walkFixedTree(
        start, includeStart,
        [&](Element& n, std::size_t) {
            if (!prepared.accepts(n, &positions))
                return Visit::into;
            first = &n;
            return Visit::stop;
        },
        detail::NoLeave{}, detail::SkipRuns{});
    return first;
}

} // namespace detail

bool SelectorPart::accepts(const Element* node) const {
    return node && PreparedStep(*this).accepts(*node, nullptr);
}

std::vector<Element*> collectMatches(std::span<const SelectorPart> steps, Element& start) {
    std::vector<Element*> out;
    Matcher(steps, false, out).run(start);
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
