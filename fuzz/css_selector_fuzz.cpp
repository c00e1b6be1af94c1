// Runs arbitrary text through the standard selector engine on small fixed trees (a prefixed XML
// document, a lenient page, and one whose nodes sit in more than one child list), from the
// document and from one element picked by the input. SelectorSyntaxError is the expected failure
// for refused text. Checked: results are distinct and in walk order; querySelector is the first
// of querySelectorAll; closest gives the element or an ancestor that matches; and, where the
// selector cannot name :scope, the document's results are exactly the elements that match.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

constexpr std::string_view xml = R"(<k:kml xmlns:k="urn:k" xmlns:g="urn:g"><k:Document>
<k:Folder id="f1" g:o="1"><k:name>a</k:name><g:Tour><g:name>t</g:name></g:Tour>
<Folder xmlns="urn:k"><name lang="EN">b</name><x xmlns=""/></Folder></k:Folder>
<k:Folder><k:name/> </k:Folder><y:Folder><name/></y:Folder></k:Document></k:kml>)";

constexpr std::string_view page = R"(<html><body><div id="a" class="x y"><p>one</p><p class="y">
two<b>b</b></p><ul><li>1</li><li class="x">2</li><li lang="en-GB">3</li><li></li></ul></div>
<form><fieldset disabled><legend><input></legend><input type="CHECKBOX" checked></fieldset>
<select><optgroup disabled><option>o</option></optgroup><option selected>p</option></select>
</form><a href="/x">l</a><a>m</a><svg xmlns="urn:svg"><rect/></svg></body></html>)";

struct Tree {
    Document doc;
    std::vector<Element*> elements; // in walk order, the root first

    Tree(std::string_view text, bool caseSensitive, bool shared)
        : doc(std::string(text), caseSensitive, caseSensitive) {
        if (shared) {
            Element& ul = doc.getElementsByTagName("ul").front();
            Element& form = doc.getElementsByTagName("form").front();
            Element& li = ul.elementChildren()[1];
            form.appendChild(Ref<Element>(ul));
            ul.appendChild(Ref<Element>(li));
        }
        for (Element& node : doc.root()->subtree())
            if (node.nodeType() == 1)
                elements.push_back(&node);
    }
};

Tree& tree(int which) {
    static Tree prefixed(xml, true, false);
    static Tree lenient(page, false, false);
    static Tree shared(page, false, true);
    return which == 0 ? prefixed : which == 1 ? lenient : shared;
}

// Whether the text may spell ":scope", escapes included.
bool mayNameScope(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return lower.find("scope") != std::string::npos || lower.find('\\') != std::string::npos;
}

void checkOrder(const NodeList& found, const std::unordered_map<const Element*, std::size_t>& at) {
    std::size_t last = 0;
    bool first = true;
    for (Element& n : found) {
        const auto it = at.find(&n);
        check(it != at.end(), "a result outside the tree");
        check(first || it->second > last, "results repeated or out of walk order");
        last = it->second;
        first = false;
    }
}

void run(Tree& t, const css::SelectorList& selector, std::size_t pick, bool scopeFree) {
    std::unordered_map<const Element*, std::size_t> at;
    for (const Element* e : t.elements)
        at.emplace(e, at.size()); // a node met twice keeps its first place
    const NodeList all = selector.querySelectorAll(t.doc);
    checkOrder(all, at);
    const Ref<Element> first = selector.querySelector(t.doc);
    check(all.empty() ? !first : first.get() == &all.front(), "querySelector is not the first");
    if (scopeFree) {
        std::size_t matching = 0;
        std::unordered_map<const Element*, bool> counted;
        for (const Element* e : t.elements)
            if (counted.emplace(e, true).second && selector.matches(*e))
                ++matching;
        check(matching == all.size(), "querySelectorAll differs from matches");
    }
    // From an element, the order is that of its own walk (a node in two lists may come first
    // somewhere else in the document).
    Element& start = *t.elements[pick % t.elements.size()];
    std::unordered_map<const Element*, std::size_t> below_at;
    for (Element& n : start.subtree())
        if (&n != &start && n.nodeType() == 1)
            below_at.emplace(&n, below_at.size());
    const NodeList below = selector.querySelectorAll(start);
    checkOrder(below, below_at);
    if (const Ref<Element> up = selector.closest(start)) {
        check(selector.matches(*up), "closest gave an element that does not match");
        bool ancestor = false;
        for (const Element* e = &start; e; e = e->parentNode())
            ancestor = ancestor || e == up.get();
        check(ancestor, "closest gave an element above nothing");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Tree* const trees[] = {&tree(0), &tree(1), &tree(2)}; // made before the balance starts
    fuzzsupport::RegionBalance balance;
    const css::NamespacePrefixes prefixes{{"k", "urn:k"}, {"g", "urn:g"}, {"e", ""}};
    try {
        const css::SelectorList selector(text, prefixes);
        for (Tree* t : trees)
            run(*t, selector, size, !mayNameScope(text));
    } catch (const css::SelectorSyntaxError& e) {
        check(e.position() <= text.size(), "an error position past the text");
    }
    return 0;
}
