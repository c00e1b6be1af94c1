/*
 * Exercises the tree-editing calls of the DOM: which ones change child lists, parent links, the
 * empty-element flag and the change reports, and which must fail without a trace. Two tables of
 * lambdas drive the broad checks, and each row runs on a freshly built fixture so that rows cannot
 * influence each other. Trees are compared as compact text, in which a trailing ^ marks a listed
 * child whose parent link does not name the element listing it. The later tests follow single
 * operations step by step, then copies, node lifetimes across handles and documents, and long edit
 * sequences checked against a plain vector.
 */
#include <quill/dom/document.hpp>
#include <quill/dom/element_stream.hpp>
#include <quill/dom/error.hpp>
#include <quill/dom/forms.hpp>
#include <quill/dom/node.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"
#include "support/tree_text.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

// Adds nothing to its base; it gives the tests here a suite name while they run under the
// leak-checking fixture.
class TreeOpsTest : public quill::dom::testing::LeakCheckedTest {
protected:
};

// Makes an element outside any document. Tests rely on this when they later check that an
// insertion handed over the document, or that no report was sent.
Ref<Element> el(std::string_view tag) {
    return Element::create(tag);
}

// The null first argument means no owner document. The result is typed as a plain element handle
// so that it fits every call taking an element, including those that must refuse a text node.
Ref<Element> txt(std::string_view text) {
    return TextNode::create(nullptr, text);
}

// The tree below `e` in the compact notation.
std::string shape(const Element& e) {
    return quill::dom::testing::treeText(e, quill::dom::testing::TreeNotation::compact);
}

// Yields "-" for a node without a parent, so a lost or gained parent link shows up as a text
// difference in a snapshot.
std::string parentTag(const Element& e) {
    return e.parentNode() ? std::string(e.parentNode()->tagName()) : "-";
}

// g(a(p(d('c') e))), a detached n, a detached s(s1 s2), and z whose parent link names q while q's
// list no longer holds it.
struct Forest {
    // The handles keep every node reachable for the whole case, whatever an operation does to the
    // lists. c is a text node, so it doubles as the target for calls on a node that takes no
    // children.
    Ref<Element> g = el("g"), a = el("a"), p = el("p"), d = el("d"), c = txt("c"), e = el("e");
    Ref<Element> n = el("n"), s = el("s"), s1 = el("s1"), s2 = el("s2");
    Ref<Element> q = el("q"), z = el("z");
    // The last two calls create the stale state on purpose: clearChildren empties q's list but
    // leaves z's parent link, so z still names q. Using removeChild here would clear the link, and
    // the stale cases would then test a parentless node instead.
    Forest() {
        g->appendChild(a);
        a->appendChild(p);
        p->appendChild(d);
        d->appendChild(c);
        p->appendChild(e);
        s->appendChild(s1);
        s->appendChild(s2);
        q->appendChild(z);
        q->clearChildren();
    }
    // Untouched, this gives: g(a(p(d("c") e))) a^g n:n^- s(s1 s2) q z^q. Parent links are spelled
    // out for a, n and z because the list text alone would miss them: n is in no list, and z is
    // absent from the one its link names.
    std::string snapshot() const {
        return shape(*g) + " a^" + parentTag(*a) + " n:" + shape(*n) + "^" + parentTag(*n) + " " +
               shape(*s) + " " + shape(*q) + " z^" + parentTag(*z);
    }
};

// ---- bookkeeping per operation: empty-element flag and reports to the document

struct OpCase {
    // Passed to SCOPED_TRACE, so a failure inside the shared loop tells which row caused it.
    const char* name;
    // Runs on br (created by name, so its flag is set) holding the child x, and other holding n
    // and m; all in one document.
    std::function<void(Document&, Element& br, const Ref<Element>& x, const Ref<Element>& n,
                       const Ref<Element>& m, const Ref<Element>& other)>
        op;
    // True when br must have lost its empty-element flag after the call. It concerns br alone,
    // even where the operation is called on x.
    bool clearsFlag;
    int reports; // childAppended reports
};

// The lambdas take generic parameters and leave unused ones unnamed; the order is document, br, x,
// n, m, other. Position does not decide the outcome: takeChildrenFrom without a reference adds at
// the end of br, yet it neither clears the flag nor reports, unlike appendChild. A new operation
// needs a row here to be covered by both table tests.
const OpCase kOpCases[] = {
    {"appendChild", [](auto&, auto& br, auto&, auto& n, auto&, auto&) { br.appendChild(n); }, true,
     1},
    {"appendAll",
     [](auto&, auto& br, auto&, auto& n, auto& m, auto&) {
         // A batch reports once per node, so two nodes give two reports, while the flag is cleared
         // just as by a single append.
         br.appendAll(NodeList{n, m});
     },
     true, 2},
    {"appendNewChild",
     [](auto&, auto& br, auto&, auto& n, auto&, auto&) { br.appendNewChild("div", n); }, true, 1},
    {"appendTextNode", [](auto&, auto& br, auto&, auto&, auto&, auto&) { br.appendTextNode("t"); },
     true, 1},
    {"prepend", [](auto&, auto& br, auto&, auto& n, auto&, auto&) { br.prepend(n); }, false, 0},
    {"insertBefore", [](auto&, auto& br, auto& x, auto& n, auto&, auto&) { br.insertBefore(x, n); },
     false, 0},
    {"insertAfter", [](auto&, auto& br, auto& x, auto& n, auto&, auto&) { br.insertAfter(x, n); },
     false, 0},
    {"placeAfter", [](auto&, auto& br, auto& x, auto& n, auto&, auto&) { br.placeAfter(n, x); },
     false, 0},
    {"takeChildrenFrom",
     [](auto&, auto& br, auto&, auto&, auto&, auto& other) { br.takeChildrenFrom(other); }, false,
     0},
    {"takeChildrenFrom before",
     [](auto&, auto& br, auto& x, auto&, auto&, auto& other) { br.takeChildrenFrom(other, x); },
     false, 0},
    {"removeChild", [](auto&, auto& br, auto& x, auto&, auto&, auto&) { br.removeChild(x); }, false,
     0},
    {"removeChildren", [](auto&, auto& br, auto&, auto&, auto&, auto&) { br.removeChildren(); },
     false, 0},
    {"clearChildren", [](auto&, auto& br, auto&, auto&, auto&, auto&) { br.clearChildren(); },
     false, 0},
    {"rawContent", [](auto&, auto& br, auto&, auto&, auto&, auto&) { br.rawContent("<b/>"); },
     false, 0},
    {"replaceChild", [](auto&, auto& br, auto& x, auto& n, auto&, auto&) { br.replaceChild(x, n); },
     false, 0},
    {"swapChild", [](auto&, auto& br, auto& x, auto& n, auto&, auto&) { br.swapChild(x, n); },
     false, 0},
    {"replaceChild list",
     [](auto&, auto& br, auto& x, auto& n, auto& m, auto&) {
         // The list form behaves like the single replacement here: two nodes enter br, but nothing
         // is reported and the flag stays.
         br.replaceChild(x, NodeList{n, m});
     },
     false, 0},
    {"replaceWith", [](auto&, auto&, auto& x, auto& n, auto&, auto&) { x->replaceWith(n); }, false,
     0},
    {"replaceWithChildren",
     [](auto&, auto&, auto& x, auto&, auto&, auto&) { x->replaceWithChildren(); }, false, 0},
    {"outerText", [](auto&, auto&, auto& x, auto&, auto&, auto&) { x->outerText("t"); }, false, 0},
    {"remove", [](auto&, auto&, auto& x, auto&, auto&, auto&) { x->remove(); }, false, 0},
    // The report is the wrapper's append of x; br's own flag stays.
    {"wrapWith", [](auto&, auto&, auto& x, auto& n, auto&, auto&) { x->wrapWith(n); }, false, 1},
    {"moveTo", [](auto&, auto&, auto& x, auto&, auto&, auto& other) { x->moveTo(other); }, false,
     1},
    // One report per copied node below the copy's root: x.
    {"cloneDeep", [](auto&, auto& br, auto&, auto&, auto&, auto&) { br.cloneDeep(); }, false, 1},
    {"cloneNode shallow", [](auto&, auto& br, auto&, auto&, auto&, auto&) { br.cloneNode(false); },
     false, 0},
};

