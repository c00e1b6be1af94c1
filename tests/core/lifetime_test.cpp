#include <quill/dom/document.hpp>
#include <quill/dom/element_stream.hpp>
#include <quill/dom/error.hpp>
#include <quill/dom/node.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace quill::dom;

namespace {

// The fixture checks that regions, bytes and documents all come back after each test.
class LifetimeTest : public quill::dom::testing::LeakCheckedTest {
protected:
    void TearDown() override {
        LeakCheckedTest::TearDown();
        checkBytes();
    }
    static std::string kml(int folders) {
        std::string text = "<kml>";
        for (int i = 0; i < folders; ++i)
            text += "<Folder><name>f" + std::to_string(i) + "</name><p>x</p></Folder>";
        return text + "</kml>";
    }
};

// ---- calls that used to read freed memory

TEST_F(LifetimeTest, ObserverReplacingTheDocumentBeingLoaded) {
    Document doc;
    int seen = 0;
    doc.mutationObservers().push_back([&](DomMutationEvent) {
        if (++seen == 2)
            doc = Document(); // drops the handle whose document is being loaded
    });
    doc.parse(kml(50), true, true, "UTF-8");
    EXPECT_GT(seen, 2);
    EXPECT_EQ(doc.root(), nullptr); // the handle names the new, empty document
}

TEST_F(LifetimeTest, ObserverReloadingTheDocumentBeingLoaded) {
    Document doc;
    bool reloaded = false;
    doc.mutationObservers().push_back([&](DomMutationEvent) {
        if (!std::exchange(reloaded, true))
            doc.parse("<inner><x/></inner>", true, true, "UTF-8");
    });
    doc.parse(kml(5), true, true, "UTF-8");
    ASSERT_NE(doc.root(), nullptr);
    EXPECT_EQ(doc.root()->tagName(), "kml"); // the load that finished last wins
}

TEST_F(LifetimeTest, TakingChildrenBetweenChildlessElements) {
    Ref<Element> a = Element::create("a");
    Ref<Element> b = Element::create("b");
    EXPECT_TRUE(a->takeChildrenFrom(b).empty());
    EXPECT_TRUE(a->children().empty());
}

TEST_F(LifetimeTest, DataSetEntryOutlivesItsDataSet) {
    Ref<Element> e = Element::create("div");
    e->setAttribute("data-user-id", "7");
    auto entry = e->dataset()["userId"];
    EXPECT_EQ(entry.value(), "7");
    entry = "8";
    EXPECT_EQ(e->getAttribute("data-user-id"), "8");
}

TEST_F(LifetimeTest, RemovedNodeStaysReadableUntilTheNextAllocation) {
    Document doc(kml(3), true, true);
    Element& folder = *doc.root()->firstChild();
    EXPECT_EQ(folder.remove().tagName(), "Folder");
    Ref<Element> again(folder); // taken up again before anything else happened
    doc.root()->appendChild(again);
    EXPECT_EQ(doc.root()->lastChild(), again.get());
}

// ---- nothing remains once every handle is gone (the fixture checks)

TEST_F(LifetimeTest, WrappingADocumentNodeInADetachedElement) {
    Document doc(kml(1000), true, true);
    doc.root()->firstChild()->wrapWith(Element::create("div"));
    EXPECT_EQ(doc.root()->firstChild()->tagName(), "div");
}

TEST_F(LifetimeTest, DetachedElementHoldingDocumentNodesAppendedToTheDocument) {
    Document doc(kml(100), true, true);
    Ref<Element> holder = Element::create("holder");
    holder->appendChild(Ref<Element>(doc.root()->firstChild()));
    doc.root()->appendChild(holder);
}

TEST_F(LifetimeTest, DocumentsSwappingNodes) {
    Document a(kml(10), true, true);
    Document b(kml(10), true, true);
    for (int i = 0; i < 10000; ++i) {
        Ref<Element> fromA(a.root()->firstChild());
        Ref<Element> fromB(b.root()->firstChild());
        fromA->moveTo(Ref<Element>(b.root()));
        fromB->moveTo(Ref<Element>(a.root()));
    }
    EXPECT_EQ(a.root()->children().size(), 10u);
}

TEST_F(LifetimeTest, HeldNodeKeepsItsTreeAfterTheDocumentGoes) {
    Ref<Element> name;
    {
        Document doc(kml(3), true, true);
        name = Ref<Element>(doc.root()->firstChild()->firstChild());
    }
    ASSERT_NE(name->parentNode(), nullptr);
    EXPECT_EQ(name->parentNode()->parentNode()->tagName(), "kml");
    ASSERT_TRUE(name->ownerDocument());
}

TEST_F(LifetimeTest, NodeInAnotherTreeOutlivesItsDocument) {
    Ref<Element> keeper = Element::create("keeper");
    {
        Document doc(kml(3), true, true);
        keeper->appendChild(Ref<Element>(doc.root()->firstChild()));
    }
    Element& folder = *keeper->firstChild();
    EXPECT_EQ(folder.innerText(), "f0x");
    EXPECT_EQ(folder.parentNode(), keeper.get());
    EXPECT_FALSE(folder.ownerDocument()); // owned by the document, which has gone
}

TEST_F(LifetimeTest, ParentLinkLeftByClearChildrenKeepsTheParent) {
    Ref<Element> child = Element::create("child");
    {
        Document doc;
        Ref<Element> parent = doc.createElement("parent");
        parent->appendChild(child);
        parent->clearChildren();
        EXPECT_EQ(child->parentNode(), parent.get()); // not detached
    }
    ASSERT_NE(child->parentNode(), nullptr);
    EXPECT_EQ(child->parentNode()->tagName(), "parent");
    EXPECT_TRUE(child->parentNode()->children().empty());
}

TEST_F(LifetimeTest, DeepTreeHeldFromOutsideTearsDownWithoutRecursion) {
    constexpr int depth = 1'000'000;
    Ref<Element> keeper = Element::create("keeper");
    {
        Document doc;
        Ref<Element> top = doc.createElement("d");
        Element* cur = top.get();
        for (int i = 0; i < depth; ++i)
            cur = &cur->appendChild(doc.createElement("d"));
        keeper->appendChild(top);
    }
    keeper = nullptr; // frees a million nodes one by one
}

// ---- memory of a live document is bounded by what it holds

class ChurnTest : public LifetimeTest {
protected:
    // Runs `step` n times after a warm-up and returns how many bytes the library gained.
    template <class Step>
    static std::ptrdiff_t growth(int n, Step step) {
        for (int i = 0; i < 1000; ++i)
            step(i);
        const std::size_t before = diagnostics::liveRegionBytes();
        for (int i = 0; i < n; ++i)
            step(i);
        return static_cast<std::ptrdiff_t>(diagnostics::liveRegionBytes()) -
               static_cast<std::ptrdiff_t>(before);
    }
    static constexpr std::ptrdiff_t kSlack = 64 * 1024;
};

TEST_F(ChurnTest, TextReplacedAgainAndAgain) {
    Document doc;
    Ref<TextNode> text = doc.createTextNode("");
    const std::string value(100, 'v');
    EXPECT_LT(growth(100000, [&](int i) { text->contents(value.substr(0, 50 + i % 50)); }), kSlack);
}

TEST_F(ChurnTest, ElementsCreatedAndDropped) {
    Document doc;
    EXPECT_LT(growth(100000,
                     [&](int i) {
                         Ref<Element> e = doc.createElement("element" + std::to_string(i % 10));
                         e->setAttribute("id", std::to_string(i));
                         e->appendTextNode("text");
                     }),
              kSlack);
}

TEST_F(ChurnTest, SubtreesRemovedAndAddedAgain) {
    Document doc(kml(100), true, true);
    Element& root = *doc.root();
    EXPECT_LT(growth(100000,
                     [&](int i) {
                         Ref<Element> folder(root.firstChild());
                         folder->remove();
                         if (i % 2)
                             root.appendChild(folder);
                         else
                             root.appendChild(folder->cloneDeep());
                     }),
              kSlack);
}

TEST_F(ChurnTest, ChildrenClearedAndRebuilt) {
    Document doc;
    Ref<Element> list = doc.createElement("ul");
    EXPECT_LT(growth(20000,
                     [&](int) {
                         list->clearChildren();
                         for (int k = 0; k < 5; ++k)
                             list->appendChild(doc.createElement("li"))
                                 .appendChild(doc.createTextNode("item"));
                     }),
              kSlack);
}

TEST_F(ChurnTest, MarkupSetAgainAndAgain) {
    Document doc(std::string("<r><p/></r>"), true, false);
    Element& p = *doc.root()->firstChild();
    EXPECT_LT(
        growth(100000, [&](int i) { p.innerHTML(i % 2 ? "<b>x</b>" : "<i class=\"c\">y</i>z"); }),
        kSlack);
}

TEST_F(ChurnTest, SameDocumentLoadedAgainAndAgain) {
    Document doc;
    const std::string text = kml(1000); // about 40 KB
    const std::ptrdiff_t grown = growth(2000, [&](int) { doc.parse(text, true, true, "UTF-8"); });
    EXPECT_LT(grown, kSlack);
}

} // namespace

