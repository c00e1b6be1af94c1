/*
 * Checks how an element's style attribute is read and rewritten, and how CssStyle parses, expands
 * and weighs declarations. The element tests set the attribute, go through style() and compare the
 * parsed rules or the new attribute text; resolvedStyle() leads from the same attribute to a
 * CssStyle that the element keeps. Other tests build a CssStyle directly from selector and text.
 * Results are mostly flattened to one string, so that a table row can state names, values and
 * order together. Where one style is changed several times, each check depends on the state that
 * the calls before it left.
 */
#include <quill/dom/document.hpp>
#include <quill/dom/node.hpp>
#include <quill/dom/style.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>
#include <vector>

using namespace quill::dom;

namespace {

// TEST_F takes the suite name from the fixture class, so this empty subclass gives the tests a
// name of their own on top of the shared fixture.
class InlineStyleTest : public quill::dom::testing::LeakCheckedTest {};

// "name=value" per declaration, with "!" after explicit ones, joined by ", ".
std::string dump(const CssStyle& style) {
    std::string out;
    // Every entry adds at least "=", so out is empty only before the first one and the separator
    // is placed correctly even when name and value are both empty.
    for (const Property& p : style.declarations())
        out += (out.empty() ? "" : ", ") + p.name + "=" + p.value + (p.isExplicit ? "!" : "");
    return out;
}

// Rules carry no explicit flag, so a rule without a value shows simply as "foo=".
std::string dump(const StyleRules& rules) {
    std::string out;
    for (const auto& [name, value] : rules)
        out += (out.empty() ? "" : ", ") + name + "=" + value;
    return out;
}

TEST_F(InlineStyleTest, StyleAttributeParsesIntoRules) {
    // The first colon separates name from value and later ones belong to the value. A repeated
    // name keeps its first place and takes the last value, so "a: 1; b: 2; a: 3" gives a=3 before
    // b=2. Blank pieces vanish, but a piece without a colon becomes a name with an empty value.
    // The white space row is split into two literals because the "c" of "color" would otherwise be
    // read as another digit of the hex escape before it.
    const struct {
        const char* text;
        const char* rules;
    } cases[] = {
        {"color: red; width: 10px", "color=red, width=10px"},
        {";;color:red;;", "color=red"},
        {"foo; color: red", "foo=, color=red"},
        {"a: 1; b: 2; a: 3", "a=3, b=2"},
        {" x : y : z ", "x=y : z"},
        {"Color: Red", "Color=Red"},
        {"\xC2\xA0"
         "color:\xE2\x80\x83red\xE3\x80\x80",
         "color=red"}, // Unicode white space
        {": red", "=red"},
        {"", ""},
        {" ; ; ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Ref<Element> e = Element::create("p");
        e->setAttribute("style", c.text);
        EXPECT_EQ(dump(e->style().styleRules()), c.rules);
    }
}

TEST_F(InlineStyleTest, StyleValueTakesCamelCaseAndCssNames) {
    Ref<Element> e = Element::create("p");
    // The camel case name is stored in its hyphenated form, and both spellings then find the same
    // entry. The setter returns the value it was given.
    EXPECT_EQ(e->style().setStyleValue("backgroundColor", "red"), "red");
    EXPECT_EQ(e->getAttribute("style"), "background-color: red;");
    EXPECT_EQ(e->style().styleValue("backgroundColor"), "red");
    EXPECT_EQ(e->style().styleValue("background-color"), "red");
    // A name that is not there gives no value, which differs from a stored empty one.
    EXPECT_EQ(e->style().styleValue("color"), std::nullopt);
}

TEST_F(InlineStyleTest, ReadingLeavesASilentEmptyStyleAttribute) {
    Document doc("<html><body><p>x</p></body></html>", false, false);
    int reports = 0;
    // Counts every event whatever its kind, so the zero below means that the read reported nothing
    // at all.
    doc.mutationObservers().push_back([&](DomMutationEvent) { ++reports; });
    Element& p = doc.querySelectorAll("p").front();
    // Has to come before the first style access, because that read itself creates the empty
    // attribute.
    EXPECT_FALSE(p.hasAttribute("style"));
    EXPECT_EQ(p.style().styleValue("color"), std::nullopt);
    EXPECT_EQ(p.getAttribute("style"), "");
    EXPECT_EQ(reports, 0);
    // An empty name writes nothing at all, not even the empty entry.
    Ref<Element> q = doc.createElement("q");
    // The value is returned even though nothing was stored.
    EXPECT_EQ(q->style().setStyleValue("", "red"), "red");
    EXPECT_FALSE(q->hasAttribute("style"));
    // A write goes through setAttribute and is reported.
    p.style().setStyleValue("color", "red");
    // The count goes from 0 to 1, so one write makes one report, although the attribute already
    // existed as an empty string.
    EXPECT_EQ(reports, 1);
}

TEST_F(InlineStyleTest, WritesRebuildTheAttributeInFirstAppearanceOrder) {
    // Each write reformats the whole attribute, not just the changed entry: "width: 1px;color:red"
    // comes back with a space after each colon and semicolon and a closing semicolon. New names go
    // to the end. In the third row the earlier duplicate of a is already merged, so the text
    // becomes "a: 3; b: x;".
    const struct {
        const char* before;
        const char* name;
        const char* value;
        const char* after;
    } cases[] = {
        {"width: 1px; color: red", "color", "blue", "width: 1px; color: blue;"},
        {"width: 1px;color:red", "fontSize", "2em", "width: 1px; color: red; font-size: 2em;"},
        {"a: 1; b: 2; a: 3", "b", "x", "a: 3; b: x;"},
        {"color: red", "color", "", "color: ;"}, // an empty value is stored, not removed
        {"foo; x:1", "y", "2", "foo: ; x: 1; y: 2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Ref<Element> e = Element::create("p");
        e->setAttribute("style", c.before);
        EXPECT_EQ(e->style().setStyleValue(c.name, c.value), c.value);
        EXPECT_EQ(e->getAttribute("style"), c.after);
    }
}

// Called with text, style() stores it exactly as given, without the closing semicolon that
// setStyleValue would add, and returns a view bound to the same element.
TEST_F(InlineStyleTest, StyleSetterSetsTheAttribute) {
    Ref<Element> e = Element::create("p");
    ElementStyle view = e->style("color: red");
    EXPECT_EQ(&view.element(), e.get());
    EXPECT_EQ(e->getAttribute("style"), "color: red");
    EXPECT_EQ(view.styleValue("color"), "red");
}

TEST_F(InlineStyleTest, ResolvedStyleFoldsInPresentationalAttributes) {
    // Declarations from the style attribute come first, then those from other attributes in a
    // fixed order and not in markup order: the body row writes height last but gets it first.
    // Numbers are taken over without a unit. The text attribute counts as a color on body but not
    // on div.
    const struct {
        const char* markup;
        const char* tag;
        const char* text;
    } cases[] = {
        {"<td width=10 bgcolor=red style='color: blue'>", "td",
         " color: blue; width: 10; background-color: red;"},
        {"<body text=white color=black height=3>", "body",
         " height: 3; color: white; color: black;"},
        {"<div text=white>", "div", ""},
        {"<div style='margin: 0 1px'>", "div", " margin: 0 1px;"},
        {"<p WIDTH=5 Style='x: y'>", "p", " x: y; width: 5;"}, // names folded when lenient
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        Document doc(std::string("<html>") + c.markup + "</html>", false, false);
        Element& e = doc.querySelectorAll(c.tag).front();
        EXPECT_EQ(e.resolvedStyle().toString(), c.text);
    }
    // Both text and color yield a "color" declaration here. The lookup returns the first one, so
    // text wins.
    Document doc("<html><body text=white color=black></body></html>", false, false);
    EXPECT_EQ(doc.querySelectorAll("body").front().resolvedStyle().getPropertyValue("color"),
              "white");
}

// The first call fixes the content. Later changes to style or width do not reach the kept object,
// and the same object is returned again.
TEST_F(InlineStyleTest, ResolvedStyleIsBuiltOnceAndKept) {
    Ref<Element> e = Element::create("p");
    e->setAttribute("style", "color: red");
    CssStyle& first = e->resolvedStyle();
    e->setAttribute("style", "color: blue");
    e->setAttribute("width", "3");
    CssStyle& second = e->resolvedStyle();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.toString(), " color: red;");
}

TEST_F(InlineStyleTest, DeclarationsReadExpandAndWrite) {
    // Without a selector the declarations are written on one line, each with a leading space; with
    // one they form a block. Only explicit declarations are written, so expanded sides stay out.
    // Two values mean vertical then horizontal, three mean top, horizontal, bottom, and five are
    // not expanded. "1px  2px" splits into "1px", "" and "2px" and so follows the three-value
    // rule. Unlike the attribute rules, a piece without a colon is dropped here and a repeated
    // name is kept twice.
    const struct {
        const char* selector;
        const char* text;
        const char* declarations;
        const char* written;
    } cases[] = {
        {"p", "margin: 1px 2px",
         "margin=1px 2px!, margin-left=2px, margin-right=2px, margin-top=1px, margin-bottom=1px",
         "p {\n\tmargin: 1px 2px;\n}\n"},
        {"", "padding: 1px",
         "padding=1px!, padding-left=1px, padding-right=1px, padding-top=1px, padding-bottom=1px",
         " padding: 1px;"},
        {"", "padding: 1px 2px 3px",
         "padding=1px 2px 3px!, padding-top=1px, padding-right=2px, padding-bottom=3px, "
         "padding-left=2px",
         " padding: 1px 2px 3px;"},
        {"", "margin: 1px 2px 3px 4px",
         "margin=1px 2px 3px 4px!, margin-top=1px, margin-right=2px, margin-bottom=3px, "
         "margin-left=4px",
         " margin: 1px 2px 3px 4px;"},
        {"", "margin: 1px 2px 3px 4px 5px", "margin=1px 2px 3px 4px 5px!",
         " margin: 1px 2px 3px 4px 5px;"},
        // Empty parts from double spaces count.
        {"", "margin: 1px  2px",
         "margin=1px  2px!, margin-top=1px, margin-right=, margin-bottom=2px, margin-left=",
         " margin: 1px  2px;"},
        {"", "border: 1px solid red",
         "border=1px solid red!, border-left=1px solid red, border-right=1px solid red, "
         "border-top=1px solid red, border-bottom=1px solid red",
         " border: 1px solid red;"},
        {"", "outline: none",
         "outline=none!, outline-left=none, outline-right=none, "
         "outline-top=none, outline-bottom=none",
         " outline: none;"},
        {"", "border-top: 1px; outline-left: 2px; Margin: 3px",
         "border-top=1px!, outline-left=2px!, Margin=3px!",
         " border-top: 1px; outline-left: 2px; "
         "Margin: 3px;"},
        {"", "color: red !important", "color=red!", " color: red;"},
        {"", "color: red ! important", "color=red!", " color: red;"},
        {"", "color: red!important!important ", "color=red!", " color: red;"},
        // A shorthand wins over its sides wherever they were written, and they stop being
        // explicit.
        {"", "margin-left: 5px; margin: 1px",
         "margin-left=1px, margin=1px!, margin-right=1px, margin-top=1px, margin-bottom=1px",
         " margin: 1px;"},
        {"", "margin: 1px; margin-left: 5px",
         "margin=1px!, margin-left=1px, margin-right=1px, margin-top=1px, margin-bottom=1px",
         " margin: 1px;"},
        {"", "foo; color: red; ;", "color=red!", " color: red;"},
        {" h1 ", "  color : red ;  ", "color=red!", "h1 {\n\tcolor: red;\n}\n"},
        {"p", "color: red; color: blue", "color=red!, color=blue!",
         "p {\n\tcolor: red;\n\tcolor: blue;\n}\n"},
        {"p", "   ", "", ""},
        {"p", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + "|" + c.text);
        const CssStyle style(c.selector, c.text);
        EXPECT_EQ(dump(style), c.declarations);
        EXPECT_EQ(style.toString(), c.written);
    }
    // With no declarations the selector is not kept either.
    EXPECT_EQ(CssStyle("p", "").selectorText(), "");
    EXPECT_EQ(CssStyle(" p ", "a: b").selectorText(), "p");
}

TEST_F(InlineStyleTest, GetPropertyValueFindsTheFirstOfAName) {
    const CssStyle style("", "color: red; color: blue; Width: 1px");
    EXPECT_EQ(style.getPropertyValue("color"), "red");
    EXPECT_EQ(style.getPropertyValue("Width"), "1px");
    EXPECT_EQ(style.getPropertyValue("width"), std::nullopt);
    // Long lists are looked up through an index; the first of a name still wins.
    std::string text;
    // Names repeat after 30, so p0 to p9 occur twice: p3 stands at index 3 with value 3 and at
    // index 33 with value 33.
    for (int i = 0; i < 40; ++i)
        text += "p" + std::to_string(i % 30) + ": " + std::to_string(i) + ";";
    CssStyle many("", text);
    EXPECT_EQ(many.getPropertyValue("p3"), "3");
    EXPECT_EQ(many.getPropertyValue("p29"), "29");
    EXPECT_EQ(many.getPropertyValue("p30"), std::nullopt);
    many.setProperty("p5", "x", {}, true);
    many.setProperty("q", "y", {}, true);
    // The update reaches only the first p5, at index 5; its duplicate at index 35 keeps the value
    // 35.
    EXPECT_EQ(many.declarations()[5].value, "x");
    EXPECT_EQ(many.declarations()[35].value, "35");
    EXPECT_EQ(many.getPropertyValue("q"), "y");
    CssStyle growing("", "a: 1; a: 2");
    // Grows the list from 2 to 22 declarations, so the duplicate a is already present when the
    // list gets long. The update after the loop must still hit the first a.
    for (int i = 0; i < 20; ++i)
        growing.setProperty("n" + std::to_string(i), std::to_string(i), {}, true);
    growing.setProperty("a", "3", {}, true);
    EXPECT_EQ(growing.declarations()[0].value, "3");
    EXPECT_EQ(growing.declarations()[1].value, "2");
    EXPECT_EQ(growing.getPropertyValue("n7"), "7");
    // A copy has to find the last appended name by itself.
    EXPECT_EQ(CssStyle(growing).getPropertyValue("n19"), "19");
}

TEST_F(InlineStyleTest, SetPropertyUpdatesAppendsAndExpands) {
    CssStyle style("", "margin: 1px; color: red");
    // An existing margin is changed in place at index 0, and its sides, which follow color, are
    // updated with it.
    EXPECT_EQ(style.setProperty("margin", "3px", {}, true), "3px");
    EXPECT_EQ(dump(style), "margin=3px!, color=red!, margin-left=3px, margin-right=3px, "
                           "margin-top=3px, margin-bottom=3px");
    EXPECT_EQ(style.setProperty("color", "  blue ! important ", {}, true), "blue");
    EXPECT_EQ(style.getPropertyValue("color"), "blue");
    // Without the marker the value is stored as given.
    EXPECT_EQ(style.setProperty("color", " green ", {}, true), " green ");
    // The last argument sets whether the declaration is explicit. With false the width is stored
    // but left out of the written text; setting it again with true makes it appear.
    EXPECT_EQ(style.setProperty("width", "1px", {}, false), "1px");
    EXPECT_EQ(style.toString(), " margin: 3px; color:  green ;");
    EXPECT_EQ(style.setProperty("width", "2px", {}, true), "2px");
    EXPECT_EQ(style.toString(), " margin: 3px; color:  green ; width: 2px;");
    // A value that views the style itself.
    const std::string_view own = *style.getPropertyValue("margin-top");
    // Adding padding and its four sides can make the declaration list reallocate while own still
    // points into it, so setProperty must not read its argument after that point.
    style.setProperty("padding", own, {}, true);
    EXPECT_EQ(style.getPropertyValue("padding-left"), "3px");
}

// Recorded specificities as a weighting class would give them: a derived style reads its
// declarations with its own ruleSpecificity.
class Weighted : public CssStyle {
public:
    // The base is built empty and the text is read in this body, because a virtual call made from
    // the base constructor would not reach the override below and the declarations would not get
    // the score 10.
    Weighted(std::string_view selector, std::string_view text)
        : CssStyle(Empty{}) {
        read(selector, text);
    }
    Specificity ruleSpecificity(std::string_view) const override { return {10}; }
};

TEST_F(InlineStyleTest, SetPropertyKeepsDeclarationsOfGreaterSpecificity) {
    Weighted style("p", "color: red; margin: 1px");
    EXPECT_EQ(style.styleSpecificity().score, 10u);
    EXPECT_EQ(style.declarations()[0].specificity.score, 10u);
    // The return value is the requested one even when the weight 5 loses to the recorded 10 and
    // nothing changes.
    EXPECT_EQ(style.setProperty("color", "blue", {5}, true), "blue");
    EXPECT_EQ(style.getPropertyValue("color"), "red");
    // Equal specificity is enough to replace a value.
    EXPECT_EQ(style.setProperty("color", "blue", {10}, true), "blue");
    EXPECT_EQ(style.getPropertyValue("color"), "blue");
    // The importance byte outweighs any selector weight; the recorded specificity stays.
    EXPECT_EQ(style.setProperty("color", "green !important", {5}, true), "green");
    EXPECT_EQ(style.getPropertyValue("color"), "green");
    EXPECT_EQ(style.declarations()[0].specificity.score, 10u);
    // The sides of a shorthand set with too little weight keep their values.
    style.setProperty("margin", "2px", {5}, true);
    EXPECT_EQ(style.getPropertyValue("margin"), "1px");
    EXPECT_EQ(style.getPropertyValue("margin-top"), "1px");
    // A new declaration records the style's own specificity, not the one given.
    style.setProperty("width", "1px", {3}, true);
    // The call passed 3, but the new width carries the 10 from ruleSpecificity.
    EXPECT_EQ(style.declarations().back().specificity.score, 10u);
}

TEST_F(InlineStyleTest, SpecificityImportanceIsTheTopByte) {
    constexpr Specificity plain{0x00000005};
    constexpr Specificity important = plain.withImportance();
    static_assert(important.score == 0x01000005 && important.important() && !plain.important());
    // The largest score without importance, 0x00FFFFFF, still ranks below 0x01000005, so selector
    // weight cannot reach the importance byte as long as it fits in the lower three.
    static_assert(Specificity{0x00FFFFFF} < important && plain < Specificity{6});
    // The base class gives this compound selector no weight, which is why the test above needs an
    // override.
    EXPECT_EQ(CssStyle().ruleSpecificity("#a .b c").score, 0u);
}

} // namespace
