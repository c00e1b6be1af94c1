// Loading text into a document: encoding detection and conversion, the loose fallback to
// Windows-1252, the lenient flag, XmlDocument, and what a failed load leaves behind.
#include "parse_support.hpp"

namespace parsetest {
namespace {

class LoadingTest : public LeakChecked {};

// The text of the root's subtree after loading `bytes` with parse(..., no declared encoding).
std::string loadedText(std::string bytes, bool caseSensitive, bool strict) {
    // A failed load becomes a string beginning with "!", so one table column can hold either the
    // text or the error.
    try {
        Document doc;
        doc.parse(std::move(bytes), caseSensitive, strict, std::nullopt);
        return doc.root()->innerText();
    } catch (const Error& e) {
        return failure(e);
    }
}

// The result is n + 7 bytes long, since the comment's delimiters add four and three. It moves
// later bytes along without adding to innerText().
std::string padding(std::size_t n) {
    return "<!--" + std::string(n, '-') + "-->";
}

TEST_F(LoadingTest, DetectsTheEncoding) {
    struct Case {
        std::string_view what;
        std::string bytes;
        bool strict;
        // Either the text as UTF-8 bytes or the error as failure() prints it.
        std::string_view expected;
    };
    const std::string euroIn15 = "<a>\xA4</a>"; // ISO-8859-15 A4 is the euro sign
    // Rows with NUL bytes pass an explicit length, because a plain literal would end at the first
    // NUL. Two rows bracket the search limit: "<r>" plus padding(100) is 110 bytes, so `encoding=`
    // starts at 113 and is passed over, while 90 spaces plus `encoding="` put the name itself at
    // exactly 100. The UTF-32 LE mark starts with the same FF FE as the UTF-16 LE one, so the
    // longer mark has to be recognised first.
    const Case cases[] = {
        {"plain ASCII counts as UTF-8 whatever it declares",
         "<?xml version=\"1.0\" encoding=\"bogus\"?><a>x</a>", false, "x"},
        {"valid UTF-8", "<a>caf\xC3\xA9</a>", true, "caf\xC3\xA9"},
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>" + euroIn15, false,
         "\xE2\x82\xAC"},
        {"XML declaration, strict", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>" + euroIn15,
         true, "\xE2\x82\xAC"},
        {"unknown declared name, loose: normalised",
         "<?xml version=\"1.0\" encoding=\"Bo-gus\"?>" + euroIn15, false,
         "!quill.dom.Error: I don't know how to convert bogus to UTF-8"},
        {"unknown declared name, strict: as written",
         "<?xml version=\"1.0\" encoding=\"Bo-gus\"?>" + euroIn15, true,
         "!quill.dom.Error: I don't know how to convert Bo-gus to UTF-8"},
        {"charset far into the text",
         "<html><head>" + padding(3000) +
             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-15\">"
             "</head><body>\xA4</body></html>",
         false, "\xE2\x82\xAC"},
        {"an encoding declaration past byte 100 is ignored",
         "<r>" + padding(100) + "<x encoding=\"bogus\"/><meta charset=\"iso-8859-15\">\xA4</r>",
         false, "\xE2\x82\xAC"},
        {"an encoding declaration starting at byte 100 counts",
         std::string(90, ' ') + "encoding=\"bogus\"" + euroIn15, false,
         "!quill.dom.Error: I don't know how to convert bogus to UTF-8"},
        {"names are cut after 12 bytes",
         "<a><meta content=\"text/html; charset=windows-1252xyz\">\x80</a>", false, "\xE2\x82\xAC"},
        {"a name may run to the end of the text", "<a>\xA4</a>charset=latin-9", false,
         "!quill.dom.Error: I don't know how to convert latin9 to UTF-8"},
        {"an empty name is taken as found", "<meta charset=\"\"><a>\xE9</a>", false,
         "!quill.dom.Error: I don't know how to convert  to UTF-8"},
        {"nothing found, loose: Windows-1252", "<a>caf\xE9 \x80</a>", false,
         "caf\xC3\xA9 \xE2\x82\xAC"},
        {"nothing found, strict", "<a>caf\xE9</a>", true,
         "!quill.dom.MarkupError: I couldn't figure out the encoding of this document."},
        {"UTF-16 BE mark, loose", std::string("\xFE\xFF\0<\0a\0/\0>", 10), false,
         "!quill.dom.Error: I don't know how to convert utf16be to UTF-8"},
        {"UTF-16 BE mark, strict", std::string("\xFE\xFF\0<\0a\0/\0>", 10), true,
         "!quill.dom.Error: I don't know how to convert UTF-16 BE to UTF-8"},
        {"UTF-16 LE mark", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), true,
         "\xC3\xA9"},
        {"UTF-32 LE mark", std::string("\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 20), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Strict rows load case-sensitively and loose rows case-insensitively; mixed settings are
        // not covered by this table.
        EXPECT_EQ(loadedText(c.bytes, !c.strict, c.strict), c.expected);
    }
}

TEST_F(LoadingTest, DeclaredEncodings) {
    // One document is loaded again and again, so each check also shows that the previous tree was
    // replaced.
    Document doc;
    doc.parse("<a>\xA4</a>", true, true, "ISO-8859-15");
    EXPECT_EQ(doc.root()->innerText(), "\xE2\x82\xAC");
    // Loose loading of text that claims UTF-8 but is not reads it as Windows-1252.
    doc.parse("<a>caf\xE9</a>", true, false, "UTF-8");
    EXPECT_EQ(doc.root()->innerText(), "caf\xC3\xA9");
    // Another spelling of the name gets the same Windows-1252 fallback as "UTF-8".
    doc.parse("<a>caf\xE9</a>", true, false, "utf_8");
    EXPECT_EQ(doc.root()->innerText(), "caf\xC3\xA9");
    // Valid UTF-8 must not take the fallback: read as Windows-1252, C3 A9 would come out as two
    // characters instead of one.
    doc.parse("<a>caf\xC3\xA9</a>", true, false, "UTF-8");
    EXPECT_EQ(doc.root()->innerText(), "caf\xC3\xA9");
    // Strict loading trusts a declared "UTF-8" without checking it.
    doc.parse("<a>\xFF</a>", true, true, "UTF-8");
    // FF can't occur in valid UTF-8, so getting it back unchanged shows that the bytes were
    // neither checked nor converted.
    EXPECT_EQ(doc.root()->innerText(), "\xFF");
}

TEST_F(LoadingTest, TheTextConstructorsDeclareUtf8) {
    // With no encoding declared, a strict load of bytes that aren't UTF-8 throws, as the table in
    // DetectsTheEncoding shows for E9. The raw FF here therefore means the constructor declared
    // one.
    EXPECT_EQ(Document("<a>\xFF</a>", true, true).root()->innerText(), "\xFF");
    EXPECT_EQ(Document("<a>caf\xE9</a>", false, false).root()->innerText(), "caf\xC3\xA9");
}

TEST_F(LoadingTest, LenientFollowsCaseSensitivityOnly) {
    // The arguments after the text are caseSensitive and strict. The four combinations show
    // lenient() as the opposite of the first, whatever the second is.
    EXPECT_TRUE(Document("<a/>", false, true).lenient());
    EXPECT_FALSE(Document("<a/>", true, false).lenient());
    EXPECT_FALSE(Document("<a/>", true, true).lenient());
    EXPECT_TRUE(Document("<a/>", false, false).lenient());
    // The skeleton of loose text without an element is always loaded case-insensitively.
    Document skeleton("hello", true, false);
    // Case sensitivity was asked for, yet the document is lenient, because the skeleton replaces
    // what was loaded.
    EXPECT_TRUE(skeleton.lenient());
    EXPECT_EQ(treeText(*skeleton.root()), "(html (head) (body))");
    Document viaParseLoose;
    viaParseLoose.parseLoose("<P>x");
    EXPECT_TRUE(viaParseLoose.lenient());
    EXPECT_EQ(treeText(*viaParseLoose.root()), "(p \"x\")");
}

TEST_F(LoadingTest, XmlDocument) {
    XmlDocument doc("<a/>");
    ASSERT_NE(doc.root(), nullptr);
    EXPECT_EQ(doc.root()->tagName(), "a");
    EXPECT_FALSE(doc.lenient());
    EXPECT_EQ(doc.contentType(), "text/xml; charset=utf-8");
    EXPECT_EQ(doc.preamble(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // XML has no void elements, so an unclosed "<br>" fails just like the mismatched tags.
    EXPECT_THROW(XmlDocument("<a><b></a>"), MarkupError);
    EXPECT_THROW(XmlDocument("<br>"), MarkupError);
}

TEST_F(LoadingTest, AnEncodingFailureLeavesTheDocumentUnchanged) {
    Document doc("<a>x</a>", false, false);
    // Kept to compare identity later: an equal but rebuilt tree would not pass.
    Element* root = doc.root();
    doc.contentType("text/plain");
    EXPECT_THROW(doc.parse("<a>\xE9</a>", true, true, std::nullopt), MarkupError);
    EXPECT_THROW(doc.parse("<a>\xE9</a>", true, true, "shift_jis"), Error);
    // Five bytes are the mark, one whole UTF-16 unit and half of another, so this conversion fails
    // partway through its input.
    EXPECT_THROW(doc.parse(std::string("\xFF\xFE<\0a", 5), true, true, std::nullopt), Error);
    EXPECT_EQ(doc.root(), root);
    // The failed calls asked for case sensitivity, so this would be false if the flag were set
    // before the conversion succeeded.
    EXPECT_TRUE(doc.lenient());
    EXPECT_EQ(doc.contentType(), "text/plain");
}

TEST_F(LoadingTest, AMarkupFailureLeavesNoRootButKeepsTheRest) {
    Document doc("<a>x</a>", false, false);
    doc.contentType("text/plain");
    // The encoding step passes here and the unclosed element fails afterwards, when the old root
    // is already gone.
    EXPECT_THROW(doc.parse("<a>", true, true, "UTF-8"), MarkupError);
    EXPECT_EQ(doc.root(), nullptr);
    // The new case sensitivity has taken effect although the load failed; the content type and
    // preamble are not reset.
    EXPECT_FALSE(doc.lenient());
    EXPECT_EQ(doc.contentType(), "text/plain");
    EXPECT_EQ(doc.preamble(), "<!DOCTYPE html>\n");
}

TEST_F(LoadingTest, NodesOfAnEarlierTreeStayValid) {
    Document doc("<a><b>old</b></a>", true, true);
    // Take the reference before loading again, since afterwards root() leads only to the new tree.
    Ref<Element> b(doc.root()->firstChild());
    doc.parse("<c>new</c>", true, true, "UTF-8");
    EXPECT_EQ(b->innerText(), "old");
    EXPECT_EQ(doc.root()->innerText(), "new");
}

TEST_F(LoadingTest, NodesOutliveTheDocumentHandle) {
    Ref<Element> kept;
    {
        Document doc("<a><b t='v'>x</b></a>", true, true);
        kept = Ref<Element>(doc.root()->firstChild());
    }
    // The document handle is gone by now, so the text and the attribute must be kept alive through
    // the node alone.
    EXPECT_EQ(kept->innerText(), "x");
    EXPECT_EQ(kept->getAttribute("t"), "v");
}

TEST_F(LoadingTest, FromMarkupTextDecodesStrictlyOnlyForADocumentThatIsNotLenient) {
    const Document strictDoc("<a/>", true, true);
    const Document lenientDoc("<a/>", false, false);
    // The "&" has no closing semicolon, which strict decoding rejects. The lenient document and
    // the null one below keep it as written.
    EXPECT_THROW(TextNode::fromMarkupText(&strictDoc, "R&D"), Error);
    EXPECT_EQ(TextNode::fromMarkupText(&strictDoc, "a &amp; b")->contents(), "a & b");
    EXPECT_EQ(TextNode::fromMarkupText(&lenientDoc, "R&D")->contents(), "R&D");
    EXPECT_EQ(TextNode::fromMarkupText(nullptr, "R&D")->contents(), "R&D");
    const Ref<TextNode> owned = TextNode::fromMarkupText(&strictDoc, "&lt;");
    EXPECT_EQ(owned->contents(), "<");
    ASSERT_TRUE(owned->ownerDocument().has_value());
    EXPECT_TRUE(*owned->ownerDocument() == strictDoc);
    EXPECT_FALSE(TextNode::fromMarkupText(nullptr, "x")->ownerDocument().has_value());
}

// The release function receives just the bytes and their size, so it reports through a global.
// Tests that read the count must reset it first.
int gReleases = 0;
void countRelease(char* data, std::size_t) noexcept {
    ++gReleases;
    // Must match the new[] in ownedCopy().
    delete[] data;
}

quill::dom::OwnedBytes ownedCopy(std::string_view text) {
    // Exactly text.size() bytes with no terminating NUL, so a parser that relied on one would read
    // past the allocation.
    char* data = new char[text.size()];
    std::copy(text.begin(), text.end(), data);
    return quill::dom::OwnedBytes(data, text.size(), countRelease);
}

TEST_F(LoadingTest, OwnedBytesAreTakenOverAndReleasedOnceWithTheLastNode) {
    gReleases = 0;
    Ref<Element> keep;
    {
        Document doc(ownedCopy("<a><b x='1'>t &amp; u</b></a>"), true, true);
        ASSERT_NE(doc.root(), nullptr);
        // This reference outlives the document and is then the sole holder of the bytes.
        keep = doc.root()->firstChild();
        EXPECT_EQ(keep->innerText(), "t & u");
        EXPECT_FALSE(doc.lenient());
    }
    EXPECT_EQ(gReleases, 0); // the node's text still lives in those bytes
    EXPECT_EQ(keep->getAttribute("x").value_or(""), "1");
    // Dropping the last node releases the buffer. A count of 1 rules out both a leak and a second
    // release.
    keep = nullptr;
    EXPECT_EQ(gReleases, 1);
}

// Holds references in an attribute, in text and in a nested element. Each decodes to fewer bytes
// than it takes up, so decoding in place would alter the buffer.
constexpr std::string_view kWithReferences = "<a t='&lt;'>x &amp; y<b>&#233;</b></a>";
// Starts out false, so the test also fails if the release function is never called.
bool gUntouched = false;
void checkUntouched(char* data, std::size_t size) noexcept {
    // The comparison has to come before the delete, while the bytes can still be read.
    gUntouched = std::string_view(data, size) == kWithReferences;
    delete[] data;
}

TEST_F(LoadingTest, HandedOverBytesAreNotWrittenToWhenReadCaseSensitively) {
    // A private file mapping would copy every page written to.
    gUntouched = false;
    {
        char* data = new char[kWithReferences.size()];
        std::copy(kWithReferences.begin(), kWithReferences.end(), data);
        Document doc(quill::dom::OwnedBytes(data, kWithReferences.size(), checkUntouched), true,
                     true);
        // Both reads need decoded references, so the decoded text must be stored somewhere other
        // than the handed-over bytes.
        EXPECT_EQ(doc.root()->innerText(), "x & y\xC3\xA9");
        EXPECT_EQ(doc.root()->getAttribute("t").value_or(""), "<");
    }
    // Checked after the block because the comparison runs on release, when the document goes out
    // of scope.
    EXPECT_TRUE(gUntouched);
}

TEST_F(LoadingTest, OwnedBytesFollowTheTextRulesOfTheStringForm) {
    gReleases = 0;
    // Takes either form of text. The named parameter is an lvalue, so std::move is needed to hand
    // it over.
    const auto failureOf = [](auto&& text) {
        try {
            Document doc(std::move(text), true, true);
            return std::string("loaded");
        } catch (const Error& e) {
            return failure(e);
        }
    };
    // Comparing the two messages keeps the forms in step without fixing the wording here.
    EXPECT_EQ(failureOf(ownedCopy("<a>")), failureOf(std::string("<a>")));
    Document loose(ownedCopy("just text"), false, false);
    ASSERT_NE(loose.root(), nullptr);
    EXPECT_EQ(loose.root()->tagName(), "html");
    EXPECT_TRUE(loose.lenient());
    // The loose document is still in scope and holds its own buffer, so the single release belongs
    // to the failed "<a>".
    EXPECT_EQ(gReleases, 1); // the failed parse let go of its bytes at once
}

} // namespace
} // namespace parsetest
