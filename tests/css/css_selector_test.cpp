// Standard CSS selectors: matching on parsed pages, the errors, matches/closest.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>
#include <string_view>

namespace {

using namespace quill::dom;
using quill::dom::testing::LeakCheckedTest;

// The ids of the nodes (their tag where they have none), space-separated.
std::string ids(const NodeList& nodes) {
    // The separator goes in before each id except the first, so an empty list gives "" and three
    // nodes give "a b c" with no stray space at either end. The tables rely on this exact form.
    std::string out;
    for (Element& n : nodes) {
        if (!out.empty())
            out += ' ';
        // Should an unexpected node without an id turn up in a result, its tag name takes the id's
        // place, so a failed comparison still shows what was found.
        out += n.getAttribute("id").value_or(n.tagName());
    }
    return out;
}

// The expected strings in the tests below name these ids, so moving or adding an element can
// change many rows at once. Details matter here: line breaks put white space between siblings, p2
// has no content whatever, p4 holds just a comment, and i2 spells its type in capitals.
constexpr std::string_view page =
    R"(<html id="html"><head id="head"><title id="title">T</title></head>
<body id="body">
<div id="d1" class="a b" lang="en-GB" data-x="Hello World">
  <p id="p1" class="a">one</p>
  <p id="p2"></p>
  <span id="s1" class="b">x</span>
  <p id="p3" title="x y">three</p>
</div>
<ul id="ul"><li id="li1">1</li><li id="li2" class="x">2</li><li id="li3">3</li><li id="li4" class="x">4</li><li id="li5">5</li></ul>
<form id="f">
 <input id="i1" type="checkbox" checked="">
 <input id="i2" type="RADIO" checked="">
 <input id="i3" type="text" disabled="">
 <fieldset id="fs" disabled=""><legend id="lg1"><input id="i4"></legend><legend id="lg2"><input id="i5"></legend><input id="i6"></fieldset>
 <select id="sel"><optgroup id="og" disabled=""><option id="o1">a</option></optgroup><option id="o2" selected="">b</option></select>
</form>
<a id="a1" href="http://x">x</a><a id="a2">y</a><a id="a3" href="https://y/z.PDF">z</a>
<section id="sec"><h2 id="h">h</h2><p id="p4"><!-- note --></p></section>
</body></html>)";

// The expected ids are in document order with one space between them. An empty string means the
// selector is valid but selects nothing, while selectors that must be rejected belong in
// ErrorCase.
struct Case {
    std::string_view selector;
    std::string_view expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as Case. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.selector << '"';
}

// WithParamInterface adds just the access to the parameter, so the ::testing::Test base that
// TEST_P needs has to come through LeakCheckedTest.
class HtmlPage : public LeakCheckedTest, public ::testing::WithParamInterface<Case> {};

// Each row is checked from two directions: the query's result list, then a node-by-node walk that
// asks matches(). Both must give the same ids in the same order, so a shortcut taken by one path
// and not the other shows up here.
TEST_P(HtmlPage, FindsTheExpectedElementsInDocumentOrder) {
    const Case& c = GetParam();
    // With both flags false the document compares names without regard to case, which rows such as
    // "LI" and "[TITLE]" need. The XML tests pass true for both.
    Document doc{std::string(page), false, false};
    EXPECT_EQ(ids(css::querySelectorAll(doc, c.selector)), c.expected) << c.selector;
    // Each result matches on its own, and nothing else does.
    std::string matched;
    // The walk has to include the root itself, since rows such as ":root" expect "html". Node type
    // 1 is an element in the DOM, so text and comment nodes are passed over before matches() is
    // called.
    for (Element& n : doc.root()->subtree())
        if (n.nodeType() == 1 && n.matches(c.selector))
            matched += (matched.empty() ? "" : " ") +
                       std::string(n.getAttribute("id").value_or(n.tagName()));
    EXPECT_EQ(matched, c.expected) << c.selector;
}

