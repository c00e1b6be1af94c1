/*
 * Checks how style sheet text is read into rules, and what applying those rules does to the
 * resolved styles of a document's elements. The table tests flatten results to strings, through
 * dump for rules and resolved for elements, and compare them with literals. The applying tests
 * build a document first, call applyTo on it and read resolvedStyle afterwards. The corpus tests
 * draw on sharedSamples and skip when it finds no files. Both fixtures rest on LeakCheckedTest, so
 * documents created in a test have to be released before TearDown compares the counts.
 */
#include <quill/dom/document.hpp>
#include <quill/dom/error.hpp>
#include <quill/dom/node.hpp>
#include <quill/dom/style.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"
#include "support/shared_data.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

namespace fs = std::filesystem;

class StyleSheetTest : public quill::dom::testing::LeakCheckedTest {};

// "selector{name=value; ...}" per rule, derived sides left out, rules joined by " | ".
std::string dump(const StyleSheet& sheet) {
    std::string out;
    for (const CssStyle& rule : sheet.cssRules()) {
        // An empty `out` marks the first rule. A rule without selector or declarations still
        // writes "{}", so the rule after it gets its separator, as in "{} | q{x=y}".
        out += (out.empty() ? "" : " | ") + std::string(rule.selectorText()) + "{";
        bool first = true;
        for (const Property& p : rule.declarations()) {
            if (!p.isExplicit)
                continue;
            out += (first ? "" : "; ") + p.name + "=" + p.value;
            first = false;
        }
        out += "}";
    }
    return out;
}

TEST_F(StyleSheetTest, ReadsRulesCommentsAtRulesAndStrayBraces) {
    const struct {
        const char* text;
        // An empty string expects no rules at all, as for the unfinished "p {". "{}" expects one
        // rule whose selector text and declarations are both empty, which is what "p { }" gives.
        const char* rules;
    } cases[] = {
        {"p { color: red } div{width:1px;height:2px}", "p{color=red} | div{width=1px; height=2px}"},
        {"/* x */ p { color: red /* y */ }", "p{color=red}"},
        {"/* x **/ p { color: red }", "p{color=red}"},
        {"/* a */ p /* b */ { /* c */ } q {x:y}", "{} | q{x=y}"},
        {"p/**/q { color: red }", "pq{color=red}"},
        {"/* p { color: red }", ""},
        {"@import url(a.css); p { color: red }", "p{color=red}"},
        {"@charset \"UTF-8\";@font-face { src: x } p{a:b}", "p{a=b}"},
        {"@media print { p { color: red } }", ""},
        // Nested blocks: the at-rule ends at the first inner "}", the rest reads as rules.
        {"@media screen { p { color: red } div { color: blue } } q{a:b}",
         "div{color=blue} | q{a=b}"},
        {"p { }", "{}"},
        {"p {", ""},
        {"p { color: red } trailing {", "p{color=red}"},
        {"} p { color: red }", "p{color=red}"},
        {"p } q { color: red }", "q{color=red}"},
        {"p { color: red { x: y } q { a: b }", "p{color=red  x: y} | q{a=b}"},
        {"a/b { color: red }", "a/b{color=red}"},
        {"p { background: url(a/b.png) }", "p{background=url(a/b.png)}"},
        {"p { x: a/{b }", "p{x=a/{b}"},
        {"p { color: red !important }", "p{color=red}"},
        {"p::after { content: \"\xE2\x9C\xA8\" }", "p::after{content=\"\xE2\x9C\xA8\"}"},
        {"h1,\nh2 {\n  margin: 0 1px;\n}\n", "h1,\nh2{margin=0 1px}"},
        {"", ""},
        {"/", ""},
        {"@", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dump(StyleSheet(c.text)), c.rules);
    }
}

// The resolved styles of every element of `doc` matching `selector`, written inline.
std::vector<std::string> resolved(const Document& doc, std::string_view selector) {
    std::vector<std::string> out;
    // Each match adds an entry even when its style is empty, so a case can also show that an
    // element was left alone, like the div beside the styled p.
    for (Element& e : doc.querySelectorAll(selector))
        out.push_back(e.resolvedStyle().toString());
    return out;
}

using Styles = std::vector<std::string>;

