/*
 * Checks nodes, documents and the handles that hold them through small trees built in code rather
 * than parsed from markup. Elements come either from the static factories, with no owner document,
 * or from a Document, and appending links a child to its parent and can change its owner. The
 * first tests cover classes, text, refused appends, listeners and observers. The lifetime tests
 * drop handles in inner scopes and then look at what the remaining handles still reach. List and
 * handle types follow, partly checked at compile time. The shared fixture adds a leak check to
 * each test.
 */
#include <quill/dom/document.hpp>
#include <quill/dom/element_stream.hpp>
#include <quill/dom/error.hpp>
#include <quill/dom/forms.hpp>
#include <quill/dom/node.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <iterator>
#include <ranges>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

// Every test must leave no region alive: nodes and documents are freed when handles go.
class NodeTest : public quill::dom::testing::LeakCheckedTest {
protected:
};

// The class a node was made as, as far as the element classes go.
enum class Made { element, link, cell, row, form, table };

// The casts run in order and the first match wins, so a class derived from another in this chain
// would have to be tested before its base. Anything unmatched counts as a plain element.
Made madeAs(Element& e) {
    if (dynamic_cast<Link*>(&e))
        return Made::link;
    if (dynamic_cast<TableCell*>(&e))
        return Made::cell;
    if (dynamic_cast<TableRow*>(&e))
        return Made::row;
    if (dynamic_cast<Form*>(&e))
        return Made::form;
    if (dynamic_cast<Table*>(&e))
        return Made::table;
    return Made::element;
}

// The pairs differ in one respect each: "A" and "BR" show that matching is case-sensitive, "abbr"
// that a shared first letter is not enough, and the empty name that it is accepted as a plain
// element.
TEST_F(NodeTest, FactoryChoosesClassAndEmptyFlagByExactName) {
    struct {
        const char* tag;
        Made made;
        bool empty;
    } cases[] = {
        {"a", Made::link, false},       {"A", Made::element, false},
        {"td", Made::cell, false},      {"th", Made::cell, false},
        {"tr", Made::row, false},       {"form", Made::form, false},
        {"table", Made::table, false},  {"br", Made::element, true},
        {"BR", Made::element, false},   {"source", Made::element, true},
        {"abbr", Made::element, false}, {"", Made::element, false},
    };
    for (const auto& c : cases) {
        Ref<Element> e = Element::create(c.tag);
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(e->tagName(), c.tag);
        EXPECT_EQ(madeAs(*e), c.made);
        EXPECT_EQ(e->emptyElementTag(), c.empty);
        EXPECT_EQ(e->nodeType(), 1);
        // The static factory takes no document, so a fresh element has neither owner nor parent
        // until it is appended somewhere.
        EXPECT_FALSE(e->ownerDocument());
        EXPECT_EQ(e->parentNode(), nullptr);
    }
}

// The pieces are "a", then "b" from inside the element, then the raw source, which adds nothing,
// then " d " with its spaces kept, giving "ab d ". All four are child nodes, but only the b
// element is an element child.
TEST_F(NodeTest, InnerTextConcatenatesTextBelowAndSkipsRawSource) {
    Ref<Element> p = Element::create("p");
    p->appendChild(TextNode::create(nullptr, "a"));
    Ref<Element> b = Element::create("b");
    b->appendChild(TextNode::create(nullptr, "b"));
    p->appendChild(b);
    p->appendChild(RawSource::create(nullptr, "<i>c</i>"));
    p->appendChild(TextNode::create(nullptr, " d "));
    EXPECT_EQ(p->innerText(), "ab d ");
    EXPECT_EQ(p->childNodes().size(), 4u);
    EXPECT_EQ(p->elementChildren().size(), 1u);
    EXPECT_EQ(p->firstChild()->nodeValue(), "a");
    EXPECT_EQ(p->lastChild()->nodeValue(), " d ");
}