// Some rows worked out: 3n - 1 gives 2 for n = 1 and 5 for n = 2, hence li2 and li5. "2 of .x"
// counts just li2 and li4, so it picks li4, whereas "li:nth-child(2)" picks li2. In "#\\70 3" the
// C++ literal yields one backslash, hex 70 is the letter p, and the space ends the escape, leaving
// the id p3.
INSTANTIATE_TEST_SUITE_P(
    Selectors, HtmlPage,
    ::testing::Values(
        // type, universal, id, class; type selectors ignore case in a page
        Case{"li", "li1 li2 li3 li4 li5"}, Case{"LI", "li1 li2 li3 li4 li5"}, Case{"#p3", "p3"},
        Case{"#P3", ""}, Case{".a", "d1 p1"}, Case{".a.b", "d1"}, Case{"div.b", "d1"},
        Case{"*.x", "li2 li4"}, Case{".A", ""},
        // attribute operators, quotes, flags
        Case{"[title]", "p3"}, Case{"p[title]", "p3"},
        Case{"[TITLE]", "p3"}, // attribute names ignore case in a page
        Case{"[title='x y']", "p3"}, Case{"[title=\"x y\"]", "p3"}, Case{"[title~=y]", "p3"},
        Case{"[title~='x y']", ""}, // a word never holds white space
        Case{"[lang|=en]", "d1"}, Case{"[lang|=en-GB]", "d1"}, Case{"[lang|=GB]", ""},
        Case{"[href^=http]", "a1 a3"}, Case{"[href^=https]", "a3"}, Case{"[href$='.pdf']", ""},
        Case{"[href$='.pdf' i]", "a3"}, Case{"[href*=y]", "a3"},
        Case{"[href^='']", ""}, // empty values never match a prefix, suffix or substring
        Case{"[data-x='hello world' i]", "d1"}, Case{"[data-x='hello world']", ""},
        Case{"[type=radio]", "i2"}, // "type" values ignore case in a page
        Case{"[type=radio s]", ""}, // unless the selector says s
        Case{"[lang=EN-gb]", "d1"}, // so do "lang" values
        Case{"[id=P1]", ""},        // others do not
        // combinators and lists
        Case{"div p", "p1 p2 p3"}, Case{"body > p", ""}, Case{"div > p + span", "s1"},
        Case{"#p1 ~ p", "p2 p3"}, Case{"#p1 + p", "p2"}, Case{"span + p", "p3"},
        Case{"li + li + li", "li3 li4 li5"}, Case{"html  >  body>div>p:first-child", "p1"},
        Case{"p, span", "p1 p2 s1 p3 p4"}, // document order, each once
        Case{"span, p, p", "p1 p2 s1 p3 p4"}, Case{"/* a comment */ h2", "h"},
        // logical pseudo-classes
        Case{"p:not(.a)", "p2 p3 p4"}, Case{"li:not(.x, :first-child)", "li3 li5"},
        Case{"li:not(:not(.x))", "li2 li4"}, Case{":is(h2, span)", "s1 h"},
        Case{"div :where(p, span).a", "p1"}, Case{":is(div p) + span", "s1"},
        Case{"div:has(> span)", "d1"}, Case{"div:has(span)", "d1"},
        Case{"body:has(> div p)", "body"}, Case{":has(+ ul)", "d1"}, Case{"p:has(~ span)", "p1 p2"},
        Case{"section:has(h2 + p)", "sec"}, Case{"li:has(li)", ""}, Case{"*:has(> legend)", "fs"},
        // structure
        Case{"li:nth-child(2)", "li2"}, Case{"li:nth-child(odd)", "li1 li3 li5"},
        Case{"li:nth-child(even)", "li2 li4"}, Case{"li:nth-child(2n+1)", "li1 li3 li5"},
        Case{"li:nth-child( -n + 2 )", "li1 li2"}, Case{"li:nth-child(n+4)", "li4 li5"},
        Case{"li:nth-child(+3)", "li3"}, Case{"li:nth-child(3n - 1)", "li2 li5"},
        Case{"li:nth-child(-2n+5)", "li1 li3 li5"}, Case{"li:nth-child(0n+0)", ""},
        Case{"li:nth-child(N)", "li1 li2 li3 li4 li5"}, Case{"li:nth-child(2 of .x)", "li4"},
        Case{"li:nth-last-child(2)", "li4"}, Case{"li:nth-last-child(1 of :not(.x))", "li5"},
        Case{"div > :nth-of-type(2)", "p2"}, Case{"div > :nth-last-of-type(1)", "s1 p3"},
        Case{"div > p:first-of-type", "p1"}, Case{"div > p:last-of-type", "p3"},
        Case{"div > :only-of-type", "s1"}, Case{"li:first-child", "li1"},
        Case{"li:last-child", "li5"},
        Case{":only-child", "html title i4 i5 o1"}, // the root is the only child of its document
        Case{"p:empty", "p2 p4"},                   // comments do not count
        Case{":root", "html"},
        // forms and links
        Case{":checked", "i1 i2 o2"},
        Case{"input:disabled", "i3 i5 i6"}, // i4 sits in the fieldset's first legend
        Case{"fieldset:disabled, option:disabled, optgroup:disabled", "fs og o1"},
        Case{"input:enabled", "i1 i2 i4"}, Case{"select:enabled", "sel"}, Case{":link", "a1 a3"},
        Case{"a:any-link", "a1 a3"},
        // escapes
        Case{"#\\70 3", "p3"}, Case{".\\61", "d1 p1"}));

