// A set of node addresses for the identity checks of the matcher: open addressing with linear
// probing, so a membership test costs a multiply and usually one cache line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill::dom::detail {

class PointerSet {
public:
    // Adds `p` (never null); true when it was not yet in the set.
    bool insert(const void* p) {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        for (std::size_t i = slotOf(p);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == p)
                return false;
            if (!slots_[i]) {
                slots_[i] = p;
                ++count_;
                return true;
            }
        }
    }

    bool contains(const void* p) const noexcept {
        if (slots_.empty())
            return false;
        for (std::size_t i = slotOf(p);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == p)
                return true;
            if (!slots_[i])
                return false;
        }
    }

    std::size_t size() const noexcept { return count_; }

private:
    std::size_t slotOf(const void* p) const noexcept {
        // Fibonacci hashing; the high bits of the product mix every bit of the address.
        const auto h =
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> shift_);
    }

    void grow() {
        std::vector<const void*> old = std::move(slots_);
        // Growing fourfold halves the rehashing of sets that end up large, such as the matches
        // of a common tag.
        const std::size_t size = old.empty() ? 64 : old.size() * 4;
        slots_.assign(size, nullptr);
        shift_ = 64;
        for (std::size_t s = size; s > 1; s >>= 1)
            --shift_;
        for (const void* p : old) {
            if (!p)
                continue;
            std::size_t i = slotOf(p);
            while (slots_[i])
                i = (i + 1) & (size - 1);
            slots_[i] = p;
        }
    }

    std::vector<const void*> slots_;
    std::size_t count_ = 0;
    unsigned shift_ = 64;
};

} // namespace quill::dom::detail