TEST_F(NodeTest, NodeKindsReportTypeValueAndNoText) {
    Ref<TextNode> t = TextNode::create(nullptr, "abc");
    EXPECT_EQ(t->nodeType(), 3);
    EXPECT_EQ(t->nodeValue(), "abc");
    // innerText gathers text from below a node, and a text node has nothing below it, so its own
    // contents are reached through nodeValue or contents instead.
    EXPECT_EQ(t->innerText(), "");
    EXPECT_EQ(t->tagName(), "#text");
    EXPECT_EQ(t->children().size(), 0u);
    EXPECT_EQ(t->firstChild(), nullptr);
    Ref<RawSource> r = RawSource::create(nullptr, "<b>x</b>");
    EXPECT_EQ(r->nodeType(), 100);
    EXPECT_EQ(r->nodeValue(), "<b>x</b>");
    EXPECT_EQ(r->tagName(), "#raw");
    Ref<Element> empty = Element::create("div");
    EXPECT_EQ(empty->innerText(), "");
    EXPECT_EQ(empty->firstChild(), nullptr);
    EXPECT_EQ(empty->lastChild(), nullptr);
    // An element has no value of its own; the result is an empty string, not an error.
    EXPECT_EQ(empty->nodeValue(), "");
}

// The refusal has to come before any link is made: afterwards both lists are still empty, the
// contents are unchanged and the child still names no parent.
TEST_F(NodeTest, TextAndRawNodesRefuseChildrenAndStayUnchanged) {
    Ref<TextNode> t = TextNode::create(nullptr, "x");
    Ref<RawSource> r = RawSource::create(nullptr, "y");
    Ref<Element> child = Element::create("b");
    EXPECT_THROW(t->appendChild(child), Error);
    EXPECT_THROW(r->appendChild(child), Error);
    EXPECT_EQ(t->children().size(), 0u);
    EXPECT_EQ(t->contents(), "x");
    EXPECT_EQ(r->source(), "y");
    EXPECT_EQ(child->parentNode(), nullptr);
}

// With a above b above c, the refused appends cover a node into itself, into its grandchild and
// into its direct child. An empty handle is refused with the same error type.
TEST_F(NodeTest, AppendChildRefusesCyclesAndNull) {
    Ref<Element> a = Element::create("a");
    Ref<Element> b = Element::create("b");
    Ref<Element> c = Element::create("c");
    a->appendChild(b);
    b->appendChild(c);
    EXPECT_THROW(a->appendChild(a), Error);
    EXPECT_THROW(c->appendChild(a), Error);
    EXPECT_THROW(b->appendChild(a), Error);
    EXPECT_THROW(a->appendChild(Ref<Element>()), Error);
    // The counts show that the failed calls left the lists as they were: a still has just b, and c
    // has nothing.
    EXPECT_EQ(a->children().size(), 1u);
    EXPECT_EQ(c->children().size(), 0u);
}

// The flag set by the factory for "br" must go once there is a child. The text node is appended to
// br without being removed from the first parent, which leaves its list entry there in place.
TEST_F(NodeTest, AppendChildClearsEmptyFlagAndKeepsOldParentList) {
    Ref<Element> br = Element::create("br");
    ASSERT_TRUE(br->emptyElementTag());
    Ref<Element> first = Element::create("p");
    Ref<TextNode> t = TextNode::create(nullptr, "x");
    first->appendChild(t);
    br->appendChild(t);
    EXPECT_FALSE(br->emptyElementTag());
    // A node may sit in two lists; parentNode names the latest.
    EXPECT_EQ(first->children().size(), 1u);
    EXPECT_EQ(br->children().size(), 1u);
    EXPECT_EQ(t->parentNode(), br.get());
}

