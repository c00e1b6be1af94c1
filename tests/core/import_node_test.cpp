// Copies made in a document's own memory (importNode) and the nodes the setters make: where they
// live, who owns them, and what of other documents they keep alive.
#include <quill/dom/document.hpp>
#include <quill/dom/element_stream.hpp>
#include <quill/dom/forms.hpp>
#include <quill/dom/node.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <functional>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

// Regions, documents and bytes all come back after each test.
class ImportTest : public quill::dom::testing::LeakCheckedTest {
protected:
    // Runs after the test body has returned, so the documents and handles local to the test are
    // already destroyed when the counts are compared.
    void TearDown() override {
        LeakCheckedTest::TearDown();
        checkBytes();
    }
};

// Returns the first class that matches, so a class derived from another one in this list has to be
// tested before its base. An object that matches none of them is reported as "Element".
std::string className(const Element& e) {
    if (dynamic_cast<const TextNode*>(&e))
        return "TextNode";
    if (dynamic_cast<const RawSource*>(&e))
        return "RawSource";
    if (dynamic_cast<const DocumentFragment*>(&e))
        return "DocumentFragment";
    if (dynamic_cast<const Link*>(&e))
        return "Link";
    if (dynamic_cast<const Form*>(&e))
        return "Form";
    if (dynamic_cast<const Table*>(&e))
        return "Table";
    if (dynamic_cast<const TableRow*>(&e))
        return "TableRow";
    if (dynamic_cast<const TableCell*>(&e))
        return "TableCell";
    return "Element";
}

// Whether `node` reaches the root of its owner document through parent links.
bool inItsDocument(const Element& node) {
    // A node without an owner, or one whose document has no root, counts as outside. The local
    // Document also stays in place for the whole walk.
    const std::optional<Document> doc = node.ownerDocument();
    if (!doc || !doc->root())
        return false;
    // The walk starts at the node itself, so the root counts as being in its document.
    for (const Element* at = &node; at; at = at->parentNode())
        if (at == doc->root())
            return true;
    return false;
}

// A strict source whose strings are views of its input, with changed (owned) ones mixed in.
const char* const kSource = "<r><p id=\"1\" class=\"c\">text<br/><td>cell</td><a href=\"h\">"
                            "link</a></p><q>&amp;</q></r>";

// ---- importNode

TEST_F(ImportTest, DeepCopyHasTheSourcesContentAndBelongsToTheImporter) {
    Document target;
    Document source(kSource, true, true);
    Element& p = *source.root()->firstChild();
    // This edit and the next two mix changed strings and an added node with the parsed content, so
    // the copy has to cope with both kinds.
    p.setAttribute("title", "changed");
    static_cast<TextNode&>(*p.firstChild()).contents("new text");
    p.appendChild(RawSource::create(&source, "<raw/>"));
    // The observers are added after the edits above, so the count covers the import alone; neither
    // document may report a mutation for it.
    std::size_t reports = 0;
    target.mutationObservers().push_back([&](DomMutationEvent) { ++reports; });
    source.mutationObservers().push_back([&](DomMutationEvent) { ++reports; });

    const Ref<Element> copy = target.importNode(p, true);
    EXPECT_EQ(copy->toString(), p.toString());
    EXPECT_EQ(copy->parentNode(), nullptr);
    for (Element& n : copy->subtree()) {
        EXPECT_TRUE(n.ownerDocument() == target);
        // The copy's root is left out because it has no parent: importNode does not attach it
        // anywhere.
        if (&n != copy.get()) {
            EXPECT_NE(n.parentNode(), nullptr);
        }
    }
    // Equal markup would not reveal a child shared by both trees, so the addresses are compared,
    // along with each copied child's link to its new parent.
    for (std::size_t i = 0; i < p.children().size(); ++i) {
        EXPECT_NE(&copy->children()[i], &p.children()[i]);
        EXPECT_EQ(copy->children()[i].parentNode(), copy.get());
    }
    EXPECT_EQ(reports, 0u);

    // The two trees share nothing.
    copy->setAttribute("id", "2");
    static_cast<TextNode&>(*copy->firstChild()).contents("copy");
    p.setAttribute("class", "d");
    // The edits went both ways: id and text were changed in the copy, class in the source. Each
    // side must still show its old value for what was changed on the other.
    EXPECT_EQ(p.getAttribute("id"), "1");
    EXPECT_EQ(p.firstChild()->nodeValue(), "new text");
    EXPECT_EQ(copy->getAttribute("class"), "c");
}