// The position is a zero-based offset into the selector: in "a >> b" the second '>' is at 3. It
// may equal the length when the text ends too soon, as with "a," and 2. The reason is the bare
// text, without the prefix that message() puts before it.
struct ErrorCase {
    std::string_view selector;
    std::size_t position;
    std::string_view reason;
};

// An overload for this parameter type, so that a failing row is shown by its selector.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << '"' << c.selector << '"';
}

// A fixture of its own is needed because the parameter type is part of the base class, and these
// rows carry a position and a reason instead of ids.
class BadSelector : public LeakCheckedTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(BadSelector, ThrowsWithThePosition) {
    const ErrorCase& c = GetParam();
    // A lone element is enough, as the errors concern the selector's text and not the tree. Rows
    // such as "a:hover" must throw even though their type could not match a p.
    const Ref<Element> p = Element::create("p");
    // The exception is caught by hand because its fields are compared below, which EXPECT_THROW
    // alone would not allow. An exception of another type leaves the test body and GoogleTest
    // reports it as a failure.
    try {
        (void)p->matches(c.selector);
        // Without this line a selector that is wrongly accepted would pass the test, since the
        // catch block would not run.
        ADD_FAILURE() << "no error for " << c.selector;
    } catch (const css::SelectorSyntaxError& e) {
        EXPECT_EQ(e.position(), c.position) << c.selector;
        EXPECT_EQ(e.reason(), c.reason) << c.selector;
        // The full message is rebuilt from the row. For "a." it reads: Bad selector {a.} at
        // position 2: a class name must follow '.'
        EXPECT_EQ(e.message(), "Bad selector {" + std::string(c.selector) + "} at position " +
                                   std::to_string(c.position) + ": " + std::string(c.reason));
    }
}

// The positions follow where parsing stops making sense. In ":nth-child(2n+)" the '(' is at 10 and
// the number after '+' should start at 14, so 14 is reported, while "2.5n" is refused from its
// start at 11. An unclosed '[' is reported at the bracket itself, but an unclosed '(' at the end
// of the text: 0 for "[a=b" and 5 for ":is(a".
INSTANTIATE_TEST_SUITE_P(
    Errors, BadSelector,
    ::testing::Values(
        ErrorCase{"", 0, "a selector is missing"}, ErrorCase{"   ", 3, "a selector is missing"},
        ErrorCase{"a,", 2, "a selector is missing"}, ErrorCase{",a", 0, "unexpected ','"},
        ErrorCase{"a > ", 4, "a selector is missing"}, ErrorCase{"a >> b", 3, "unexpected '>'"},
        ErrorCase{"a:hover", 1, "unknown pseudo-class ':hover'"},
        ErrorCase{"a:odd-child", 1, "unknown pseudo-class ':odd-child'"},
        ErrorCase{"a::before", 1, "pseudo-elements select no elements"},
        ErrorCase{"a:after", 1, "pseudo-elements select no elements"},
        ErrorCase{"a:lang(en)", 1, "unknown pseudo-class ':lang()'"},
        ErrorCase{"a < b", 2, "unexpected '<'"},  // the dialect's parent combinator
        ErrorCase{"[a!=b]", 2, "unexpected '!'"}, // and its not-equals test
        ErrorCase{"[a=b", 0, "'[' is never closed"},
        ErrorCase{"[a=b c]", 5, "unknown attribute flag 'c'"},
        ErrorCase{"[=b]", 1, "an attribute name must follow '['"},
        ErrorCase{"[a=]", 3, "an attribute value must be an identifier or a quoted string"},
        ErrorCase{"[a=1]", 3, "an attribute value must be an identifier or a quoted string"},
        ErrorCase{"[a = 'x\n']", 5, "an attribute value must be an identifier or a quoted string"},
        ErrorCase{"#1", 0, "an id selector must be an identifier"},
        ErrorCase{"a.", 2, "a class name must follow '.'"},
        ErrorCase{"x|a", 0, "the namespace prefix 'x' is not declared"},
        ErrorCase{"[x|a]", 1, "the namespace prefix 'x' is not declared"},
        ErrorCase{":not(", 5, "a selector is missing"}, ErrorCase{":is()", 4, "unexpected ')'"},
        ErrorCase{":is(a", 5, "'(' is never closed"},
        ErrorCase{":has(:has(a))", 5, ":has() cannot be nested"},
        ErrorCase{":nth-child()", 11, "expected An+B, 'odd' or 'even'"},
        ErrorCase{":nth-child(2n+)", 14, "expected An+B, 'odd' or 'even'"},
        ErrorCase{":nth-child(+ 2n)", 11, "expected An+B, 'odd' or 'even'"},
        ErrorCase{":nth-child(2.5n)", 11, "expected An+B, 'odd' or 'even'"},
        ErrorCase{":nth-child(n - -1)", 15, "expected An+B, 'odd' or 'even'"},
        ErrorCase{":nth-child(2 of)", 15, "unexpected ')'"},
        ErrorCase{":nth-of-type(2 of p)", 15, "unexpected 'o'"},
        ErrorCase{"a{}", 1, "unexpected '{'"}, ErrorCase{"@media", 0, "unexpected '@'"}));