// "onclick" loses its prefix and joins "click", making two handlers under one name. "on" has
// nothing after the prefix and stays whole, and "ONCLICK" stays whole because the prefix is
// matched in lower case.
TEST_F(NodeTest, ListenersAreFiledByNameWithoutOnPrefix) {
    Ref<Element> e = Element::create("button");
    int calls = 0;
    EventHandler h = [&](Element&, Event&) { ++calls; };
    e->addEventListener("onclick", h);
    e->addEventListener("click", h);
    e->addEventListener("on", h);
    e->addEventListener("ONCLICK", h);
    // The third argument files the handler in the capture map, so the bubble map must have no
    // entry for it.
    e->addEventListener("focus", h, true);
    const ListenerMap& bubble = e->bubbleListeners();
    ASSERT_EQ(bubble.count("click"), 1u);
    EXPECT_EQ(bubble.at("click").size(), 2u);
    EXPECT_EQ(bubble.count("on"), 1u);
    EXPECT_EQ(bubble.count("ONCLICK"), 1u);
    EXPECT_EQ(bubble.count("focus"), 0u);
    EXPECT_EQ(e->captureListeners().at("focus").size(), 1u);
    // An element without listeners still returns a map, an empty one, so callers need no null
    // check.
    EXPECT_TRUE(Element::create("x")->bubbleListeners().empty());
}

TEST_F(NodeTest, ListenerCapturingAHandleDoesNotCrashOnTeardown) {
    // A handler that holds another region's node is released when its element's region dies.
    Ref<Element> other = Element::create("other");
    {
        Ref<Element> e = Element::create("e");
        // The lambda copies the handle, so the listener is a second holder of the other element.
        // If tearing down e did not destroy the listener, that hold would remain and the fixture
        // would find a region alive.
        e->addEventListener("click", [other](Element&, Event&) {});
    }
    EXPECT_EQ(other->tagName(), "other");
}

TEST_F(NodeTest, DocumentDefaultsAndFactories) {
    Document doc;
    EXPECT_EQ(doc.root(), nullptr);
    EXPECT_EQ(doc.contentType(), "text/html; charset=utf-8");
    EXPECT_EQ(doc.preamble(), "<!DOCTYPE html>\n");
    EXPECT_FALSE(doc.lenient());
    // The overload with an argument sets the type and returns the new value; the call after it
    // confirms that the value was stored.
    EXPECT_EQ(doc.contentType("text/plain"), "text/plain");
    EXPECT_EQ(doc.contentType(), "text/plain");

    Ref<Element> div = doc.createElement("DIV");
    EXPECT_EQ(div->tagName(), "DIV");
    ASSERT_TRUE(div->ownerDocument());
    EXPECT_TRUE(*div->ownerDocument() == doc);
    // The temporary handle lives until the end of the full expression, so the raw pointer is valid
    // for the cast but must not be kept beyond it.
    EXPECT_NE(dynamic_cast<TableCell*>(doc.createElement("td").get()), nullptr);
    EXPECT_TRUE(doc.createElement("br")->emptyElementTag());

    Ref<DocumentFragment> f = doc.createDocumentFragment();
    EXPECT_EQ(f->tagName(), "#fragment");
    EXPECT_EQ(f->nodeType(), 1);
    EXPECT_TRUE(*f->ownerDocument() == doc);

    // The string is taken as it stands: the entity is not decoded on the way in.
    Ref<TextNode> t = doc.createTextNode("a &amp; b");
    EXPECT_EQ(t->contents(), "a &amp; b");
    EXPECT_TRUE(*t->ownerDocument() == doc);
}

// Three appends happen, but only the one under doc is recorded. Creating the elements reports
// nothing, and neither the other document's append nor the one between ownerless elements reaches
// this observer.
TEST_F(NodeTest, ObserversSeeAppendsOfTheirDocumentOnly) {
    Document doc;
    Document other;
    std::vector<DomMutationEvent> seen;
    doc.mutationObservers().push_back([&](DomMutationEvent e) { seen.push_back(std::move(e)); });
    Ref<Element> parent = doc.createElement("p");
    Ref<Element> child = doc.createElement("b");
    parent->appendChild(child);
    other.createElement("x")->appendChild(other.createElement("y"));
    Element::create("x")->appendChild(Element::create("y"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].operation, DomMutationOperations::childAppended);
    EXPECT_EQ(seen[0].target, parent);
    EXPECT_EQ(seen[0].related, child);
    EXPECT_FALSE(seen[0].related2);
    EXPECT_TRUE(seen[0].relatedString.empty());
    // Locals are destroyed in reverse order, so seen goes before doc. Clearing the observers first
    // leaves doc no callback that refers to a destroyed vector.
    doc.mutationObservers().clear();
}

