// Writing nodes and documents back as markup: per node kind, escaping, empty-element tags,
// preambles, documents without a root, the buffer ranges writers return, the chunked sink and
// stream writers, and trees far deeper than the call stack allows.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <sstream>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

class MarkupWriterTest : public quill::dom::testing::LeakCheckedTest {};

// Parses without case sensitivity and without strictness, then writes only the root, so the
// expected strings carry no preamble. The temporary document lives until the end of the return
// expression, which is long enough for the string to be built.
std::string loose(std::string_view html) {
    return Document(std::string(html), false, false).root()->toString();
}

TEST_F(MarkupWriterTest, ElementsWriteTagsAttributesAndEscapedText) {
    // Values come back in double quotes whatever the input used, so a double quote inside one
    // turns into &quot; while an apostrophe stays as it is. Attributes keep source order, é
    // becomes &#233;, CDATA becomes ordinary escaped text, script content is left unescaped and
    // comments vanish.
    struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"<p></p>", "<p></p>"},
        {"<br>", "<br />"},
        {"<img src='a.png'>", "<img src=\"a.png\" />"},
        {"<p a=\"\"></p>", "<p a=\"\"></p>"},
        {"<p title='a \"b\" &amp; c'></p>", "<p title=\"a &quot;b&quot; &amp; c\"></p>"},
        {"<p>it's</p>", "<p>it's</p>"},
        {"<p>caf\xc3\xa9 x &lt; y</p>", "<p>caf&#233; x &lt; y</p>"},
        {"<p b=2 a=1 c=3></p>", "<p b=\"2\" a=\"1\" c=\"3\"></p>"},
        {"<p><![CDATA[<b>&]]></p>", "<p>&lt;b&gt;&amp;</p>"},
        {"<div><script>if (a<b) x='</p>';</script></div>",
         "<div><script>if (a<b) x='</p>';</script></div>"},
        {"<p>a<!-- gone -->b</p>", "<p>ab</p>"},
        {"<a><b>x</b>\n<c /></a>", "<a><b>x</b>\n<c /></a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(loose(c.input), c.expected);
    }
}

TEST_F(MarkupWriterTest, EachNodeKindWritesItsOwnForm) {
    EXPECT_EQ(TextNode::create(nullptr, "x < y")->toString(), "x &lt; y");
    EXPECT_EQ(TextNode::create(nullptr, "")->toString(), "");
    // Raw source goes out untouched; the same characters in a text node would have had their < and
    // & escaped.
    EXPECT_EQ(RawSource::create(nullptr, "<b>&nbsp;</b>")->toString(), "<b>&nbsp;</b>");

    Ref<DocumentFragment> fragment = DocumentFragment::create();
    EXPECT_EQ(fragment->toString(), "");
    fragment->appendChild(Element::create("a"));
    fragment->appendChild(TextNode::create(nullptr, "&"));
    EXPECT_EQ(fragment->toString(), "<a></a>&amp;");
    EXPECT_EQ(fragment->tagName(), "#fragment");

    // A fragment inside a tree writes only its children there too.
    Ref<Element> p = Element::create("p");
    p->appendChild(fragment);
    EXPECT_EQ(p->toString(), "<p><a></a>&amp;</p>");

    Ref<Element> withEmptyText = Element::create("p");
    withEmptyText->appendTextNode("");
    EXPECT_EQ(withEmptyText->toString(), "<p></p>");
}

TEST_F(MarkupWriterTest, EmptyElementFlagDecidesTheFormAndDropsChildren) {
    Ref<Element> br = Element::create("br");
    EXPECT_EQ(br->toString(), "<br />");
    // The name is matched with its case here: "br" gets the empty-element form, "BR" an ordinary
    // tag pair.
    EXPECT_EQ(Element::create("BR")->toString(), "<BR></BR>");

    // The flag is set but children were inserted by an operation that keeps it.
    br->prepend(TextNode::create(nullptr, "x"));
    // The x is already in the tree, but while the flag is set the writer leaves children out.
    EXPECT_EQ(br->toString(), "<br />");
    // Unlike prepend, appendChild clears the flag, so both children show up, the earlier x
    // included.
    br->appendChild(TextNode::create(nullptr, "y"));
    EXPECT_EQ(br->toString(), "<br>xy</br>");

    // A document that ignores case lowers the name before creating the element, so BR gets the br
    // form; the case-sensitive one below keeps BR and its tag pair.
    Document lenient("<html></html>", false, false);
    EXPECT_EQ(lenient.createElement("BR")->toString(), "<br />");
    Document strict("<html></html>", true, true);
    EXPECT_EQ(strict.createElement("BR")->toString(), "<BR></BR>");
}

