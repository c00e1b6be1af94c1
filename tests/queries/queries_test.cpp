// Selector matching and the element queries, on trees built by hand.
#include "queries/tree_builder.hpp"
#include "support/case_name.hpp"

#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace quill::dom;
using quill::dom::testing::label;
using quill::dom::testing::labels;
using quill::dom::testing::LeakCheckedTest;
using quill::dom::testing::TreeBuilder;

// A tree whose root has no parent, made by a document that folds names (as one loaded without
// case sensitivity does) or not; the document keeps the nodes alive.
struct Fixture {
    // The lenient form passes two false flags to Document, the strict form uses the default
    // constructor. The tree is built in the body, after doc exists, because TreeBuilder makes its
    // nodes through doc.
    explicit Fixture(std::string_view shape, bool lenient = false)
        : doc(lenient ? Document(std::string(), false, false) : Document()) {
        root = TreeBuilder(doc).one(shape);
    }
    // The element labelled `name` (its id, or its tag when it has none), searched from the root.
    Element& find(std::string_view name) const {
        // The walk starts with the root itself, so "body" or "r" can name the start node. When
        // labels repeat, the first in pre-order wins. Text nodes are walked too, but their labels
        // carry quotes, as in 't'.
        for (Element& n : root->subtree())
            if (label(n) == name)
                return n;
        // The result is a reference, so a missing label cannot be reported as null. A mistyped
        // label in a case ends the test with this exception.
        throw std::invalid_argument("no node " + std::string(name));
    }

    // Must stay declared before root: members are destroyed in reverse order, so root lets go of
    // the tree while the document still exists.
    Document doc;
    Ref<Element> root;
};

// The tree of the ordering example: A holds p 1, div B (holding p 2) and p 3.
constexpr std::string_view orderingTree = "body(div#A(p#1 div#B(p#2) p#3))";

// One row of the parameterised tests. The views do not own their text, and the rows are kept until
// the tests run, so they must point at literals or other text of static lifetime.
struct QueryCase {
    std::string_view tree;
    std::string_view start; // label of the start node
    std::string_view selector;
    std::string_view expected; // labels of the results
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing test. It must stay in the namespace of QueryCase.
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << '"' << c.selector << "\" from " << c.start << " in " << c.tree;
}

// The selector and the start, readably; the index keeps selectors that differ only in
// punctuation apart.
std::string queryCaseName(const ::testing::TestParamInfo<QueryCase>& info) {
    const std::string text =
        std::string(info.param.selector) + " from " + std::string(info.param.start);
    return quill::dom::testing::nameFromText(text) + "_" + std::to_string(info.index);
}

// Each row of the three instantiations below runs through both TEST_P bodies, so a new row checks
// the full list and the first match together. WithParamInterface adds the parameter to a fixture
// that already has a test base class, where TestWithParam would bring a second one.
class SelectorQuery : public LeakCheckedTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(SelectorQuery, FindsTheExpectedNodesInOrder) {
    const QueryCase& c = GetParam();
    // The tree lives only inside the lambda. What leaves it is the label text, so the comparison
    // touches no node after the fixture is gone.
    const std::string got = [&] {
        Fixture f(c.tree);
        return labels(f.find(c.start).querySelectorAll(c.selector));
    }();
    EXPECT_EQ(got, c.expected);
}

// querySelector stops early where it can; it must still give the front of the full list.
TEST_P(SelectorQuery, FirstMatchIsTheFrontOfTheFullList) {
    const QueryCase& c = GetParam();
    Fixture f(c.tree);
    Element& start = f.find(c.start);
    const NodeList all = start.querySelectorAll(c.selector);
    const Ref<Element> first = start.querySelector(c.selector);
    // An empty list must go with an empty Ref. Otherwise the addresses are compared, not the
    // labels, since a different node could carry the same label.
    if (all.empty())
        EXPECT_FALSE(first);
    else
        EXPECT_EQ(first.get(), &all.front());
}

// Results come in finding order: grouped by the first step's match, not in document order.
INSTANTIATE_TEST_SUITE_P(Order, SelectorQuery,
                         ::testing::Values(QueryCase{orderingTree, "body", "div > p", "1 3 2"},
                                           QueryCase{orderingTree, "body", "div p", "1 2 3"},
                                           QueryCase{orderingTree, "body", "p", "1 2 3"},
                                           QueryCase{orderingTree, "body", "p, div", "1 2 3 A B"},
                                           QueryCase{orderingTree, "body", "p, p", "1 2 3 1 2 3"},
                                           QueryCase{orderingTree, "body", "div, div p",
                                                     "A B 1 2 3"},
                                           QueryCase{orderingTree, "body", "p,", "1 2 3 body"},
                                           QueryCase{orderingTree, "B", "   ", "B"},
                                           QueryCase{orderingTree, "B", "", ""},
                                           QueryCase{orderingTree, "body", "body", "body"},
                                           QueryCase{orderingTree, "A", "div", "A B"}),
                         queryCaseName);

