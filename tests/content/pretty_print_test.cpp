// The indenting writer: which elements get a line per child and which are written as they are,
// the layout's own strings, documents, sinks and files; and, over every shared sample, that the
// pretty form reads back with the text of the compact form.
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

class PrettyPrintTest : public quill::dom::testing::LeakCheckedTest {};

PrettyPrint layout(std::string indent, std::string newline,
                   std::vector<std::string> inlineElements = {}) {
    PrettyPrint p;
    p.indent = std::move(indent);
    p.newline = std::move(newline);
    p.inlineElements = std::move(inlineElements);
    return p;
}

TEST_F(PrettyPrintTest, ElementOnlyContentGetsALinePerChildAndTheRestIsWrittenAsItIs) {
    const PrettyPrint tabs = layout("\t", "\r\n");
    const PrettyPrint inlineB = layout(" ", "\n", {"b"});
    struct {
        const char* input; // strict XML
        PrettyPrint layout;
        const char* expected;
    } cases[] = {
        {"<a><b/><c/></a>", {}, "<a>\n  <b />\n  <c />\n</a>"},
        // White space between elements is replaced by the layout, not kept beside it.
        {"<a>\n    <b/>\n\t<c></c>\r\n</a>", {}, "<a>\n  <b />\n  <c></c>\n</a>"},
        {"<a><b><c/></b></a>", tabs, "<a>\r\n\t<b>\r\n\t\t<c />\r\n\t</b>\r\n</a>"},
        // Text alone stays on the element's line, white space and all.
        {"<a><name> x </name></a>", {}, "<a>\n  <name> x </name>\n</a>"},
        {"<a>  </a>", {}, "<a>  </a>"},
        {"<a></a>", {}, "<a></a>"},
        {"<a/>", {}, "<a />"},
        // Mixed content: written as it is, with everything below it.
        {"<a><p>x <b/> y<c><d/></c></p><e/></a>",
         {},
         "<a>\n  <p>x <b /> y<c><d /></c></p>\n  <e />\n</a>"},
        // Elements whose text is their content, whatever their children.
        {"<a><pre><b/><c/></pre></a>", {}, "<a>\n  <pre><b /><c /></pre>\n</a>"},
        {"<a><TEXTAREA><b/></TEXTAREA></a>", {}, "<a>\n  <TEXTAREA><b /></TEXTAREA>\n</a>"},
        {"<a><v xml:space='preserve'><b/> <c/></v></a>",
         {},
         "<a>\n  <v xml:space=\"preserve\"><b /> <c /></v>\n</a>"},
        {"<a><v xml:space='default'><b/></v></a>",
         {},
         "<a>\n  <v xml:space=\"default\">\n    <b />\n  </v>\n</a>"},
        // An inline element, and any element holding one, stays on one line.
        {"<a><p><b>x</b><i/></p><b/></a>", inlineB, "<a><p><b>x</b><i /></p><b /></a>"},
        {"<a><p><i/></p><q><b/></q></a>", inlineB,
         "<a>\n <p>\n  <i />\n </p>\n <q><b /></q>\n</a>"},
        // Attributes and escaping are the compact writer's.
        {"<a x='&quot;'><b>&lt;caf\xc3\xa9</b></a>",
         {},
         "<a x=\"&quot;\">\n  <b>&lt;caf&#233;</b>\n</a>"},
        // CDATA is text: the element holding it beside elements is mixed.
        {"<a><b/><![CDATA[ ]]x]]></a>", {}, "<a><b /> ]]x</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Document doc(c.input, true, true);
        EXPECT_EQ(prettyMarkup(*doc.root(), c.layout), c.expected);
    }
}

TEST_F(PrettyPrintTest, RawTextElementsKeepTheirContent) {
    const Document page("<html><head><script>if (a<b) {\n}</script><style> p{} </style></head>"
                        "<body><div><p>x</p></div></body></html>",
                        false, false);
    EXPECT_EQ(prettyMarkup(*page.root()),
              "<html>\n  <head>\n    <script>if (a<b) {\n}</script>\n    <style> p{} </style>\n"
              "  </head>\n  <body>\n    <div>\n      <p>x</p>\n    </div>\n  </body>\n</html>");
    // An element given raw content holds a raw-source node: it is written as it is.
    Ref<Element> div = page.createElement("div");
    div->appendChild(page.createElement("p"));
    div->appendChild(RawSource::create(nullptr, "<i>"));
    EXPECT_EQ(prettyMarkup(*div), "<div><p></p><i></div>");
}

TEST_F(PrettyPrintTest, DocumentsFragmentsAndTextNodes) {
    const XmlDocument kml("<kml><Folder><name>A</name></Folder></kml>");
    EXPECT_EQ(prettyMarkup(kml), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml>\n  "
                                 "<Folder>\n    <name>A</name>\n  </Folder>\n</kml>\n");
    Document empty;
    EXPECT_EQ(prettyMarkup(empty), "<!DOCTYPE html>\n");

    Ref<DocumentFragment> fragment = DocumentFragment::create();
    fragment->appendChild(TextNode::create(nullptr, "\n"));
    fragment->appendChild(Element::create("a"));
    fragment->appendChild(Element::create("br"));
    EXPECT_EQ(prettyMarkup(*fragment), "<a></a>\n<br />");
    fragment->appendChild(TextNode::create(nullptr, "x"));
    EXPECT_EQ(prettyMarkup(*fragment), "\n<a></a><br />x");
    EXPECT_EQ(prettyMarkup(*TextNode::create(nullptr, "a < b")), "a &lt; b");
}

TEST_F(PrettyPrintTest, TheLayoutMayHoldOnlyWhiteSpace) {
    const Ref<Element> a = Element::create("a");
    for (const PrettyPrint& bad : {layout("-", "\n"), layout("  ", "<br>"), layout("\v", "\n")})
        EXPECT_THROW(prettyMarkup(*a, bad), Error);
    EXPECT_NO_THROW(prettyMarkup(*a, layout("", "")));
    std::ostringstream stream;
    EXPECT_THROW(writeMarkup(*a, stream, layout("x", "\n")), Error);
    EXPECT_EQ(stream.str(), "") << "nothing is written before the layout is checked";
}

TEST_F(PrettyPrintTest, SinksStreamsAndFilesGetThePrettyText) {
    std::string big = "<kml><Document>";
    for (int i = 0; i < 20000; ++i)
        big += "<Folder><name>f" + std::to_string(i) + "</name></Folder>";
    big += "</Document></kml>";
    const XmlDocument doc(big);
    const std::string expected = prettyMarkup(doc);

    std::string pieces;
    std::size_t count = 0;
    writeMarkup(
        doc,
        [&](std::string_view piece) {
            pieces.append(piece);
            ++count;
        },
        PrettyPrint{});
    EXPECT_EQ(pieces, expected);
    EXPECT_GT(count, 1u);

    std::ostringstream stream;
    writeMarkup(*doc.root(), stream, PrettyPrint{});
    EXPECT_EQ(stream.str() + "\n", expected.substr(doc.preamble().size()));

    const fs::path file = fs::temp_directory_path() / "quill_pretty_print_test.kml";
    saveDocument(doc, file, PrettyPrint{});
    EXPECT_EQ(std::string(readFile(file).view()), expected);
    fs::remove(file);
}

// The guarantee, checked apart from the writer's own rule: read back, the pretty form has the
// same elements with the same attributes, the same non-blank text in the same order, and the
// same inner markup wherever an element holds non-blank text or keeps its text as written.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool keepsText(const Element& e) {
    std::string name(e.tagName());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return name == "pre" || name == "textarea" || name == "script" || name == "style";
}

