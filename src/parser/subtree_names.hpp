// The tag names in the subtrees of a loose parse's open elements, kept exact while mutation
// observers change the tree, so that a stray end tag is matched against the open element's
// subtree without walking it.
#pragma once

#include "node_access.hpp"
#include "slot_watch.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::dom::detail {

// Each open element heads a group: the nodes its child lists reach, with a count per tag name.
// A node counts in a group once for each slot of the group's lists that holds it, so taking it
// out (from any of its places) is as exact as putting it in; a node reached from two groups
// counts in each. When an element closes, its group joins its parent's, the smaller name table
// into the larger, so each name moves O(log n) times. What lost its last slot of a group leaves
// it (with what only it reached) at the next question or before the next free, so that a node
// taken out and put back meanwhile (wrapping, moving) costs nothing. The cost is linear in what
// the parser and the observers put into the open elements' subtrees.
class SubtreeNames final : public SlotWatch {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Starts with `open` (the open elements, outermost first), each heading a group of what it
    // reaches now; returns their groups in the same order.
    std::vector<std::uint32_t> start(std::span<Element* const> open);
    // A group for an element the parser has just opened (with no children yet).
    std::uint32_t opened(const Element& element);
    // `element`, heading `group`, closes inside the open element heading `into`: the groups
    // join, then the parser appends it, then placed() lets go of its heading.
    void closing(std::uint32_t group, std::uint32_t into);
    void placed(const Element& element, std::uint32_t group);
    // Whether a node of the group's subtree, its head included, is called `name`.
    bool holds(std::uint32_t group, std::string_view name);
    // Memory ran out in a report: the answers are no longer known (walk the tree instead).
    bool broken() const noexcept { return broken_; }

    void slotAdded(const Element& holder, const Element& child) noexcept override;
    void slotDropped(const Element& holder, const Element& child) noexcept override;
    void beforeFrees() noexcept override;

private:
    struct Membership {
        std::uint32_t group; // as it was when the node joined; find() gives the group now
        std::uint32_t slots; // slots of the group's lists holding it (1 for a head)
    };
    struct Memberships {
        Membership first;
        std::vector<Membership> more; // in other groups too: rare
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    using NameCounts = std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>>;

    std::uint32_t find(std::uint32_t group) noexcept;
    std::uint32_t newGroup();
    Membership* membershipIn(const Element& node, std::uint32_t root) noexcept;
    void enter(const Element& node, std::uint32_t group);
    void leave(const Element& node, std::uint32_t group);
    void countName(const Element& node, std::uint32_t root);
    void uncountName(const Element& node, std::uint32_t root) noexcept;
    void enterPending();
    void settle();
    template <class Each>
    void report(const Element& holder, Each each) noexcept;

    std::unordered_map<const Element*, Memberships> members_;
    std::vector<std::uint32_t> parent_;              // union-find over groups
    std::vector<std::unique_ptr<NameCounts>> names_; // per group that is its own root, if any
    // Nodes to enter under a group (their lists to count), and nodes that may have lost their
    // last slot of a group.
    std::vector<std::pair<const Element*, std::uint32_t>> entering_;
    std::vector<std::pair<const Element*, std::uint32_t>> leaving_;
    bool broken_ = false;
};

} // namespace quill::dom::detail
