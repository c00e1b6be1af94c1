// Checks shared by the fuzz harnesses: a failed check is a finding, reported and aborted on so
// that libFuzzer saves the input.
#pragma once

#include <quill/dom.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fuzzsupport {

[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool condition, std::string_view what) {
    if (!condition)
        fail(what);
}

// Every lifetime invariant holds over what was made since diagnostics::trackLifetimes(), which the
// harnesses call once in LLVMFuzzerInitialize. Meant for any moment between public calls.
inline void checkLifetimes() {
    const std::string broken = quill::dom::diagnostics::lifetimeViolations();
    if (!broken.empty())
        fail("lifetime invariants broken:\n" + broken);
}

// Checks the lifetime invariants once an input is done with, whichever way its harness returns.
class LifetimeCheck {
public:
    LifetimeCheck() = default;
    ~LifetimeCheck() { checkLifetimes(); }
    LifetimeCheck(const LifetimeCheck&) = delete;
    LifetimeCheck& operator=(const LifetimeCheck&) = delete;
};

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

// The number of nodes a walk from `root` visits, at most `limit` + 1, found by a depth-first
// search over distinct nodes (so shared subtrees cost once); fails the check on a cycle.
inline std::size_t walkLength(quill::dom::Element& root, std::size_t limit) {
    enum class State { open, done };
    std::unordered_map<const quill::dom::Element*, std::pair<State, std::size_t>>
        seen; // state, walk length
    std::vector<std::pair<quill::dom::Element*, std::size_t>> stack{{&root, 0}};
    seen[&root] = {State::open, 1};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->childNodes().size()) {
            quill::dom::Element& child = node->childNodes()[next++];
            const auto [it, fresh] = seen.try_emplace(&child, State::open, 1);
            if (fresh) {
                stack.push_back({&child, 0});
                continue;
            }
            check(it->second.first == State::done, "the tree has a cycle");
            auto& length = seen[node].second;
            length = std::min(limit + 1, length + it->second.second);
            continue;
        }
        auto& [state, length] = seen[node];
        state = State::done;
        const std::size_t finished = length;
        stack.pop_back();
        if (!stack.empty()) {
            auto& parentLength = seen[stack.back().first].second;
            parentLength = std::min(limit + 1, parentLength + finished);
        }
    }
    return seen[&root].second;
}

} // namespace fuzzsupport