// A leading combinator relates the first step to the start node: "> p" from A gives 1 and 3, while
// from body it gives nothing, as body's only child is A. "<" goes to the parent. In "p < div > p"
// the matches 1, 2, 3 have the parents A, B, A; the repeated A counts once, and the p children of
// A and then of B give "1 3 2".
INSTANTIATE_TEST_SUITE_P(
    Combinators, SelectorQuery,
    ::testing::Values(
        QueryCase{orderingTree, "A", "> p", "1 3"}, QueryCase{orderingTree, "A", "> div > p", "2"},
        QueryCase{orderingTree, "body", "> p", ""}, QueryCase{orderingTree, "A", " p", "1 2 3"},
        QueryCase{orderingTree, "A", "div  p", "2"},         // two spaces: an element in between
        QueryCase{orderingTree, "body", "div >", "1 B 3 2"}, // trailing combinator: any child
        QueryCase{orderingTree, "body", "p + div", "B"},
        QueryCase{orderingTree, "body", "p + p", ""},
        QueryCase{orderingTree, "body", "div + p", "3"},
        QueryCase{orderingTree, "body", "p ~ p", "3"},
        QueryCase{orderingTree, "body", "p ~ *", "B 3"},
        QueryCase{orderingTree, "body", "p < div", "A B"},
        QueryCase{orderingTree, "body", "p < *", "A B"},
        QueryCase{orderingTree, "body", "p < div < body", "body"},
        QueryCase{orderingTree, "2", "< div < div", "A"},
        QueryCase{orderingTree, "body", "p < div > p", "1 3 2"},
        QueryCase{orderingTree, "2", "+ p", ""}, QueryCase{orderingTree, "1", "~ p", "3"},
        QueryCase{orderingTree, "body", "body ~ p", ""}, // no parent, no siblings
        QueryCase{orderingTree, "body", "body < *", ""},
        // Text nodes between elements are not siblings in the element sense.
        QueryCase{"r(p#1 \"t\" p#2 \"u\" p#3)", "r", "p + p", "2 3"},
        QueryCase{"r(p#1 \"t\" p#2 \"u\" p#3)", "r", "p ~ p", "2 3"}),
    queryCaseName);

// Positions for :odd-child and :even-child count elements only and start at zero, so among five i
// elements the odd ones are 2 and 4. An empty text node still makes its parent non-empty, which
// keeps p 5 out of "p:empty". "!=" also accepts elements without the attribute, so "[lang!=en]"
// lists r as well. "|=" compares the parts between hyphens, so both "en-GB" and "x-en" match "en".
INSTANTIATE_TEST_SUITE_P(
    Tests, SelectorQuery,
    ::testing::Values(
        QueryCase{"r(a.x.y#1 a.x#2 a.xy#3 b.y#4)", "r", ".x", "1 2"},
        QueryCase{"r(a.x.y#1 a.x#2 a.xy#3 b.y#4)", "r", "a.y", "1"},
        QueryCase{"r(a.x.y#1 a.x#2 a.xy#3 b.y#4)", "r", ".x.y", "1"},
        QueryCase{"r(a.x.y#1 a.x#2 a.xy#3 b.y#4)", "r", "#3", "3"},
        QueryCase{"r(a.x.y#1 a.x#2 a.xy#3 b.y#4)", "r", "b#3", ""},
        QueryCase{"r(a.x.y#1 a.x#2 a.xy#3 b.y#4)", "r", "*", "r 1 2 3 4"},
        QueryCase{"r(a.x.y#1 a.x#2 a.xy#3 b.y#4)", "r", "A", ""},
        QueryCase{"r(a#1[href=x] a#2 a#3[href=])", "r", "a[href]", "1 3"},
        QueryCase{"r(a#1[href=x] a#2 a#3[href=])", "r", ":link", "1 3"},
        QueryCase{"r(a#1[href=x] a#2 a#3[href=])", "r", "[href=x]", "1"},
        QueryCase{"r(a#1[href=x] a#2 a#3[href=])", "r", "[HREF=x]", ""},
        QueryCase{"r(a#1[t=abc] a#2[t=bcd] a#3[t=b])", "r", "[t^=b]", "2 3"},
        QueryCase{"r(a#1[t=abc] a#2[t=bcd] a#3[t=b])", "r", "[t$=c]", "1"},
        QueryCase{"r(a#1[t=abc] a#2[t=bcd] a#3[t=b])", "r", "[t*=bc]", "1 2"},
        QueryCase{"r(a#1[t=abc] a#2[t=bcd] a#3[t=b])", "r", "[t*=B]", ""},
        QueryCase{"r(a#1[t=x y] a#2[t=xy] a#3[t=y  x])", "r", "[t~=x]", "1 3"},
        // Words found inside longer words, at either end, beside double spaces.
        QueryCase{"r(a#1[class=xx x] a#2[class=xx] a#3[class=x-y] a#4[class= x])", "r", ".x",
                  "1 4"},
        QueryCase{"r(a#1[class=y xx] a#2[class=yx] a#3[class=xy  y] a#4[class=y])", "r", ".y",
                  "1 3 4"},
        QueryCase{"r(a#1[t=x  y] a#2[t=x y] a#3[t=x])", "r", "[t~=\"x y\"]", ""},
        QueryCase{"r(a#1[l=en] a#2[l=en-GB] a#3[l=x-en] a#4[l=english])", "r", "[l|=en]", "1 2 3"},
        QueryCase{"r(a#1[l=en] a#2[l=fr] a#3)", "r", "a[l!=en]", "2 3"},
        QueryCase{"r(a#1[l=en] a#2[l=fr] a#3)", "r", "[lang!=en]", "r 1 2 3"},
        QueryCase{"r(a#1[title=a b] a#2[title=a])", "r", "[title=\"a b\"]", "1"},
        QueryCase{"r(a#1[v=\"\"] a#2[v=x])", "r", "[v=\"\"]", "1"},
        QueryCase{"r(p#1(b#2) p#3(\" \") p#4 p#5(\"\"))", "r", "p:empty", "4"},
        QueryCase{"r(p#1(b#2) p#3(\" \") p#4)", "r", ":empty", "2 4"},
        QueryCase{"r(p#1(b#2) p#3)", "r", ":root", "r"},
        QueryCase{"r(p#1(b#2) p#3)", "1", ":root", ""},
        QueryCase{"r(i#1 \"t\" i#2 \"t\" i#3 i#4 i#5)", "r", ":odd-child", "2 4"},
        QueryCase{"r(i#1 \"t\" i#2 \"t\" i#3 i#4 i#5)", "r", "i:even-child", "1 3 5"},
        QueryCase{"r(i#1 \"t\" i#2 \"t\" i#3 i#4 i#5)", "r", ":odd-child:even-child", ""},
        QueryCase{"r(\"t\" i#1 i#2 i#3 \"t\")", "r", "i:first-child", "1"},
        QueryCase{"r(\"t\" i#1 i#2 i#3 \"t\")", "r", "i:last-child", "3"},
        QueryCase{"r(\"t\" i#1 i#2 i#3 \"t\")", "r", "i:only-child", ""},
        QueryCase{"r(i#1(b#2) i#3)", "r", ":only-child", "2"},
        QueryCase{"r(a#1[nothing=1][FIXME=2])", "r", "a:hover", "1"},
        QueryCase{"r(a#1)", "r", "a:hover", ""}, QueryCase{"r(a#1)", "r", "a:nth-child(5)", "1"}),
    queryCaseName);

