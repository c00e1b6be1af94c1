// Reading and replacing content as markup or text, the element factory's content arguments, and
// the bookkeeping of nodes moved in from the temporary documents that markup is parsed in.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>
#include <vector>

using namespace quill::dom;

namespace {

// Each test builds a small tree, changes it through one of the content accessors and compares the
// serialised result with the expected markup. Since serialised text cannot show ownership, the
// tests also look at parentNode() and ownerDocument(), at the nodes that were replaced and at the
// events the document's observers receive. The setters differ from one another in what they do to
// old children, to the empty-element flag and on empty input, and these differences are pinned
// here.
class ContentTest : public quill::dom::testing::LeakCheckedTest {
protected:
    // A strict, case-sensitive document whose root is `root`; markup set on it is still parsed
    // leniently.
    static Document xml(std::string text = "<root><p>a<b>b</b>c</p></root>") {
        return Document(std::move(text), true, true);
    }
};

// Flattens a list to its tag names, so that one comparison checks order and count together.
std::vector<std::string> tags(const NodeList& nodes) {
    std::vector<std::string> out;
    for (Element& n : nodes)
        out.emplace_back(n.tagName());
    return out;
}

TEST_F(ContentTest, FactoryContentArgumentsFollowTheTagName) {
    // An absent info2 differs from an empty one, and the tag decides how: for "a", nullopt writes
    // no href and "" writes href="", while for "p" an empty info2 writes no class. Tag matching is
    // case-sensitive: "A" takes the general path, so its info2 becomes a class and not an href.
    struct {
        const char* tag;
        const char* info;
        std::optional<std::string_view> info2;
        const char* markup;
    } cases[] = {
        {"a", "go", "x.html", "<a href=\"x.html\">go</a>"},
        {"a", "go", std::nullopt, "<a>go</a>"},
        {"a", "go", "", "<a href=\"\">go</a>"},
        {"img", "a.png", "logo", "<img src=\"a.png\" alt=\"logo\" />"},
        {"img", "javascript:x", std::nullopt, "<img src=\"x\" />"},
        {"link", "s.css", "stylesheet", "<link href=\"s.css\" rel=\"stylesheet\" />"},
        {"meta", "author", "me", "<meta name=\"author\" content=\"me\" />"},
        {"audio", "a.ogg", "no audio", "<audio><source src=\"a.ogg\" />no audio</audio>"},
        {"audio", "", std::nullopt, "<audio></audio>"},
        {"input", "q", "1", "<input type=\"hidden\" name=\"q\" value=\"1\" />"},
        {"input", "q", std::nullopt, "<input type=\"hidden\" name=\"q\" />"},
        {"style", "p < q {}", "ignored", "<style>p < q {}</style>"},
        {"script", "a < b && c", std::nullopt, "<script>a < b && c</script>"},
        {"option", "One", "1", "<option value=\"1\">One</option>"},
        {"source", "v.webm", "video/webm", "<source src=\"v.webm\" type=\"video/webm\" />"},
        {"p", "hello", "intro", "<p class=\"intro\">hello</p>"},
        {"p", "hello", "", "<p>hello</p>"},
        {"br", "x", std::nullopt, "<br>x</br>"},
        {"A", "go", "x", "<A class=\"x\">go</A>"},
    };
    for (const auto& c : cases) {
        // info is joined to a std::string here, so a row must not hold a null pointer. The missing
        // argument is checked on its own after the loop.
        SCOPED_TRACE(std::string(c.tag) + " " + c.info);
        Ref<Element> e = Element::create(c.tag, c.info, c.info2);
        EXPECT_EQ(e->toString(), c.markup);
        EXPECT_FALSE(e->ownerDocument());
    }
    // Without childInfo the second argument is ignored.
    EXPECT_EQ(Element::create("p", std::nullopt, "intro")->toString(), "<p></p>");
    // The serialised text would be the same for a plain Element, so the dynamic type is checked
    // separately.
    EXPECT_NE(dynamic_cast<Link*>(Element::create("a", "x").get()), nullptr);
}

TEST_F(ContentTest, ConstructorFactoriesStoreWhatTheyAreGiven) {
    const Document doc = xml();
    // The repeated name keeps its first position and takes its last value: b=1, a, b=3 becomes
    // b="3" followed by a. The "javascript:" prefix stays as given, where the content factory
    // above cut it off for img.
    const std::vector<AttributeView> attrs{{"b", "1"}, {"a", "javascript:2"}, {"b", "3"}};
    Ref<Element> owned = Element::create(&doc, "x", attrs, true);
    EXPECT_EQ(owned->toString(), "<x b=\"3\" a=\"javascript:2\" />");
    EXPECT_TRUE(owned->ownerDocument() == doc);
    // Belonging to a document does not put the element in its tree: it has an owner but no parent.
    EXPECT_EQ(owned->parentNode(), nullptr);
    EXPECT_EQ(Element::create(&doc, "br")->toString(), "<br></br>");

    // Without a document argument the empty-element flag is on for img although no flag is passed.
    // With a document, as for br just above, leaving the flag out gives a start and an end tag.
    Ref<Element> detached = Element::create("img", attrs);
    EXPECT_TRUE(detached->emptyElementTag());
    EXPECT_FALSE(detached->ownerDocument());
    EXPECT_EQ(Element::create("p", std::span<const AttributeView>())->toString(), "<p></p>");

    EXPECT_NE(dynamic_cast<Link*>(Element::create(&doc, "a", attrs).get()), nullptr);

    std::vector<std::string> names;
    // The names a0 to a69999 are distinct, so none of them merge as the two b attributes did, and
    // the factory has to refuse the number itself.
    for (int i = 0; i < 70000; ++i)
        names.push_back("a" + std::to_string(i));
    std::vector<AttributeView> many;
    for (const std::string& name : names)
        many.push_back({name, ""});
    EXPECT_THROW(Element::create(&doc, "x", many), Error);

    Ref<DocumentFragment> fragment = DocumentFragment::create(&doc);
    EXPECT_TRUE(fragment->ownerDocument() == doc);
    EXPECT_FALSE(DocumentFragment::create()->ownerDocument());
}

TEST_F(ContentTest, InnerHtmlReplacesChildrenWithLenientlyParsedContent) {
    const Document doc = xml();
    Element& p = *doc.root()->firstChild();
    // The reference keeps the old text node alive after it leaves the tree, so that its parent can
    // still be read at the end.
    const Ref<Element> oldFirst = p.firstChild();
    p.innerHTML("<P Class=X>x&bogus;&amp;</P>y");
    // The lenient parse lower-cases tag and attribute names but not values, accepts the unquoted
    // X, and turns the unknown entity into "?". The ampersand is decoded on reading and escaped
    // again on writing.
    EXPECT_EQ(p.innerHTML(), "<p class=\"X\">x?&amp;</p>y");
    ASSERT_EQ(p.childNodes().size(), 2u);
    for (Element& child : p.childNodes()) {
        EXPECT_EQ(child.parentNode(), &p);
        EXPECT_TRUE(child.ownerDocument() == doc);
    }
    // The owner is checked one level further down as well, since the whole moved subtree has to
    // change documents and not just its top nodes.
    EXPECT_TRUE(p.firstChild()->firstChild()->ownerDocument() == doc);
    // The old children were dropped without being detached.
    EXPECT_EQ(oldFirst->parentNode(), &p);

    p.innerHTML(Html{"<i>h</i>"});
    EXPECT_EQ(p.toString(), "<p><i>h</i></p>");
}

TEST_F(ContentTest, InnerHtmlAndTheEmptyElementFlag) {
    Ref<Element> br = Element::create("br");
    // Empty markup adds no child and leaves the flag on, so br would still be written as an empty
    // tag. Real content turns the flag off, which is what gives br its end tag.
    br->innerHTML("");
    EXPECT_TRUE(br->emptyElementTag());
    br->innerHTML("x");
    EXPECT_FALSE(br->emptyElementTag());
    EXPECT_EQ(br->toString(), "<br>x</br>");

    Ref<Element> p = Element::create("p", "a");
    // Empty markup still removes what was there: p goes from one text child to none. innerText("")
    // differs, as it leaves an empty text node behind.
    p->innerHTML("");
    EXPECT_TRUE(p->childNodes().empty());
}

TEST_F(ContentTest, WrapperEndTagInMarkupEndsTheContent) {
    Ref<Element> p = Element::create("p");
    // The markup is parsed inside a wrapper element, innerhtml here and root for appendMarkup. An
    // end tag with the wrapper's name, in either case, closes it early, and whatever follows is
    // dropped: "lost" here and "d" below.
    p->innerHTML("a</innerhtml><b>lost</b>");
    EXPECT_EQ(p->innerHTML(), "a");
    p->appendMarkup("c</ROOT>d");
    EXPECT_EQ(p->innerHTML(), "ac");
}

TEST_F(ContentTest, MarkupThatFailsToParseChangesNothing) {
    const Document doc = xml();
    Element& p = *doc.root()->firstChild();
    const std::string before = doc.toString();
    std::vector<std::string> changes;
    doc.mutationObservers().push_back([&](DomMutationEvent) { changes.emplace_back("event"); });
    // An unclosed script or style is an error even in the lenient parse. The new content is parsed
    // before the target is touched, so the tree and the observers see nothing of the failed call.
    EXPECT_THROW(p.innerHTML("<script>never closed"), Error);
    EXPECT_THROW(p.appendMarkup("<style>"), Error);
    EXPECT_THROW(p.firstChild()->outerHTML("<script>"), Error);
    // The failure must not leave an empty div behind either.
    EXPECT_THROW(p.appendNewChild("div", Html{"<script>"}), Error);
    EXPECT_EQ(doc.toString(), before);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ContentTest, SettersReportNothing) {
    const Document doc = xml();
    Element& p = *doc.root()->firstChild();
    std::size_t events = 0;
    doc.mutationObservers().push_back([&](DomMutationEvent) { ++events; });
    // These four calls add and remove nodes without an event, so code that follows a tree through
    // its observers does not learn of them.
    p.innerHTML("<i>x</i>");
    p.appendMarkup("<i>y</i>");
    p.innerText("z");
    p.firstChild()->outerHTML("<u></u>");
    EXPECT_EQ(events, 0u);
    // appendNewChild appends with appendChild, which reports once.
    p.appendNewChild("q", Html{"<i>w</i>"});
    EXPECT_EQ(events, 1u);
}

TEST_F(ContentTest, OuterHtmlPutsTheNewNodesInPlace) {
    const Document doc = xml();
    Element& p = *doc.root()->firstChild();
    // Held by reference because outerHTML takes b out of the tree, and the checks below still use
    // it.
    const Ref<Element> b = p.childNodes()[1];
    const NodeList nodes = b->outerHTML("<I>1</I><i>2</i>");
    // The returned list holds the new nodes in document order, here the two that took the place of
    // b.
    EXPECT_EQ(tags(nodes), (std::vector<std::string>{"i", "i"}));
    EXPECT_EQ(p.innerHTML(), "a<i>1</i><i>2</i>c");
    EXPECT_EQ(nodes[0].parentNode(), &p);
    // The replaced node loses its parent and its children, unlike the old children of innerHTML,
    // which keep their parent pointer.
    EXPECT_EQ(b->parentNode(), nullptr);
    EXPECT_TRUE(b->childNodes().empty());

    // Empty markup amounts to removal: index 1 is the first i, it disappears, and the returned
    // list is empty.
    const NodeList none = p.childNodes()[1].outerHTML("");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(p.innerHTML(), "a<i>2</i>c");

    // A text node can be replaced by markup too.
    p.firstChild()->outerHTML("<b>x</b>");
    EXPECT_EQ(p.innerHTML(), "<b>x</b><i>2</i>c");

    Ref<Element> detached = Element::create("x");
    // A node without a parent has no place to put the new nodes, so the call throws.
    EXPECT_THROW(detached->outerHTML("<y/>"), Error);
}

TEST_F(ContentTest, AppendMarkupAddsAtTheEndAndRehomes) {
    const Document doc = xml("<ul><li>a</li></ul>");
    Element& ul = *doc.root();
    const NodeList added = ul.appendMarkup("<li>x</li>");
    EXPECT_EQ(ul.childNodes().size(), 2u);
    // The list holds what was added, not all children: ul now has two, the list one.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].tagName(), "li");
    EXPECT_TRUE(added[0].firstChild()->ownerDocument() == doc);

    // Nothing to append onto an element that never had children.
    EXPECT_TRUE(Element::create("p")->appendMarkup("<!-- -->").empty());

    Ref<Element> br = Element::create("br");
    br->appendMarkup("x");
    // appendMarkup leaves the empty-element flag on, where innerHTML("x") turned it off.
    EXPECT_TRUE(br->emptyElementTag());
    EXPECT_THROW(TextNode::create(nullptr, "t")->appendMarkup("x"), Error);
}

TEST_F(ContentTest, InnerTextSetterStoresTextUnchanged) {
    const Document doc = xml();
    Element& p = *doc.root()->firstChild();
    const Ref<Element> old = p.firstChild();
    p.innerText("a < b &amp;");
    // The setter does not decode entities. The five characters of "&amp;" are stored as text, so
    // their ampersand is escaped on writing and gives "&amp;amp;", while the getter returns the
    // input unchanged.
    EXPECT_EQ(p.toString(), "<p>a &lt; b &amp;amp;</p>");
    EXPECT_EQ(p.innerText(), "a < b &amp;");
    EXPECT_TRUE(p.firstChild()->ownerDocument() == doc);
    EXPECT_EQ(old->parentNode(), &p);

    p.innerText("");
    ASSERT_EQ(p.childNodes().size(), 1u);
    EXPECT_EQ(p.firstChild()->nodeType(), 3);
    EXPECT_EQ(p.firstChild()->nodeValue(), "");

    Ref<Element> br = Element::create("br");
    br->innerText("x");
    EXPECT_EQ(br->toString(), "<br>x</br>");
    EXPECT_THROW(TextNode::create(nullptr, "t")->innerText("x"), Error);
}

TEST_F(ContentTest, OwnAndLeadingText) {
    const Document doc = xml("<p>a<b>inner</b>b<!-- -->c</p>");
    Element& p = *doc.root();
    // ownText joins the direct text children and skips "inner", leadingText gives the text before
    // the first element, and outerText includes descendants in document order.
    EXPECT_EQ(p.ownText(), "abc");
    EXPECT_EQ(p.leadingText(), "a");
    EXPECT_EQ(p.outerText(), "ainnerbc");

    // The setter replaces the first text node and leaves the later ones, so "b" and "c" remain.
    p.ownText("A");
    EXPECT_EQ(p.innerHTML(), "A<b>inner</b>bc");

    Ref<Element> br = Element::create("br");
    EXPECT_EQ(br->leadingText(), "");
    br->ownText("x");
    EXPECT_EQ(br->toString(), "<br>x</br>");
}

TEST_F(ContentTest, NewChildrenAndSiblings) {
    const Document doc = xml();
    Element& root = *doc.root();
    Element& li = root.appendNewChild("li", "x", "c");
    EXPECT_EQ(li.parentNode(), &root);
    EXPECT_TRUE(li.ownerDocument() == doc);
    Element& q = root.appendNewChild("q");
    EXPECT_EQ(q.toString(), "<q></q>");

    // The new element goes directly after the receiver, so hr lands between p and the li appended
    // earlier.
    Element& sibling = root.firstChild()->insertNewSibling("hr");
    EXPECT_EQ(root.innerHTML(), "<p>a<b>b</b>c</p><hr /><li class=\"c\">x</li><q></q>");
    EXPECT_EQ(sibling.parentNode(), &root);
    // The root has no parent element to hold a sibling.
    EXPECT_THROW(root.insertNewSibling("x"), Error);

    Element& div = root.appendNewChild("div", Html{"<P>x</P>"});
    EXPECT_EQ(div.toString(), "<div><p>x</p></div>");
    EXPECT_TRUE(div.firstChild()->firstChild()->ownerDocument() == doc);
    EXPECT_THROW(root.appendNewChild("x", nullptr), Error);
}

// Markup moved into a tree and then mixed with the tree's own nodes must all be freed.
TEST_F(ContentTest, MovedMarkupIsFreedWithTheTree) {
    {
        Document doc = xml();
        Element& p = *doc.root()->firstChild();
        for (int i = 0; i < 20; ++i) {
            p.innerHTML("<i>" + std::to_string(i) + "</i><b></b>");
            p.appendMarkup("<u>x</u>");
        }
        p.appendNewChild("div", Html{"<s>y</s>"});
        p.firstChild()->outerHTML("<em>z</em>");
        p.innerText("t");
    }
}

TEST_F(ContentTest, MovedMarkupHoldingTheDocumentsOwnNodesIsFreed) {
    {
        Document doc = xml();
        Element& p = *doc.root()->firstChild();
        p.innerHTML("<i>x</i>");
        // A node of the document below a moved node: the two stores refer to each other.
        p.firstChild()->appendChild(doc.createElement("z"));
    }
}

} // namespace