// Holds one document and its nodes for a single row. The observer captures this, so an instance
// must stay where it was constructed; a copy would leave the callback writing to the first
// object's events.
struct OpFixture {
    Document doc;
    Ref<Element> br = doc.createElement("br");
    Ref<Element> x = doc.createElement("x");
    Ref<Element> n = doc.createElement("n");
    Ref<Element> m = doc.createElement("m");
    Ref<Element> other = doc.createElement("other");
    // Filled by the observer in the order the reports arrive. A test that wants to count a second
    // step has to clear it first.
    std::vector<DomMutationEvent> events;
    OpFixture() {
        br->prepend(x); // does not clear the flag
        // n and m start out with a parent, so the rows also cover nodes that are already listed
        // elsewhere, and takeChildrenFrom has two children to move.
        other->appendChild(n);
        other->appendChild(m);
        // Registered after the tree is built. If it came earlier, the two appends to other would
        // be counted in every row, and a row expecting 0 reports would see 2.
        doc.mutationObservers().push_back([this](DomMutationEvent e) { events.push_back(e); });
    }
    void run(const OpCase& c) { c.op(doc, *br, x, n, m, other); }
};

// The flag is asserted before the call as well, since otherwise a fixture that had already lost it
// would make the clearing rows pass for nothing.
TEST_F(TreeOpsTest, EmptyElementFlagIsClearedOnlyByAppending) {
    for (const OpCase& c : kOpCases) {
        SCOPED_TRACE(c.name);
        OpFixture f;
        ASSERT_TRUE(f.br->emptyElementTag());
        f.run(c);
        // The expectation is inverted: appendChild has clearsFlag true, so emptyElementTag() must
        // be false; prepend has it false, so the flag must still be set.
        EXPECT_EQ(f.br->emptyElementTag(), !c.clearsFlag);
    }
}

// Counts the reports per row and then checks the content of each, so a report of another kind
// fails even when the number is right.
TEST_F(TreeOpsTest, OnlyAppendsReportToTheDocument) {
    for (const OpCase& c : kOpCases) {
        SCOPED_TRACE(c.name);
        OpFixture f;
        f.run(c);
        EXPECT_EQ(f.events.size(), static_cast<std::size_t>(c.reports));
        for (const DomMutationEvent& e : f.events) {
            EXPECT_EQ(e.operation, DomMutationOperations::childAppended);
            // An assertion that stops the test, because the next line dereferences the related
            // node.
            ASSERT_TRUE(e.related);
            // Ties the two nodes of a report together without naming them, which lets one check
            // serve all rows. For wrapWith the target is the wrapper n and the related node is x;
            // for cloneDeep both belong to the copy, not to br.
            EXPECT_EQ(e.related->parentNode(), e.target.get());
            EXPECT_FALSE(e.related2);
            EXPECT_EQ(e.relatedString, "");
            EXPECT_EQ(e.relatedString2, "");
        }
    }
}

// The table test checks only that parent and child fit each other; here the exact nodes are
// compared, with target as the parent and related as the child.
TEST_F(TreeOpsTest, AppendReportNamesParentAndChild) {
    OpFixture f;
    f.br->appendChild(f.n);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].target, f.br);
    EXPECT_EQ(f.events[0].related, f.n);
    f.events.clear();
    // An element without a document has nobody to report to, so an append below it must leave the
    // observer of the fixture's document silent.
    Ref<Element> detached = el("p");
    detached->appendChild(el("q"));
    EXPECT_TRUE(f.events.empty());
}

// ---- refused calls and references not found change nothing

struct RefusalCase {
    const char* name;
    std::function<void(Forest&)> op;
    // True demands an Error from the call, false demands that nothing is thrown. In both cases the
    // forest must look the same afterwards.
    bool throws;
    // A null pointer leaves the text unchecked, so such a row pins down only that the call fails
    // with the right error type.
    const char* message; // checked when not null
};