class SelectorMatching : public LeakCheckedTest {};

TEST_F(SelectorMatching, CollectKeepsRepeatsAndSelectRemovesThem) {
    Fixture f(orderingTree);
    const Selector s = compileSelector("div p");
    // The div step matches A and B. A contributes 1, 2, 3 and B contributes 2 again, so the raw
    // list has four entries and removing repeats leaves three.
    EXPECT_EQ(labels(collectMatches(s.steps, *f.root)), "1 2 3 2");
    EXPECT_EQ(labels(uniqueInOrder(collectMatches(s.steps, *f.root))), "1 2 3");
    EXPECT_EQ(labels(s.select(*f.root)), "1 2 3");
    // With no steps there is nothing to move away from the start node, so the start node is itself
    // the result.
    EXPECT_EQ(labels(collectMatches({}, f.find("B"))), "B");

    // The first occurrence decides the place: 2 1 2 1 becomes 2 1. The list is neither sorted nor
    // put into document order.
    std::vector<Element*> list = {&f.find("2"), &f.find("1"), &f.find("2"), &f.find("1")};
    EXPECT_EQ(labels(uniqueInOrder(list)), "2 1");
}

TEST_F(SelectorMatching, OneStepSelectorsListANodeInTwoListsOnce) {
    // The walk reaches p 2 (under B) and B's subtree a second time; the repeats are found only
    // once the walk meets a node away from the list slot it names.
    Fixture f(orderingTree);
    // Appending does not take B out of A's child list, so B now hangs under both p 1 and A. A walk
    // from the root meets 1, B, 2 and then B, 2 again before it reaches 3.
    f.find("1").appendChild(Ref<Element>(&f.find("B")));
    EXPECT_EQ(labels(compileSelector("p").select(*f.root)), "1 2 3");
    EXPECT_EQ(labels(compileSelector("div").select(*f.root)), "A B");
    // The same node twice in one list.
    f.root->appendChild(Ref<Element>(&f.find("3")));
    // p 3 is now a child of A and of body, so a walk from the root meets it twice and the result
    // must still name it once.
    EXPECT_EQ(labels(compileSelector("p").select(*f.root)), "1 2 3");
    // Starting at A leaves out the entry of 3 under body; here only B and its p 2 are met twice.
    EXPECT_EQ(labels(compileSelector("*").select(f.find("A"))), "A 1 B 2 3");
}

