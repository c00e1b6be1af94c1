// Pieces of loose parsing that repair unbalanced end tags.
#pragma once

#include "node_access.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quill::dom::detail {

// Counts the names of the open elements by a small hash, so that an end tag whose name is not
// open is recognised without walking the open elements.
class OpenNames {
public:
    void add(std::string_view name) noexcept { ++counts_[slot(name)]; }
    void remove(std::string_view name) noexcept { --counts_[slot(name)]; }
    // How many open elements share the hash of `name`; 0 means none of them is called `name`.
    std::uint32_t candidates(std::string_view name) const noexcept { return counts_[slot(name)]; }
    static unsigned slot(std::string_view name) noexcept {
        if (name.empty())
            return 0;
        return (static_cast<unsigned>(name.size()) * 31u +
                static_cast<unsigned char>(name.front()) * 7u +
                static_cast<unsigned char>(name.back())) &
               255u;
    }

private:
    std::array<std::uint32_t, 256> counts_{};
};

// Whether one of `nodes` or a node below them (any kind) has the tag name `name` exactly.
bool anyNodeNamed(std::span<Element* const> nodes, std::string_view name);

} // namespace quill::dom::detail