// The later rule wins, and "!important" on an earlier one does not change that. A replaced value
// keeps its place in the style: over "color: green; width: 1px" a rule for color gives "color:
// red; width: 1px". Presentational attributes count as the element's own style, so the td's
// width=3 gives way to 5px while bgcolor=red survives as background-color.
TEST_F(StyleSheetTest, ApplyingMergesRulesInOrderOverTheElementsOwnStyle) {
    const struct {
        const char* sheet;
        const char* body;
        // Picks the elements to read back, which need not be those the sheet addresses: the span
        // rule is checked on a p that must stay unstyled.
        const char* selector;
        Styles styles;
    } cases[] = {
        {"p { color: red } p { color: blue }", "<p>x</p>", "p", {" color: blue;"}},
        {"p { color: red !important } p { color: blue }", "<p>x</p>", "p", {" color: blue;"}},
        {"p { color: red }",
         "<p style='color: green; width: 1px'>x</p><div>y</div>",
         "p, div",
         {" color: red; width: 1px;", ""}},
        {"td { width: 5px }",
         "<table><tr><td width=3 bgcolor=red>c</td></tr></table>",
         "td",
         {" width: 5px; background-color: red;"}},
        {"h1, p { color: red } .x { color: blue }",
         "<h1 class=x>a</h1><p>b</p>",
         "h1, p",
         {" color: blue;", " color: red;"}},
        // The sides of a rule's shorthand are set explicitly on the element.
        {"div { margin: 1px 2px }",
         "<div>d</div>",
         "div",
         {" margin: 1px 2px; margin-left: 2px; margin-right: 2px; margin-top: 1px; "
          "margin-bottom: 1px;"}},
        {"span { color: red }", "<p>x</p>", "p", {""}},
        // A refused selector costs only its own rule.
        {"p] { color: red } p { width: 1px } a - b { x: y }", "<p>x</p>", "p", {" width: 1px;"}},
        {"p { }  p { color: red } @media print { p { color: blue } }",
         "<p>x</p>",
         "p",
         {" color: red;"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        const Document doc(std::string("<html><body>") + c.body + "</body></html>", false, false);
        // The sheet is a temporary that is gone after this statement, so the merged styles read
        // below must not depend on it.
        StyleSheet(c.sheet).applyTo(doc);
        EXPECT_EQ(resolved(doc, c.selector), c.styles);
    }
}

TEST_F(StyleSheetTest, ApplyingChangesTheKeptStyleAndASecondTimeNothing) {
    const Document doc("<html><body><p style='color: green'>x</p></body></html>", false, false);
    Element& p = doc.querySelectorAll("p").front();
    CssStyle& before = p.resolvedStyle();
    const StyleSheet sheet("p { width: 1px; margin: 0 } p { color: red }");
    sheet.applyTo(doc);
    // Compares addresses: applying must edit the kept style object, not replace it, or references
    // such as `before` would miss the change. From here on `before` shows the new values.
    EXPECT_EQ(&p.resolvedStyle(), &before);
    // A copy is needed because the second applyTo writes to the same object that `before` refers
    // to.
    const std::string once = before.toString();
    const std::size_t declarations = before.declarations().size();
    // Color comes first although its rule is last, since it replaces the inline green in place;
    // width, margin and the four sides are appended after it.
    EXPECT_EQ(once, " color: red; width: 1px; margin: 0; margin-left: 0; margin-right: 0; "
                    "margin-top: 0; margin-bottom: 0;");
    sheet.applyTo(doc);
    EXPECT_EQ(before.toString(), once);
    EXPECT_EQ(before.declarations().size(), declarations);
    // Later attribute changes are not seen.
    p.setAttribute("style", "color: blue");
    EXPECT_EQ(p.resolvedStyle().getPropertyValue("color"), "red");
}

TEST_F(StyleSheetTest, ApplyingToADocumentWithoutARootDoesNothing) {
    const Document empty;
    // Stops the test if the empty document had a root, as the call below would then prove nothing
    // about the rootless case.
    ASSERT_EQ(empty.root(), nullptr);
    EXPECT_NO_THROW(StyleSheet("p { color: red }").applyTo(empty));
}

using quill::dom::testing::readWhole;
using quill::dom::testing::sharedSamples;

// The resolved value of `property` on the first element `selector` finds.
std::optional<std::string> valueOn(const Document& doc, std::string_view selector,
                                   std::string_view property) {
    const Ref<Element> e = doc.querySelector(selector);
    // Kept apart from an unset property, so that a case expecting no value cannot pass just
    // because its selector found nothing.
    if (!e)
        return "no element";
    const auto value = e->resolvedStyle().getPropertyValue(property);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Every sample sheet applied to every sample page, the pages dealt round-robin to a few shards
// so that the suite can run them side by side.
constexpr int kShards = 6;

// The parameter is the shard number, which is also the index of the first page that shard handles.
class SampleSheets : public quill::dom::testing::LeakCheckedTest,
                     public ::testing::WithParamInterface<int> {};

TEST_P(SampleSheets, ApplyToSamplePages) {
    const std::vector<fs::path> sheets = sharedSamples("css", ".css");
    const std::vector<fs::path> pages = sharedSamples("html", ".html");
    // When the corpus is required, a missing folder has already recorded a failure in
    // sharedDataFolder, so the skip does not hide it.
    if (sheets.empty() || pages.empty())
        GTEST_SKIP() << "no samples";
    std::vector<StyleSheet> read;
    for (const fs::path& file : sheets) {
        SCOPED_TRACE(file.filename().string());
        read.emplace_back(readWhole(file));
        // A sheet read as no rules would make the page loop below pass without testing anything.
        EXPECT_FALSE(read.back().cssRules().empty());
    }
    // Shard 2 takes pages 2, 8, 14 and so on. sharedSamples sorts its result, so the shards agree
    // on the numbering and no page is done twice or missed. With fewer pages than shards, the last
    // shards run no iteration.
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < pages.size(); i += kShards) {
        SCOPED_TRACE(pages[i].filename().string());
        // Declared outside the try so that the document outlives it. Only loading is guarded: an
        // Error thrown by applyTo still fails the test.
        std::optional<Document> doc;
        try {
            doc.emplace(readWhole(pages[i]), false, false);
        } catch (const Error&) {
            continue; // pages the loader refuses are its own tests' business
        }
        // Styles are resolved beside the tree: the page itself stays as it was.
        const std::string before = doc->toString();
        // The sheets pile up on one document, so each after the first meets styles already changed
        // by those before it.
        for (const StyleSheet& sheet : read)
            sheet.applyTo(*doc);
        EXPECT_EQ(doc->toString(), before);
    }
}

// Range leaves out its end, giving 0 to 5. It has to use the same constant as the page stride, or
// pages would be skipped or repeated.
INSTANTIATE_TEST_SUITE_P(Shards, SampleSheets, ::testing::Range(0, kShards));

TEST_F(StyleSheetTest, SampleSheetsGiveKnownResolvedValues) {
    const std::vector<fs::path> sheets = sharedSamples("css", ".css");
    const fs::path css = sheets.empty() ? fs::path() : sheets.front();
    if (css.empty())
        GTEST_SKIP() << "no samples";
    // Two steps up from a file in the css folder lead to the corpus root, where the html folder
    // lies beside it.
    const fs::path data = css.parent_path().parent_path();
    const struct {
        const char* sheet;
        const char* page;
        const char* selector;
        const char* property;
        // nullopt expects the property to be unset, which differs from any text value, even an
        // empty one.
        std::optional<std::string> value;
    } cases[] = {
        {"normalize.css-normalize.css", "normalize.css-index.html", "h1", "font-size", "2em"},
        {"normalize.css-normalize.css", "normalize.css-index.html", "h1", "margin-top", "0.67em"},
        {"normalize.css-normalize.css", "normalize.css-index.html", "h1", "margin-left", "0"},
        {"httpd-manual.css", "httpd-mod_rewrite.html", "body", "padding-right", "1em"},
        {"httpd-manual.css", "httpd-mod_rewrite.html", "body", "color", "#036"},
        {"httpd-manual.css", "httpd-mod_rewrite.html", "body", "padding-left", "0"},
        {"reset-css-reset.css", "html5-test-page-index.html", "table", "border-spacing", "0"},
        {"reset-css-reset.css", "html5-test-page-index.html", "p", "border-top", "0"},
        {"reset-css-reset.css", "html5-test-page-index.html", "p", "color", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " " + c.selector + " " + c.property);
        // Loaded anew for each case, so that no sheet applied by an earlier case is still in the
        // styles.
        const Document doc(readWhole(data / "html" / c.page), false, false);
        StyleSheet(readWhole(data / "css" / c.sheet)).applyTo(doc);
        EXPECT_EQ(valueOn(doc, c.selector, c.property), c.value);
    }
}

} // namespace