TEST_F(SelectorMatching, AcceptsTestsOnlyTheNodeItself) {
    Fixture f("r(p#1 \"t\")");
    SelectorPart part;
    // Null is an allowed argument and is simply not accepted, so a caller may pass a missing
    // neighbour or parent without checking it first.
    EXPECT_FALSE(part.accepts(nullptr));
    // A part without a tag or any test accepts every element, which is how "*" behaves in the
    // cases above.
    EXPECT_TRUE(part.accepts(f.root.get()));
    EXPECT_FALSE(part.accepts(&f.root->childNodes()[1])); // a text node never matches a step
    // Even a tag equal to the text node's own name does not help: the node kind is decided before
    // the name can matter. Compare getElementsByTagName("#text"), which does find text nodes.
    part.tag = "#text";
    EXPECT_FALSE(part.accepts(&f.root->childNodes()[1]));
    part.tag = "p";
    part.combinator = 1; // plays no part in accepts
    EXPECT_TRUE(part.accepts(&f.find("1")));
    // A combinator code outside the known set relates nothing.
    Selector odd{{SelectorPart{}}};
    // The step itself has no test and would accept any element, so the empty result comes from the
    // combinator code alone.
    odd.steps[0].combinator = 9;
    EXPECT_EQ(odd.select(*f.root).size(), 0u);
}

TEST_F(SelectorMatching, SelectEqualsUniqueCollectOnRandomTrees) {
    // Selecting skips work that can only produce repeats; it must still give exactly the
    // distinct results of collecting, in the same order, also when a node sits in two lists.
    std::mt19937 random(12345);
    // The fixed seed repeats the same sequence of draws on every run, so the round number and
    // selector text printed on a failure can be used to find the case again.
    const char* tags[] = {"a", "b", "c"};
    const char* combinators[] = {" ", " > ", " + ", " ~ ", " < ", "  "};
    // The empty string stands twice, so two draws in eight add no test. That keeps enough
    // selectors broad, as long chains of narrow tests would mostly compare empty lists.
    const char* tests[] = {"",           "",       ":first-child", ".k",
                           ":odd-child", ":empty", ":last-child",  ":even-child"};
    for (int round = 0; round < 400; ++round) {
        Document doc;
        // Index 0 is the root and is an element. Later code relies on both: the search for a
        // parent can always end there, and the extra appends pick their child from index 1
        // upwards.
        std::vector<Ref<Element>> nodes{doc.createElement("a")};
        // Every fourth tree is wide, so that long child lists are indexed.
        const bool wide = round % 4 == 0;
        // Wide trees have 150 to 299 nodes, the others 5 to 44, the root included. The size is
        // never below 5, so the later "% (size - 1)" cannot divide by zero.
        const int size =
            wide ? 150 + static_cast<int>(random() % 150) : 5 + static_cast<int>(random() % 40);
        for (int i = 1; i < size; ++i) {
            Ref<Element> node = random() % 5 == 0 ? Ref<Element>(doc.createTextNode("t"))
                                                  : doc.createElement(tags[random() % 3]);
            if (node->nodeType() == 1 && random() % 4 == 0)
                node->setAttribute("class", "k");
            std::size_t parent = random() % nodes.size();
            // In a wide tree about two nodes in three go under one of the first two nodes, which
            // makes their child lists long. The min covers the first pass, when only the root
            // exists.
            if (wide && random() % 3 != 0)
                parent = random() % std::min<std::size_t>(2, nodes.size());
            // Draws again until the parent is an element, since one node in five is text. The loop
            // can end because nodes[0] is an element.
            while (nodes[parent]->nodeType() != 1)
                parent = random() % nodes.size();
            nodes[parent]->appendChild(node);
            nodes.push_back(node);
        }
        // Put a few subtrees into a second list; appendChild refuses cycles.
        for (int extra = 0; extra < 3; ++extra) {
            // A refused append leaves this round with one shared node fewer, which does no harm to
            // the comparison, so the error is dropped. The child index runs from 1 to size - 1 and
            // never names the root.
            try {
                nodes[random() % nodes.size()]->appendChild(nodes[1 + random() % (size - 1)]);
            } catch (const Error&) {
            }
            // The same node twice in one list.
            try {
                nodes[0]->appendChild(nodes[1 + random() % (size - 1)]);
            } catch (const Error&) {
            }
        }
        for (int q = 0; q < 10; ++q) {
            std::string text = std::string(tags[random() % 3]) + tests[random() % 8];
            // One to four steps, each with its own tag and test, joined by a random combinator;
            // the two-space one takes part as well.
            const int steps = 1 + static_cast<int>(random() % 4);
            for (int s = 1; s < steps; ++s)
                text += std::string(combinators[random() % 6]) + tags[random() % 3] +
                        tests[random() % 8];
            const Selector selector = compileSelector(text);
            // Two queries in three start at the root, the rest at any node, which may be a text
            // node or one that sits in several lists.
            Element& start = *nodes[random() % 3 == 0 ? random() % nodes.size() : 0];
            std::vector<Element*> selected;
            for (Element& n : selector.select(start))
                selected.push_back(&n);
            // Compares addresses in order. The plain collection followed by removal of repeats is
            // the reference result, so a shortcut in select that drops, adds or reorders a node
            // shows up here.
            EXPECT_EQ(selected, uniqueInOrder(collectMatches(selector.steps, start)))
                << text << " in round " << round;
        }
    }
}

