// What the parser needs of reference decoding beyond the public operations.
#pragma once

#include <cstddef>
#include <span>

namespace quill::dom::detail {

// decodeEntitiesInPlace, which on failure also sets `failedAt` to the offset of the failing
// reference's "&" (or of the start of the plain run holding ill-formed UTF-8).
std::size_t decodeEntitiesInPlace(std::span<char> text, bool strict, std::size_t& failedAt);

} // namespace quill::dom::detail
