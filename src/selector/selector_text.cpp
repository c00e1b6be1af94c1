#include "quill/dom/selector.hpp"

namespace quill::dom {

namespace {

void appendTests(std::string& out, const std::vector<SelectorPart::Test>& tests,
                 std::string_view op) {
    for (const auto& [name, value] : tests) {
        out += '[';
        out += name;
        out += op;
        out += value;
        out += ']';
    }
}

} // namespace

std::string SelectorPart::toString() const {
    static constexpr std::string_view combinators[] = {" ", ">", "+", "~", "<"};
    std::string out;
    if (combinator >= 0 && combinator < 5)
        out += combinators[combinator];
    out += tag;
    for (const std::string& name : requiredAttributes) {
        out += '[';
        out += name;
        out += ']';
    }
    appendTests(out, equalsTests, "=");
    appendTests(out, suffixTests, "$=");
    appendTests(out, prefixTests, "^=");
    appendTests(out, notEqualsTests, "!=");
    appendTests(out, substringTests, "*=");
    appendTests(out, dashPieceTests, "|=");
    appendTests(out, wordTests, "~=");
    if (needsFirstChild)
        out += ":first-child";
    if (needsLastChild)
        out += ":last-child";
    if (needsEmpty)
        out += ":empty";
    if (needsOddPosition)
        out += ":odd-child";
    if (needsEvenPosition)
        out += ":even-child";
    if (needsRoot)
        out += ":root";
    return out;
}

std::string Selector::toString() const {
    std::string out;
    for (const SelectorPart& step : steps)
        out += step.toString();
    return out;
}

} // namespace quill::dom
