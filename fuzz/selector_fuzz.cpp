// Runs arbitrary selector text against small fixed trees (case-sensitive, lenient, and one whose
// nodes sit in more than one child list), from the root and from one element picked by the input,
// and compiles it on its own. SelectorError is the expected failure for refused text. The matches
// are checked against a plain matcher written here from the rules: each step searched from every
// node the step before matched, repeats removed per selector, selectors of a list in turn.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

constexpr std::string_view fixture = R"(<html lang="en"><head><title>T</title>
<script>if (a < b) x = "</p>";</script></head>
<body class="main wide" data-x="1"><div id="a" class="x y"><p>one</p><p class="y">two<b>b</b></p>
<div class="x"><div><p id="deep" class="">d<em title="a-b c">e</em></p></div><p></p> </div>
<ul><li id="i1">1</li><li class="odd">2</li><li lang="en-GB">3</li><li></li><li class="a  b">5</li>
</ul></div><a href="/x?y=1" rel="next">link</a>text<span title="a-b c"><em>e</em></span>
<table><tr><td>c</td><TD lang="x-en">C</TD></tr></table><form><input type="text" name="q" checked>
<SELECT name="s"><option selected>o</option></SELECT></form><P>caps</P><ol>@</ol></body></html>)";

// The fixture with a list long enough for the matcher's position index in place of "@".
std::string fixtureText() {
    std::string items;
    for (int i = 0; i < 70; ++i)
        items += i % 3
                     ? "<li class=\"n" + std::to_string(i % 4) + "\">" + std::to_string(i) + "</li>"
                     : "<li>x</li> ";
    std::string text(fixture);
    text.replace(text.find('@'), 1, items);
    return text;
}

struct Tree {
    Document doc;
    std::vector<Element*> elements; // in walk order, the root first

    // With `shared`, some nodes also sit in a second child list, and one twice in the same list:
    // the walks then meet them more than once, and position tests see their first place.
    Tree(bool caseSensitive, bool shared)
        : doc(fixtureText(), caseSensitive, false) {
        if (shared) {
            Element& ul = doc.getElementsByTagName("ul").front();
            Element& form = doc.getElementsByTagName("form").front();
            Element& li = ul.elementChildren()[1];
            form.appendChild(Ref<Element>(ul));
            ul.appendChild(Ref<Element>(li));
            doc.getElementsByTagName("ol").front().appendChild(Ref<Element>(li));
        }
        for (Element& node : doc.root()->subtree())
            if (node.nodeType() == 1)
                elements.push_back(&node);
    }
};

Tree& tree(int which) {
    static Tree strict(true, false);
    static Tree lenient(false, false);
    static Tree shared(true, true);
    return which == 0 ? strict : which == 1 ? lenient : shared;
}

// Bounds the plain matcher: with repeats kept, its lists can grow exponentially in the steps.
struct Budget {
    std::size_t left = 20000;
    bool spend(std::size_t cost = 1) {
        if (cost > left)
            return false;
        left -= cost;
        return true;
    }
};

std::vector<Element*> elementChildren(const Element& parent) {
    std::vector<Element*> out;
    for (Element& child : parent.childNodes())
        if (child.nodeType() == 1)
            out.push_back(&child);
    return out;
}

// Every node reached from `start` through `steps`, repeats included; false when over budget.
bool collect(std::span<const SelectorPart> steps, Element& start, std::vector<Element*>& out,
             Budget& budget) {
    if (!budget.spend())
        return false;
    if (steps.empty()) {
        out.push_back(&start);
        return true;
    }
    const SelectorPart& first = steps.front();
    const auto rest = steps.subspan(1);
    auto visit = [&](Element& n) {
        return budget.spend() && (!first.accepts(&n) || collect(rest, n, out, budget));
    };
    switch (first.relation()) {
    case Combinator::none:
    case Combinator::descendant: {
        ElementStream walk = start.subtree();
        if (first.relation() == Combinator::descendant)
            walk.advance();
        for (; !walk.atEnd(); walk.advance())
            if (!visit(walk.currentNode()))
                return false;
        return true;
    }
    case Combinator::child:
        for (Element& child : start.childNodes())
            if (!visit(child))
                return false;
        return true;
    case Combinator::nextSibling:
    case Combinator::laterSibling: {
        Element* parent = start.parentNode();
        if (!parent)
            return true;
        const std::vector<Element*> siblings = elementChildren(*parent);
        if (!budget.spend(siblings.size()))
            return false;
        const auto at = std::find(siblings.begin(), siblings.end(), &start);
        auto next = at == siblings.end() ? siblings.begin() : at + 1;
        for (; next != siblings.end(); ++next) {
            if (!visit(**next))
                return false;
            if (first.relation() == Combinator::nextSibling)
                break;
        }
        return true;
    }
    case Combinator::parent:
        return !start.parentNode() || visit(*start.parentNode());
    default:
        fuzzsupport::fail("a step with an unknown combinator");
    }
}

// What elementsMatching should give, or false when the plain matcher ran over budget.
bool expectedMatches(std::string_view selector, bool caseSensitive, Element& start,
                     std::vector<Element*>& out) {
    Budget budget;
    for (const Selector& s : compileSelectorList(selector, caseSensitive)) {
        std::vector<Element*> all;
        if (!collect(s.steps, start, all, budget))
            return false;
        std::unordered_set<Element*> seen;
        for (Element* node : all)
            if (seen.insert(node).second)
                out.push_back(node);
    }
    return true;
}

void query(Element& start, bool caseSensitive, std::string_view selector) {
    try {
        const NodeList found = start.querySelectorAll(selector);
        const Ref<Element> first = start.querySelector(selector);
        check(found.empty() ? !first : first.get() == &found.front(),
              "querySelector is not the first of querySelectorAll");
        std::vector<Element*> expected;
        if (expectedMatches(selector, caseSensitive, start, expected))
            check(std::ranges::equal(found.pointers(), expected),
                  "querySelectorAll differs from the plain matcher");
    } catch (const SelectorError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view selector(reinterpret_cast<const char*>(data), size);
    Tree* const trees[] = {&tree(0), &tree(1), &tree(2)}; // made before the balance starts
    fuzzsupport::RegionBalance balance;
    for (Tree* t : trees) {
        const bool caseSensitive = !t->doc.lenient();
        query(*t->doc.root(), caseSensitive, selector);
        query(*t->elements[size % t->elements.size()], caseSensitive, selector);
        try {
            for (const Selector& s : compileSelectorList(selector, caseSensitive))
                (void)s.toString();
        } catch (const SelectorError&) {
        }
    }
    return 0;
}
