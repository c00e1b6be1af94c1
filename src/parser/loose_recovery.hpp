// Pieces of loose parsing that repair unbalanced end tags.
#pragma once

#include "node_access.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string_view>

namespace quill::dom::detail {

// Hashed summaries of tag names, so that most end tags that match nothing are recognised
// without walking the open elements or a subtree: how many open elements fall in each hash
// slot, and which slots any element created so far falls in.
class NameSummary {
public:
    static constexpr std::size_t slots = 1024;

    static std::uint32_t slot(std::string_view name) noexcept {
        std::uint32_t h = 2166136261u;
        for (char c : name)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return (h ^ (h >> 10)) & (slots - 1);
    }

    void created(std::uint32_t s) noexcept { seen_.set(s); }
    void opened(std::uint32_t s) noexcept { ++open_[s]; }
    void closed(std::uint32_t s) noexcept { --open_[s]; }
    // Open elements whose name shares the slot `s`; 0 means none of them has that name.
    std::uint32_t openIn(std::uint32_t s) const noexcept { return open_[s]; }
    // False when no element created so far has a name in slot `s`.
    bool maybeCreated(std::uint32_t s) const noexcept { return seen_.test(s); }

private:
    std::array<std::uint32_t, slots> open_{};
    std::bitset<slots> seen_;
};

// Whether one of `nodes` or a node below them (any kind) has the tag name `name` exactly.
bool anyNodeNamed(std::span<Element* const> nodes, std::string_view name);

} // namespace quill::dom::detail
