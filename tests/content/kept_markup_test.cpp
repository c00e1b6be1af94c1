// Loads that keep comments, processing instructions, declarations, doctypes and the form markup
// was read in: the nodes they make, how the rest of the API sees them, what is written back, and
// every shared KML file saved byte for byte as it came in.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"
#include "support/shared_data.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

namespace fs = std::filesystem;

// Documents are loaded with different Keep flags and then inspected, edited, copied or written,
// mostly by comparing the output with the input text. Kept nodes are ordinary nodes with types of
// their own: 8 for comments, 7 for processing instructions and the declaration, 10 for the
// doctype. The ones outside the root sit in the document's childNodes() without a parent. Keeping
// the source form is separate: it holds on to the spelling of tags and text until they are
// changed, and to the white space around the root as text nodes.
class KeptMarkupTest : public quill::dom::testing::LeakCheckedTest {};

// Each node of the list as "tag:nodeType:nodeValue".
std::vector<std::string> describe(const NodeList& nodes) {
    std::vector<std::string> out;
    for (Element& n : nodes)
        out.push_back(std::string(n.tagName()) + ":" + std::to_string(n.nodeType()) + ":" +
                      std::string(n.nodeValue()));
    return out;
}

// Copies an element's children into a NodeList, the type that describe() takes.
NodeList childrenOf(const Element& e) {
    NodeList out;
    for (Element& c : e.childNodes())
        out.push_back(c);
    return out;
}

