// Runs arbitrary selector text against two small fixed trees, one case-sensitive and one lenient,
// and compiles it on its own. SelectorError is the expected failure for refused text.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

constexpr std::string_view fixture = R"(<html lang="en"><head><title>T</title></head>
<body class="main wide" data-x="1"><div id="a" class="x y"><p>one</p><p class="y">two<b>b</b></p>
<ul><li id="i1">1</li><li class="odd">2</li><li lang="en-GB">3</li><li></li></ul></div>
<a href="/x?y=1" rel="next">link</a><span title="a-b c"><em>e</em></span><table><tr><td>c</td>
</tr></table><form><input type="text" name="q" checked></form></body></html>)";

Document& strictTree() {
    static Document doc(std::string(fixture), true, false);
    return doc;
}

Document& lenientTree() {
    static Document doc(std::string(fixture), false, false);
    return doc;
}

// A query answers with the matches of each selector of the list in turn, as Selector::select
// finds them, and its first result is querySelector's.
void query(Document& doc, std::string_view selector) {
    try {
        const NodeList found = doc.querySelectorAll(selector);
        for (Element& node : found)
            check(node.nodeType() == 1, "a selector matched a node that is not an element");
        const Ref<Element> first = doc.querySelector(selector);
        check(found.empty() ? !first : first.get() == &found.front(),
              "querySelector is not the first of querySelectorAll");

        std::vector<Element*> expected;
        for (const Selector& s : compileSelectorList(selector, !doc.lenient())) {
            const NodeList one = s.select(*doc.root());
            expected.insert(expected.end(), one.pointers().begin(), one.pointers().end());
        }
        check(std::ranges::equal(found.pointers(), expected),
              "querySelectorAll is not the selectors' matches in turn");
    } catch (const SelectorError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view selector(reinterpret_cast<const char*>(data), size);
    Document& strict = strictTree();
    Document& lenient = lenientTree();

    fuzzsupport::RegionBalance balance;
    query(strict, selector);
    query(lenient, selector);
    for (bool caseSensitive : {true, false}) {
        try {
            for (const Selector& s : compileSelectorList(selector, caseSensitive))
                (void)s.toString();
        } catch (const SelectorError&) {
        }
    }
    return 0;
}