TEST_F(ImportTest, ShallowCopyHasNoChildren) {
    Document target;
    const Document source(kSource, true, true);
    Element& p = *source.root()->firstChild();
    const Ref<Element> copy = target.importNode(p, false);
    // Attributes are copied even when children are not. The end tag remains because p was not
    // written as an empty element.
    EXPECT_EQ(copy->toString(), "<p id=\"1\" class=\"c\"></p>");
    EXPECT_TRUE(copy->ownerDocument() == target);

    // Child 0 is the text, child 1 the br. The mark for the empty-element form is copied along
    // with the node.
    const Ref<Element> br = target.importNode(p.children()[1], false);
    EXPECT_TRUE(br->emptyElementTag());
    EXPECT_EQ(target.importNode(*p.firstChild(), false)->nodeValue(), "text");
}

TEST_F(ImportTest, CopiesTakeTheClassTheirTagNameSelects) {
    Document doc;
    struct Case {
        const char* name;
        // A function, so that each source node is made only when its case runs.
        std::function<Ref<Element>()> make;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a", [&] { return doc.createElement("a"); }, "Link"},
        {"td", [&] { return doc.createElement("td"); }, "TableCell"},
        {"th", [&] { return doc.createElement("th"); }, "TableCell"},
        {"tr", [&] { return doc.createElement("tr"); }, "TableRow"},
        {"form", [&] { return doc.createElement("form"); }, "Form"},
        {"table", [&] { return doc.createElement("table"); }, "Table"},
        {"div", [&] { return doc.createElement("div"); }, "Element"},
        // Names compare exactly.
        {"A", [&] { return Element::create(&doc, "A"); }, "Element"},
        // A copy made by cloneDeep is a plain Element; its tag name decides again.
        {"cloned a", [&] { return doc.createElement("a")->cloneDeep(); }, "Link"},
        {"text", [&] { return Ref<Element>(doc.createTextNode("t")); }, "TextNode"},
        {"raw", [&] { return Ref<Element>(RawSource::create(&doc, "<x/>")); }, "RawSource"},
        {"fragment", [&] { return Ref<Element>(doc.createDocumentFragment()); },
         "DocumentFragment"},
    };
    Document target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ref<Element> source = c.make();
        // The temporary handle lasts until the end of the full expression and so keeps the copy
        // alive while className looks at it.
        ASSERT_EQ(className(*target.importNode(*source, false)), c.expected);
        // Below the copy's root too.
        const Ref<Element> holder = doc.createElement("holder");
        // A fragment is appended as a node of its own here, which is why the case expects to find
        // a DocumentFragment below the holder again.
        holder->appendChild(source);
        EXPECT_EQ(className(*target.importNode(*holder, true)->firstChild()), c.expected);
    }
}

TEST_F(ImportTest, CopyKeepsNothingOfTheSource) {
    Document target;
    // Counted with the target alive and no source yet, so the same number after the block means
    // that the source's memory has gone although the copy is still held.
    const std::size_t regions = diagnostics::liveRegions();
    Ref<Element> copy;
    std::string expected;
    {
        Document source(kSource, true, true);
        Element& p = *source.root()->firstChild();
        p.setAttribute("title", "owned");
        // Saved as a string, because p is destroyed together with its document at the end of the
        // block.
        expected = p.toString();
        copy = target.importNode(p, true);
    }
    EXPECT_EQ(diagnostics::liveRegions(), regions);
    EXPECT_EQ(copy->toString(), expected);
    EXPECT_TRUE(copy->ownerDocument() == target);

    // Held alone, the copy keeps its own document, not the source's.
    const std::size_t before = diagnostics::liveRegions();
    {
        Document source(kSource, true, true);
        Document importer;
        // Assigning lets go of the first copy, which lived in the target's memory. The target is
        // counted before and after, so the one extra region is the importer's, and the source adds
        // none.
        copy = importer.importNode(*source.root(), true);
    }
    EXPECT_EQ(diagnostics::liveRegions(), before + 1);
    ASSERT_TRUE(copy->ownerDocument());
    // The importer survives through the copy, but its tree is empty, since the copy was never
    // appended to it.
    EXPECT_EQ(copy->ownerDocument()->root(), nullptr);
}

