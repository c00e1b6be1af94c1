// Where parsed nodes started in their text, and which nodes report no place at all.
#include "parse_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace parsetest {
namespace {

// Every node of the subtree in pre-order as "name@offset:line:column", "name@-" for none.
std::string positions(Element& root) {
    std::string out;
    for (Element& node : root.subtree()) {
        if (!out.empty())
            out += ' ';
        out += node.nodeType() == 3 ? "#text" : std::string(node.tagName());
        const std::optional<TextPosition> at = node.sourcePosition();
        if (!at) {
            out += "@-";
            continue;
        }
        out += '@' + std::to_string(at->offset) + ':' + std::to_string(at->line) + ':' +
               std::to_string(at->column);
    }
    return out;
}

void releaseHeap(char* data, std::size_t) noexcept {
    std::free(data);
}

// The text as bytes the document adopts, whose references are decoded into copies.
OwnedBytes adopted(std::string_view text) {
    char* data = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(data, text.data(), text.size());
    return OwnedBytes(data, text.size(), releaseHeap);
}

enum class Load { strict, loose, looseDetected, adoptedBytes, html5, keepEverything };

struct Case {
    std::string_view input;
    Load load;
    std::string_view expected;
};

class SourcePositionTest : public LeakChecked {};

TEST_F(SourcePositionTest, ParsedNodesTellWhereTheyStarted) {
    const Case cases[] = {
        {"<a>\n  <b x='1'/>\n</a>", Load::strict, "a@0:1:1 #text@3:1:4 b@6:2:3 #text@16:2:13"},
        // A carriage return starts no line.
        {"<a>\r\n<b/></a>", Load::strict, "a@0:1:1 #text@3:1:4 b@5:2:1"},
        // A byte-order mark is three bytes of the first line.
        {"\xEF\xBB\xBF<a/>", Load::strict, "a@3:1:4"},
        // CDATA sections from their "<![CDATA[", raw content from its first byte.
        {"<a><![CDATA[x]]><script>y<z</script></a>", Load::strict,
         "a@0:1:1 #text@3:1:4 script@16:1:17 #raw@24:1:25"},
        // References decoded in place: the line feeds of the text as written count, not the
        // decoded ones.
        {"<a>&#10;x\n<b/>&amp;\n<c/></a>", Load::strict,
         "a@0:1:1 #text@3:1:4 b@10:2:1 #text@14:2:5 c@20:3:1"},
        {"<a>&#10;x\n<b/>&amp;\n<c/></a>", Load::adoptedBytes,
         "a@0:1:1 #text@3:1:4 b@10:2:1 #text@14:2:5 c@20:3:1"},
        // Repaired markup: an element closed implicitly, a stray end tag kept as text, paragraphs
        // moved out of paragraphs, all at the places they were written.
        {"<div><span>x</div>", Load::loose, "div@0:1:1 span@5:1:6 #text@11:1:12"},
        {"<div>a</span>b</div>", Load::loose, "div@0:1:1 #text@5:1:6 #text@6:1:7 #text@13:1:14"},
        {"<div><p>a<p>b</p>c</p></div>", Load::loose,
         "div@0:1:1 p@5:1:6 #text@8:1:9 #text@17:1:18 p@9:1:10 #text@12:1:13"},
        {"<p>a< b</p>", Load::loose, "p@0:1:1 #text@3:1:4 #text@4:1:5 #text@5:1:6"},
        // A name whose lower case has another length is a copy, still placed where it was read.
        {"<D\xC4\xB0V>x</D\xC4\xB0V>", Load::loose, "div@0:1:1 #text@6:1:7"},
        // Converted from Windows-1252: offsets in the UTF-8 text ("\xE9" became two bytes).
        {"<a>caf\xE9\n<b/></a>", Load::looseDetected, "a@0:1:1 #text@3:1:4 b@9:2:1"},
        // Every HTML5 reference: decoded into copies, still placed where they were read.
        {"<p>a&eacute\n<b>&ouml;</b></p>", Load::html5,
         "p@0:1:1 #text@3:1:4 b@12:2:1 #text@15:2:4"},
        // Markup a load keeps as nodes starts at its "<"; kept source forms decode into copies.
        {"<a>\n<!--c--><?p x?><b>&amp;</b></a>", Load::keepEverything,
         "a@0:1:1 #text@3:1:4 #comment@4:2:1 #processing-instruction@12:2:9 b@19:2:16 "
         "#text@22:2:19"},
        // No element at all: the skeleton stands for no place in the text.
        {"hello", Load::loose, "html@- head@- body@-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.input));
        Document doc;
        switch (c.load) {
        case Load::strict:
            doc.parse(std::string(c.input), true, true, "UTF-8");
            break;
        case Load::loose:
            doc.parse(std::string(c.input), false, false, "UTF-8");
            break;
        case Load::looseDetected:
            doc.parseLoose(std::string(c.input));
            break;
        case Load::html5:
            doc.parse(std::string(c.input), false, false, "UTF-8", {.html5References = true});
            break;
        case Load::keepEverything:
            doc.parse(std::string(c.input), true, true, "UTF-8", {.keep = Keep::everything});
            break;
        case Load::adoptedBytes:
            doc = Document(adopted(c.input), true, true);
            break;
        }
        ASSERT_NE(doc.root(), nullptr);
        EXPECT_EQ(positions(*doc.root()), c.expected);
    }
}

TEST_F(SourcePositionTest, NodesMadeByCallsHaveNone) {
    Document doc("<a>\n<b>t</b></a>", true, true);
    Element& a = *doc.root();
    Ref<Element> b = a.querySelector("b");
    const std::optional<TextPosition> bAt = b->sourcePosition();
    ASSERT_TRUE(bAt);
    EXPECT_EQ(*bAt, (TextPosition{4, 2, 1}));

    EXPECT_FALSE(doc.createElement("c")->sourcePosition());
    EXPECT_FALSE(doc.createTextNode("t")->sourcePosition());
    EXPECT_FALSE(Element::create("d")->sourcePosition());
    EXPECT_FALSE(b->cloneDeep()->sourcePosition());
    EXPECT_FALSE(b->cloneDeep()->firstChild()->sourcePosition());
    Document other("<x/>", true, true);
    EXPECT_FALSE(other.importNode(*b, true)->sourcePosition());
    a.appendMarkup("<e>f</e>");
    EXPECT_EQ(positions(a), "a@0:1:1 #text@3:1:4 b@4:2:1 #text@7:2:4 e@- #text@-");
}

// With observers the parser appends node by node; what it made still knows its place.
TEST_F(SourcePositionTest, ObservedLoadsPlaceTheirNodesToo) {
    Document doc;
    std::size_t reports = 0;
    doc.mutationObservers().push_back([&](const DomMutationEvent&) { ++reports; });
    doc.parse("<a>\n<b>t</b></a>", true, true, "UTF-8");
    EXPECT_GT(reports, 0u);
    EXPECT_EQ(positions(*doc.root()), "a@0:1:1 #text@3:1:4 b@4:2:1 #text@7:2:4");
}

TEST_F(SourcePositionTest, EditsKeepTheStartOfWhatWasRead) {
    Ref<Element> b;
    {
        Document doc("<a>\n<b>t</b><c/></a>", true, true);
        Element& a = *doc.root();
        b = a.querySelector("b");
        Ref<Element> c = a.querySelector("c");
        b->setAttribute("x", "1");
        b->appendChild(c);
        EXPECT_EQ(positions(*b), "b@4:2:1 #text@7:2:4 c@12:2:9");
        // A text node whose text is replaced no longer holds what was read.
        static_cast<TextNode&>(*b->firstChild()).contents("u");
        EXPECT_FALSE(b->firstChild()->sourcePosition());
        // innerHTML's nodes are made by a call.
        c->innerHTML("<d/>");
        EXPECT_FALSE(c->firstChild()->sourcePosition());
        // A new load of the document leaves the nodes of the old one their places.
        doc.parse("<z/>", true, true, "UTF-8");
        EXPECT_EQ(doc.root()->sourcePosition(), (TextPosition{0, 1, 1}));
        EXPECT_EQ(c->sourcePosition(), (TextPosition{12, 2, 9}));
    }
    // Nor does the end of the document.
    EXPECT_EQ(b->sourcePosition(), (TextPosition{4, 2, 1}));
}

// Random markup full of references that decode to line feeds, decoded in place or into copies:
// every node's line and column agree with a count over the text as written, and every element
// starts at the "<" of its name.
TEST_F(SourcePositionTest, LinesAndColumnsAreThoseOfTheTextAsWritten) {
    const std::string_view pieces[] = {
        "<a>",          "</a>", "<b x='&#10;\n&amp;'>", "</b>",        "<c/>", "\n",      "&#10;",
        "&amp;&#10;\n", "text", "<![CDATA[\n]]>",       "<!-- \n -->", "\r\n", "&#x0a;x", "<p>",
        "</p>",
    };
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::string text = "<r>";
        const std::uint32_t n = next() % 40;
        for (std::uint32_t i = 0; i < n; ++i)
            text += pieces[next() % std::size(pieces)];
        text += "</r>";
        for (const bool bytes : {false, true}) {
            SCOPED_TRACE(escaped(text));
            Document doc;
            if (bytes)
                doc = Document(adopted(text), true, false);
            else
                doc.parse(text, true, false, "UTF-8");
            for (Element& node : doc.root()->subtree()) {
                const std::optional<TextPosition> at = node.sourcePosition();
                ASSERT_TRUE(at) << node.tagName();
                const std::string_view before = std::string_view(text).substr(0, at->offset);
                const auto feed = before.rfind('\n');
                EXPECT_EQ(at->line, 1 + std::count(before.begin(), before.end(), '\n'));
                EXPECT_EQ(at->column, at->offset - (feed == before.npos ? 0 : feed + 1) + 1);
                if (node.nodeType() == 1) {
                    EXPECT_EQ(text.substr(at->offset, 1 + node.tagName().size()),
                              "<" + std::string(node.tagName()));
                }
            }
        }
    }
}

} // namespace
} // namespace parsetest