// Rows are grouped by the reason for refusal. Inserting next to a reference that is not a child is
// quietly ignored, whereas removing or replacing a non-child throws "no such child". Likewise
// remove() on a parentless node does nothing, but on a node with a stale parent link it throws.
const RefusalCase kRefusals[] = {
    // references that are not children
    {"insertBefore non-child", [](Forest& f) { f.p->insertBefore(f.s1, f.n); }, false, nullptr},
    {"insertBefore null reference", [](Forest& f) { f.p->insertBefore(nullptr, f.n); }, false,
     nullptr},
    {"insertAfter non-child", [](Forest& f) { f.p->insertAfter(f.c, f.n); }, false, nullptr},
    {"placeAfter non-child", [](Forest& f) { f.p->placeAfter(f.n, f.g); }, false, nullptr},
    {"removeChild non-child", [](Forest& f) { f.p->removeChild(f.c); }, true, "no such child"},
    {"removeChild null", [](Forest& f) { f.p->removeChild(nullptr); }, true, "no such child"},
    {"replaceChild non-child", [](Forest& f) { f.p->replaceChild(f.c, f.n); }, true,
     "no such child"},
    {"swapChild non-child", [](Forest& f) { f.p->swapChild(f.c, f.n); }, true, "no such child"},
    {"replaceChild list non-child", [](Forest& f) { f.p->replaceChild(f.c, NodeList{f.n}); }, true,
     "no such child"},
    {"replaceChild empty list non-child", [](Forest& f) { f.p->replaceChild(f.c, NodeList{}); },
     true, "no such child"},
    {"takeChildrenFrom before non-child", [](Forest& f) { f.p->takeChildrenFrom(f.s, f.c); }, true,
     "no such child"},
    // no parent
    {"moveTo without parent", [](Forest& f) { f.n->moveTo(f.p); }, true, nullptr},
    {"replaceWith without parent", [](Forest& f) { f.n->replaceWith(f.s); }, true, nullptr},
    {"wrapWith without parent", [](Forest& f) { f.n->wrapWith(f.q); }, true, nullptr},
    {"replaceWithChildren without parent", [](Forest& f) { f.s->replaceWithChildren(); }, true,
     nullptr},
    {"outerText without parent", [](Forest& f) { f.n->outerText("t"); }, true, nullptr},
    {"remove without parent", [](Forest& f) { f.n->remove(); }, false, nullptr},
    // stale parent links: z names q, whose list does not hold it
    {"remove stale", [](Forest& f) { f.z->remove(); }, true, "no such child"},
    {"moveTo stale", [](Forest& f) { f.z->moveTo(f.p); }, true, "no such child"},
    {"replaceWith stale", [](Forest& f) { f.z->replaceWith(f.n); }, true, "no such child"},
    {"replaceWith stale node", [](Forest& f) { f.e->replaceWith(f.z); }, true, "no such child"},
    {"wrapWith stale", [](Forest& f) { f.z->wrapWith(f.n); }, true, "no such child"},
    {"wrapWith stale wrapper", [](Forest& f) { f.e->wrapWith(f.z); }, true, "no such child"},
    {"replaceWithChildren stale", [](Forest& f) { f.z->replaceWithChildren(); }, true,
     "no such child"},
    {"outerText stale", [](Forest& f) { f.z->outerText("t"); }, true, "no such child"},
    // null nodes
    {"appendChild null", [](Forest& f) { f.p->appendChild(nullptr); }, true, nullptr},
    {"prepend null", [](Forest& f) { f.p->prepend(nullptr); }, true, nullptr},
    {"insertBefore null node", [](Forest& f) { f.p->insertBefore(f.d, nullptr); }, true, nullptr},
    {"insertAfter null node", [](Forest& f) { f.p->insertAfter(f.d, nullptr); }, true, nullptr},
    {"placeAfter null node", [](Forest& f) { f.p->placeAfter(nullptr, f.d); }, true, nullptr},
    {"replaceChild null", [](Forest& f) { f.p->replaceChild(f.d, nullptr); }, true, nullptr},
    {"swapChild null", [](Forest& f) { f.p->swapChild(f.d, nullptr); }, true, nullptr},
    {"appendNewChild null", [](Forest& f) { f.p->appendNewChild("x", nullptr); }, true, nullptr},
    {"replaceWith null", [](Forest& f) { f.d->replaceWith(nullptr); }, true, nullptr},
    {"wrapWith null", [](Forest& f) { f.d->wrapWith(nullptr); }, true, nullptr},
    {"moveTo null", [](Forest& f) { f.d->moveTo(nullptr); }, true, nullptr},
    {"takeChildrenFrom null", [](Forest& f) { f.p->takeChildrenFrom(nullptr); }, true, nullptr},
    // cycles: a node into itself or into its own descendant
    {"appendChild itself", [](Forest& f) { f.p->appendChild(f.p); }, true, nullptr},
    {"appendChild ancestor", [](Forest& f) { f.d->appendChild(f.a); }, true, nullptr},
    {"appendAll ancestor last",
     [](Forest& f) {
         // The valid node comes first and the ancestor g last, so the whole list has to be checked
         // before anything is attached. An implementation that appended as it went would leave n
         // under d, and the snapshot would show n^d instead of n^-.
         f.d->appendAll(NodeList{f.n, f.g});
     },
     true, nullptr},
    {"appendNewChild ancestor", [](Forest& f) { f.d->appendNewChild("x", f.p); }, true, nullptr},
    {"prepend ancestor", [](Forest& f) { f.d->prepend(f.p); }, true, nullptr},
    {"insertBefore ancestor", [](Forest& f) { f.d->insertBefore(f.c, f.a); }, true, nullptr},
    {"insertAfter itself", [](Forest& f) { f.d->insertAfter(f.c, f.d); }, true, nullptr},
    {"placeAfter ancestor", [](Forest& f) { f.d->placeAfter(f.g, f.c); }, true, nullptr},
    {"takeChildrenFrom ancestor", [](Forest& f) { f.d->takeChildrenFrom(f.a); }, true, nullptr},
    {"takeChildrenFrom parent", [](Forest& f) { f.d->takeChildrenFrom(f.p); }, true, nullptr},
    {"takeChildrenFrom itself", [](Forest& f) { f.p->takeChildrenFrom(f.p); }, true, nullptr},
    {"replaceChild ancestor", [](Forest& f) { f.d->replaceChild(f.c, f.a); }, true, nullptr},
    {"swapChild itself", [](Forest& f) { f.d->swapChild(f.c, f.d); }, true, nullptr},
    {"replaceChild list ancestor",
     [](Forest& f) {
         // The same all-or-nothing rule for a replacement list: n is acceptable, a is an ancestor
         // of d, and c must still be in its place after the failure.
         f.d->replaceChild(f.c, NodeList{f.n, f.a});
     },
     true, nullptr},
    {"moveTo descendant", [](Forest& f) { f.a->moveTo(f.d); }, true, nullptr},
    {"moveTo itself", [](Forest& f) { f.p->moveTo(f.p); }, true, nullptr},
    {"replaceWith ancestor", [](Forest& f) { f.c->replaceWith(f.a); }, true, nullptr},
    {"replaceWith parent", [](Forest& f) { f.c->replaceWith(f.d); }, true, nullptr},
    {"wrapWith descendant", [](Forest& f) { f.a->wrapWith(f.d); }, true, nullptr},
    {"wrapWith itself", [](Forest& f) { f.p->wrapWith(f.p); }, true, nullptr},
    // text and raw-source nodes never take children
    {"text appendChild", [](Forest& f) { f.c->appendChild(f.n); }, true, nullptr},
    {"text appendAll", [](Forest& f) { f.c->appendAll(NodeList{f.n}); }, true, nullptr},
    {"text appendNewChild", [](Forest& f) { f.c->appendNewChild("x", f.n); }, true, nullptr},
    {"text appendTextNode", [](Forest& f) { f.c->appendTextNode("t"); }, true, nullptr},
    {"text prepend", [](Forest& f) { f.c->prepend(f.n); }, true, nullptr},
    {"text takeChildrenFrom", [](Forest& f) { f.c->takeChildrenFrom(f.s); }, true, nullptr},
    // ... but calls that would insert nothing there are harmless
    {"text insertBefore", [](Forest& f) { f.c->insertBefore(nullptr, f.n); }, false, nullptr},
    {"text insertAfter", [](Forest& f) { f.c->insertAfter(f.d, f.n); }, false, nullptr},
    {"text placeAfter", [](Forest& f) { f.c->placeAfter(f.n, f.c); }, false, nullptr},
    {"raw insertBefore", [](Forest& f) { RawSource::create(nullptr, "r")->insertBefore(f.d, f.n); },
     false, nullptr},
    {"text takeChildrenFrom empty",
     [](Forest& f) { f.c->takeChildrenFrom(Element::create("empty")); }, false, nullptr},
    {"text rawContent", [](Forest& f) { f.c->rawContent("<b/>"); }, true, nullptr},
    {"text as wrapper", [](Forest& f) { f.e->wrapWith(txt("w")); }, true, nullptr},
    {"text as new parent", [](Forest& f) { f.e->moveTo(f.c); }, true, nullptr},
    {"raw prepend", [](Forest& f) { RawSource::create(nullptr, "r")->prepend(f.n); }, true,
     nullptr},
};