// A reset clears the tree but keeps the registered observers, and the same handle can create
// elements again straight away.
TEST_F(NodeTest, ResetDropsRootAndLeniency) {
    Document doc;
    doc.mutationObservers().push_back([](DomMutationEvent) {});
    doc.reset();
    EXPECT_EQ(doc.root(), nullptr);
    EXPECT_FALSE(doc.lenient());
    EXPECT_EQ(doc.mutationObservers().size(), 1u);
    EXPECT_EQ(doc.createElement("DIV")->tagName(), "DIV");
}

// ---- lifetimes

TEST_F(NodeTest, NodeOutlivesItsDocument) {
    // Declared outside the block so that it is the last handle left: at the closing brace both doc
    // and p go, and keep alone must hold the element, its text and the owner document.
    Ref<Element> keep;
    {
        Document doc;
        Ref<Element> p = doc.createElement("p");
        p->appendChild(doc.createTextNode("hello"));
        keep = p;
    }
    EXPECT_EQ(keep->innerText(), "hello");
    ASSERT_TRUE(keep->ownerDocument());
    EXPECT_EQ(keep->ownerDocument()->contentType(), "text/html; charset=utf-8");
}

// Parent and child refer to each other across two regions: the list names the child, and the held
// child keeps the parent. The pair must still be freed when the last handle goes, which the
// fixture checks.
TEST_F(NodeTest, HeldChildKeepsItsParentOfAnotherRegion) {
    Ref<Element> child = Element::create("child");
    {
        Ref<Element> parent = Element::create("parent");
        parent->appendChild(child);
        EXPECT_EQ(child->parentNode(), parent.get());
    }
    ASSERT_NE(child->parentNode(), nullptr);
    EXPECT_EQ(child->parentNode()->tagName(), "parent");
    EXPECT_EQ(child->parentNode()->firstChild(), child.get());
}

// The element starts with no owner and gains one by being appended under a document's node.
// Holding it afterwards is enough to keep that document and the parent, although their own handles
// are gone.
TEST_F(NodeTest, HeldForeignNodeKeepsItsDocumentAndParent) {
    Ref<Element> foreign = Element::create("foreign");
    {
        Document doc;
        Ref<Element> root = doc.createElement("root");
        root->appendChild(foreign);
        ASSERT_TRUE(foreign->ownerDocument());
    }
    ASSERT_TRUE(foreign->ownerDocument());
    ASSERT_NE(foreign->parentNode(), nullptr);
    EXPECT_EQ(foreign->parentNode()->tagName(), "root");
    EXPECT_EQ(foreign->parentNode()->ownerDocument(), foreign->ownerDocument());
}

TEST_F(NodeTest, ParentKeepsForeignChildAlive) {
    Ref<Element> parent = Element::create("parent");
    // The temporary handle ends with this statement, so from here on the parent's list is all that
    // keeps the child alive.
    parent->appendChild(Element::create("child"));
    ASSERT_EQ(parent->children().size(), 1u);
    EXPECT_EQ(parent->firstChild()->tagName(), "child");
    EXPECT_EQ(parent->firstChild()->parentNode(), parent.get());
}

// The node is in both lists, and its parent link names b because that append came last. After b's
// handle goes, b survives through the held node, while a's list entry is unaffected.
TEST_F(NodeTest, NodeInTwoListsOfDifferentRegions) {
    Ref<Element> shared = Element::create("shared");
    Ref<Element> a = Element::create("a");
    {
        Ref<Element> b = Element::create("b");
        a->appendChild(shared);
        b->appendChild(shared);
        EXPECT_EQ(shared->parentNode(), b.get());
    }
    // Held, it keeps the parent it names.
    ASSERT_NE(shared->parentNode(), nullptr);
    EXPECT_EQ(shared->parentNode()->tagName(), "b");
    EXPECT_EQ(a->firstChild(), shared.get());
}