// Bounds that keep matching's recursion inside the stack, at their edges.
TEST(CssLimits, NestingAndLengthAreBounded) {
    const Ref<Element> p = Element::create("p");
    std::string nested;
    // Thirty-one levels of :is() around one p are still accepted. The :not() put around them below
    // makes the thirty-second and must throw.
    for (int i = 0; i < 31; ++i)
        nested += ":is(";
    nested += "p" + std::string(31, ')');
    EXPECT_TRUE(p->matches(nested));
    EXPECT_THROW((void)p->matches(":not(" + nested + ")"), css::SelectorSyntaxError);
    // The loop starts at 1 because the first p is already there, so the chain ends up with 256
    // compound selectors joined by 255 combinators.
    std::string chain = "p";
    for (int i = 1; i < 256; ++i)
        chain += " > p";
    // The last character of the chain is a plain "p", which shows that the element does match the
    // rightmost compound.
    EXPECT_TRUE(p->matches(chain.substr(chain.size() - 1)));
    // The result is dropped on purpose: the element has no parent, so the chain cannot match it.
    // What counts is that 256 compounds are accepted and the 257th, added on the next line, is
    // not.
    EXPECT_NO_THROW((void)p->matches(chain));
    EXPECT_THROW((void)p->matches(chain + " p"), css::SelectorSyntaxError);
    // A chain of descendant combinators whose left end never matches fails at once rather than
    // trying every choice of ancestors (2^40 of them here); sibling chains still backtrack.
    Document deep;
    // The tree is not attached to the document, so this Ref is what keeps its top in hand while
    // tip moves down as a plain pointer.
    Ref<Element> chainTop = deep.createElement("div");
    Element* tip = chainTop.get();
    // appendChild returns the child it added, so tip goes one level deeper each time and ends as
    // the innermost of 41 nested divs.
    for (int i = 0; i < 40; ++i)
        tip = &tip->appendChild(deep.createElement("div"));
    // No element has this type, so the leftmost compound cannot match, whichever ancestors are
    // chosen for the twenty divs after it.
    std::string descendants = "nothing";
    for (int i = 0; i < 20; ++i)
        descendants += " div";
    EXPECT_FALSE(tip->matches(descendants));
    // Cutting 8 characters removes "nothing" and the space after it. The twenty divs that remain
    // fit easily among tip and its 40 ancestors, so the failure above was due to the left end
    // alone.
    EXPECT_TRUE(tip->matches(descendants.substr(8)));
    // The children in order are a b a c a b d. For "a ~ c + a + b" the second b is preceded by a,
    // then c, with an earlier a before that. The first b has just one a before it and no c, so a
    // single result is right.
    Document row{"<r><a/><b/><a/><c/><a/><b/><d/></r>", true, true};
    EXPECT_EQ(css::querySelectorAll(row, "a + b ~ d").size(), 1u);
    EXPECT_EQ(css::querySelectorAll(row, "b + a + c").size(), 1u);
    EXPECT_EQ(css::querySelectorAll(row, "a ~ c + a + b").size(), 1u);
    // Deep trees are walked without recursion.
    Document doc;
    Ref<Element> top = doc.createElement("div");
    Element* at = top.get();
    // Even steps add a p and odd steps a div, below a div at the top. The last step, 99999, is
    // odd, so the one leaf is a div: no p is empty and exactly one div is.
    for (int i = 0; i < 100000; ++i)
        at = &at->appendChild(doc.createElement(i % 2 ? "div" : "p"));
    EXPECT_EQ(css::querySelectorAll(*top, "p:empty").size(), 0u);
    EXPECT_EQ(css::querySelectorAll(*top, "div:empty").size(), 1u);
    // The innermost div has no child elements, its parent is a p and that one's parent a div, so
    // closest must stop at its starting element. Comparing pointers proves it is that very node
    // and not another div.
    EXPECT_EQ(at->closest("div > p > div:not(:has(*))").get(), at);
}

