// Document shortcuts: title, first element by name, body, meta content, and the predicate search.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>
#include <vector>

namespace {

using namespace quill::dom;
using quill::dom::testing::LeakCheckedTest;

// Checks the Document shortcuts against the tree itself. Most tests parse a small document, call a
// shortcut, and compare its result with what querySelector, the child list or innerHTML shows for
// the same nodes. Documents without a root, made by Document(), pin what each tested shortcut
// gives when there is nothing to search. Each test builds its own documents, so no state passes
// from one test to another.
class DocumentConveniencesTest : public LeakCheckedTest {};

// Names match whatever their case in documents made here, as the second argument is false. Tests
// that need exact names construct Document directly.
Document html(std::string_view markup) {
    return Document(std::string(markup), false, false);
}

// The first title in document order wins, so one in a body that precedes the head is preferred.
// Its text is gathered from all descendants: "A <b>b</b>" reads as "A b". No match gives an empty
// string, not a failure.
TEST_F(DocumentConveniencesTest, TitleReadsTheFirstTitleAnywhere) {
    const struct {
        std::string_view markup;
        bool caseSensitive;
        std::string_view title;
    } cases[] = {
        {"<html><head><title>A <b>b</b></title></head></html>", false, "A b"},
        {"<html><body><title>body</title></body><head><title>head</title></head></html>", false,
         "body"},
        {"<html><head></head></html>", false, ""},
        {"<html><head><TITLE>x</TITLE></head></html>", true, ""},
        {"<html><head><TITLE>x</TITLE></head></html>", false, "x"},
    };
    for (const auto& c : cases) {
        Document doc(std::string(c.markup), c.caseSensitive, false);
        EXPECT_EQ(doc.title(), c.title) << c.markup;
    }
    EXPECT_EQ(Document().title(), "");
}

TEST_F(DocumentConveniencesTest, WritingTitle) {
    Document existing = html("<html><head><title>old</title></head></html>");
    // The new title is stored as text, not parsed: the angle brackets come back unchanged from
    // title() but escaped in innerHTML. The old text node is replaced, which leaves a single
    // child.
    existing.title("new <one>");
    EXPECT_EQ(existing.title(), "new <one>");
    EXPECT_EQ(existing.querySelector("head")->innerHTML(), "<title>new &lt;one&gt;</title>");
    EXPECT_EQ(existing.querySelector("title")->childNodes().size(), 1u);

    // The second head, nested in the body, shows that a missing title is created in the first head
    // only, after the children already there.
    Document headOnly = html("<html><head><meta name=a></head><body><head></head></body></html>");
    headOnly.title("t");
    EXPECT_EQ(headOnly.title(), "t");
    const Ref<Element> title = headOnly.querySelector("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->parentNode(), &headOnly.querySelectorAll("head")[0]);
    EXPECT_EQ(headOnly.querySelectorAll("head")[0].lastChild(), title.get());
    EXPECT_TRUE(title->ownerDocument() == headOnly);

    // With neither a title nor a head there is no place for the text, so the write is dropped
    // without an exception and title() stays empty.
    Document neither = html("<html><body><p>x</p></body></html>");
    neither.title("t");
    EXPECT_EQ(neither.title(), "");
    EXPECT_FALSE(neither.querySelector("title"));
}

TEST_F(DocumentConveniencesTest, FirstElementNamedAndBody) {
    Document lenient = html("<html><body><p id=1><P id=2></p></body></html>");
    EXPECT_EQ(lenient.firstElementNamed("P")->getAttribute("id"), "1");
    EXPECT_EQ(lenient.body()->tagName(), "body");
    EXPECT_FALSE(lenient.firstElementNamed("q"));

    // With exact names "P" passes over the earlier p element and finds the last child. The search
    // includes the root itself, as "Root" shows.
    Document exact("<Root><p/><P/></Root>", true, true);
    EXPECT_EQ(exact.firstElementNamed("P"), exact.root()->lastChild());
    EXPECT_FALSE(exact.body());
    EXPECT_EQ(exact.firstElementNamed("Root").get(), exact.root());
    EXPECT_FALSE(Document().body());
}

TEST_F(DocumentConveniencesTest, MetaContent) {
    // Only metas in the head count, and the first of two with the same name wins. A name with a
    // colon is looked up in the property attribute, so the meta with name=og:title is ignored. The
    // name 'x],p' would break a selector built by pasting it in.
    Document doc = html("<html><head><meta name=description content=first>"
                        "<meta name=description content=second><meta property=og:title "
                        "content=OG><meta name=og:title content=wrong><meta name=empty>"
                        "<meta name='a b' content=spaced><meta name='x],p' content=odd>"
                        "</head><body><meta name=outside content=no></body></html>");
    const struct {
        std::string_view name;
        // An absent content stands both for no matching meta and for a meta without a content
        // attribute, as in the "empty" row.
        std::optional<std::string_view> content;
    } cases[] = {
        {"description", "first"},  {"og:title", "OG"},
        {"empty", std::nullopt},   {"outside", std::nullopt},
        {"missing", std::nullopt}, {"a b", "spaced"},
        {"x],p", "odd"},           {"DESCRIPTION", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doc.metaContent(c.name), c.content) << c.name;
    EXPECT_EQ(Document().metaContent("x"), std::nullopt);
    // For names the selector grammar reads as one value, the selector finds the same element.
    for (std::string_view name : {"description", "og:title", "empty", "outside", "missing"}) {
        // The same choice of attribute as metaContent makes: "og:title" becomes head
        // meta[property=og:title], while "description" becomes head meta[name=description].
        const std::string attribute =
            name.find(':') == std::string_view::npos ? "name" : "property";
        const Ref<Element> bySelector =
            doc.querySelector("head meta[" + attribute + "=" + std::string(name) + "]");
        EXPECT_EQ(doc.metaContent(name),
                  bySelector ? bySelector->getAttribute("content") : std::nullopt)
            << name;
    }
}

TEST_F(DocumentConveniencesTest, SetMetaContent) {
    Document doc = html("<html><head><title>t</title></head></html>");
    std::vector<int> operations;
    doc.mutationObservers().push_back(
        [&](DomMutationEvent e) { operations.push_back(static_cast<int>(e.operation)); });

    EXPECT_EQ(doc.setMetaContent("description", "x"), "x");
    Element& head = *doc.querySelector("head");
    ASSERT_EQ(head.childNodes().size(), 2u);
    Element* meta = head.lastChild();
    EXPECT_EQ(meta->tagName(), "meta");
    EXPECT_EQ(meta->getAttribute("name"), "description");
    EXPECT_EQ(meta->getAttribute("content"), "x");
    EXPECT_TRUE(meta->ownerDocument() == doc);
    EXPECT_EQ(head.innerHTML(), "<title>t</title><meta name=\"description\" content=\"x\" />");
    EXPECT_EQ(doc.querySelector("meta[name=description]").get(), meta);
    // Appended first, then given its attributes, each change reported.
    EXPECT_EQ(operations, (std::vector<int>{2, 0, 0}));

    // Setting a name that exists reuses its meta, so the head still holds two children.
    EXPECT_EQ(doc.setMetaContent("description", "x"), "x");
    EXPECT_EQ(head.childNodes().size(), 2u);
    EXPECT_EQ(doc.setMetaContent("description", ""), "");
    // An absent value leaves the stored content alone, so the empty string from the call before is
    // returned.
    EXPECT_EQ(doc.setMetaContent("description", std::nullopt), "");
    EXPECT_EQ(doc.metaContent("description"), "");

    // For a new name an absent value still creates the meta, but without a content attribute. The
    // later call with "article" fills that same element, so the head ends with three children.
    EXPECT_EQ(doc.setMetaContent("og:type", std::nullopt), std::nullopt);
    EXPECT_EQ(head.lastChild()->getAttribute("property"), "og:type");
    EXPECT_FALSE(head.lastChild()->hasAttribute("content"));
    EXPECT_EQ(doc.metaContent("og:type"), std::nullopt);
    EXPECT_EQ(doc.setMetaContent("og:type", "article"), "article");
    EXPECT_EQ(head.childNodes().size(), 3u);
}

// The root has a matching meta but no head. The call throws before it changes that meta or adds
// another.
TEST_F(DocumentConveniencesTest, SetMetaContentWithoutHeadChangesNothing) {
    Document doc("<root><meta name=\"a\" content=\"1\"/></root>", true, true);
    EXPECT_THROW(doc.setMetaContent("a", "2"), ElementNotFoundException);
    EXPECT_EQ(doc.root()->firstChild()->getAttribute("content"), "1");
    EXPECT_EQ(doc.root()->childNodes().size(), 1u);
    EXPECT_THROW(Document().setMetaContent("a", "2"), ElementNotFoundException);
}

TEST_F(DocumentConveniencesTest, FirstMatchingSeesEveryNodeKindInPreOrder) {
    Document doc = html("<html><body>t<p>u</p><script>raw</script></body></html>");
    std::vector<std::string> seen;
    // The predicate refuses every node, which forces a full walk and records its order. Text nodes
    // are passed to it as Element too, with "#text" as their tag name.
    EXPECT_FALSE(doc.firstMatching([&](Element& n) {
        seen.push_back(std::string(n.tagName()));
        return false;
    }));
    std::string order;
    for (const std::string& s : seen)
        order += s + ' ';
    EXPECT_NE(order.find("html "), std::string::npos);
    EXPECT_NE(order.find("body #text p #text script"), std::string::npos) << order;

    EXPECT_EQ(doc.firstMatching([](Element&) { return true; }).get(), doc.root());
    // Node type 3 is text. The "t" directly in the body comes before the "u" inside the paragraph,
    // so it is the one found.
    const Ref<Element> text = doc.firstMatching([](Element& n) { return n.nodeType() == 3; });
    ASSERT_TRUE(text);
    EXPECT_EQ(text->nodeValue(), "t");
    EXPECT_FALSE(Document().firstMatching([](Element&) { return true; }));
}

TEST_F(DocumentConveniencesTest, FirstMatchingSurvivesAPredicateThatChangesTheTree) {
    Document doc = html("<html><body><p>a</p><p>b</p><p>c</p></body></html>");
    const Ref<Element> found = doc.firstMatching([&](Element& n) {
        // A paragraph that has lost its parent to clearChildren is not removed a second time.
        if (n.tagName() == "p" && n.parentNode())
            n.remove();
        // In pre-order the body comes before its paragraphs, so its children are detached while
        // the search still has to move on from it. The text "c" goes with them and must not be
        // found.
        if (n.tagName() == "body")
            n.clearChildren();
        return n.nodeValue() == "c";
    });
    EXPECT_FALSE(found);
}

TEST_F(DocumentConveniencesTest, FirstMatchingOnAMillionDeepTree) {
    constexpr std::size_t depth = 1'000'000;
    std::string markup;
    // Each level takes seven characters, three to open and four to close; the spare room covers
    // "deep".
    markup.reserve(depth * 7 + 16);
    for (std::size_t i = 0; i < depth; ++i)
        markup += "<d>";
    markup += "deep";
    for (std::size_t i = 0; i < depth; ++i)
        markup += "</d>";
    // Parsing, searching and destroying a tree this deep would risk exhausting the stack if any of
    // them recursed once per level.
    Document doc(std::move(markup), true, true);
    const Ref<Element> found = doc.firstMatching([](Element& n) { return n.nodeType() == 3; });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nodeValue(), "deep");
    // Neither name occurs, so both searches go through the full depth before they give up.
    EXPECT_EQ(doc.title(), "");
    EXPECT_FALSE(doc.firstElementNamed("x"));
}

} // namespace