// At this depth one stack frame per level would exhaust the stack, so both reading the text and
// freeing the tree have to work without recursion.
TEST_F(NodeTest, DeepTreeOfOneRegionTearsDownAndReadsText) {
    constexpr int depth = 1'000'000;
    Document doc;
    Ref<Element> top = doc.createElement("d");
    Element* cur = top.get();
    // appendChild returns the appended node, so cur moves down one level each time. A raw pointer
    // is enough because top holds the whole chain.
    for (int i = 0; i < depth; ++i)
        cur = &cur->appendChild(doc.createElement("d"));
    cur->appendChild(doc.createTextNode("leaf"));
    EXPECT_EQ(top->innerText(), "leaf");
}

TEST_F(NodeTest, DeepChainOfRegionsTearsDownWithoutRecursion) {
    // Each node in a region of its own: freeing the top frees a chain of a million regions.
    constexpr int depth = 1'000'000;
    Ref<Element> top = Element::create("d");
    Ref<Element> cur = top;
    for (int i = 0; i < depth; ++i) {
        Ref<Element> next = Element::create("d");
        cur->appendChild(next);
        // Moving cur on drops its hold on the previous node, which stays alive through the chain
        // that starts at top.
        cur = next;
    }
    cur->appendChild(TextNode::create(nullptr, "leaf"));
    // With cur released, top is the only handle, so the whole chain is freed from its upper end
    // when the test returns.
    cur = nullptr;
    EXPECT_EQ(top->innerText(), "leaf");
}

// The owner follows each append: away, then home, then away again. The last move skips
// removeChild, so changing owner does not depend on detaching first.
TEST_F(NodeTest, NodeMovedBetweenDocumentsNamesItsLatestOwnerWhileItLives) {
    Document home;
    Ref<Element> traveller = home.createElement("t");
    {
        Document away;
        Ref<Element> root = away.createElement("root");
        root->appendChild(traveller);
        EXPECT_TRUE(*traveller->ownerDocument() == away);
        root->removeChild(traveller);
        home.createElement("back")->appendChild(traveller);
        EXPECT_TRUE(*traveller->ownerDocument() == home);
        away.createElement("again")->appendChild(traveller);
        EXPECT_TRUE(*traveller->ownerDocument() == away);
    }
    // The held node keeps its owner document and its parent.
    ASSERT_TRUE(traveller->ownerDocument());
    // The element tagged "root" was only created, not installed as the document's root, so the
    // surviving document has none.
    EXPECT_EQ(traveller->ownerDocument()->root(), nullptr);
    ASSERT_NE(traveller->parentNode(), nullptr);
    EXPECT_EQ(traveller->parentNode()->tagName(), "again");
    EXPECT_EQ(traveller->tagName(), "t");
}

// Copying or assigning a Document shares the same underlying document, so a change through b shows
// in a. Equality is identity: a new Document differs from a even though both are empty.
TEST_F(NodeTest, DocumentHandlesShareOneDocument) {
    Document a;
    Document b = a;
    b.contentType("x/y");
    EXPECT_EQ(a.contentType(), "x/y");
    Document c;
    c = a;
    EXPECT_TRUE(c == a);
    EXPECT_FALSE(Document() == a);
}

// The list keeps duplicates, so pushing a twice and b once gives three entries. It also holds its
// nodes, since every other handle is gone by the time they are read.
TEST_F(NodeTest, NodeListHoldsItsNodes) {
    NodeList list;
    {
        Ref<Element> a = Element::create("a");
        list.push_back(*a);
        list.push_back(*a);
        Document doc;
        list.push_back(*doc.createElement("b"));
    }
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].tagName(), "a");
    EXPECT_EQ(list[2].tagName(), "b");
    NodeList copy = list;
    // Emptying the original shows that the copy has holds of its own and does not lean on the list
    // it came from.
    list = NodeList();
    std::vector<std::string> tags;
    for (Element& e : copy)
        tags.emplace_back(e.tagName());
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "a", "b"}));
}