// Appended instead, the node stays in its source's memory and keeps it.
TEST_F(ImportTest, MovedNodeKeepsItsSourcesRegion) {
    Document target(std::string("<t/>"), true, true);
    const std::size_t regions = diagnostics::liveRegions();
    {
        const Document source(kSource, true, true);
        target.root()->appendChild(Ref<Element>(source.root()->firstChild()));
    }
    EXPECT_EQ(diagnostics::liveRegions(), regions + 1);
    // Drops the moved node from the tree. Nothing else holds it, so the source's region is
    // released here.
    target.root()->clearChildren();
    EXPECT_EQ(diagnostics::liveRegions(), regions);
}

TEST_F(ImportTest, NodeJustRemovedIsReadWhileItsDocumentCopiesIt) {
    // Nothing refers to the removed node; copying allocates in its own document, which reclaims
    // such nodes.
    Document doc(kSource, true, true);
    // Kept as a plain reference on purpose: a Ref would hold the node and take away the condition
    // under test.
    Element& removed = doc.root()->firstChild()->remove();
    const Ref<Element> copy = doc.importNode(removed, true);
    EXPECT_EQ(copy->toString(),
              "<p id=\"1\" class=\"c\">text<br /><td>cell</td><a href=\"h\">link</a></p>");
}

TEST_F(ImportTest, MillionDeepSourceImportedWithoutRecursion) {
    constexpr int depth = 1'000'000;
    Document target;
    const std::size_t regions = diagnostics::liveRegions();
    Ref<Element> copy;
    {
        std::string text;
        // Each level needs 3 characters to open and 4 to close, 7 in all; the 10 extra leave room
        // for the 4 of "leaf".
        text.reserve(depth * 7 + 10);
        for (int i = 0; i < depth; ++i)
            text += "<d>";
        text += "leaf";
        for (int i = 0; i < depth; ++i)
            text += "</d>";
        const Document source(std::move(text), true, true);
        copy = target.importNode(*source.root(), true);
    }
    // The source has been destroyed by now as well, so taking down a tree a million levels deep is
    // exercised along with copying it.
    EXPECT_EQ(diagnostics::liveRegions(), regions);
    int levels = 0;
    const Element* walk = copy.get();
    // Node type 1 is an element, so the walk stops at the innermost d, whose child is the text.
    while (walk->firstChild() && walk->firstChild()->nodeType() == 1) {
        walk = walk->firstChild();
        ++levels;
    }
    // The walk counts steps and not nodes: a million nested elements are 999,999 steps apart.
    EXPECT_EQ(levels, depth - 1);
    EXPECT_EQ(walk->firstChild()->nodeValue(), "leaf");
    EXPECT_EQ(walk->firstChild()->parentNode(), walk);
}

// ---- nodes the setters make

// Each makes nodes on `p` (which has one child) and returns one of them.
struct SetterCase {
    const char* name;
    // The result is a bare reference into p's tree, so a caller must wrap it in a Ref before the
    // document goes away.
    std::function<Element&(Element& p)> run;
};

// Some cases work on p's first child, so p must have one. Each case also leaves at least one child
// behind, which lets a test run the same case on the same p again and again.
const SetterCase kSetters[] = {
    {"innerHTML", [](Element& p) -> Element& { return *p.innerHTML("<b>x</b>").firstChild(); }},
    {"innerHTML Html",
     [](Element& p) -> Element& { return *p.innerHTML(Html{"<b>x</b>"}).firstChild(); }},
    {"appendMarkup", [](Element& p) -> Element& { return p.appendMarkup("<b>x</b>")[0]; }},
    {"outerHTML", [](Element& p) -> Element& { return p.firstChild()->outerHTML("<b>x</b>")[0]; }},
    {"appendNewChild markup",
     [](Element& p) -> Element& {
         return *p.appendNewChild("div", Html{"<b>x</b>"}).firstChild();
     }},
    // The element, not its text: a child of a factory-made element has no owner document.
    {"appendNewChild content",
     [](Element& p) -> Element& { return p.appendNewChild("a", "x", "h"); }},
    {"appendNewChild around a node",
     [](Element& p) -> Element& {
         // Needs p to have an owner document, so this case cannot be run on an element made by
         // Element::create.
         return p.appendNewChild("div", p.ownerDocument()->createElement("x"));
     }},
    {"insertNewSibling",
     [](Element& p) -> Element& { return p.firstChild()->insertNewSibling("hr"); }},
    {"appendTextNode", [](Element& p) -> Element& { return p.appendTextNode("t"); }},
    {"innerText", [](Element& p) -> Element& { return *p.innerText("t").firstChild(); }},
    {"rawContent",
     [](Element& p) -> Element& {
         p.rawContent("<x/>");
         return *p.firstChild();
     }},
    {"outerText", [](Element& p) -> Element& { return p.firstChild()->outerText("t"); }},
};

