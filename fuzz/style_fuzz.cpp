// Reads arbitrary text as a style sheet and applies it to a fresh copy of a small fixed page, reads
// it as declarations (with and without a selector) and writes them back, and uses it as an
// element's style attribute through the property view and the resolved style. The input is split
// at NUL bytes: sheet text, declaration text, then "name=value" for the writes. Nothing may be
// left alive, and every lifetime invariant must hold after the input.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

constexpr std::string_view fixture = R"(<html><head><style>p { color: red }</style></head>
<body text=black class="main"><div id="a" class="x y" style="margin: 1px 2px"><p>one</p>
<p class="y" style="color: blue; width: 3px">two<b>b</b></p></div><table><tr>
<td width=10 bgcolor=red>c</td><th>h</th></tr></table><a href="/x">link</a>
<ul><li>1</li><li class="odd">2</li></ul></body></html>)";

// The next piece of `rest` up to a NUL byte (all of it when there is none).
std::string_view nextPiece(std::string_view& rest) {
    const std::size_t end = rest.find('\0');
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

bool isSeparatorFree(std::string_view text) {
    return text.find_first_of(";:") == std::string_view::npos;
}

void checkNames(const CssStyle& style) {
    for (const Property& p : style.declarations())
        check(isSeparatorFree(p.name), "a declaration name holds a separator");
}

void sheet(std::string_view text) {
    const StyleSheet sheet(text);
    for (const CssStyle& rule : sheet.cssRules()) {
        checkNames(rule);
        (void)rule.toString();
    }
    const Document page{std::string(fixture), false, false};
    sheet.applyTo(page);
    sheet.applyTo(page);
    for (Element& e : page.root()->subtree())
        (void)e.resolvedStyle().toString();
}

void declarations(std::string_view text, std::string_view write) {
    for (std::string_view selector : {std::string_view(), std::string_view("p > b")}) {
        CssStyle style(selector, text);
        checkNames(style);
        if (unicode::trim(text).empty())
            check(style.selectorText().empty() && style.toString().empty(),
                  "a blank declaration text left a selector or text");
        const std::size_t eq = write.find('=');
        const std::string_view name = write.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? "" : write.substr(eq + 1);
        style.setProperty(name, value, Specificity{static_cast<std::uint32_t>(text.size())}, true);
        for (const Property& p : style.declarations())
            (void)style.getPropertyValue(p.name);
        (void)style.toString();
    }
}

void inlineStyle(std::string_view text, std::string_view write) {
    Ref<Element> e = Element::create("body");
    e->setAttribute("style", text);
    e->setAttribute("text", write);
    (void)e->style().styleRules();
    const std::size_t eq = write.find('=');
    const std::string_view name = write.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? "" : write.substr(eq + 1));
    e->style().setStyleValue(name, value);
    const std::string key = camelToHyphenated(name);
    if (!key.empty() && isSeparatorFree(key) && key.find_first_of(" \t\r\n") == std::string::npos &&
        isSeparatorFree(value) && unicode::trim(key) == key && unicode::trim(value) == value)
        check(e->style().styleValue(name) == value, "a written style value reads back changed");
    (void)e->resolvedStyle().toString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    diagnostics::trackLifetimes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::LifetimeCheck lifetimes;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view sheetText = nextPiece(rest);
    const std::string_view declarationText = nextPiece(rest);
    const std::string_view write = nextPiece(rest);
    fuzzsupport::RegionBalance balance;
    sheet(sheetText);
    declarations(declarationText.empty() ? sheetText : declarationText, write);
    inlineStyle(declarationText, write);
    return 0;
}
