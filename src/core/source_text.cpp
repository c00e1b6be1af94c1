/*
 * Turns the place a node was read from into an offset, line and column in the text as it was
 * before the parser rewrote parts of it. Each rewrite is bracketed by beforeRewrite, which saves
 * the range's line feeds while they still exist, and afterRewrite. A position query maps the
 * node's name or text pointer back into a source, then searches a line-feed index that is built
 * when first needed.
 */
#include "source_text.hpp"

#include "node_access.hpp"
#include "region.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace quill::dom::detail {

namespace {

// Offsets are counted from `text`, not from `from`, and are appended in ascending order.
void appendFeeds(const char* text, std::size_t from, std::size_t to,
                 std::vector<std::uint32_t>& out) {
    const char* p = text + from;
    const char* const end = text + to;
    while (p < end) {
        const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!feed)
            return;
        const char* at = static_cast<const char*>(feed);
        out.push_back(static_cast<std::uint32_t>(at - text));
        p = at + 1;
    }
}

} // namespace

void LineMap::beforeRewrite(std::size_t begin, std::size_t end) {
    pending_ = Range{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end),
                     static_cast<std::uint32_t>(feedsInRanges_.size())};
    appendFeeds(text_, begin, end, feedsInRanges_);
    indexed_ = false;
}

void LineMap::afterRewrite() {
    if (!pending_)
        return;
    const Range range = *pending_;
    // Nothing was saved for a range without feeds, so dropping it leaves no stray entries in
    // feedsInRanges_.
    pending_.reset();
    // A range without line feeds before or after reads the same either way.
    if (feedsInRanges_.size() == range.firstFeed &&
        !std::memchr(text_ + range.begin, '\n', range.end - range.begin))
        return;
    ranges_.push_back(range);
}

// Merges feeds found in the unchanged stretches with those saved for the ranges. Taking both in
// text order keeps feeds_ sorted, as the binary search in positionOf requires.
void LineMap::buildIndex() const {
    feeds_.clear();
    std::size_t at = 0;
    auto take = [&](const Range& r, std::size_t feedsEnd) {
        appendFeeds(text_, at, r.begin, feeds_);
        feeds_.insert(feeds_.end(), feedsInRanges_.begin() + r.firstFeed,
                      feedsInRanges_.begin() + static_cast<std::ptrdiff_t>(feedsEnd));
        at = r.end;
    };
    // A range's saved feeds end where the next one's begin: with firstFeed 0 and 2 and three feeds
    // saved, the ranges take [0, 2) and [2, 3).
    for (std::size_t i = 0; i < ranges_.size(); ++i)
        take(ranges_[i], i + 1 < ranges_.size()
                             ? ranges_[i + 1].firstFeed
                             : (pending_ ? pending_->firstFeed : feedsInRanges_.size()));
    // The bytes of a range still being rewritten may be half changed, so its saved feeds stand in
    // for them.
    if (pending_)
        take(*pending_, feedsInRanges_.size());
    appendFeeds(text_, at, size_, feeds_);
    indexed_ = true;
}

TextPosition LineMap::positionOf(std::size_t offset) const {
    if (!indexed_)
        buildIndex();
    const auto before = std::lower_bound(feeds_.begin(), feeds_.end(), offset);
    const auto count = static_cast<std::uint64_t>(before - feeds_.begin());
    const std::size_t lineStart = before == feeds_.begin() ? 0 : *(before - 1) + 1;
    return {offset, 1 + count, 1 + (offset - lineStart)};
}

// Addresses of unrelated blocks are compared as integers: the built-in order of pointers is only
// specified within one array.
const char* SourceText::readPlace(const char* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    if (at >= first && at - first <= size)
        return p;
    const std::less<const char*> before;
    if (!copiesSorted) {
        std::sort(copies.begin(), copies.end(),
                  [&](const auto& a, const auto& b) { return before(a.first, b.first); });
        copiesSorted = true;
    }
    // Only the exact start of a copy matches; a pointer into its middle gives null.
    const auto it =
        std::lower_bound(copies.begin(), copies.end(), p,
                         [&](const auto& c, const char* q) { return before(c.first, q); });
    return it != copies.end() && it->first == p ? it->second : nullptr;
}

void Region::keepSource(std::unique_ptr<SourceText> source) {
    sources.push_back(std::move(source));
}

} // namespace quill::dom::detail

namespace quill::dom {

// Although const, this may sort a source's copies and build its line index.
std::optional<TextPosition> Element::sourcePosition() const {
    using detail::NodeAccess;
    detail::Region& r = region();
    if (r.sources.empty() || kind_ == Kind::fragment)
        return std::nullopt;
    // Text, raw source and the markup a load keeps (from its "<") hold views of the text.
    const bool hasText = kind_ >= Kind::text;
    const char* p = hasText ? textData_ : tagData_;
    if (!p)
        return std::nullopt;
    for (const auto& source : r.sources) {
        const char* at = source->readPlace(p);
        if (!at)
            continue;
        // The length test keeps the look back from reading before the text.
        if (!hasText) {
            // The name follows the "<" of its start tag.
            --at;
        } else if (kind_ == Kind::text && at - source->begin >= 9 && at[-1] == '[' &&
                   std::memcmp(at - 9, "<![CDATA[", 9) == 0) {
            // Text never starts right after "[": only a CDATA section's content does.
            at -= 9;
        }
        return source->lines.positionOf(static_cast<std::size_t>(at - source->begin));
    }
    return std::nullopt;
}

} // namespace quill::dom