TEST(CssMatches, ClosestWalksUpFromTheElementItself) {
    Document doc{std::string(page), false, false};
    // This is a plain reference into the document's tree, so doc has to outlive it.
    Element& li = *css::querySelector(doc, "#li3");
    EXPECT_EQ(li.closest("li")->getAttribute("id"), "li3");
    // The order in the list does not decide the answer, the distance does: ul is the parent. The
    // div is a sibling of the ul and not an ancestor, which is why asking for "div" alone below
    // finds nothing.
    EXPECT_EQ(li.closest("ul, div")->getAttribute("id"), "ul");
    EXPECT_EQ(li.closest("body > *")->getAttribute("id"), "ul");
    EXPECT_FALSE(li.closest("div"));
    // In matches(), :scope stands for the element the call is made on, so it can also be the right
    // end of a longer selector, as on the next line.
    EXPECT_TRUE(li.matches(":scope"));
    EXPECT_TRUE(li.matches("ul > :scope"));
    // A compiled list serves many calls, with prefixes or without.
    const css::SelectorList odd("li:nth-child(odd)");
    EXPECT_TRUE(li.matches(odd));
    EXPECT_EQ(li.closest(odd)->getAttribute("id"), "li3");
    EXPECT_EQ(odd.text(), "li:nth-child(odd)");
}

TEST(CssMatches, ScopedQueriesSeeTheWholeTreeButReturnDescendants) {
    Document doc{std::string(page), false, false};
    // The page has a single div, d1, so the type selector is enough to fetch it.
    Element& div = *css::querySelector(doc, "div");
    // "body p" finds p elements below div whose body is above it; div itself is never a result.
    EXPECT_EQ(ids(css::querySelectorAll(div, "body p")), "p1 p2 p3");
    EXPECT_EQ(ids(css::querySelectorAll(div, "div")), "");
    EXPECT_EQ(ids(css::querySelectorAll(div, ":scope > span")), "s1");
    EXPECT_EQ(ids(css::querySelectorAll(div, ":scope")), "");
    // The children of d1 are p1, p2, s1 and p3. The first p with another p before it is p2,
    // although p3 would qualify too.
    EXPECT_EQ(css::querySelector(div, "p ~ p")->getAttribute("id"), "p2");
    // The page does have li elements, but they lie outside d1.
    EXPECT_FALSE(css::querySelector(div, "li"));
    // On a document, :scope is the root.
    EXPECT_EQ(ids(css::querySelectorAll(doc, ":scope")), "html");
}

TEST(CssMatches, TextAndFragmentsNeverMatch) {
    Document doc{std::string(page), false, false};
    const Element& p1 = *css::querySelector(doc, "#p1");
    // The paragraph holds nothing but the word "one", so its first child is that text node.
    Element& text = p1.childNodes()[0];
    EXPECT_FALSE(text.matches("*"));
    // The parent p1 would match "*", so an empty answer means closest does not climb from a text
    // node to the elements above it.
    EXPECT_FALSE(text.closest("*"));
    const Ref<Element> fragment = doc.createDocumentFragment();
    EXPECT_FALSE(fragment->matches("*"));
}

// In a case-sensitive document names and values compare exactly.
TEST(CssMatches, XmlDocumentsCompareNamesExactly) {
    // Folder and folder differ in case alone, and so do their contents' counts in the queries
    // below. Passing true for both flags is what keeps them apart.
    Document doc{"<kml><Document><Folder Kind=\"A\"><name>x</name></Folder>"
                 "<folder><name type=\"T\">y</name></folder></Document></kml>",
                 true, true};
    EXPECT_EQ(css::querySelectorAll(doc, "Folder").size(), 1u);
    EXPECT_EQ(css::querySelectorAll(doc, "folder").size(), 1u);
    EXPECT_EQ(css::querySelectorAll(doc, "FOLDER").size(), 0u);
    EXPECT_EQ(css::querySelectorAll(doc, "[Kind]").size(), 1u);
    EXPECT_EQ(css::querySelectorAll(doc, "[kind]").size(), 0u);
    // The value in the document is "T". In the HTML page, type values ignore case without a flag,
    // but here the comparison needs the i flag, as the next line shows.
    EXPECT_EQ(css::querySelectorAll(doc, "[type=t]").size(), 0u);
    EXPECT_EQ(css::querySelectorAll(doc, "[type=t i]").size(), 1u);
    EXPECT_EQ(css::querySelectorAll(doc, "Folder > name:only-child").size(), 1u);
}

} // namespace