// Throwing is only half of the requirement. The snapshot is taken before the call and compared on
// both paths, so an operation that detaches a node and then fails is caught too.
TEST_F(TreeOpsTest, RefusedOrUnmatchedCallsChangeNothing) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        Forest f;
        const std::string before = f.snapshot();
        if (c.throws) {
            try {
                c.op(f);
                // Reached only when the call returned normally. It records the missing exception,
                // and the snapshot comparison below still runs.
                ADD_FAILURE() << "no failure";
            } catch (const Error& e) {
                // Only the library's error type is caught. Another exception would leave the loop
                // and fail the test, without running the remaining rows.
                EXPECT_EQ(e.qualifiedName(), "quill.dom.Error");
                if (c.message) {
                    EXPECT_EQ(e.message(), c.message);
                }
            }
        } else {
            EXPECT_NO_THROW(c.op(f));
        }
        EXPECT_EQ(f.snapshot(), before);
    }
}

// The return value does not reveal whether the insertion took place. c is a grandchild of p, not a
// child, so n is handed back while staying unattached.
TEST_F(TreeOpsTest, UnmatchedInsertsStillReturnTheNode) {
    Forest f;
    EXPECT_EQ(&f.p->insertBefore(f.c, f.n), f.n.get());
    EXPECT_EQ(&f.p->insertAfter(f.c, f.n), f.n.get());
    // n still has no parent after the two ignored inserts, so this also covers remove() as a call
    // without effect that returns the node itself.
    EXPECT_EQ(&f.n->remove(), f.n.get());
}

// Text is the node's own value and not a child, so both ways of emptying the child list have
// nothing to drop, and neither throws.
TEST_F(TreeOpsTest, ClearingATextNodeKeepsItsText) {
    Ref<Element> t = txt("abc");
    t->clearChildren();
    EXPECT_TRUE(t->removeChildren().empty());
    EXPECT_EQ(t->nodeValue(), "abc");
}

// ---- the operations themselves