// Past a few dozen children the first and last element child are remembered per query; runs of
// text nodes keep them away from the ends of the list.
TEST_F(SelectorMatching, EdgeChildTestsOnLongListsWithTextRuns) {
    // Seventy text nodes in a row, enough to take the child list past the length at which the edge
    // children are remembered. The run stands on both sides of the elements in most trees.
    std::string run;
    for (int i = 0; i < 70; ++i)
        run += "\"t\" ";
    struct Case {
        std::string tree;
        std::string_view selector;
        std::string_view expected;
    };
    const Case cases[] = {
        {"r(" + run + "i#1 \"t\" i#2 \"t\" i#3 " + run + ")", "i:first-child", "1"},
        {"r(" + run + "i#1 \"t\" i#2 \"t\" i#3 " + run + ")", "i:last-child", "3"},
        {"r(" + run + "i#1 \"t\" i#2 \"t\" i#3 " + run + ")", ":only-child", ""},
        {"r(" + run + "b#1 " + run + ")", ":only-child", "1"},
        {"r(" + run + "b#1 " + run + ")", "b:first-child:last-child", "1"},
        {"r(" + run + ")", ":first-child", ""},
        {"r(" + run + "b#1 " + run + " i#2)", "i:first-child", ""},
    };
    // Each tree is checked by three routes: the full query, the early-stopping one and the plain
    // collection. They have to agree although they may find the edge children differently.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        Fixture f(c.tree);
        EXPECT_EQ(labels(f.root->querySelectorAll(c.selector)), c.expected);
        const Ref<Element> first = f.root->querySelector(c.selector);
        // The expected first label is the text up to the first space. Without a space find gives
        // npos and substr keeps the whole text; an empty expectation stands for no match.
        EXPECT_EQ(first ? label(*first) : "", c.expected.substr(0, c.expected.find(' ')));
        const Selector selector = compileSelector(c.selector);
        // No removal of repeats is needed before comparing: these selectors have a single step,
        // and no node sits in two lists.
        EXPECT_EQ(labels(collectMatches(selector.steps, *f.root)), c.expected);
    }
}