// The c element is the one child that the cases expect p to have.
const char* const kSetterSource = "<r><p><c/></p></r>";

TEST_F(ImportTest, HeldSetterNodeKeepsItsDocument) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        Ref<Element> made;
        {
            Document doc(std::string(kSetterSource), true, false);
            // The handle is taken while the document still exists. After the block it is the only
            // thing left that can keep the tree up to the root.
            made = Ref<Element>(&c.run(*doc.root()->firstChild()));
        }
        EXPECT_TRUE(inItsDocument(*made));
    }
    // The case as a caller writes it.
    Ref<Element> b;
    {
        Document doc(std::string("<r><p/></r>"), true, false);
        doc.root()->firstChild()->innerHTML("<b>x</b>");
        b = Ref<Element>(doc.root()->firstChild()->firstChild());
    }
    ASSERT_TRUE(b->ownerDocument());
    // Compares node addresses, so the parent must be the very p of the surviving document and not
    // an equal one.
    EXPECT_EQ(b->parentNode(), b->ownerDocument()->root()->firstChild());
    EXPECT_EQ(b->parentNode()->tagName(), "p");
}

TEST_F(ImportTest, SetterNodesOnAMovedNodeLiveInItsNewDocument) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        Document target(std::string("<t/>"), true, true);
        // Counted before the source exists, so the final comparison shows whether the source's
        // memory was given back.
        const std::size_t regions = diagnostics::liveRegions();
        Ref<Element> made;
        std::string parentTag;
        {
            Document source(std::string(kSetterSource), true, false);
            const Ref<Element> p(source.root()->firstChild());
            // From here on p belongs to the target's tree while its memory is still the source's,
            // and this is the state in which the setter has to choose a document for its new
            // nodes.
            target.root()->appendChild(p);
            made = Ref<Element>(&c.run(*p));
            // Copied into a string of its own for the comparison after the block, when the source
            // document and the handle on p are gone.
            parentTag = std::string(made->parentNode() ? made->parentNode()->tagName() : "");
            // Takes p out of the target, so that after the block only `made` can still keep p.
            p->remove();
        }
        // The new node is the target's; held, it keeps the parent it names, whose memory is the
        // source's, and lets it go with its last handle.
        EXPECT_TRUE(made->ownerDocument() == target);
        EXPECT_EQ(made->parentNode() ? made->parentNode()->tagName() : "", parentTag);
        // Releasing the last handle must free the parent too, and with it the source's region,
        // even though the target lives on.
        made = nullptr;
        EXPECT_EQ(diagnostics::liveRegions(), regions);
    }
}

TEST_F(ImportTest, SettersLeaveNoRegionPerCall) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        Document doc(std::string(kSetterSource), true, false);
        Element& p = *doc.root()->firstChild();
        // Counted after parsing, so a setter that left a region behind on each call would end up
        // 1000 above this number.
        const std::size_t regions = diagnostics::liveRegions();
        for (int i = 0; i < 1000; ++i)
            c.run(p);
        EXPECT_EQ(diagnostics::liveRegions(), regions);
        // After all those repetitions one more new node must still reach the root of its document.
        EXPECT_TRUE(inItsDocument(c.run(p)));
    }
}

TEST_F(ImportTest, MarkupSetOnADetachedElementStaysInItsRegion) {
    const std::size_t regions = diagnostics::liveRegions();
    const Ref<Element> p = Element::create("p");
    p->innerHTML("<b>x</b>");
    p->appendMarkup("<i>y</i>");
    // The element made without a document has a region to itself, and the nodes of both markup
    // calls go into it: one more region in all, not three.
    EXPECT_EQ(diagnostics::liveRegions(), regions + 1);
    EXPECT_FALSE(p->firstChild()->ownerDocument());
    EXPECT_EQ(p->innerHTML(), "<b>x</b><i>y</i>");
}

} // namespace
