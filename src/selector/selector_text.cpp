/*
 * Writes a compiled selector back as selector text. Each step prints its own leading combinator
 * followed by its conditions, so Selector::toString simply joins the steps with nothing between
 * them.
 */
#include "attribute_tests.hpp"

#include "quill/dom/selector.hpp"

namespace quill::dom {

namespace {

std::string_view combinatorText(Combinator relation) noexcept {
    switch (relation) {
    case Combinator::descendant:
        return " ";
    case Combinator::child:
        return ">";
    case Combinator::nextSibling:
        return "+";
    case Combinator::laterSibling:
        return "~";
    case Combinator::parent:
        return "<";
    // A step without a relation, such as an ordinary first step, gets no prefix.
    default:
        return {};
    }
}

// Values go out as stored, without quotes, so a test read from [a="b"] prints as [a=b].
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

// The order is fixed by kind, not by the source: "a.x#y" prints as a[id=y][class~=x].
std::string SelectorPart::toString() const {
    std::string out;
    out += combinatorText(relation());
    out += tag;
    for (const std::string& name : requiredAttributes) {
        out += '[';
        out += name;
        out += ']';
    }
    for (const detail::AttributeTestKind& kind : detail::attributeTestKinds)
        appendTests(out, this->*kind.tests, kind.op);
    // The pseudo-class only-child was stored as two flags and so prints as
    // :first-child:last-child.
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
