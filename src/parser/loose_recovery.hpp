// Pieces of loose parsing that repair unbalanced end tags.
#pragma once

#include "node_access.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quill::dom::detail {

// The tag names a loose parse has met, each with the innermost open element of that name and
// the last time a node of that name was made, so that an end tag is matched against the open
// elements and against the subtree of the innermost one in constant time. A node made after an
// element was opened sits in that element's subtree as long as it is open and nothing but the
// parser changed the tree. Text and raw-source nodes count under "#text" and "#raw".
class NameIndex {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;
    static constexpr std::uint32_t text = 0;
    static constexpr std::uint32_t raw = 1;

    NameIndex();

    // The id of `name`, added when it is new. `name` must outlive the index.
    std::uint32_t intern(std::string_view name);
    // The id of `name`, or npos when no node of that name has been made.
    std::uint32_t find(std::string_view name) const noexcept;

    // Records that a node called `id` was made; returns the new creation count. Every node
    // takes at least one byte of a text shorter than 4 GiB, so the count cannot wrap.
    std::uint32_t made(std::uint32_t id) noexcept {
        entries_[id].lastMade = ++made_;
        return made_;
    }
    // The creation count when the last node called `id` was made (0: never).
    std::uint32_t lastMade(std::uint32_t id) const noexcept { return entries_[id].lastMade; }
    // The innermost open element called `id`, as a stack index, or npos.
    std::uint32_t innermostOpen(std::uint32_t id) const noexcept { return entries_[id].open; }
    void setInnermostOpen(std::uint32_t id, std::uint32_t index) noexcept {
        entries_[id].open = index;
    }

private:
    struct Entry {
        std::string_view name;
        std::uint32_t lastMade = 0;
        std::uint32_t open = npos;
    };

    std::uint64_t hash(std::string_view name) const noexcept;
    void grow();

    std::vector<Entry> entries_;
    // Open addressing over ids; `npos` marks a free slot.
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint64_t> hashes_;
    std::uint64_t seed_;
    std::uint32_t made_ = 0;
};

// Whether one of `nodes` or a node below them (any kind) has the tag name `name` exactly. Each
// distinct node is looked at once, however many child lists it sits in (nodes that observers put
// into a second list would make a walk of the tree as it unfolds exponentially long).
bool anyNodeNamed(std::span<Element* const> nodes, std::string_view name);
// The same, or nothing once it has looked at more than `limit` nodes without finding one.
std::optional<bool> anyNodeNamed(std::span<Element* const> nodes, std::string_view name,
                                 std::size_t limit);

} // namespace quill::dom::detail