namespace {

TEST_F(LifetimeTest, TextPutInPlaceOfANodeWhoseParentNothingHolds) {
    Document doc;
    Ref<Element> child = Element::create("child");
    doc.createElement("parent")->appendChild(child); // the parent's handle goes at once
    ASSERT_NE(child->parentNode(), nullptr);
    Ref<Element> text(&child->outerText("t")); // taken up before anything else happens
    EXPECT_EQ(text->nodeValue(), "t");
}

TEST_F(LifetimeTest, ObserverResettingAndWrappingDuringALoad) {
    Document doc;
    int calls = 0;
    doc.mutationObservers().push_back([&](DomMutationEvent e) {
        ++calls;
        if (calls == 1)
            doc.reset(); // later nodes go to another region than the tree being loaded
        else if (calls == 3 && e.related)
            e.related->wrapWith(doc.createElement("p")); // links both ways between the two
    });
    doc.parse(kml(3), true, true, "UTF-8");
    doc.mutationObservers().clear();
}

} // namespace

// ---- a handle keeps its node, its parent chain and its owner document, wherever it was made

TEST_F(LifetimeTest, HeldNodeKeepsItsDocumentWhereverItWasMade) {
    using Make = Ref<Element> (*)(Document&);
    const struct {
        const char* what;
        Make make;
    } cases[] = {
        {"parsed by innerHTML",
         [](Document& doc) {
             doc.root()->firstChild()->innerHTML("<b>x</b>");
             return Ref<Element>(doc.root()->firstChild()->firstChild());
         }},
        {"made by Element::create",
         [](Document& doc) {
             Ref<Element> b = Element::create("b");
             doc.root()->firstChild()->appendChild(b);
             return b;
         }},
        {"made by appendMarkup",
         [](Document& doc) {
             return Ref<Element>(&doc.root()->firstChild()->appendMarkup("<b>x</b>").front());
         }},
        {"made by another document",
         [](Document& doc) {
             Document other(std::string("<o><b/></o>"), true, false);
             Ref<Element> b(other.root()->firstChild());
             doc.root()->firstChild()->appendChild(b);
             return b;
         }},
        {"made by createElement",
         [](Document& doc) {
             Ref<Element> b = doc.createElement("b");
             doc.root()->firstChild()->appendChild(b);
             return b;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t documents = diagnostics::liveDocuments();
        Ref<Element> b;
        {
            Document doc(std::string("<r><p/></r>"), true, false);
            b = c.make(doc);
        }
        EXPECT_EQ(diagnostics::lifetimeViolations(), "");
        ASSERT_TRUE(b->ownerDocument());
        ASSERT_NE(b->parentNode(), nullptr);
        EXPECT_EQ(b->parentNode()->tagName(), "p");
        EXPECT_EQ(b->parentNode()->parentNode(), b->ownerDocument()->root());
        // At least its owner; a node made in another document's memory keeps that one too.
        EXPECT_GE(diagnostics::liveDocuments(), documents + 1);
        b = nullptr;
        EXPECT_EQ(diagnostics::liveDocuments(), documents);
    }
}

TEST_F(LifetimeTest, BackLinksChangeOnlyWhenTheProgramChangesThem) {
    Document doc(std::string("<r><p>x</p><q>y</q></r>"), true, false);
    Ref<Element> text(doc.root()->firstChild()->firstChild());
    Element* p = text->parentNode();
    doc.root()->removeChild(Ref<Element>(p));
    // Each of these allocates nodes, which once freed the unheld parent and cleared the link.
    const std::function<void()> calls[] = {
        [&] { doc.createElement("e"); },
        [&] { doc.createTextNode("t"); },
        [&] { doc.root()->cloneDeep(); },
        [&] { doc.root()->cloneNode(true); },
        [&] { doc.root()->appendTextNode("u"); },
        [&] { doc.root()->lastChild()->outerText("v"); },
        [&] { doc.root()->firstChild()->rawContent("w"); },
        [&] { doc.root()->appendNewChild("n", doc.createElement("c")); },
    };
    for (const auto& call : calls) {
        call();
        ASSERT_EQ(text->parentNode(), p);
        EXPECT_EQ(p->tagName(), "p");
        EXPECT_EQ(p->firstChild(), text.get());
        EXPECT_EQ(diagnostics::lifetimeViolations(), "");
    }
    // The program's own change of the link is what changes it.
    p->removeChild(text);
    EXPECT_EQ(text->parentNode(), nullptr);
}

TEST_F(LifetimeTest, FailedLoadsLeaveNothingBehind) {
    // An observer wraps parsed nodes in an element of another region, then the load fails.
    const struct {
        const char* markup;
        bool strict;
    } cases[] = {
        {"<r><a>x</a><b>", true},                   // unclosed
        {"<r><a>x</a><script>never closed", false}, // unclosed script
        {"<r><a>x</a><a>y</a><a>z</a></r>", true},  // the observer throws
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        {
            Document doc;
            int seen = 0;
            doc.mutationObservers().push_back([&](DomMutationEvent event) {
                ++seen;
                if (event.related && event.related->tagName() == "a" &&
                    event.target->tagName() != "wrapper")
                    event.related->wrapWith(Element::create("wrapper"));
                if (seen == 3 && std::string_view(c.markup).ends_with("</r>"))
                    throw Error("observer refused");
            });
            EXPECT_THROW(doc.parse(c.markup, true, c.strict, "UTF-8"), Error);
            EXPECT_EQ(diagnostics::lifetimeViolations(), "");
        }
        EXPECT_EQ(diagnostics::liveRegions(), 0u);
    }
}

TEST_F(LifetimeTest, ContentOfGoneDocumentsDroppedLeavesNothing) {
    const std::function<void(Element&)> drops[] = {
        [](Element& e) { e.clearChildren(); },
        [](Element& e) { e.innerHTML("<i/>"); },
        [](Element& e) { e.innerText("t"); },
        [](Element& e) { e.rawContent("r"); },
    };
    for (const auto& drop : drops) {
        Ref<Element> held;
        {
            Document a(kml(100), true, true);
            Document b(kml(100), true, true);
            // A's node holds B's node, which holds another node of A.
            Ref<Element> fromB(b.root()->firstChild());
            a.root()->firstChild()->appendChild(fromB);
            fromB->appendChild(Ref<Element>(a.root()->lastChild()));
            held = Ref<Element>(a.root()->firstChild());
        }
        drop(*held);
        EXPECT_EQ(diagnostics::lifetimeViolations(), "");
        held = nullptr;
        EXPECT_EQ(diagnostics::liveRegions(), 0u);
        EXPECT_EQ(diagnostics::liveDocuments(), 0u);
    }
}

TEST_F(LifetimeTest, AMovedFromDocumentHoldsNothing) {
    Document doc(kml(3), true, true);
    Document moved(std::move(doc));
    EXPECT_EQ(diagnostics::liveDocuments(), 1u);
    moved = Document();
    EXPECT_EQ(diagnostics::liveRegions(), 1u); // the empty document's
    // Used again, the moved-from handle is a fresh empty document.
    EXPECT_EQ(doc.root(), nullptr);
    doc.parse("<x/>", true, true, "UTF-8");
    EXPECT_EQ(doc.root()->tagName(), "x");
}

// A held node keeps a link its parent's list no longer backs; putting that parent (or one of its
// ancestors) below the node would close a loop of parent links whose holds keep each other. The
// unbacked link goes instead, and everything is freed with its handles, whichever goes first.
TEST_F(LifetimeTest, LoopOfParentLinksIsBrokenAtItsUnbackedLink) {
    for (const bool dropLowerFirst : {false, true}) {
        SCOPED_TRACE(dropLowerFirst ? "lower handle dropped first" : "upper handle dropped first");
        {
            Document doc("<r/>", true, true);
            Ref<Element> p = Element::create("p");
            Ref<Element> b = doc.createElement("b");
            Ref<Element> div(&p->appendNewChild("div", b));
            div->innerHTML("x"); // b leaves div's list, keeping its link
            EXPECT_EQ(b->parentNode(), div.get());
            b->prepend(div);
            EXPECT_EQ(div->parentNode(), b.get());
            EXPECT_EQ(b->parentNode(), nullptr);
            EXPECT_EQ(diagnostics::lifetimeViolations(), "");
            if (dropLowerFirst)
                div = Ref<Element>();
            else
                b = Ref<Element>();
        }
        {
            Document doc("<r><a><b><c/></b></a></r>", true, true);
            Ref<Element> a(doc.root()->firstChild());
            Ref<Element> c(a->firstChild()->firstChild());
            Element* b = a->firstChild();
            b->clearChildren(); // c keeps its link to b, and b's to a
            doc.reset();
            c->appendChild(a); // c -> b -> a -> c
            EXPECT_EQ(c->parentNode(), nullptr);
            EXPECT_EQ(a->parentNode(), c.get());
            EXPECT_EQ(a->firstChild()->parentNode(), a.get());
            EXPECT_EQ(diagnostics::lifetimeViolations(), "");
            if (dropLowerFirst)
                c = Ref<Element>();
            else
                a = Ref<Element>();
        }
    }
}

TEST_F(LifetimeTest, NodeReturnedBesideAParentNothingHoldsStaysReadable) {
    Ref<Element> x = Element::create("x");
    {
        Ref<Element> p = Element::create("p");
        p->appendChild(x);
    }
    // x keeps the parent it names; outerText detaches x, and then nothing holds that parent.
    const Ref<Element> text(&x->outerText("t"));
    EXPECT_EQ(text->nodeValue(), "t");
    EXPECT_EQ(x->parentNode(), nullptr);
    EXPECT_EQ(diagnostics::lifetimeViolations(), "");
}

TEST_F(LifetimeTest, RootAppendedIntoAnotherDocumentGoesWithBoth) {
    Document a(kml(3), true, true);
    {
        Document b(kml(3), true, true);
        Ref<Element> root(b.root());
        a.root()->appendChild(root);
        b.reset(); // the old root lives on in a's tree
        EXPECT_EQ(a.root()->lastChild(), root.get());
    }
    EXPECT_EQ(diagnostics::lifetimeViolations(), "");
}