TEST_F(NodeTest, NodeListOfManyRegionsHoldsEachOnce) {
    // Each detached element has a region of its own; a list of many must stay cheap and balanced.
    constexpr int count = 20000;
    Ref<Element> parent = Element::create("p");
    for (int i = 0; i < count; ++i)
        parent->appendChild(Element::create("c"));
    const std::size_t regions = diagnostics::liveRegions();
    {
        // The list starts with 20000 children and the loop adds the same 20000 again, giving 40000
        // entries over 20000 regions.
        NodeList list = parent->elementChildren();
        for (Element& e : parent->children())
            list.push_back(e); // every region again
        EXPECT_EQ(list.size(), 2u * count);
        NodeList copy = list;
        EXPECT_EQ(copy.size(), list.size());
    }
    // The parent still holds every child here, so a lower count would mean that a region was
    // released too often. A hold left over would show only later, in the fixture's check.
    EXPECT_EQ(diagnostics::liveRegions(), regions);
}

TEST_F(NodeTest, RefComparesByIdentityAndCasts) {
    Ref<Element> a = Element::create("a");
    Ref<Element> same = a;
    EXPECT_TRUE(a == same);
    // Two elements with the same tag are still different nodes.
    EXPECT_FALSE(a == Element::create("a"));
    EXPECT_TRUE(refCast<Link>(a));
    // A cast to a class the node does not have gives an empty handle and does not throw.
    EXPECT_FALSE(refCast<Form>(a));
    Ref<Element> none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none == nullptr);
}

// These make the build fail if the list stops meeting the standard iterator and range
// requirements. Being a borrowed range promises that iterators stay usable after the list object
// itself is gone, as when children() returns a temporary.
static_assert(std::random_access_iterator<ChildList::iterator>);
static_assert(std::ranges::random_access_range<ChildList> && std::ranges::view<ChildList> &&
              std::ranges::borrowed_range<ChildList>);

// Access rules count in a requires expression, so a private release() fails the test just as an
// absent one does.
template <class R>
concept CanRelease = requires(R r) { r.release(); };
static_assert(!CanRelease<Ref<Element>>, "a Ref gives up its hold only to another Ref");

TEST_F(NodeTest, ChildListIteratesBothWaysAndByOffset) {
    Ref<Element> p = Element::create("p");
    for (const char* tag : {"a", "b", "c", "d"})
        p->appendChild(Element::create(tag));
    const ChildList list = p->childNodes();
    std::string reversed;
    // The reverse iterators are built by hand so that walking backwards is tested even where the
    // standard views are compiled out.
    for (auto it = std::make_reverse_iterator(list.end());
         it != std::make_reverse_iterator(list.begin()); ++it)
        reversed += it->tagName();
    EXPECT_EQ(reversed, "dcba");
#if !defined(__clang__) || __clang_major__ >= 15 // clang 14 cannot compile the standard views
    reversed.clear();
    for (Element& child : p->children() | std::views::reverse)
        reversed += child.tagName();
    EXPECT_EQ(reversed, "dcba");
#endif

    ChildList::iterator it = list.begin();
    // The offset on the left uses a separate operator from it + 2, and random access iterators
    // must provide both.
    EXPECT_EQ((2 + it)->tagName(), "c");
    EXPECT_EQ((list.end() - 1)->tagName(), "d");
    EXPECT_EQ(it[1].tagName(), "b");
    EXPECT_EQ(list.end() - list.begin(), 4);
    it += 3;
    // The iterator is at index 3, "d". The postfix step returns that old position and leaves it at
    // index 2, so stepping back two more reaches "a".
    EXPECT_EQ((it--)->tagName(), "d");
    it -= 2;
    EXPECT_EQ(it->tagName(), "a");
    EXPECT_TRUE(it < list.end() && it == list.begin());
    EXPECT_EQ(std::ranges::distance(p->children()), 4);
}

} // namespace
