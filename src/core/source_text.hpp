// The texts a region's nodes were parsed from, kept so that a node can tell where it started.
// Nothing here is computed while parsing beyond what rewriting in place needs: the line index is
// built on the first question.
#pragma once

#include "quill/dom/error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quill::dom::detail {

// Positions in a text that the parser rewrites in place (decoding references moves bytes and may
// add or drop line feeds): lines and columns are those of the text as it was before rewriting.
// Each rewritten range that held or holds a line feed keeps the offsets its line feeds had.
class LineMap {
public:
    LineMap(const char* text, std::size_t size) noexcept
        : text_(text)
        , size_(size) {}

    // Before [begin, end) is rewritten; ranges come in text order, one at a time.
    void beforeRewrite(std::size_t begin, std::size_t end);
    // After that range was rewritten.
    void afterRewrite();
    // The position of `offset` (at most the size). Also valid while a rewrite is under way, for
    // offsets outside its range or up to the place its reading reached.
    TextPosition positionOf(std::size_t offset) const;

private:
    struct Range {
        std::uint32_t begin;
        std::uint32_t end;
        // Its line feeds are feedsInRanges_[firstFeed, next range's firstFeed).
        std::uint32_t firstFeed;
    };
    void buildIndex() const;

    const char* text_;
    std::size_t size_;
    std::vector<Range> ranges_;
    std::vector<std::uint32_t> feedsInRanges_;
    std::optional<Range> pending_;
    // Every line feed's offset in the original text, built on the first question.
    mutable std::vector<std::uint32_t> feeds_;
    mutable bool indexed_ = false;
};

// One text the parser read, kept by the region of the nodes it made.
struct SourceText {
    SourceText(const char* text, std::size_t length) noexcept
        : begin(text)
        , size(length)
        , lines(text, length) {}

    const char* begin;
    std::size_t size;
    LineMap lines;
    // Names and texts the parser had to copy out of the text (a lower-cased name that changed
    // length, references decoded into copies): where each copy starts, and where it was read.
    std::vector<std::pair<const char*, const char*>> copies;
    bool copiesSorted = true;

    void addCopy(const char* copy, const char* read) {
        if (!copies.empty() && std::less<const char*>()(copy, copies.back().first))
            copiesSorted = false;
        copies.emplace_back(copy, read);
    }
    // Where in the text `p` was read: `p` itself when it points into the text, the place a copy
    // was read from, else null.
    const char* readPlace(const char* p);
};

} // namespace quill::dom::detail