TEST_F(MarkupWriterTest, DocumentsWritePreambleThenRoot) {
    Document html("<html></html>", true, true);
    EXPECT_EQ(html.toString(), "<!DOCTYPE html>\n<html></html>");
    EXPECT_EQ(html.data(), html.toString());
    EXPECT_EQ(static_cast<const FileResource&>(html).contentType(), "text/html; charset=utf-8");

    XmlDocument xml("<html></html>");
    EXPECT_EQ(xml.toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html></html>");

    // An empty preamble takes its line break with it: the output starts directly at the root.
    html.setPreamble("");
    EXPECT_EQ(html.toString(), "<html></html>");

    // Without a root only the preamble is written.
    EXPECT_EQ(Document().toString(), "<!DOCTYPE html>\n");
    xml.reset();
    EXPECT_EQ(xml.toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::ostringstream out;
    writeMarkup(xml, out);
    EXPECT_EQ(out.str(), xml.toString());
}

TEST_F(MarkupWriterTest, WritersReturnOffsetsThatSurviveGrowth) {
    Document doc("<a><b x='1'>t</b><c></c></a>", true, true);
    Element& a = *doc.root();
    TextBuffer buffer;
    buffer.append("head:");
    // A span holds a start and a length, not a pointer, so it stays usable when the second write
    // makes the buffer reallocate. "head:" is 5 bytes, hence the start of 5.
    const TextBuffer::Span whole = a.writeMarkup(buffer);
    const TextBuffer::Span inner = a.writeChildrenMarkup(buffer);
    // A request per element: 512 bytes for each child and one more.
    EXPECT_GE(buffer.capacity(), 512u * 3);
    EXPECT_EQ(whole.start, 5u);
    EXPECT_EQ(buffer.view(whole), "<a><b x=\"1\">t</b><c></c></a>");
    EXPECT_EQ(buffer.view(inner), "<b x=\"1\">t</b><c></c>");
    EXPECT_EQ(a.innerHTML(), "<b x=\"1\">t</b><c></c>");
    EXPECT_EQ(a.outerHTML(), a.toString());

    // This is the text node t inside b. It has no children, so the span is empty.
    const TextBuffer::Span none = a.firstChild()->firstChild()->writeChildrenMarkup(buffer);
    EXPECT_EQ(none.length, 0u);
    EXPECT_EQ(Element::create("p")->innerHTML(), "");
}

// The writers escape text with their own word-at-a-time loop: it must agree with encodeEntities
// on every offset of a special byte or sequence, short texts and long, and fail where it fails.
TEST_F(MarkupWriterTest, TextIsEscapedAsEncodeEntitiesEscapesIt) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL probe one byte long; a plain literal would end at the NUL and
    // give an empty string. The last two probes are ill-formed UTF-8: a byte that never occurs in
    // it, and a lead byte followed by y or by the end of the text.
    const std::string probes[] = {
        "&",    "<",    ">",   "\"", "\0"s, "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "<&\"", "\xff", "\xc3"};
    // Size counts the filler around the probe and at is the probe's offset: size 3 and at 1 give
    // x, probe, yy. Size 0 is the probe alone. That makes 861 placements for each of the 12
    // probes, covering every alignment within a machine word.
    for (std::size_t size = 0; size <= 40; ++size)
        for (const std::string& probe : probes)
            for (std::size_t at = 0; at <= size; ++at) {
                const std::string text = std::string(at, 'x') + probe + std::string(size - at, 'y');
                Ref<TextNode> node = TextNode::create(nullptr, text);
                std::string expected;
                // encodeEntities is the reference. When it throws, expected was never filled, so
                // only the matching failure is checked and the comparisons are skipped.
                try {
                    expected = encodeEntities(text);
                } catch (const UtfError&) {
                    EXPECT_THROW(node->toString(), UtfError) << size << " " << at;
                    continue;
                }
                ASSERT_EQ(node->toString(), expected) << size << " " << at;
                std::string streamed;
                writeMarkup(*node, [&](std::string_view piece) { streamed += piece; });
                ASSERT_EQ(streamed, expected) << size << " " << at;
            }
}

TEST_F(MarkupWriterTest, IllFormedTextFailsToWrite) {
    Ref<Element> p = Element::create("p");
    // The bad byte is accepted into the tree; the error appears only on writing. What the sink
    // received before the throw is not checked.
    p->appendTextNode("a\xff");
    EXPECT_THROW(p->toString(), UtfError);
    std::string written;
    EXPECT_THROW(writeMarkup(*p, [&](std::string_view piece) { written += piece; }), UtfError);
}

// A tree whose text, attribute values and child count each exceed the sink's chunk size.
Document largeDocument() {
    Document doc("<root></root>", true, true);
    Element& root = *doc.root();
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "caf\xc3\xa9 & \"q\" <" + std::to_string(i) + ">";
    // Each repeat is at least 15 bytes, so the title and the text are each over 450,000 bytes even
    // before escaping.
    root.appendNewChild("p").setAttribute("title", text).appendTextNode(text);
    for (int i = 0; i < 20000; ++i)
        root.appendNewChild("i", std::to_string(i));
    root.appendChild(RawSource::create(&doc, std::string(200000, 'r')));
    return doc;
}

TEST_F(MarkupWriterTest, SinkAndStreamGetTheSameTextInBoundedPieces) {
    const Document doc = largeDocument();
    const std::string expected = doc.toString();
    std::string joined;
    std::size_t largest = 0;
    std::size_t pieces = 0;
    writeMarkup(doc, [&](std::string_view piece) {
        joined += piece;
        largest = std::max(largest, piece.size());
        ++pieces;
    });
    EXPECT_EQ(joined, expected);
    // The raw node of 200,000 bytes alone must therefore be split over at least four pieces.
    EXPECT_LE(largest, 64u * 1024);
    EXPECT_GT(pieces, 10u);

    std::ostringstream stream;
    writeMarkup(*doc.root(), stream);
    EXPECT_EQ(stream.str(), doc.root()->toString());
}

TEST_F(MarkupWriterTest, StreamFailureIsReported) {
    const Document doc = largeDocument();
    std::ostringstream stream;
    // The stream is broken before the first write. It does not throw by itself, so the writer has
    // to notice the state and raise FileError.
    stream.setstate(std::ios::badbit);
    EXPECT_THROW(writeMarkup(doc, stream), FileError);
}

TEST_F(MarkupWriterTest, SinkThatChangesTheTreeWritesSafely) {
    Document doc = largeDocument();
    Element& root = *doc.root();
    std::size_t calls = 0;
    // The order of the cases matters: the first two need the p child that the third removes, and
    // the fourth replaces the tree, after which root must not be used. The title is longer than a
    // piece may be, so the first call comes before it is fully written.
    writeMarkup(doc, [&](std::string_view) {
        // Shrink texts and values, drop children and replace the whole tree while it is read.
        switch (calls++) {
        case 0:
            root.firstChild()->setAttribute("title", "short");
            break;
        case 1:
            static_cast<TextNode*>(root.firstChild()->firstChild())->contents("x");
            break;
        case 2:
            root.removeChildren();
            break;
        case 3:
            doc.parse("<other/>", true, true, "UTF-8");
            break;
        default:
            break;
        }
    });
    // More than three calls proves that all four changes ran; the text produced is not compared.
    EXPECT_GT(calls, 3u);
}

TEST_F(MarkupWriterTest, MillionDeepTreeWritesWithoutRecursion) {
    constexpr int depth = 1000000;
    std::string text;
    // Each level takes 7 bytes, 3 for the opening tag and 4 for the closing one; the spare 16
    // cover the x.
    text.reserve(depth * 7 + 16);
    for (int i = 0; i < depth; ++i)
        text += "<d>";
    text += "x";
    for (int i = 0; i < depth; ++i)
        text += "</d>";
    // Parsing and destroying the tree have to cope with this depth too, as both happen in this
    // test. The input is already in written form, so it doubles as the expected output.
    const Document doc(text, true, true);
    EXPECT_EQ(doc.root()->toString(), text);
    std::size_t size = 0;
    writeMarkup(*doc.root(), [&](std::string_view piece) { size += piece.size(); });
    EXPECT_EQ(size, text.size());
}

} // namespace
