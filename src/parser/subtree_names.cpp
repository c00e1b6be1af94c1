#include "subtree_names.hpp"

#include <utility>

namespace quill::dom::detail {

std::uint32_t SubtreeNames::find(std::uint32_t group) noexcept {
    std::uint32_t root = group;
    while (parent_[root] != root)
        root = parent_[root];
    while (parent_[group] != root)
        group = std::exchange(parent_[group], root);
    return root;
}

std::uint32_t SubtreeNames::newGroup() {
    const auto group = static_cast<std::uint32_t>(parent_.size());
    names_.emplace_back();
    parent_.push_back(group);
    return group;
}

// Of node's memberships, one in the group whose root is `root`: one still held by a slot when
// there is one.
SubtreeNames::Membership* SubtreeNames::membershipIn(const Element& node,
                                                     std::uint32_t root) noexcept {
    const auto it = members_.find(&node);
    if (it == members_.end())
        return nullptr;
    Membership* found = nullptr;
    const auto consider = [&](Membership& m) {
        if (find(m.group) == root && (!found || (found->slots == 0 && m.slots != 0)))
            found = &m;
    };
    consider(it->second.first);
    for (Membership& m : it->second.more)
        consider(m);
    return found;
}

void SubtreeNames::countName(const Element& node, std::uint32_t root) {
    std::unique_ptr<NameCounts>& names = names_[root];
    if (!names)
        names = std::make_unique<NameCounts>();
    const auto it = names->find(node.tagName());
    if (it != names->end())
        ++it->second;
    else
        names->emplace(std::string(node.tagName()), 1);
}

void SubtreeNames::uncountName(const Element& node, std::uint32_t root) noexcept {
    NameCounts* names = names_[root].get();
    const auto it = names ? names->find(node.tagName()) : NameCounts::iterator();
    if (!names || it == names->end()) {
        broken_ = true;
        return;
    }
    if (--it->second == 0)
        names->erase(it);
}

// One more slot of the group's lists holds `node`: a node new to the group counts its name,
// and the slots of its own list are counted in turn (enterPending).
void SubtreeNames::enter(const Element& node, std::uint32_t group) {
    const std::uint32_t root = find(group);
    if (Membership* m = membershipIn(node, root)) {
        ++m->slots;
        return;
    }
    if (entering_.size() == entering_.capacity()) // room first: nothing below may fail half done
        entering_.reserve(entering_.size() * 2 + 16);
    const auto [it, isNew] = members_.try_emplace(&node, Memberships{{group, 1}, {}});
    if (!isNew)
        it->second.more.push_back({group, 1});
    countName(node, root);
    entering_.emplace_back(&node, group);
}

// One slot of the group's lists no longer holds `node`; with its last, it leaves at settle().
void SubtreeNames::leave(const Element& node, std::uint32_t group) {
    Membership* m = membershipIn(node, find(group));
    if (!m || m->slots == 0) {
        broken_ = true;
        return;
    }
    if (--m->slots == 0)
        leaving_.emplace_back(&node, group);
}

void SubtreeNames::enterPending() {
    while (!entering_.empty()) {
        const auto [node, group] = entering_.back();
        entering_.pop_back();
        // White space stored as runs counts once it is a node: making it one reports the slot.
        const std::uint32_t n = NodeAccess::childCount(*node);
        for (std::uint32_t i = 0; i < n; ++i)
            if (!NodeAccess::isTextRun(NodeAccess::storedChild(*node, i)))
                enter(*NodeAccess::storedChild(*node, i), group);
    }
}

// Nodes whose last slot of a group went leave it, and what only they held there with them.
// Their lists are as they were counted: every change to them since was reported.
void SubtreeNames::settle() {
    while (!leaving_.empty()) {
        const auto [node, group] = leaving_.back();
        leaving_.pop_back();
        const std::uint32_t root = find(group);
        const auto it = members_.find(node);
        if (it == members_.end())
            continue;
        Memberships& all = it->second;
        // A membership of that group no slot holds, unless one took it up again meanwhile.
        Membership* gone = nullptr;
        if (all.first.slots == 0 && find(all.first.group) == root)
            gone = &all.first;
        for (Membership& m : all.more)
            if (!gone && m.slots == 0 && find(m.group) == root)
                gone = &m;
        if (!gone)
            continue;
        const std::uint32_t counted = gone->group;
        if (gone == &all.first) {
            if (all.more.empty()) {
                members_.erase(it);
            } else {
                all.first = all.more.back();
                all.more.pop_back();
            }
        } else {
            *gone = all.more.back();
            all.more.pop_back();
        }
        uncountName(*node, root);
        const std::uint32_t n = NodeAccess::childCount(*node);
        for (std::uint32_t i = 0; i < n; ++i)
            if (!NodeAccess::isTextRun(NodeAccess::storedChild(*node, i)))
                leave(*NodeAccess::storedChild(*node, i), counted);
    }
}

std::vector<std::uint32_t> SubtreeNames::start(std::span<Element* const> open) {
    std::vector<std::uint32_t> groups;
    groups.reserve(open.size());
    for (Element* element : open) {
        const std::uint32_t group = newGroup();
        groups.push_back(group);
        enter(*element, group);
        enterPending();
    }
    return groups;
}

std::uint32_t SubtreeNames::opened(const Element& element) {
    const std::uint32_t group = newGroup();
    enter(element, group);
    enterPending();
    return group;
}

void SubtreeNames::closing(std::uint32_t group, std::uint32_t into) {
    std::uint32_t a = find(group);
    std::uint32_t b = find(into);
    if (a == b)
        return;
    const auto size = [&](std::uint32_t g) { return names_[g] ? names_[g]->size() : 0; };
    if (size(a) > size(b))
        std::swap(a, b);
    // The smaller table joins the larger.
    if (names_[a]) {
        if (!names_[b])
            names_[b] = std::make_unique<NameCounts>();
        for (auto& [name, count] : *names_[a]) {
            const auto it = names_[b]->find(name);
            if (it != names_[b]->end())
                it->second += count;
            else
                names_[b]->emplace(name, count);
        }
        names_[a].reset();
    }
    parent_[a] = b;
}

void SubtreeNames::placed(const Element& element, std::uint32_t group) {
    leave(element, group);
}

bool SubtreeNames::holds(std::uint32_t group, std::string_view name) {
    settle();
    const NameCounts* names = names_[find(group)].get();
    return names && names->find(name) != names->end();
}

template <class Each>
void SubtreeNames::report(const Element& holder, Each each) noexcept {
    if (broken_)
        return;
    try {
        const auto it = members_.find(&holder);
        if (it == members_.end())
            return;
        // Entering may add members and so move the table's entries: the groups are copied.
        std::uint32_t groups[4];
        std::vector<std::uint32_t> many;
        std::size_t n = 1 + it->second.more.size();
        std::uint32_t* list = groups;
        if (n > 4) {
            many.resize(n);
            list = many.data();
        }
        list[0] = it->second.first.group;
        for (std::size_t i = 1; i < n; ++i)
            list[i] = it->second.more[i - 1].group;
        for (std::size_t i = 0; i < n; ++i)
            each(list[i]);
        enterPending();
    } catch (...) {
        broken_ = true;
    }
}

void SubtreeNames::slotAdded(const Element& holder, const Element& child) noexcept {
    report(holder, [&](std::uint32_t group) { enter(child, group); });
}

void SubtreeNames::slotDropped(const Element& holder, const Element& child) noexcept {
    report(holder, [&](std::uint32_t group) { leave(child, group); });
}

void SubtreeNames::beforeFrees() noexcept {
    if (broken_ || leaving_.empty())
        return;
    try {
        settle();
    } catch (...) {
        broken_ = true;
    }
}

} // namespace quill::dom::detail