TEST_F(TreeOpsTest, InsertingOperationsPlaceByIdentity) {
    // Each operation starts from p(x y), and its result is checked by address, so returning an
    // equal copy of n would fail.
    struct {
        const char* name;
        std::function<Element&(Element& p, const Ref<Element>& x, const Ref<Element>& y,
                               const Ref<Element>& n)>
            op;
        const char* shape;
    } cases[] = {
        {"prepend", [](auto& p, auto&, auto&, auto& n) -> Element& { return p.prepend(n); },
         "p(n x y)"},
        {"insertBefore y",
         [](auto& p, auto&, auto& y, auto& n) -> Element& { return p.insertBefore(y, n); },
         "p(x n y)"},
        {"insertAfter x",
         [](auto& p, auto& x, auto&, auto& n) -> Element& { return p.insertAfter(x, n); },
         "p(x n y)"},
        {"insertAfter y",
         [](auto& p, auto&, auto& y, auto& n) -> Element& { return p.insertAfter(y, n); },
         "p(x y n)"},
        {"placeAfter x, new node first",
         [](auto& p, auto& x, auto&, auto& n) -> Element& {
             // placeAfter takes the new node first and the reference second, the reverse of
             // insertAfter. The lambda returns n itself to suit the shared address check, so for
             // this row that check says nothing about placeAfter's own result.
             p.placeAfter(n, x);
             return *n;
         },
         "p(x n y)"},
        {"appendChild", [](auto& p, auto&, auto&, auto& n) -> Element& { return p.appendChild(n); },
         "p(x y n)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        // Only p is made by the document; x, y and n start without one. That makes the owner check
        // at the end of the loop meaningful.
        Ref<Element> p = doc.createElement("p"), x = el("x"), y = el("y"), n = el("n");
        p->appendChild(x);
        p->appendChild(y);
        EXPECT_EQ(&c.op(*p, x, y, n), n.get());
        EXPECT_EQ(shape(*p), c.shape);
        EXPECT_EQ(n->parentNode(), p.get());
        // Putting a node into an element gives it the element's document.
        EXPECT_TRUE(n->ownerDocument() == doc);
    }
}

TEST_F(TreeOpsTest, ReplacingOperations) {
    Ref<Element> p = el("p"), x = el("x"), old = el("old"), y = el("y");
    Ref<Element> a = el("a"), b = el("b"), c = el("c");
    p->appendAll(NodeList{x, old, y});
    // The list takes the single slot of old: p(x old y) becomes p(x a b c y), in list order, with
    // y pushed behind it.
    p->replaceChild(old, NodeList{a, b, c});
    EXPECT_EQ(shape(*p), "p(x a b c y)");
    EXPECT_EQ(old->parentNode(), nullptr);

    // The first argument leaves and the second enters. replaceChild returns the one that left,
    // here a, which is now free to be put back in the next step.
    EXPECT_EQ(&p->replaceChild(a, old), a.get());
    EXPECT_EQ(shape(*p), "p(x old b c y)");
    EXPECT_EQ(a->parentNode(), nullptr);

    // Same argument order as replaceChild, but swapChild returns the node that entered. Here a is
    // the new child, so exchanging the two calls in code that uses the result would hand over the
    // wrong node.
    EXPECT_EQ(&p->swapChild(old, a), a.get());
    EXPECT_EQ(shape(*p), "p(x a b c y)");
    EXPECT_EQ(old->parentNode(), nullptr);

    // An empty list turns the replacement into a plain removal, including the cleared parent link.
    p->replaceChild(b, NodeList{});
    EXPECT_EQ(shape(*p), "p(x a c y)");
    EXPECT_EQ(b->parentNode(), nullptr);

    // A child replaced by itself stays attached.
    p->replaceChild(c, c);
    EXPECT_EQ(shape(*p), "p(x a c y)");
    // Detaching the outgoing node after inserting the incoming one would lose c here, as both are
    // the same node.
    p->swapChild(c, c);
    EXPECT_EQ(shape(*p), "p(x a c y)");
}

TEST_F(TreeOpsTest, ReplaceWithChildrenPutsChildrenInItsPlace) {
    Ref<Element> p = el("p"), a = el("a"), b = el("b"), c = el("c"), d = el("d"), e = el("e");
    p->appendAll(NodeList{a, b, e});
    b->appendAll(NodeList{c, d});
    // The two children take over b's slot between a and e, and their parent links change from b to
    // p. b ends up both childless and detached, so no node is listed twice.
    b->replaceWithChildren();
    EXPECT_EQ(shape(*p), "p(a c d e)");
    EXPECT_EQ(c->parentNode(), p.get());
    EXPECT_EQ(d->parentNode(), p.get());
    EXPECT_TRUE(b->children().empty());
    EXPECT_EQ(b->parentNode(), nullptr);

    // Without children it is removed.
    a->replaceWithChildren();
    EXPECT_EQ(shape(*p), "p(c d e)");
    EXPECT_EQ(a->parentNode(), nullptr);
}

TEST_F(TreeOpsTest, WrapAndReplaceWith) {
    Ref<Element> p = el("p"), a = el("a"), b = el("b"), e = el("e"), w = el("w");
    p->appendAll(NodeList{a, b, e});
    // The wrapper takes b's position in p before b becomes its child; the call returns the
    // wrapper, not the wrapped node.
    EXPECT_EQ(&b->wrapWith(w), w.get());
    EXPECT_EQ(shape(*p), "p(a w(b) e)");
    EXPECT_EQ(b->parentNode(), w.get());

    // The new node leaves its previous parent: here a sibling before the replaced node.
    EXPECT_EQ(&e->replaceWith(a), a.get());
    // a stood before e in the same list, so taking it out shifts e from index 2 to 1. A position
    // remembered from before that removal would point past the intended slot.
    EXPECT_EQ(shape(*p), "p(w(b) a)");
    EXPECT_EQ(e->parentNode(), nullptr);

    // From another parent.
    Ref<Element> q = el("q"), n = el("n");
    q->appendChild(n);
    a->replaceWith(n);
    EXPECT_EQ(shape(*p), "p(w(b) n)");
    // Unlike appendChild, replaceWith also removes the new node from the list of its former
    // parent, so q is really empty and shows no n^.
    EXPECT_EQ(shape(*q), "q");
    EXPECT_EQ(n->parentNode(), p.get());

    // By itself: nothing moves.
    EXPECT_EQ(&n->replaceWith(n), n.get());
    EXPECT_EQ(shape(*p), "p(w(b) n)");
    EXPECT_EQ(n->parentNode(), p.get());
}

TEST_F(TreeOpsTest, OuterTextReplacesTheNodeByText) {
    Document doc;
    Ref<Element> p = doc.createElement("p"), b = doc.createElement("b");
    p->appendChild(b);
    b->appendChild(el("i"));
    // The string becomes the value of one text node and is not parsed as markup, so the < survives
    // as it is. The child i goes away along with b, and the reference stays valid because p now
    // holds the text node.
    TextNode& t = b->outerText("a<b");
    EXPECT_EQ(shape(*p), "p(\"a<b\")");
    EXPECT_EQ(t.parentNode(), p.get());
    EXPECT_TRUE(t.ownerDocument() == doc);
    EXPECT_EQ(b->parentNode(), nullptr);
}

TEST_F(TreeOpsTest, RemovingOperations) {
    Document doc;
    Ref<Element> p = doc.createElement("p"), a = el("a"), b = el("b"), c = el("c");
    p->appendAll(NodeList{a, b, c});
    // Removal returns the removed node itself and clears its parent link, so the caller can attach
    // it elsewhere, as happens with b further down.
    EXPECT_EQ(&p->removeChild(b), b.get());
    EXPECT_EQ(shape(*p), "p(a c)");
    EXPECT_EQ(b->parentNode(), nullptr);
    EXPECT_TRUE(b->ownerDocument() == doc); // detaching keeps the document

    EXPECT_EQ(&c->remove(), c.get());
    EXPECT_EQ(shape(*p), "p(a)");

    p->appendAll(NodeList{b, c});
    // In contrast to clearChildren, this hands back the former children in list order and clears
    // each parent link. The returned list keeps a, b and c available after p has let go of them.
    NodeList removed = p->removeChildren();
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(&removed[0], a.get());
    EXPECT_EQ(&removed[2], c.get());
    EXPECT_TRUE(p->children().empty());
    for (Element& n : removed)
        EXPECT_EQ(n.parentNode(), nullptr);

    // clearChildren leaves the parent links as they were.
    p->appendAll(NodeList{a, b});
    // Returns the element it was called on, so calls can be chained.
    EXPECT_EQ(&p->clearChildren(), p.get());
    EXPECT_TRUE(p->children().empty());
    EXPECT_EQ(a->parentNode(), p.get());
    EXPECT_EQ(b->parentNode(), p.get());
}

TEST_F(TreeOpsTest, TakeChildrenFromMovesInOrder) {
    Ref<Element> p = el("p"), x = el("x"), y = el("y"), s = el("s"), a = el("a"), b = el("b");
    p->appendAll(NodeList{x, y});
    s->appendAll(NodeList{a, b});
    // With a reference child the moved nodes go in front of it, keeping their order: s(a b) into
    // p(x y) before y gives p(x a b y). The result lists just the nodes moved, not p's whole
    // content.
    NodeList moved = p->takeChildrenFrom(s, y);
    EXPECT_EQ(shape(*p), "p(x a b y)");
    EXPECT_EQ(shape(*s), "s");
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(&moved[0], a.get());
    EXPECT_EQ(&moved[1], b.get());
    EXPECT_EQ(a->parentNode(), p.get());

    s->appendChild(el("c"));
    // Without a reference the nodes go to the end. A source that has run empty is no error and
    // gives back an empty list.
    p->takeChildrenFrom(s);
    EXPECT_EQ(shape(*p), "p(x a b y c)");
    EXPECT_TRUE(p->takeChildrenFrom(s).empty());
}

TEST_F(TreeOpsTest, AppendingKeepsThePreviousListAndMoveToDoesNot) {
    Ref<Element> p = el("p"), q = el("q"), r = el("r"), n = el("n");
    p->appendChild(n);
    // appendChild does not look for the node in its former parent's list, so n is now listed by
    // both p and q, while its single parent link names q. Code that wants a true move has to use
    // moveTo.
    q->appendChild(n);
    EXPECT_EQ(shape(*p), "p(n^)");
    EXPECT_EQ(shape(*q), "q(n)");
    EXPECT_EQ(n->parentNode(), q.get());

    // moveTo takes n out of the list of its current parent q only. The leftover entry in p is
    // unknown to n's parent link and therefore remains, still shown as n^.
    n->moveTo(r);
    EXPECT_EQ(shape(*q), "q");
    EXPECT_EQ(shape(*r), "r(n)");
    EXPECT_EQ(shape(*p), "p(n^)");
}

TEST_F(TreeOpsTest, AppendNewChildAndAppendTextNode) {
    Document doc;
    Ref<Element> p = doc.createElement("p"), child = doc.createElement("i");
    // Creates the element by tag name, puts the given child inside it and appends it to p. The
    // result is the new element, not the child passed in.
    Element& link = p->appendNewChild("a", child);
    // Creation by name picks the specialised class for the tag, so "a" must yield a Link and not a
    // plain element.
    EXPECT_NE(dynamic_cast<Link*>(&link), nullptr);
    EXPECT_EQ(shape(*p), "p(a(i))");
    EXPECT_EQ(link.parentNode(), p.get());
    EXPECT_TRUE(link.ownerDocument() == doc);
    EXPECT_EQ(child->parentNode(), &link);

    TextNode& t = p->appendTextNode("&amp;");
    EXPECT_EQ(t.contents(), "&amp;"); // stored, not decoded
    EXPECT_TRUE(t.ownerDocument() == doc);
    EXPECT_EQ(shape(*p), "p(a(i) \"&amp;\")");
}

TEST_F(TreeOpsTest, RawContentReplacesChildrenWithoutDetaching) {
    Document doc;
    Ref<Element> p = doc.createElement("br"), a = el("a");
    // prepend is used because appendChild would clear the empty-element flag, which the last check
    // of this test needs to find still set.
    p->prepend(a);
    p->rawContent("<b>&nbsp;</b>");
    // The braces mark a raw-source node: the markup is kept as one opaque child and not parsed
    // into a b element. For the same reason innerText() below finds no text in it.
    EXPECT_EQ(shape(*p), "br({<b>&nbsp;</b>})");
    EXPECT_EQ(p->firstChild()->parentNode(), p.get());
    EXPECT_TRUE(p->firstChild()->ownerDocument() == doc);
    EXPECT_EQ(p->innerText(), "");
    // a is no longer in the list but still names p as its parent, the same leftover link that
    // clearChildren produces.
    EXPECT_EQ(a->parentNode(), p.get());
    EXPECT_TRUE(p->emptyElementTag());
}

// ---- copies

TEST_F(TreeOpsTest, ShallowCopyHasOwnAttributesAndNoChildren) {
    Document doc;
    Ref<Element> img = doc.createElement("img");
    img->setAttribute("src", "a.png").setAttribute("alt", "A");
    // Gives the source a child without touching its flag, so one element can show that a shallow
    // copy takes over the flag but not the child.
    img->prepend(el("x"));
    Ref<Element> copy = img->cloneNode(false);
    EXPECT_EQ(copy->tagName(), "img");
    EXPECT_TRUE(copy->emptyElementTag());
    EXPECT_TRUE(copy->children().empty());
    EXPECT_EQ(copy->parentNode(), nullptr);
    EXPECT_TRUE(copy->ownerDocument() == doc);
    ASSERT_EQ(copy->attributes().size(), 2u);
    EXPECT_EQ(copy->attributes()[0].name, "src");
    EXPECT_EQ(copy->getAttribute("alt"), "A");
    // Changes go both ways, first in the copy and then in the source, since a shared attribute
    // list could be noticed from either side.
    copy->setAttribute("src", "b.png").removeAttribute("alt");
    EXPECT_EQ(img->getAttribute("src"), "a.png");
    EXPECT_EQ(img->getAttribute("alt"), "A");
    img->setAttribute("alt", "changed");
    EXPECT_FALSE(copy->hasAttribute("alt"));
}

TEST_F(TreeOpsTest, DeepCopiesArePlainElementsOfTheSameShape) {
    Document doc;
    Ref<Element> link = doc.createElement("a");
    link->setAttribute("href", "x");
    Ref<Element> b = doc.createElement("b");
    link->appendChild(b);
    b->appendChild(doc.createTextNode("x"));
    link->appendChild(RawSource::create(&doc, "<i/>"));
    link->appendChild(doc.createElement("td"));

    // The tree mixes an element, text, raw source and two tags with classes of their own, so each
    // kind of node passes through the copy once.
    Ref<Element> copy = link->cloneDeep();
    EXPECT_EQ(shape(*copy), "a[href=x](b(\"x\") {<i/>} td)");
    // The copy keeps tag and attributes but not the specialised class: link is a Link, its copy a
    // plain element. Code that casts nodes to such classes will not find them in a cloned tree.
    EXPECT_EQ(dynamic_cast<Link*>(copy.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TableCell*>(copy->lastChild()), nullptr);
    EXPECT_EQ(copy->getAttribute("href"), "x");
    EXPECT_EQ(copy->parentNode(), nullptr);
    EXPECT_NE(copy->firstChild(), b.get());
    // Text and raw source keep their node type, 3 and 100, even though the specialised elements
    // lose their class.
    EXPECT_EQ(copy->firstChild()->firstChild()->nodeType(), 3);
    EXPECT_EQ(copy->children()[1].nodeType(), 100);
    for (Element& n : copy->subtree())
        EXPECT_TRUE(n.ownerDocument() == doc);

    Ref<Element> frag = doc.createDocumentFragment();
    frag->appendChild(doc.createElement("p"));
    Ref<Element> fragCopy = frag->cloneNode(true);
    // The copy still calls itself #fragment, so the name alone does not prove that the object is a
    // DocumentFragment.
    EXPECT_EQ(shape(*fragCopy), "#fragment(p)");
    EXPECT_EQ(dynamic_cast<DocumentFragment*>(fragCopy.get()), nullptr);

    Ref<Element> t = doc.createTextNode("x");
    // Text sits on the node itself, so the deep and the shallow form both have to carry over a
    // node that has no children.
    EXPECT_EQ(t->cloneDeep()->nodeValue(), "x");
    EXPECT_EQ(t->cloneNode(false)->nodeType(), 3);
}

TEST_F(TreeOpsTest, CopiesNodesOfOtherRegions) {
    // Detached nodes live in regions of their own; the copy must not depend on them.
    Ref<Element> copy;
    {
        // The handles end with this block, leaving copy as the only one. Any string or child still
        // shared with the source would then be read after its owner had gone.
        Ref<Element> root = el("root");
        Ref<Element> child = el("child");
        child->setAttribute("k", "v");
        root->appendChild(child);
        child->appendChild(txt("t"));
        copy = root->cloneDeep();
    }
    EXPECT_EQ(shape(*copy), "root(child[k=v](\"t\"))");
    EXPECT_EQ(copy->firstChild()->getAttribute("k"), "v");
}

TEST_F(TreeOpsTest, MillionDeepCopy) {
    // Far deeper than a call stack usually allows with one frame per level, so copying, and also
    // freeing both chains at the end of the test, has to manage without recursion.
    constexpr int depth = 1'000'000;
    Document doc; // one region for the whole chain
    Ref<Element> root = doc.createElement("d");
    // A plain pointer is enough for walking down, as root holds the chain and each new node is
    // held by its parent's list.
    Element* cur = root.get();
    for (int i = 0; i < depth; ++i)
        cur = &cur->appendChild(doc.createElement("d"));
    cur->appendChild(doc.createTextNode("leaf"));

    Ref<Element> copy = root->cloneDeep();
    int levels = 0;
    const Element* walk = copy.get();
    // Counts steps from one element to the next and stops when the first child is the text node.
    // The root is not counted, so the result is depth and not depth + 1.
    while (walk->firstChild() && walk->firstChild()->nodeType() == 1) {
        walk = walk->firstChild();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(walk->firstChild()->nodeValue(), "leaf");
}

// ---- lifetimes

TEST_F(TreeOpsTest, RemovedNodeOutlivesItsParent) {
    Ref<Element> child = el("child");
    {
        Ref<Element> parent = el("parent");
        parent->appendChild(child);
        // Clears the link before the parent goes away; without this call the child would keep its
        // parent alive, as the second half of the test shows.
        parent->removeChild(child);
    }
    EXPECT_EQ(child->parentNode(), nullptr);
    EXPECT_EQ(child->tagName(), "child");

    // Not removed: the held child keeps its parent.
    {
        Ref<Element> parent = el("parent");
        parent->appendChild(child);
    }
    // The local handle to the parent is gone, so only the child's own handle can have kept it. The
    // assertion guards the dereference that follows.
    ASSERT_NE(child->parentNode(), nullptr);
    EXPECT_EQ(child->parentNode()->tagName(), "parent");
}

TEST_F(TreeOpsTest, NodeInTwoListsAndDroppedInEitherOrder) {
    // n's parent link names b but not a, so the two orders differ: in one the named parent
    // disappears, in the other merely a list that also holds n.
    for (bool dropLastParentFirst : {true, false}) {
        SCOPED_TRACE(dropLastParentFirst);
        Ref<Element> a = el("a"), b = el("b");
        {
            Ref<Element> n = el("n");
            a->appendChild(n);
            b->appendChild(n); // n's parent is now b
        }
        // Only the two lists keep n.
        if (dropLastParentFirst) {
            // n has to survive through a's list alone, and its link to b must not be left
            // dangling.
            b = nullptr;
            EXPECT_EQ(a->firstChild()->tagName(), "n");
            EXPECT_EQ(a->firstChild()->parentNode(), nullptr); // cleared with b's region
        } else {
            // n's parent is still alive here, so dropping the other list must leave the link to b
            // as it is.
            a = nullptr;
            EXPECT_EQ(b->firstChild()->tagName(), "n");
            EXPECT_EQ(b->firstChild()->parentNode(), b.get());
        }
    }
}

TEST_F(TreeOpsTest, NodeMovedBetweenDocuments) {
    for (bool dropSourceFirst : {true, false}) {
        SCOPED_TRACE(dropSourceFirst);
        Ref<Element> e;
        // Wrapped in optional so that each document can be destroyed at a chosen point within the
        // loop body, not at its end.
        std::optional<Document> source(std::in_place), target(std::in_place);
        Ref<Element> from = source->createElement("from");
        Ref<Element> to = target->createElement("to");
        e = source->createElement("e");
        from->appendChild(e);
        // The node was created by one document and ends up in another, so its owner has to change
        // together with its parent and both lists.
        e->moveTo(to);
        EXPECT_TRUE(e->ownerDocument() == *target);
        EXPECT_EQ(e->parentNode(), to.get());
        EXPECT_TRUE(from->children().empty());
        if (dropSourceFirst) {
            // Drops the document that created e, together with the last handle to its former
            // parent. Afterwards e must depend only on the target.
            source.reset();
            from = nullptr;
            EXPECT_TRUE(e->ownerDocument() == *target);
            EXPECT_EQ(to->firstChild(), e.get());
        }
        // Now e is the only handle left into the target tree, and it alone has to keep the parent
        // and the document reachable.
        target.reset();
        to = nullptr;
        // The held node keeps its owner document and its parent.
        ASSERT_TRUE(e->ownerDocument());
        ASSERT_NE(e->parentNode(), nullptr);
        EXPECT_EQ(e->parentNode()->tagName(), "to");
        EXPECT_EQ(e->tagName(), "e");
    }
}

// Lists that grow by a whole batch into an element with little or no room: the new array must
// hold every child (and one more append after it), whatever the batch size.
TEST_F(TreeOpsTest, BatchesOfChildrenFitTheirArray) {
    // The sizes run closely around 4 and 8 because a mistake of one in sizing the array would show
    // at some of these and not at others. For a batch of 8, the target must end with 9 children,
    // the last at index 8.
    for (std::size_t batch : {1u, 3u, 4u, 7u, 8u, 9u, 16u}) {
        SCOPED_TRACE(batch);
        Ref<Element> source = Element::create("source");
        for (std::size_t i = 0; i < batch; ++i)
            source->appendChild(Element::create("c"));
        Ref<Element> target = Element::create("target");
        // The target starts empty, so the whole batch arrives in one step; the append after it
        // then checks that the list can still grow from there.
        target->takeChildrenFrom(source);
        target->appendChild(Element::create("last"));
        ASSERT_EQ(target->children().size(), batch + 1);
        for (std::size_t i = 0; i < batch; ++i)
            EXPECT_EQ(target->children()[i].tagName(), "c");
        EXPECT_EQ(target->lastChild()->tagName(), "last");
    }
}

} // namespace

namespace {

// Child lists keep room at both ends and remember where each child sits; a long run of edits
// near both ends and in the middle must keep list order, sibling links and lookups exact.
TEST_F(TreeOpsTest, ListEditsNearBothEndsAgreeWithAPlainList) {
    // Runs the same random edits on two starting points: a list of 40 items that came from the
    // parser, and an empty one that is built up by calls.
    for (const bool parsed : {false, true}) {
        SCOPED_TRACE(parsed ? "parsed list" : "built list");
        std::string text = "<ul>";
        for (int i = 0; i < 40; ++i)
            text += "<li/>";
        Document doc(text + "</ul>", true, true);
        Ref<Element> list = parsed ? Ref<Element>(doc.root()) : doc.createElement("ul");
        // The reference result: a vector of addresses that receives every edit in parallel. It
        // owns nothing.
        std::vector<Element*> model(list->children().pointers().begin(),
                                    list->children().pointers().end());
        // Holds each created item, so one removed from the list stays alive and a later item
        // cannot get the same address and be mistaken for it.
        std::vector<Ref<Element>> keep;
        // A fixed start makes every run perform the same edits, so a failing step can be
        // reproduced.
        unsigned seed = 12345;
        // Advances the generator and returns its upper bits, since the low bits of such a sequence
        // repeat quickly. Unsigned arithmetic wraps by definition. With a 32-bit unsigned the
        // first call gives 54236, and 54236 % 6 is 2: the parsed list starts with an insertBefore,
        // while the empty one falls back to a prepend.
        const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
        for (int step = 0; step < 3000; ++step) {
            // Four of the six values add an item and two remove one, so the list grows by about
            // one item per three steps, roughly 1000 over the whole run.
            const unsigned op = next() % 6;
            // The check for an empty model avoids a division by zero; no random number is drawn in
            // that case.
            const std::size_t at = model.empty() ? 0 : next() % model.size();
            // An empty list takes this branch whatever op says, so front() and model[at] in the
            // others always have an element to refer to.
            if (op <= 1 || model.empty()) {
                Ref<Element> fresh = doc.createElement("li");
                keep.push_back(fresh);
                list->prepend(fresh);
                model.insert(model.begin(), fresh.get());
            } else if (op == 2) {
                Ref<Element> fresh = doc.createElement("li");
                keep.push_back(fresh);
                list->insertBefore(Ref<Element>(model[at]), fresh);
                // Inserting before the item at index at gives the new one that same index, so the
                // vector uses the same position.
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), fresh.get());
            } else if (op == 3) {
                list->removeChild(Ref<Element>(model.front()));
                model.erase(model.begin());
            } else if (op == 4) {
                list->removeChild(Ref<Element>(model[at]));
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                Ref<Element> fresh = doc.createElement("li");
                keep.push_back(fresh);
                list->appendChild(fresh);
                model.push_back(fresh.get());
            }
            // Compares the full order after every step and stops at the first difference, because
            // later steps pick their targets from the model and would only add misleading
            // failures.
            ASSERT_EQ(std::vector<Element*>(list->children().pointers().begin(),
                                            list->children().pointers().end()),
                      model);
            if (!model.empty()) {
                // Checks one random item per step and not all of them, which keeps 3000 steps
                // quick. The first item must have no previous sibling and the last no next one.
                const std::size_t probe = next() % model.size();
                EXPECT_EQ(model[probe]->nextSibling(),
                          probe + 1 < model.size() ? model[probe + 1] : nullptr);
                EXPECT_EQ(model[probe]->previousSibling(), probe ? model[probe - 1] : nullptr);
            }
        }
    }
}

} // namespace
