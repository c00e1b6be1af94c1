/*
 * Gives a loose parse two ways to match names: a hash table from tag names to small ids, and
 * searches of subtrees for a node with a given name. The table stores ids in slots_ with their
 * hashes alongside in hashes_, and an id is the position of its entry in entries_. Lookups probe
 * forward from the hashed slot until the name or a free slot turns up, which ends because growth
 * keeps at least half the slots free.
 */
#include "loose_recovery.hpp"

#include "tree_walk.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace quill::dom::detail {

namespace {

// Each index hashes with its own seed, so that no fixed set of names collides in every parse.
std::uint64_t nextSeed() noexcept {
    static std::atomic<std::uint64_t> counter{0x9e3779b97f4a7c15ull};
    std::uint64_t x = counter.fetch_add(0x9e3779b97f4a7c15ull, std::memory_order_relaxed);
    // The address of a local adds variation between runs where the system randomizes the stack.
    x ^= reinterpret_cast<std::uintptr_t>(&x);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

} // namespace

// The slot count must stay a power of two, since `size - 1` serves as the mask. The two names are
// interned first so that they get ids 0 and 1, the values of `text` and `raw`.
NameIndex::NameIndex()
    : slots_(64, npos)
    , hashes_(64)
    , seed_(nextSeed()) {
    entries_.reserve(64);
    intern("#text");
    intern("#raw");
}

std::uint64_t NameIndex::hash(std::string_view name) const noexcept {
    std::uint64_t h = seed_ ^ 0xcbf29ce484222325ull;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    // The mask keeps just the low bits, so high ones are folded into them.
    return h ^ (h >> 29);
}

std::uint32_t NameIndex::find(std::string_view name) const noexcept {
    const std::uint64_t h = hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const std::uint32_t id = slots_[i];
        if (id == npos)
            return npos;
        if (hashes_[i] == h && entries_[id].name == name)
            return id;
    }
}

std::uint32_t NameIndex::intern(std::string_view name) {
    const std::uint64_t h = hash(name);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    for (;; i = (i + 1) & mask) {
        const std::uint32_t id = slots_[i];
        if (id == npos)
            break;
        if (hashes_[i] == h && entries_[id].name == name)
            return id;
    }
    const auto id = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back({name});
    // The 33rd name makes 66 > 64 and doubles the table to 128. The free slot found above belongs
    // to the old table, so the probe runs again with the new mask.
    if (2 * entries_.size() > slots_.size()) {
        grow();
        mask = slots_.size() - 1;
        for (i = h & mask; slots_[i] != npos; i = (i + 1) & mask) {
        }
    }
    slots_[i] = id;
    hashes_[i] = h;
    return id;
}

void NameIndex::grow() {
    std::vector<std::uint32_t> slots(slots_.size() * 2, npos);
    std::vector<std::uint64_t> hashes(slots.size());
    const std::size_t mask = slots.size() - 1;
    for (std::size_t j = 0; j < slots_.size(); ++j) {
        if (slots_[j] == npos)
            continue;
        // The stored hashes spare rehashing the names, and no comparison is needed as the names
        // are distinct.
        std::size_t i = hashes_[j] & mask;
        while (slots[i] != npos)
            i = (i + 1) & mask;
        slots[i] = slots_[j];
        hashes[i] = hashes_[j];
    }
    slots_.swap(slots);
    hashes_.swap(hashes);
}

bool anyNodeNamed(std::span<Element* const> nodes, std::string_view name) {
    // Last children first: the node asked about is most often one made lately, and a node found
    // early ends the search early. A node in two lists is looked at once.
    std::unordered_set<const Element*> seen;
    bool found = false;
    for (std::size_t i = nodes.size(); i-- > 0 && !found;) {
        walkFixedTree<ChildOrder::last>(*nodes[i], true, [&](Element& n, std::size_t) {
            if (!seen.insert(&n).second)
                return Visit::over;
            found = n.tagName() == name;
            return found ? Visit::stop : Visit::into;
        });
    }
    return found;
}

std::optional<bool> anyNodeNamed(std::span<Element* const> nodes, std::string_view name,
                                 std::size_t limit) {
    // Few nodes: lists of those seen and those to see are enough, each kept within the limit.
    if (nodes.size() > limit)
        return std::nullopt;
    std::vector<const Element*> seen;
    std::vector<const Element*> todo(nodes.begin(), nodes.end());
    while (!todo.empty()) {
        const Element* node = todo.back();
        todo.pop_back();
        if (std::find(seen.begin(), seen.end(), node) != seen.end())
            continue;
        seen.push_back(node);
        if (node->tagName() == name)
            return true;
        const std::uint32_t n = NodeAccess::childCount(*node);
        // Waiting nodes count too, so a wide node ends the search before its children are queued:
        // with a limit of 32, a lone start node with 40 children gives no answer.
        if (seen.size() + todo.size() + n > limit)
            return std::nullopt;
        for (std::uint32_t i = 0; i < n; ++i)
            todo.push_back(NodeAccess::child(*node, i));
    }
    return false;
}

} // namespace quill::dom::detail
