// The attribute-test kinds of a step, described once: building, printing and matching all walk
// this table, so a new kind is one entry.
#pragma once

#include "quill/dom/selector.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace quill::dom::detail {

struct AttributeTestKind {
    // Where a step keeps its tests of this kind.
    std::vector<SelectorPart::Test> SelectorPart::*tests;
    // The operator token between name and value, as the parser reads it and toString writes it.
    std::string_view op;
    // Whether an attribute value `actual` passes a test for `value`.
    bool (*passes)(std::string_view actual, std::string_view value) noexcept;
    // Reads the attribute through getAttribute (following its name folding, an absent attribute
    // reading as empty) instead of by exact name, where absence fails.
    bool viaGetAttribute = false;
};

// In the order toString writes the kinds.
inline constexpr std::array<AttributeTestKind, 7> attributeTestKinds = {{
    {&SelectorPart::equalsTests, "=",
     [](std::string_view a, std::string_view v) noexcept { return a == v; }},
    {&SelectorPart::suffixTests,
     "$=", [](std::string_view a, std::string_view v) noexcept { return a.ends_with(v); }},
    {&SelectorPart::prefixTests,
     "^=", [](std::string_view a, std::string_view v) noexcept { return a.starts_with(v); }},
    {&SelectorPart::notEqualsTests,
     "!=", [](std::string_view a, std::string_view v) noexcept { return a != v; }, true},
    {&SelectorPart::substringTests,
     "*=", [](std::string_view a, std::string_view v) noexcept { return a.find(v) != a.npos; }},
    {&SelectorPart::dashPieceTests,
     "|=", [](std::string_view a, std::string_view v) noexcept { return hasPiece(a, v, '-'); }},
    {&SelectorPart::wordTests,
     "~=", [](std::string_view a, std::string_view v) noexcept { return hasPiece(a, v, ' '); }},
}};

// Whether `part` has no test of any attribute-test kind (required attributes aside).
inline bool hasNoAttributeTests(const SelectorPart& part) noexcept {
    return std::all_of(attributeTestKinds.begin(), attributeTestKinds.end(),
                       [&](const AttributeTestKind& kind) { return (part.*kind.tests).empty(); });
}

} // namespace quill::dom::detail