TEST_F(SelectorMatching, SelectorsOfAnyLengthNeedNoRecursion) {
    // The steps run as frames of one loop: a selector of 100,000 steps must not exhaust the stack.
    Ref<Element> top = Element::create("a");
    Element* node = top.get();
    // Builds a chain of four elements, top included. After the first "< a > a" the lower three
    // remain; their parents are the upper three, whose children are the same lower three again, so
    // further rounds do not change the count.
    for (int i = 0; i < 3; ++i)
        node = &node->appendChild(Element::create("a"));
    std::string selector = "a";
    for (int i = 0; i < 50'000; ++i)
        selector += " < a > a";
    // "a" finds all four; each "< a > a" maps them to the parents' children: the lower three.
    EXPECT_EQ(top->querySelectorAll(selector).size(), 3u);
    // One step for the leading "a" and two for each of the 50,000 rounds.
    EXPECT_EQ(compileSelector(selector).steps.size(), 100'001u);
}

class ElementQueries : public LeakCheckedTest {};

TEST_F(ElementQueries, StartElementIsACandidate) {
    Fixture f("Document(Folder#f1(name Folder#f2(name)) Placemark)");
    EXPECT_EQ(&f.root->requireFirstMatch("Document"), f.root.get());
    EXPECT_EQ(labels(f.root->getElementsByTagName("Document")), "Document");
    Element& folder = f.find("f1");
    // The folder finds itself before its nested f2, because the start node is tested first. Code
    // that wants only nodes below must use a combinator, as "> Folder" does further down.
    EXPECT_EQ(f.find("f1").querySelector("Folder").get(), &folder);
    EXPECT_EQ(labels(folder.getElementsByTagName("Folder")), "f1 f2");
    EXPECT_EQ(f.root->querySelector("document"), nullptr);
    EXPECT_EQ(labels(f.root->querySelectorAll("> Folder")), "f1");
}

TEST_F(ElementQueries, CaseSensitiveDocumentMatchesTagsExactly) {
    Fixture f("kml(Document(Folder))");
    EXPECT_EQ(f.root->requireFirstMatch("Document").tagName(), "Document");
    EXPECT_EQ(f.root->querySelector("document"), nullptr);
    EXPECT_EQ(f.root->querySelector("DOCUMENT"), nullptr);
    EXPECT_TRUE(f.root->getElementsByTagName("folder").empty());
}

TEST_F(ElementQueries, LenientDocumentFoldsSelectorTagsOnly) {
    // A lenient document stores lower-case tag names; selector tags are folded to match.
    Fixture f("html(div#d.Big(p#p1[data-X=V]) DIV#odd)", true);
    // The tree text says "DIV" for the second element too; its stored name is folded when the
    // document creates it, so both answer to the same selector.
    EXPECT_EQ(f.find("d").tagName(), "div");
    EXPECT_EQ(labels(f.root->querySelectorAll("DIV")), "d odd");
    EXPECT_EQ(labels(f.root->getElementsByTagName("DIV")), "d odd");
    EXPECT_EQ(labels(f.root->querySelectorAll("Div > P")), "p1");
    EXPECT_EQ(labels(f.root->querySelectorAll(".Big")), "d");
    EXPECT_EQ(labels(f.root->querySelectorAll(".big")), "");
    EXPECT_EQ(labels(f.root->querySelectorAll("#D")), "");
    EXPECT_EQ(labels(f.root->getElementsByClassName("Big")), "d");

    // The flag is read when a query builds its selectors: no folding once reset clears it.
    f.doc.reset();
    // f.root still holds the tree after the reset, and the stored names stay "div". An unfolded
    // "DIV" therefore matches nothing.
    EXPECT_EQ(labels(f.root->querySelectorAll("DIV")), "");
    EXPECT_EQ(labels(f.root->getElementsByTagName("DIV")), "");
}

TEST_F(ElementQueries, DetachedElementsQueryCaseSensitively) {
    Ref<Element> detached = Element::create("Div");
    detached->appendChild(Element::create("P"));
    // Element::create makes nodes without a document, so there is no flag to ask for folding, and
    // both stored names and selector tags keep their case.
    EXPECT_EQ(labels(detached->querySelectorAll("Div > P")), "P");
    EXPECT_EQ(labels(detached->querySelectorAll("Div, P")), "Div P");
    EXPECT_EQ(labels(detached->querySelectorAll("div")), "");
    EXPECT_EQ(labels(detached->getElementsByTagName("P")), "P");
}

TEST_F(ElementQueries, ResultsAreSnapshots) {
    Fixture f("r(p#1)");
    // The list is filled when the query returns. The p appended next has no id and is labelled by
    // its tag, which is why only the second query shows it.
    const NodeList before = f.root->querySelectorAll("p");
    f.root->appendChild(f.doc.createElement("p"));
    EXPECT_EQ(labels(before), "1");
    EXPECT_EQ(labels(f.root->querySelectorAll("p")), "1 p");
}

TEST_F(ElementQueries, TagNameSearchSeesEveryNodeKindAndHasNoWildcard) {
    Fixture f("r(p(\"a\" b(\"c\")) \"d\")");
    // This search compares node names and nothing else, so "#text" is an ordinary name here, while
    // "*" would have to be a node's actual name.
    EXPECT_EQ(labels(f.root->getElementsByTagName("#text")), "'a' 'c' 'd'");
    EXPECT_EQ(labels(f.root->getElementsByTagName("*")), "");
    EXPECT_EQ(labels(f.root->getElementsByTagName("")), "");
    Ref<Element> fragment = f.doc.createDocumentFragment();
    fragment->appendChild(f.doc.createElement("p"));
    EXPECT_EQ(labels(fragment->getElementsByTagName("#fragment")), "#fragment");
    // "*" as a selector accepts the fragment as its own start node, although it refuses text
    // nodes.
    EXPECT_EQ(labels(fragment->querySelectorAll("*")), "#fragment p");
}

TEST_F(ElementQueries, QueriesFromATextNode) {
    Fixture f("r(\"t\")");
    Element& text = f.root->childNodes()[0];
    EXPECT_TRUE(text.querySelectorAll("*").empty());
    EXPECT_TRUE(text.querySelectorAll("#text").empty());
    // Empty and blank selectors differ: the empty one yields nothing, the blank one yields the
    // start node, even when that is a text node that "*" refuses.
    EXPECT_EQ(labels(text.querySelectorAll("")), "");
    EXPECT_EQ(labels(text.querySelectorAll(" ")), "'t'");
    EXPECT_EQ(labels(text.querySelectorAll("< r")), "r");
    EXPECT_EQ(labels(text.getElementsByTagName("#text")), "'t'");
}

TEST_F(ElementQueries, SiblingFromATextNodeStartsBeforeTheFirstElement) {
    Fixture f("r(p#1 \"t\" p#2 p#3)");
    Element& text = f.root->childNodes()[1];
    // The text stands between p 1 and p 2, yet "+" gives 1 and "~" gives all three: the search
    // begins at the front of the parent's elements, not at the text's own place.
    EXPECT_EQ(labels(text.querySelectorAll("+ p")), "1");
    EXPECT_EQ(labels(text.querySelectorAll("~ p")), "1 2 3");
}

TEST_F(ElementQueries, GetElementByIdReturnsTheFirstInWalkOrder) {
    Fixture f("r#top(a(b#x) c#x d#)");
    // The walk is in pre-order, so b, which is inside a, comes before its parent's sibling c with
    // the same id.
    EXPECT_EQ(f.root->getElementById("x").get(), &f.find("a").childNodes()[0]);
    EXPECT_EQ(f.root->getElementById("top").get(), f.root.get());
    EXPECT_EQ(f.root->getElementById("X"), nullptr);
    EXPECT_EQ(f.root->getElementById("nope"), nullptr);
    // An absent id reads as the empty string, so "" finds the first node without one.
    EXPECT_EQ(f.root->getElementById("").get(), &f.find("a"));
    // find("x") gives b, whose id is not empty and which has no children, so nothing in its
    // subtree reads as "".
    EXPECT_EQ(f.find("x").getElementById("").get(), nullptr);
}

TEST_F(ElementQueries, ClassNameIsReadAsSelectorText) {
    Fixture f("r(a.a(b#1 c#2) b#3)");
    EXPECT_EQ(labels(f.root->getElementsByClassName("a")), "a");
    // The argument reads as if it followed a dot: "a b" means a b element below class a, not an
    // element with both classes, so b 3 outside the a element is left out.
    EXPECT_EQ(labels(f.root->getElementsByClassName("a b")), "1");
    EXPECT_EQ(labels(f.root->getElementsByClassName("a > c")), "2");
    EXPECT_THROW(f.root->getElementsByClassName("a=b"), SelectorError);
}

TEST_F(ElementQueries, RefusedSelectorsThrowFromEveryQuery) {
    Fixture f("r(p)");
    EXPECT_THROW(f.root->querySelectorAll("p=1"), SelectorError);
    EXPECT_THROW(f.root->querySelector("p]"), SelectorError);
    // One refused alternative refuses the whole selector, even though "p" before it would have
    // matched. The comma inside the quotes does not rescue the second one.
    EXPECT_THROW(f.root->elementsMatching("p, [a=\"x,y\"]"), SelectorError);
    EXPECT_THROW(f.root->requireFirstMatch("a - b"), SelectorError);
}

// An absent filter and an empty one are different requests: nullopt takes the next node of any
// kind, while "" is a filter that nothing in these cases passes.
struct SiblingCase {
    std::string_view from;
    bool previous;
    std::optional<std::string_view> filter;
    std::string_view expected; // label, or "none"
};

TEST_F(ElementQueries, SiblingLookupsWithAndWithoutFilters) {
    Fixture f("r(p#1 \"t1\" p#2 \"t2\" x#3 p#4 \"t3\")");
    const SiblingCase cases[] = {
        {"4", true, "*", "3"},
        {"4", true, std::nullopt, "3"},
        {"4", true, "p", "2"},
        {"3", true, std::nullopt, "'t2'"},
        {"3", true, "*", "2"},
        {"1", true, std::nullopt, "none"},
        {"1", true, "*", "none"},
        {"1", false, "*", "2"},
        {"1", false, std::nullopt, "'t1'"},
        {"1", false, "x", "3"},
        {"1", false, "#text", "'t1'"},
        {"4", false, std::nullopt, "'t3'"},
        {"4", false, "*", "none"},
        {"2", false, "P", "none"},
        {"2", false, "", "none"},
        {"r", false, std::nullopt, "none"},
        {"r", true, "*", "none"},
    };
    // "*" skips text nodes: from 3 backwards it passes 't2' and gives 2. Unlike a selector step,
    // the filter does accept "#text". A node without a parent, such as r, has no siblings in
    // either direction.
    for (const SiblingCase& c : cases) {
        const Element& from = f.find(c.from);
        const Element* got =
            c.previous ? from.previousSibling(c.filter) : from.nextSibling(c.filter);
        EXPECT_EQ(got ? label(*got) : "none", c.expected)
            << (c.previous ? "previous" : "next") << " of " << c.from << " filter "
            << c.filter.value_or("(none)");
    }
    // A text node looks up its siblings the same way.
    Element& t2 = f.root->childNodes()[3];
    EXPECT_EQ(label(*t2.previousSibling("*")), "2");
    EXPECT_EQ(label(*t2.nextSibling()), "3");
}

TEST_F(ElementQueries, RequireFirstMatchNamesTheCallersLocation) {
    Fixture f("kml(Placemark)");
    EXPECT_EQ(&f.root->requireFirstMatch("Placemark"), &f.root->childNodes()[0]);
    // The offset must lead to the requireFirstMatch call inside the try block, two lines below
    // this one. Inserting or removing a line between them, even a comment, makes the line check
    // fail.
    const std::uint32_t line = __LINE__ + 2;
    try {
        f.root->requireFirstMatch("Document");
        FAIL() << "found";
    } catch (const ElementNotFoundException& e) {
        EXPECT_EQ(e.message(), "Element of type 'Element' matching {Document} not found.");
        // The location carries the bare file name without directories, so the check does not
        // depend on where the sources are built.
        EXPECT_EQ(e.sourceFile(), "queries_test.cpp");
        EXPECT_EQ(e.sourceLine(), line);
        EXPECT_FALSE(e.cause());
        EXPECT_EQ(e.qualifiedName(), "quill.dom.ElementNotFoundException");
    }
    // The selector text goes into the message unchanged.
    try {
        // Here the location is passed explicitly instead of being filled in by default; the
        // message has to be the same in form.
        f.root->requireFirstMatch(" a > {b} ", quill::dom::SourceLocation::current());
        FAIL() << "found";
    } catch (const ElementNotFoundException& e) {
        EXPECT_EQ(e.message(), "Element of type 'Element' matching { a > {b} } not found.");
    }
}

TEST_F(ElementQueries, DocumentForwardsToItsRoot) {
    const Document doc("<kml><Document id=\"d\"><Folder id=\"f\"><name/></Folder>"
                       "<Folder id=\"g\"/></Document></kml>",
                       true, true);
    EXPECT_EQ(labels(doc.getElementsByTagName("Folder")), "f g");
    EXPECT_EQ(labels(doc.querySelectorAll("Folder > name")), "name");
    // The element d encloses both folders but comes last, because results are grouped by
    // alternative in the order the selector lists them.
    EXPECT_EQ(labels(doc.elementsMatching("Folder, Document")), "f g d");
    EXPECT_EQ(label(*doc.querySelector("Folder")), "f");
    EXPECT_EQ(label(*doc.getElementById("g")), "g");
    EXPECT_EQ(labels(doc.matchCollection("Folder").elements), "f g");
    EXPECT_EQ(label(doc.requireFirstMatch("Document")), "d");
    try {
        doc.requireFirstMatch("Nothing");
        FAIL() << "found";
    } catch (const ElementNotFoundException& e) {
        EXPECT_EQ(e.message(), "Element of type 'Element' matching {Nothing} not found.");
        // Located at the library's forwarding call, not here.
        EXPECT_EQ(e.sourceFile(), "queries.cpp");
        // Only a positive line number is required, so moving code about in queries.cpp does not
        // break this test.
        EXPECT_GT(e.sourceLine(), 0u);
    }
}

TEST_F(ElementQueries, DocumentWithoutRootRefusesQueries) {
    const Document doc;
    const auto expectNoRoot = [](auto&& query) {
        // Passes only when the query throws an Error with exactly this message. The not-found
        // handler stands before the general one because handlers are tried in order, and a missing
        // root must be told apart from a selector that matched nothing.
        try {
            query();
            ADD_FAILURE() << "no failure";
        } catch (const ElementNotFoundException&) {
            ADD_FAILURE() << "reported as not found";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "the document has no root element to query");
        }
    };
    expectNoRoot([&] { doc.getElementById("x"); });
    expectNoRoot([&] { doc.querySelector("p"); });
    expectNoRoot([&] { doc.querySelectorAll("p"); });
    expectNoRoot([&] { doc.elementsMatching("p"); });
    expectNoRoot([&] { doc.getElementsByTagName("p"); });
    expectNoRoot([&] { doc.requireFirstMatch("p"); });
    expectNoRoot([&] { doc.matchCollection("p"); });
}

TEST_F(ElementQueries, DeepTreesNeedNoRecursionAndStayLinear) {
    // The tree is a single chain of a million elements, div at even depths and p at odd ones, so
    // there are 500,000 of each. Any step that recursed once per level would risk exhausting the
    // stack, including the release of the tree at the end.
    constexpr int depth = 1'000'000;
    Document doc;
    Ref<Element> top = doc.createElement("div");
    Element* node = top.get();
    for (int i = 1; i < depth; ++i)
        node = &node->appendChild(doc.createElement(i % 2 ? "p" : "div"));
    node->appendChild(doc.createTextNode("leaf"));
    EXPECT_EQ(top->getElementsByTagName("div").size(), static_cast<std::size_t>(depth / 2));
    EXPECT_EQ(top->querySelectorAll("p").size(), static_cast<std::size_t>(depth / 2));
    // Each of these would walk the subtree below every match again without the repeat skipping.
    EXPECT_EQ(top->querySelectorAll("div div").size(), static_cast<std::size_t>(depth / 2 - 1));
    // A match needs a p and a div above it. That holds for each div except the top one, hence one
    // fewer than the number of divs.
    EXPECT_EQ(top->querySelectorAll("div p div").size(), static_cast<std::size_t>(depth / 2 - 1));
    EXPECT_EQ(top->querySelectorAll("div > p").size(), static_cast<std::size_t>(depth / 2));
    // The innermost p is the only element without an element child, and the text "leaf" keeps it
    // from being empty.
    EXPECT_EQ(top->querySelectorAll(":empty").size(), 0u);
    // The first alternative finds nothing, for the same reason, so the answer has to come from the
    // second one.
    EXPECT_EQ(label(*top->querySelector("p:last-child:empty, p < div:first-child")), "div");
    EXPECT_EQ(top->getElementById("none"), nullptr);
    // The p just below the top has a div parent but no grandparent, so it contributes nothing;
    // each of the other 499,999 leads to a different p.
    EXPECT_EQ(top->querySelectorAll("p < div < p").size(), static_cast<std::size_t>(depth / 2 - 1));
}

TEST_F(ElementQueries, RunOnAConstElement) {
    Fixture f("body(div#A.x(p#1 p#2) p#3)");
    const Element& root = *f.root;
    // A const start gives back the very nodes of the tree, as the address comparisons show, not
    // copies of them.
    EXPECT_EQ(root.getElementById("2").get(), &f.find("2"));
    EXPECT_EQ(root.querySelector("body").get(), f.root.get());
    EXPECT_EQ(labels(root.querySelectorAll("div > p")), "1 2");
    EXPECT_EQ(labels(root.elementsMatching("p")), "1 2 3");
    EXPECT_EQ(labels(root.getElementsByClassName("x")), "A");
    EXPECT_EQ(labels(root.getElementsByTagName("p")), "1 2 3");
    EXPECT_EQ(&root.requireFirstMatch("#3"), &f.find("3"));
    std::string walked;
    for (Element& n : root.subtree())
        walked += label(n) + " ";
    // The walk over a const element is also in pre-order and includes its start. The space at the
    // end comes from the loop above.
    EXPECT_EQ(walked, "body A 1 2 3 ");
}

} // namespace