TEST_F(KeptMarkupTest, WhatEachFlagKeepsAndWhere) {
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<!-- before -->\n"
                             "<a><?pi  data here?><!--in--><b/></a>\n<!--after--><?end?>\n";
    // document lists the nodes beside the root and the root itself, and root lists the children of
    // "a". The value of an instruction leaves out its target and the spaces after it, so "<?pi
    // data here?>" gives "data here" and "<?end?>" gives nothing. Keep::sourceForm alone yields
    // five line breaks, and they stay separate nodes where the markup between them was dropped.
    struct {
        Keep keep;
        std::vector<std::string> document;
        std::vector<std::string> root;
    } cases[] = {
        {Keep::nothing, {"a:1:"}, {"b:1:"}},
        {Keep::comments,
         {"#comment:8: before ", "a:1:", "#comment:8:after"},
         {"#comment:8:in", "b:1:"}},
        {Keep::processingInstructions,
         {"a:1:", "#processing-instruction:7:"},
         {"#processing-instruction:7:data here", "b:1:"}},
        {Keep::declaration, {"#xml-declaration:7:version=\"1.0\"", "a:1:"}, {"b:1:"}},
        {Keep::doctype, {"#doctype:10:", "a:1:"}, {"b:1:"}},
        {Keep::sourceForm,
         {"#text:3:\n", "#text:3:\n", "#text:3:\n", "a:1:", "#text:3:\n", "#text:3:\n"},
         {"b:1:"}},
        {Keep::everything,
         {"#xml-declaration:7:version=\"1.0\"", "#text:3:\n", "#doctype:10:", "#text:3:\n",
          "#comment:8: before ", "#text:3:\n", "a:1:", "#text:3:\n", "#comment:8:after",
          "#processing-instruction:7:", "#text:3:\n"},
         {"#processing-instruction:7:data here", "#comment:8:in", "b:1:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.keep));
        const XmlDocument doc(text, LoadOptions{.keep = c.keep});
        EXPECT_EQ(describe(doc.childNodes()), c.document);
        EXPECT_EQ(describe(childrenOf(*doc.root())), c.root);
        for (Element& n : doc.childNodes()) {
            // The root is left out because this check is about the nodes around it.
            if (&n != doc.root()) {
                EXPECT_EQ(n.parentNode(), nullptr);
            }
        }
    }
    EXPECT_EQ(XmlDocument(text, LoadOptions{.keep = Keep::everything}).toString(), text);
}

TEST_F(KeptMarkupTest, ThePreambleMakesWayForTheInputsOwn) {
    // Keeping comments leaves the fixed declaration in place, while keeping declarations or
    // doctypes removes it, even when the input had none to put there. The space before the comment
    // survives in the last row alone, since it is part of the source form.
    struct {
        Keep keep;
        const char* written;
    } cases[] = {
        {Keep::nothing, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a />"},
        {Keep::comments, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--c--><a />"},
        {Keep::declaration, "<?xml version='1.1'?><a />"},
        {Keep::doctype, "<a />"}, // the input had none
        {Keep::everything, "<?xml version='1.1'?> <!--c--><a/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const XmlDocument doc("<?xml version='1.1'?> <!--c--><a/>", LoadOptions{.keep = c.keep});
        EXPECT_EQ(doc.toString(), c.written);
    }
    // A page keeps its doctype instead of the fixed one.
    const Document page("<!doctype html><html><!--x--><body></body></html>", false, false,
                        LoadOptions{.keep = Keep::everything});
    // With the doctype held as a node, a preamble would write it twice.
    EXPECT_EQ(page.preamble(), "");
    EXPECT_EQ(page.toString(), "<!doctype html><html><!--x--><body></body></html>");
}

TEST_F(KeptMarkupTest, TagsAndTextAsWrittenUntilChanged) {
    // An edit costs only the part it touches its original spelling. Changing or removing an
    // attribute rewrites that start tag with double quotes, while the child's "&lt;" stays as
    // read. Appending to "<a/>" forces a start and an end tag, but appending to "<a x='1'></a>"
    // leaves the start tag alone.
    struct {
        const char* input;
        const char* edit; // what is changed before writing, or "" for nothing
        const char* written;
    } cases[] = {
        {"<a  x='1'\n y=\"&amp;\"/>", "", "<a  x='1'\n y=\"&amp;\"/>"},
        {"<a><b>caf\xc3\xa9 &lt; &#x41; &apos;</b></a>", "",
         "<a><b>caf\xc3\xa9 &lt; &#x41; &apos;</b></a>"},
        {"<a><![CDATA[<x>]]></a>", "", "<a><![CDATA[<x>]]></a>"},
        {"<a x='1'><b>&lt;</b></a>", "attribute", "<a x=\"2\"><b>&lt;</b></a>"},
        {"<a x='1' y='2'></a>", "remove", "<a y=\"2\"></a>"},
        {"<a><b>&lt;</b></a>", "text", "<a><b>&gt;</b></a>"},
        {"<a/>", "append", "<a><c></c></a>"},
        {"<a x='1'></a>", "append", "<a x='1'><c></c></a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const XmlDocument doc(c.input, LoadOptions{.keep = Keep::everything});
        Element& a = *doc.root();
        // Held as a std::string so that the comparisons below look at the text and not at the
        // pointers.
        const std::string edit = c.edit;
        if (edit == "attribute")
            a.setAttribute("x", "2");
        else if (edit == "remove")
            a.removeAttribute("x");
        else if (edit == "text")
            static_cast<TextNode&>(*a.firstChild()->firstChild()).contents(">");
        else if (edit == "append")
            a.appendChild(doc.createElement("c"));
        EXPECT_EQ(doc.toString(), c.written);
    }
    // Control characters the writer escapes ("&#0;") are kept as read too.
    const char controlText[] = "<a>\0\x01<b/></a>";
    // The length is passed explicitly because the text contains a NUL, which would otherwise end
    // it after "<a>". One is taken off for the terminator that sizeof counts.
    const std::string controls(controlText, sizeof controlText - 1);
    EXPECT_EQ(XmlDocument(controls, LoadOptions{.keep = Keep::everything}).toString(), controls);
}

TEST_F(KeptMarkupTest, KeptNodesStayOutOfQueriesAndText) {
    const XmlDocument doc("<a><!--c--><b id=''>x<?p d?>y</b><e><!--only--></e></a>",
                          LoadOptions{.keep = Keep::everything});
    Element& a = *doc.root();
    // The text on both sides of the instruction is joined, with nothing in between.
    EXPECT_EQ(a.innerText(), "xy");
    EXPECT_EQ(a.getElementsByTagName("#comment").size(), 0u);
    EXPECT_EQ(a.getElementsByTagName("#processing-instruction").size(), 0u);
    // The count includes the element searched from: a, b and e. elementChildren() below leaves it
    // out and gives two.
    EXPECT_EQ(a.querySelectorAll("*").size(), 3u);
    EXPECT_EQ(a.elementChildren().size(), 2u);
    EXPECT_EQ(a.querySelectorAll(":empty").size(), 1u) << "a comment leaves an element empty";
    EXPECT_EQ(a.querySelector("e:empty")->tagName(), "e");
    // With a selector the comment is passed over and there is no earlier sibling. Without one, the
    // next line gets the comment itself.
    EXPECT_EQ(a.querySelector("b")->previousSibling("*"), nullptr);
    EXPECT_EQ(a.querySelector("b")->previousSibling()->nodeType(), 8);
    EXPECT_EQ(a.getElementById("")->tagName(), "a");
    EXPECT_EQ(a.querySelector("b")->getElementById("")->tagName(), "b");

    Element& comment = *a.firstChild();
    // A comment cannot hold children, at either end.
    EXPECT_THROW(comment.appendChild(doc.createElement("x")), Error);
    EXPECT_THROW(comment.prepend(doc.createElement("x")), Error);
    EXPECT_EQ(comment.innerText(), "");
    EXPECT_EQ(comment.toString(), "<!--c-->");
    // Left out of queries and text, the kept nodes are still written as part of the content.
    EXPECT_EQ(a.innerHTML(), "<!--c--><b id=''>x<?p d?>y</b><e><!--only--></e>");
}

TEST_F(KeptMarkupTest, CopiesKeepTheNodesButWriteTagsAndTextAnew) {
    const XmlDocument doc("<a x='1'><!--c--><b>&lt;</b></a>",
                          LoadOptions{.keep = Keep::everything});
    // The copy takes over the nodes but not the source spelling, so x='1' comes back with double
    // quotes. "&lt;" looks unchanged because the writer escapes the character the same way.
    const Ref<Element> clone = doc.root()->cloneDeep();
    EXPECT_EQ(clone->toString(), "<a x=\"1\"><!--c--><b>&lt;</b></a>");
    const XmlDocument other("<r/>");
    // The receiving document was loaded without any keep flags, and the comment arrives all the
    // same.
    const Ref<Element> imported = other.importNode(*doc.root(), true);
    EXPECT_EQ(imported->toString(), "<a x=\"1\"><!--c--><b>&lt;</b></a>");
    EXPECT_EQ(imported->firstChild()->nodeType(), 8);
    // The owner is checked on a child, since an import has to change it for the whole subtree.
    EXPECT_EQ(*imported->firstChild()->ownerDocument(), other);
    EXPECT_EQ(doc.root()->firstChild()->cloneNode(false)->toString(), "<!--c-->");
}

TEST_F(KeptMarkupTest, CommentsMadeByHand) {
    const XmlDocument doc("<a/>");
    Ref<Comment> note = Comment::create(&doc, " made ");
    doc.root()->appendChild(note);
    EXPECT_EQ(doc.root()->toString(), "<a><!-- made --></a>");
    EXPECT_EQ(note->nodeValue(), " made ");
    EXPECT_EQ(Comment::create(nullptr, "")->toString(), "<!---->");
    // A comment's text may not contain "--" or end in "-", because written out it would run into
    // the closing "-->". Empty text is allowed.
    for (const char* bad : {"a--b", "ends-", "--"})
        EXPECT_THROW(Comment::create(&doc, bad), Error) << bad;
}

TEST_F(KeptMarkupTest, LooseLoadsKeepTheirMarkupToo) {
    // What the parser supplies is added to the kept text: the open p gets its end tag, and a page
    // with just a comment gets an empty html skeleton after it. Whatever it merely tolerates, such
    // as the stray "</span>" or the bare "&" and "<", is written back as it stood.
    struct {
        const char* input;
        const char* written;
    } cases[] = {
        {"<!DOCTYPE html>\n<html><body><p>a<!-- b -->c<br>d</body></html>\n",
         "<!DOCTYPE html>\n<html><body><p>a<!-- b -->c<br>d</p></body></html>\n"},
        // Names are lower-cased where they were read.
        {"<DIV Class=X>R&D &nbsp;</DIV>", "<div class=X>R&D &nbsp;</div>"},
        {"<!-- only a comment -->",
         "<!-- only a comment --><html><head></head><body></body></html>"},
        {"<div>a</span>b< c</div>", "<div>a</span>b< c</div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Document page(c.input, false, false, LoadOptions{.keep = Keep::everything});
        EXPECT_EQ(page.toString(), c.written);
    }
}

TEST_F(KeptMarkupTest, AfterTheRootNothingFails) {
    // Once the root is closed, a second element, an unfinished comment or an unknown entity no
    // longer makes a strict load fail, and with everything kept it is written back unchanged.
    struct {
        const char* input;
        const char* written;
    } cases[] = {
        {"<a/><b/>", "<a/><b/>"},
        {"<a/> <!-- open", "<a/> <!-- open"},
        {"<a/> &bogus; <?x", "<a/> &bogus; <?x"},
        {"<a/>\n<!--c-->\n<?p?>", "<a/>\n<!--c-->\n<?p?>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(XmlDocument(c.input, LoadOptions{.keep = Keep::everything}).toString(),
                  c.written);
        // Keeping comments alone has to get past the same input, including the comment that is not
        // closed.
        EXPECT_NO_THROW(XmlDocument(c.input, LoadOptions{.keep = Keep::comments}));
    }
}

TEST_F(KeptMarkupTest, PrettyPrintingGivesKeptNodesLinesOfTheirOwn) {
    const XmlDocument doc("<?xml version='1.0'?><!--top--><a><!--c--><b/></a>",
                          LoadOptions{.keep = Keep::everything});
    // Nodes around the root start at the margin and those inside it are indented by two spaces.
    // The b element keeps its "<b/>" form, without the space the writer would add.
    EXPECT_EQ(prettyMarkup(doc),
              "<?xml version='1.0'?>\n<!--top-->\n<a>\n  <!--c-->\n  <b/>\n</a>\n");
}

TEST_F(KeptMarkupTest, NodesAroundTheRootLiveAsAnyNodeDoes) {
    Ref<Element> held;
    {
        Document doc("<!--a--><r/><!--b-->", true, true, LoadOptions{.keep = Keep::comments});
        // This reference outlives two further parses, a reset and the document itself, and the
        // node must still be usable after the block.
        held = &doc.childNodes().front();
        doc.parse("<!--c--><s/>", true, true, "UTF-8", LoadOptions{.keep = Keep::comments});
        EXPECT_EQ(describe(doc.childNodes()), (std::vector<std::string>{"#comment:8:c", "s:1:"}));
        // The options apply to one call. This parse passes none, so its comment is dropped
        // although the previous one was kept.
        doc.parse("<!--d--><t/>", true, true, "UTF-8");
        EXPECT_EQ(describe(doc.childNodes()), std::vector<std::string>{"t:1:"});
        doc.reset();
        EXPECT_TRUE(doc.childNodes().empty());
    }
    EXPECT_EQ(held->toString(), "<!--a-->");
    EXPECT_EQ(held->parentNode(), nullptr);
}

TEST_F(KeptMarkupTest, ObservedLoadsKeepTheSameAndFailedOnesLeaveNothing) {
    const std::string text = "<?xml version='1.0'?><!--a--><r x='1'><!--b--><s/>t&amp;</r> ";
    Document observed;
    std::vector<std::string> appended;
    // Records each event as parent<child, which shows the order of appending as well.
    observed.mutationObservers().push_back([&appended](DomMutationEvent e) {
        appended.push_back(std::string(e.target->tagName()) + "<" +
                           std::string(e.related->tagName()));
    });
    observed.parse(text, true, true, "UTF-8", LoadOptions{.keep = Keep::everything});
    EXPECT_EQ(observed.toString(), text);
    // The declaration, the first comment and the trailing space lie outside the root and bring no
    // event. Those reported are the children of r, in document order.
    EXPECT_EQ(appended, (std::vector<std::string>{"r<#comment", "r<s", "r<#text"}));

    // The failures come at different points: a mismatched end tag, input that stops inside a start
    // tag, and an unquoted attribute value. In each, something was already kept before the error.
    for (const char* bad : {"<!--a--><r><s></r>", "<?x?><r", "<!DOCTYPE r><r a=1/>"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(
            observed.parse(bad, true, true, "UTF-8", LoadOptions{.keep = Keep::everything}),
            MarkupError);
        // The same document is parsed again and again, so this also shows that the earlier
        // successful content is gone after a failure.
        EXPECT_EQ(observed.root(), nullptr);
        EXPECT_TRUE(observed.childNodes().empty());
        // Repeats the load without an observer, which must fail with the same type.
        Document plain;
        EXPECT_THROW(plain.parse(bad, true, true, "UTF-8", LoadOptions{.keep = Keep::everything}),
                     MarkupError);
    }
}

TEST_F(KeptMarkupTest, KeepingChangesNothingAboutHowALoadFails) {
    // Most of these begin with white space, which a keeping load turns into nodes. The messages
    // can contain a position, so the count must come out the same either way.
    for (const char* bad :
         {" \xc3\xa9\xff &lt;<a/>", "\n\t<a><b></a>", "  &#xZZ;<a/>", " <a x=1/>", "\n<!-- open"}) {
        SCOPED_TRACE(bad);
        std::string plain;
        std::string keeping;
        try {
            Document(bad, true, true);
        } catch (const Error& e) {
            plain = e.message();
        }
        try {
            Document(bad, true, true, LoadOptions{.keep = Keep::everything});
        } catch (const Error& e) {
            keeping = e.message();
        }
        // If neither load threw, both strings would be empty and equal, so this has to be checked
        // first.
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(keeping, plain);
    }
}

TEST_F(KeptMarkupTest, SharedKmlFilesSaveAsTheyCameIn) {
    const auto folder = quill::dom::testing::sharedDataFolder("kml");
    if (!folder)
        GTEST_SKIP();
    std::size_t checked = 0;
    // One file is used for the whole loop, overwritten in each round and removed at the end.
    const fs::path saved = fs::temp_directory_path() / "quill_kept_markup_test.kml";
    for (const auto& entry : fs::directory_iterator(*folder)) {
        if (entry.path().extension() != ".kml")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        // The bytes are copied within this statement because the view refers to a temporary that
        // is gone once it ends.
        const std::string original(readFile(entry.path()).view());
        // An optional lets the document be built inside the try block and used after it.
        std::optional<XmlDocument> doc;
        try {
            doc.emplace(loadXmlDocument(entry.path(), LoadOptions{.keep = Keep::everything}));
        } catch (const MarkupError&) {
            continue; // the one sample that is not XML
        }
        saveDocument(*doc, saved);
        EXPECT_EQ(std::string(readFile(saved).view()), original);
        // The default load of the same text gives the tree it always gave.
        EXPECT_EQ(XmlDocument(original).root()->toString(),
                  XmlDocument(doc->root()->toString()).root()->toString());
        ++checked;
    }
    fs::remove(saved);
    // Guards against passing when the folder has few files or most of them were skipped.
    EXPECT_GT(checked, 20u);
}

} // namespace