struct Outline {
    std::vector<std::string> elements; // tag and attributes, in document order
    std::vector<std::string> texts;    // non-blank text, in document order
    std::vector<std::string> kept;     // inner markup of elements whose text counts
};

Outline outline(const Element& root) {
    Outline o;
    for (Element& node : root.subtree()) {
        if (node.nodeType() == 3) {
            if (!blank(node.nodeValue()))
                o.texts.emplace_back(node.nodeValue());
            continue;
        }
        std::string line(node.tagName());
        for (const AttributeView& a : node.attributes())
            line.append(" ").append(a.name).append("=").append(a.value);
        o.elements.push_back(line);
        const bool textBeside =
            std::any_of(node.childNodes().begin(), node.childNodes().end(),
                        [](Element& c) { return c.nodeType() == 3 && !blank(c.nodeValue()); });
        if (textBeside || keepsText(node))
            o.kept.push_back(node.innerHTML());
    }
    return o;
}

void checkSameText(const Element& compact, const Element& pretty) {
    const Outline a = outline(compact);
    const Outline b = outline(pretty);
    EXPECT_EQ(a.elements, b.elements);
    EXPECT_EQ(a.texts, b.texts);
    EXPECT_EQ(a.kept, b.kept);
}

std::vector<fs::path> samples(const fs::path& folder, std::string_view extension) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(extension) != std::string::npos)
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PrettyPrintTest, SharedPagesReadBackWithTheSameText) {
    const auto folder = quill::dom::testing::sharedDataFolder("html");
    if (!folder)
        GTEST_SKIP();
    std::size_t checked = 0;
    for (const fs::path& file : samples(*folder, ".html")) {
        SCOPED_TRACE(file.filename().string());
        Document page;
        try {
            page.parseLoose(std::string(readFile(file).view()));
        } catch (const Error&) {
            continue; // an encoding it does not know (the round-trip test names it)
        }
        for (const PrettyPrint& p : {htmlPrettyPrint(), PrettyPrint{}}) {
            const Document compact(page.root()->toString(), false, false);
            const Document pretty(prettyMarkup(*page.root(), p), false, false);
            checkSameText(*compact.root(), *pretty.root());
        }
        ++checked;
    }
    EXPECT_GT(checked, 10u);
}

TEST_F(PrettyPrintTest, SharedKmlFilesReadBackWithTheSameText) {
    const auto folder = quill::dom::testing::sharedDataFolder("kml");
    if (!folder)
        GTEST_SKIP();
    std::size_t checked = 0;
    for (const fs::path& file : samples(*folder, ".kml")) {
        SCOPED_TRACE(file.filename().string());
        std::optional<XmlDocument> doc;
        try {
            doc.emplace(loadXmlDocument(file));
        } catch (const MarkupError&) {
            continue; // the one sample that is not XML (the round-trip test names it)
        }
        const XmlDocument compact(doc->root()->toString());
        const XmlDocument pretty(prettyMarkup(*doc, layout("\t", "\r\n")));
        checkSameText(*compact.root(), *pretty.root());
        // Laid out again, the pretty form does not change.
        EXPECT_EQ(prettyMarkup(pretty), prettyMarkup(*doc));
        ++checked;
    }
    EXPECT_GT(checked, 20u);
}

} // namespace
