// Checks shared by the fuzz harnesses: a failed check is a finding, reported and aborted on so
// that libFuzzer saves the input.
#pragma once

#include <quill/dom.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzsupport {

[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool condition, std::string_view what) {
    if (!condition)
        fail(what);
}

// Every region made while serving one input must be gone once its handles are: a region that
// outlives them is a leak even when the sanitizer cannot see it (regions that hold each other).
class RegionBalance {
public:
    RegionBalance() noexcept
        : start_(quill::dom::diagnostics::liveRegions()) {}
    ~RegionBalance() {
        check(quill::dom::diagnostics::liveRegions() == start_, "regions left alive");
    }
    RegionBalance(const RegionBalance&) = delete;
    RegionBalance& operator=(const RegionBalance&) = delete;

private:
    std::size_t start_;
};

} // namespace fuzzsupport
