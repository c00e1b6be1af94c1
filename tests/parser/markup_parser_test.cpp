// The markup parser over its constructs and failures, in strict XML mode (case-sensitive,
// strict) and loose HTML mode (case-insensitive, loose), as tables of input -> tree or failure.
#include "parse_support.hpp"

namespace parsetest {
namespace {

// One row is parsed twice, and both expected texts use the notation of outcome(): a tree such as
// "(a \"x\")", or "!" with the error type and message. The views refer to string literals, so a
// row built from a temporary std::string would dangle.
struct BothModes {
    std::string_view input;
    std::string_view xml;  // strict, case-sensitive
    std::string_view html; // loose, case-insensitive
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it. The trace
// names the escaped input, because a failure is reported at these shared lines and not at the row.
void checkBothModes(std::span<const BothModes> cases) {
    for (const BothModes& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input: \"" << escaped(c.input) << "\"");
        // Both switches move together here. The mixed combinations can give other results and are
        // covered by SwitchesAreIndependent and DecodingStrictness.
        EXPECT_EQ(outcome(c.input, true, true), c.xml);
        EXPECT_EQ(outcome(c.input, false, false), c.html);
    }
}

// The leak check runs for each test that uses this fixture, so a Document must be destroyed by the
// end of the test body. A document kept in a static would break that.
class MarkupParserTest : public LeakChecked {};

// The strict result when the input ends before a root element is finished. That covers input
// without any element, such as "hello", and also a root left open, such as "<a>text".
constexpr std::string_view kGone =
    "!quill.dom.MarkupError: Gone over the input (is there no root element?), chain: []";
// The loose result for input that yields no element at all: parsing succeeds and gives this small
// tree in place of a missing root.
constexpr std::string_view kSkeleton = "(html (head) (body))";

// The tree notation keeps apart "(a/)", an element closed in its own start tag, and "(a)", one
// closed by an end tag. A CDATA section becomes a text node of its own even when empty, so "1", ""
// and "2" stay three children, and references inside it are left undecoded.
TEST_F(MarkupParserTest, ElementsTextAndWhiteSpace) {
    const BothModes cases[] = {
        {"<a><b>x</b></a>", "(a (b \"x\"))", "(a (b \"x\"))"},
        {"<a>\n  <b/>\n</a>", "(a \"\\n  \" (b/) \"\\n\")", "(a \"\\n  \" (b/) \"\\n\")"},
        {"<a>a\r\nb</a>", "(a \"a\\r\\nb\")", "(a \"a\\r\\nb\")"},
        {" \n\t<a/>", "(a/)", "(a/)"},
        {"<></>", "()", "()"},
        {"<a></a>", "(a)", "(a)"},
        {"<a>AT&amp;T &lt;b&gt; &#65;&#x42;</a>", "(a \"AT&T <b> AB\")", "(a \"AT&T <b> AB\")"},
        {"<a><![CDATA[x &amp; <y>]]></a>", "(a \"x &amp; <y>\")", "(a \"x &amp; <y>\")"},
        {"<a>1<![CDATA[]]>2</a>", "(a \"1\" \"\" \"2\")", "(a \"1\" \"\" \"2\")"},
    };
    checkBothModes(cases);
}

// Parsing stops once the first element is complete, so "<a/><unclosed" succeeds even in strict
// mode. What stands before the root is still read, though: text and stray end tags are dropped,
// but "< a/>" fails strictly, at offset 1, just past the "<".
TEST_F(MarkupParserTest, OnlyTheFirstElementIsKept) {
    const BothModes cases[] = {
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a>\n<a><!-- in --></a><!-- after -->",
         "(a)", "(a)"},
        {"<a/>trailing<b/>", "(a/)", "(a/)"},
        {"<a/><unclosed", "(a/)", "(a/)"},
        {"</x><a/>", "(a/)", "(a/)"},
        {"text before<a/>", "(a/)", "(a/)"},
        {"<![CDATA[x]]><a/>", "(a/)", "(a/)"},
        {"<?pi ?><a>x</a>", "(a \"x\")", "(a \"x\")"},
        {"", kGone, kSkeleton},
        {"hello", kGone, kSkeleton},
        {"<!-- only a comment -->", kGone, kSkeleton},
        {"</a></b>", kGone, kSkeleton},
        {"< a/>", "!quill.dom.MarkupError: char 1 (line 1): bad markup - improperly placed <",
         kSkeleton},
    };
    checkBothModes(cases);
}

// A comment needs a full "-->" after its opening "<!--", so the hyphens of the opening do not
// count: in "<!-->x-->y" the content is ">x". A declaration ends at its first ">", without regard
// to brackets, which is why "]>z" remains as text after the DOCTYPE. An instruction passes over a
// lone ">".
TEST_F(MarkupParserTest, CommentsInstructionsAndDeclarations) {
    // Two of the literals below are split between their question marks. Joined, two question marks
    // and a ">" would form a trigraph, which compilers that honour trigraphs replace with "}".
    const BothModes cases[] = {
        {"<a><!-- a -- b --->x</a>", "(a \"x\")", "(a \"x\")"},
        {"<a><!---->x</a>", "(a \"x\")", "(a \"x\")"},
        {"<a><!-->x-->y</a>", "(a \"y\")", "(a \"y\")"},
        {"<a><!DOCTYPE x [<!ENTITY e 'v'>]>z</a>", "(a \"]>z\")", "(a \"]>z\")"},
        {"<a><!x>y</a>", "(a \"y\")", "(a \"y\")"},
        {"<a><?x a>b ?>y</a>", "(a \"y\")", "(a \"y\")"},
        // After a "?" not followed by ">" the next byte is skipped unexamined: two question
        // marks and a ">" do not end the instruction.
        {"<a><?x ?"
         "?>y?>z</a>",
         "(a \"z\")", "(a \"z\")"},
        {"<a><?"
         "?>z</a>",
         "(a \"z\")", "(a \"z\")"},
    };
    checkBothModes(cases);
}

// An attribute without a value takes its own name as value. Loose mode reads an unquoted value up
// to white space or the end of the tag, so "/x/y/>" gives "/x/y" and a closed element, while the
// slash in "c/d" stays. Space around "=" is not skipped: "x = '1'" becomes three attributes, named
// "x", "" and "'1'". The strict offset is that of the byte after "=", so 5 for "<a x=1/>".
TEST_F(MarkupParserTest, Attributes) {
    const BothModes cases[] = {
        {"<a b></a>", "(a @b=\"b\")", "(a @b=\"b\")"},
        {"<a b='1' c=\"2\"/>", "(a/ @b=\"1\" @c=\"2\")", "(a/ @b=\"1\" @c=\"2\")"},
        {"<a b=\"1\"c=\"2\"/>", "(a/ @b=\"1\" @c=\"2\")", "(a/ @b=\"1\" @c=\"2\")"},
        {"<a b=''/>", "(a/ @b=\"\")", "(a/ @b=\"\")"},
        {"<a b='say \"hi\" > <there>\n'/>", "(a/ @b=\"say \\\"hi\\\" > <there>\\n\")",
         "(a/ @b=\"say \\\"hi\\\" > <there>\\n\")"},
        {"<a t=\"&lt;b&gt; &amp;\"/>", "(a/ @t=\"<b> &\")", "(a/ @t=\"<b> &\")"},
        {"<a\n\tb\n/>", "(a/ @b=\"b\")", "(a/ @b=\"b\")"},
        {"<a x='1' x='2'/>", "!quill.dom.MarkupError: Repeated attribute: x", "(a/ @x=\"2\")"},
        {"<a x='1' y='3' x='2'/>", "!quill.dom.MarkupError: Repeated attribute: x",
         "(a/ @x=\"2\" @y=\"3\")"},
        {"<a x=1/>", "!quill.dom.MarkupError: char 5 (line 1): Attributes must be quoted",
         "(a/ @x=\"1\")"},
        {"<a x = '1'/>", "!quill.dom.MarkupError: char 6 (line 1): Attributes must be quoted",
         "(a/ @x=\"x\" @=\"\" @'1'=\"'1'\")"},
        {"<a =x/>", "!quill.dom.MarkupError: char 4 (line 1): Attributes must be quoted",
         "(a/ @=\"x\")"},
        {"<a href=/x/y/>", "!quill.dom.MarkupError: char 8 (line 1): Attributes must be quoted",
         "(a/ @href=\"/x/y\")"},
        {"<a b=c/d e>", "!quill.dom.MarkupError: char 5 (line 1): Attributes must be quoted",
         "(a @b=\"c/d\" @e=\"e\")"},
        {"<a b=x&amp;y>", "!quill.dom.MarkupError: char 5 (line 1): Attributes must be quoted",
         "(a @b=\"x&y\")"},
        // CR is no white space: inside a start tag it is part of a name.
        {"<a\r\nb=\"1\"/>", "(a\\r/ @b=\"1\")", "(a\\r/ @b=\"1\")"},
        {"<a b=\"1\"\r\nc=\"2\"/>", "(a/ @b=\"1\" @\\r=\"\\r\" @c=\"2\")",
         "(a/ @b=\"1\" @\\r=\"\\r\" @c=\"2\")"},
        {"<a b=\"1\"\r\nc=\"2\"\r\nd=\"3\"/>", "!quill.dom.MarkupError: Repeated attribute: \r",
         "(a/ @b=\"1\" @\\r=\"\\r\" @c=\"2\" @d=\"3\")"},
    };
    checkBothModes(cases);
}

// In loose mode a repeat overwrites the value in the place of the first occurrence and adds no
// entry. With n0 to n39 and a second n7, the size stays 40, index 7 holds "x" and n39 is still
// last.
TEST_F(MarkupParserTest, RepeatsAmongManyAttributes) {
    std::string tag = "<a";
    for (int i = 0; i < 40; ++i)
        tag += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    tag += " n7='x'/>";
    EXPECT_EQ(outcome(tag, true, true), "!quill.dom.MarkupError: Repeated attribute: n7");
    Document loose(tag, false, false);
    const auto attributes = loose.root()->attributes();
    // An assertion that ends the test, because the lines below index up to 39.
    ASSERT_EQ(attributes.size(), 40u);
    EXPECT_EQ(attributes[7].name, "n7");
    EXPECT_EQ(attributes[7].value, "x");
    EXPECT_EQ(attributes[39].name, "n39");
}

// Tests both sides of the limit: 65535 attributes parse, and one more fails. The names are all
// different, so that strict mode does not stop at a repeat first.
TEST_F(MarkupParserTest, AStartTagHoldsAtMost65535Attributes) {
    std::string tag = "<a";
    for (int i = 0; i < 65535; ++i)
        tag += " n" + std::to_string(i);
    EXPECT_EQ(Document(tag + "/>", true, true).root()->attributes().size(), 65535u);
    const std::string tooMany = tag + " z/>";
    // The text ends in " z/>", so size() - 2 is the offset of the "/", just after the name of the
    // attribute that is one too many. It is computed because the numbered names vary in length.
    EXPECT_EQ(outcome(tooMany, true, true),
              "!quill.dom.MarkupError: char " + std::to_string(tooMany.size() - 2) +
                  " (line 1): more than 65535 attributes in one start tag");
}

// Loose mode knows elements that have no content, such as br, img and input: they close at once
// and a later "</br>" has no effect. Strict mode has no such knowledge, so "<br>" stays open until
// an end tag. A "/" must be followed directly by ">" in strict mode; in loose mode it closes the
// element and the rest of the tag is dropped, as with b in "<a / b=\"1\">".
TEST_F(MarkupParserTest, EmptyElementTags) {
    const BothModes cases[] = {
        {"<br>", kGone, "(br/)"},
        {"<br/>", "(br/)", "(br/)"},
        {"<br></br>", "(br)", "(br/)"},
        {"<div><br>x</div>",
         "!quill.dom.MarkupError: char 16 (line 1): mismatched tag: </div> "
         "!= <br> (opened on line 1)",
         "(div (br/) \"x\")"},
        {"<div><img src=x><input></div>",
         "!quill.dom.MarkupError: char 14 (line 1): Attributes must be quoted",
         "(div (img/ @src=\"x\") (input/))"},
        {"<div><br></br></div>", "(div (br))", "(div (br/))"},
        {"<a/x>", "!quill.dom.Error: Enforcement failed", "(a/)"},
        {"<a / b=\"1\">", "!quill.dom.Error: Enforcement failed", "(a/)"},
        {"<a b/c>", "!quill.dom.Error: Enforcement failed", "(a/ @b=\"b\")"},
        {"<a/ >x</a>", "!quill.dom.Error: Enforcement failed", "(a/)"},
    };
    checkBothModes(cases);
}

// The content of script and style is taken as it stands up to the exact closing tag, without
// decoding or looking for markup; "</script >" does not end it. A missing closing tag fails even
// in loose mode, unlike other elements left open. With case kept, SCRIPT is an ordinary element,
// so its content is plain text.
TEST_F(MarkupParserTest, RawTextElements) {
    const BothModes cases[] = {
        {"<a><script>if (a < b) s = \"</div>\";</script>x</a>",
         "(a (script raw\"if (a < b) s = \\\"</div>\\\";\") \"x\")",
         "(a (script raw\"if (a < b) s = \\\"</div>\\\";\") \"x\")"},
        {"<style>p &amp; q { }</style>", "(style raw\"p &amp; q { }\")",
         "(style raw\"p &amp; q { }\")"},
        {"<script></script>", "(script raw\"\")", "(script raw\"\")"},
        {"<script/>", "(script/)", "(script/)"},
        {"<script>x", "!quill.dom.Error: tag script never closed",
         "!quill.dom.Error: tag script never closed"},
        {"<a><style>x</styl></a>", "!quill.dom.Error: tag style never closed",
         "!quill.dom.Error: tag style never closed"},
        // Only a lenient document retries with the upper-case closing tag.
        {"<script>x</SCRIPT>", "!quill.dom.Error: tag script never closed", "(script raw\"x\")"},
        {"<SCRIPT>x</SCRIPT>", "(SCRIPT \"x\")", "(script raw\"x\")"},
        {"<script>x</Script>", "!quill.dom.Error: tag script never closed",
         "!quill.dom.Error: tag script never closed"},
        {"<script>a</script >b</script>", "(script raw\"a</script >b\")",
         "(script raw\"a</script >b\")"},
    };
    checkBothModes(cases);
}

// Folding applies to the names of elements and attributes, not to values: CLASS='X' keeps its "X".
// A bare CHECKED gets the folded name as its value. Offsets count bytes, so the mismatch in the
// non-ASCII row is at 12, where counting characters would give 10.
TEST_F(MarkupParserTest, CaseFolding) {
    // The literals are split after some hex escapes because such an escape takes in all hex digits
    // that follow; an adjoining "B" or "b" would become part of it.
    const BothModes cases[] = {
        {"<DIV CLASS='X'>y</div>",
         "!quill.dom.MarkupError: char 22 (line 1): mismatched tag: </div> != <DIV> (opened on "
         "line 1)",
         "(div @class=\"X\" \"y\")"},
        {"<A HREF='U'>Q</A>", "(A @HREF=\"U\" \"Q\")", "(a @href=\"U\" \"Q\")"},
        {"<a CHECKED/>", "(a/ @CHECKED=\"CHECKED\")", "(a/ @checked=\"checked\")"},
        // Non-ASCII names fold by Unicode simple case mapping, in place or by a copy when the
        // lower-case form has another length.
        {"<\xC3\x84"
         "B>x</\xC3\xA4"
         "b>",
         "!quill.dom.MarkupError: char 12 (line 1): mismatched tag: </\xC3\xA4"
         "b> != "
         "<\xC3\x84"
         "B> (opened on line 1)",
         "(\xC3\xA4"
         "b \"x\")"},
        {"<x \xC3\x89T\xC3\x89='1'/>", "(x/ @\xC3\x89T\xC3\x89=\"1\")",
         "(x/ @\xC3\xA9t\xC3\xA9=\"1\")"},
    };
    checkBothModes(cases);
}

// In loose mode the misplaced "<" becomes a text node of its own and is not joined to its
// neighbours, so "x < y" gives three nodes.
TEST_F(MarkupParserTest, MisplacedLessThan) {
    const BothModes cases[] = {
        {"<a>x < y</a>",
         "!quill.dom.MarkupError: char 6 (line 1): bad markup - improperly placed <",
         "(a \"x \" \"<\" \" y\")"},
        // Only a space makes a misplaced "<"; a line feed or tab starts an element without name.
        {"<a><\nb>c</></a>", "(a ( @b=\"b\" \"c\"))", "(a ( @b=\"b\" \"c\"))"},
        {"<a><\tb/></a>", "(a (/ @b=\"b\"))", "(a (/ @b=\"b\"))"},
    };
    checkBothModes(cases);
}

// A loose end tag that matches an outer open element also closes those inside it, so "</a>" ends b
// as well. One that matches no open element is kept as text: the name in "</a >" includes the
// space and so differs from "a". Strict offsets lie just past the ">" of the end tag.
TEST_F(MarkupParserTest, EndTags) {
    const BothModes cases[] = {
        {"<a><b></a>",
         "!quill.dom.MarkupError: char 10 (line 1): mismatched tag: </a> != <b> (opened on line 1)",
         "(a (b))"},
        {"<a></a >",
         "!quill.dom.MarkupError: char 8 (line 1): mismatched tag: </a > != <a> (opened on line 1)",
         "(a \"</a >\")"},
        {"<a>\n<b>\n</a>",
         "!quill.dom.MarkupError: char 12 (line 3): mismatched tag: </a> != <b> (opened on line 2)",
         "(a \"\\n\" (b \"\\n\"))"},
        {"<a>text", kGone, "(a \"text\")"},
        {"<a><b>", kGone, "(a (b))"},
    };
    checkBothModes(cases);
}

TEST_F(MarkupParserTest, LinesCountTheLineFeedsOfTheTextAsWritten) {
    const BothModes cases[] = {
        // References that decode to line feeds add no lines...
        {"<a>&#10;&#10;<b>\n</a>",
         "!quill.dom.MarkupError: char 21 (line 2): mismatched tag: </a> != <b> (opened on line 1)",
         "(a \"\\n\\n\" (b \"\\n\"))"},
        {"<a t='&#10;'\n>\n<b>\n</a>",
         "!quill.dom.MarkupError: char 23 (line 4): mismatched tag: </a> != <b> (opened on line 3)",
         "(a @t=\"\\n\" \"\\n\" (b \"\\n\"))"},
        // ...and line feeds inside a reference still count.
        {"<a>&a\nb;<b>\n</a>",
         "!quill.dom.MarkupError: char 16 (line 3): mismatched tag: </a> != <b> (opened on line 2)",
         "(a \"?\" (b \"\\n\"))"},
        {"\n\n<a>\r\r<b>\r\n</a>",
         "!quill.dom.MarkupError: char 16 (line 4): mismatched tag: </a> != <b> (opened on line 3)",
         "(a \"\\r\\r\" (b \"\\r\\n\"))"},
    };
    checkBothModes(cases);
}

// Text is decoded strictly exactly when the document is not lenient (case-sensitive loading);
// attribute values strictly exactly in strict mode.
TEST_F(MarkupParserTest, DecodingStrictness) {
    // Holds the two switches separately, since decoding of text and of attribute values each
    // depends on a different one.
    struct Case {
        std::string_view input;
        bool caseSensitive;
        bool strict;
        std::string_view expected;
    };
    const Case cases[] = {
        {"<a>R&D</a>", true, true, "!quill.dom.Error: unterminated entity at &D"},
        {"<a>R&D</a>", true, false, "!quill.dom.Error: unterminated entity at &D"},
        {"<a>R&D</a>", false, true, "(a \"R&D\")"},
        {"<a>R&D</a>", false, false, "(a \"R&D\")"},
        {"<a t='R&D'/>", true, true, "!quill.dom.Error: unterminated entity at &D"},
        {"<a t='R&D'/>", false, true, "!quill.dom.Error: unterminated entity at &D"},
        {"<a t='R&D'/>", true, false, "(a/ @t=\"R&D\")"},
        {"<a t='R&D'/>", false, false, "(a/ @t=\"R&D\")"},
        // Text before the root is decoded before it is dropped.
        {"R&D<a/>", true, true, "!quill.dom.Error: unterminated entity at &D"},
        {"R&D<a/>", false, false, "(a/)"},
        // Failures of the decoder that hold in both modes.
        {"<a>&#xg1;</a>", false, false, "!quill.dom.Error: Illegal hex character: g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << escaped(c.input) << " caseSensitive="
                                          << c.caseSensitive << " strict=" << c.strict);
        EXPECT_EQ(outcome(c.input, c.caseSensitive, c.strict), c.expected);
    }
    // 55296 is 0xD800, a surrogate and so no valid character, which fails even in loose mode.
    // rfind with position 0 tests for a prefix, leaving the rest of the message free to change.
    EXPECT_EQ(outcome("<a t='&#55296;'/>", false, false).rfind("!quill.dom.UtfError: ", 0), 0u);
}

// Strict truncation errors give the length of the input as offset, counted before decoding: 12 for
// "<a b='x&amp;". Loose mode keeps what it has and closes what is open. An unfinished end tag acts
// as if complete, so "</B" matches nothing and becomes the text "</b>", folded and with its ">"
// added. "<!-" counts as a declaration, because a comment needs both hyphens.
TEST_F(MarkupParserTest, EndOfTextInsideAConstruct) {
    const BothModes cases[] = {
        {"<a", "!quill.dom.MarkupError: char 2 (line 1): unexpected end of text in start tag",
         "(a)"},
        {"<a b", "!quill.dom.MarkupError: char 4 (line 1): unexpected end of text in start tag",
         "(a @b=\"b\")"},
        {"<a b ", "!quill.dom.MarkupError: char 5 (line 1): unexpected end of text in start tag",
         "(a @b=\"b\")"},
        {"<a b=",
         "!quill.dom.MarkupError: char 5 (line 1): unexpected end of text in attribute value",
         "(a @b=\"\")"},
        {"<a b=\"x",
         "!quill.dom.MarkupError: char 7 (line 1): unexpected end of text in attribute value",
         "(a @b=\"x\")"},
        {"<a b='x&amp;",
         "!quill.dom.MarkupError: char 12 (line 1): unexpected end of text in attribute value",
         "(a @b=\"x&\")"},
        {"<a b=x", "!quill.dom.MarkupError: char 5 (line 1): Attributes must be quoted",
         "(a @b=\"x\")"},
        {"<a/", "!quill.dom.MarkupError: char 3 (line 1): unexpected end of text in start tag",
         "(a/)"},
        {"<a b=\"1\" /",
         "!quill.dom.MarkupError: char 10 (line 1): unexpected end of text in "
         "start tag",
         "(a/ @b=\"1\")"},
        {"<a>x</a", "!quill.dom.MarkupError: char 7 (line 1): unexpected end of text in end tag",
         "(a \"x\")"},
        {"<a>x</B", "!quill.dom.MarkupError: char 7 (line 1): unexpected end of text in end tag",
         "(a \"x\" \"</b>\")"},
        {"</a", "!quill.dom.MarkupError: char 3 (line 1): unexpected end of text in end tag",
         kSkeleton},
        {"<a><!-- x", "!quill.dom.MarkupError: char 9 (line 1): unexpected end of text in comment",
         "(a)"},
        {"<a><!--", "!quill.dom.MarkupError: char 7 (line 1): unexpected end of text in comment",
         "(a)"},
        {"<a><![CDATA[x]]",
         "!quill.dom.MarkupError: char 15 (line 1): unexpected end of text in CDATA section",
         "(a \"x]]\")"},
        {"<a><?pi",
         "!quill.dom.MarkupError: char 7 (line 1): unexpected end of text in processing "
         "instruction",
         "(a)"},
        {"<a><?pi?",
         "!quill.dom.MarkupError: char 8 (line 1): unexpected end of text in processing "
         "instruction",
         "(a)"},
        {"<a><!DOCTYPE",
         "!quill.dom.MarkupError: char 12 (line 1): unexpected end of text in declaration", "(a)"},
        {"<a><!-", "!quill.dom.MarkupError: char 6 (line 1): unexpected end of text in declaration",
         "(a)"},
        {"<a><!", "!quill.dom.MarkupError: char 5 (line 1): unexpected end of text in declaration",
         "(a)"},
        {"<a><", "!quill.dom.MarkupError: char 4 (line 1): unexpected end of text after <",
         "(a \"<\")"},
        {"<", "!quill.dom.MarkupError: char 1 (line 1): unexpected end of text after <", kSkeleton},
        {"<!--", "!quill.dom.MarkupError: char 4 (line 1): unexpected end of text in comment",
         kSkeleton},
        {"\n<a>\n<", "!quill.dom.MarkupError: char 6 (line 3): unexpected end of text after <",
         "(a \"\\n\" \"<\")"},
    };
    checkBothModes(cases);
}

// The two other combinations of the switches: loose but case-sensitive, strict but
// case-insensitive.
TEST_F(MarkupParserTest, SwitchesAreIndependent) {
    // With case kept, "</DIV>" matches no open element and becomes text; the div is closed by the
    // end of the input.
    EXPECT_EQ(outcome("<div>x</DIV>", true, false), "(div \"x\" \"</DIV>\")");
    // The names of elements without content are compared as written, so BR is an ordinary element,
    // closed here by the end of its parent.
    EXPECT_EQ(outcome("<DIV><BR></DIV>", true, false), "(DIV (BR))");
    EXPECT_EQ(outcome("<DIV><br></DIV>", true, false), "(DIV (br/))");
    EXPECT_EQ(outcome("<DIV B='1'>x</div>", false, true), "(div @b=\"1\" \"x\")");
    // Elements without content are a matter of the loose switch alone: folding case does not make
    // br close itself in strict mode.
    EXPECT_EQ(outcome("<br>", false, true), std::string(kGone));
}

// The class is chosen by the exact tag name, with td and th sharing one. Case is kept here, so the
// last child, "A", is not a Link.
TEST_F(MarkupParserTest, ElementClassesFollowTheTagName) {
    Document doc("<r><a/><td/><th/><tr/><form/><table/><A/></r>", true, true);
    const ChildList c = doc.root()->childNodes();
    ASSERT_EQ(c.size(), 7u);
    EXPECT_NE(dynamic_cast<Link*>(&c[0]), nullptr);
    EXPECT_NE(dynamic_cast<TableCell*>(&c[1]), nullptr);
    EXPECT_NE(dynamic_cast<TableCell*>(&c[2]), nullptr);
    EXPECT_NE(dynamic_cast<TableRow*>(&c[3]), nullptr);
    EXPECT_NE(dynamic_cast<Form*>(&c[4]), nullptr);
    EXPECT_NE(dynamic_cast<Table*>(&c[5]), nullptr);
    EXPECT_EQ(dynamic_cast<Link*>(&c[6]), nullptr);
}

// Covers elements, text and raw text alike. The subtree includes the root itself, which has no
// parent and is therefore left out of the parent check.
TEST_F(MarkupParserTest, NodesKnowTheirParentAndDocument) {
    Document doc("<r>t<a><b/>u</a><script>s</script></r>", true, true);
    Element* root = doc.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parentNode(), nullptr);
    for (Element& node : root->subtree()) {
        ASSERT_TRUE(node.ownerDocument().has_value());
        EXPECT_TRUE(*node.ownerDocument() == doc);
        if (&node != root) {
            ASSERT_NE(node.parentNode(), nullptr);
            // Checks the link in both directions by address: the node names a parent, and that
            // parent must list this very node among its children.
            bool listed = false;
            for (Element& sibling : node.parentNode()->childNodes())
                listed = listed || &sibling == &node;
            EXPECT_TRUE(listed) << node.tagName();
        }
    }
}

// A new parse gives up the earlier tree even when it fails, so callers must test root() after a
// failure and must not expect the old one.
TEST_F(MarkupParserTest, AFailedParseLeavesNoRoot) {
    Document doc("<a/>", true, true);
    ASSERT_NE(doc.root(), nullptr);
    EXPECT_THROW(doc.parse("<a><b></a>", true, true, "UTF-8"), MarkupError);
    EXPECT_EQ(doc.root(), nullptr);
}

// Each failure met while parsing tells where in the text it was met, as data; markup errors also
// say what kind they are. Messages are checked by the other tests and stay as they are.
TEST_F(MarkupParserTest, FailuresCarryTheirPlaceInTheText) {
    using K = MarkupError::Kind;
    // Offsets count bytes from 0, while lines and columns count from 1. For "<a>\n<b x=1/>" the
    // value is at offset 9 and its line starts at 4, so the column is 6.
    struct Case {
        std::string_view input;
        bool caseSensitive;
        std::optional<K> kind; // none: a general failure, not a MarkupError
        std::size_t offset;
        std::uint64_t line;
        std::uint64_t column;
    };
    // The place depends on the kind: a mismatched tag is reported past its ">", a repeated
    // attribute at the start of its second name, and an unclosed script where its content begins
    // (12), not where the input ends (13).
    const Case cases[] = {
        {"<a><b></a>", true, K::MismatchedTag, 10, 1, 11},
        {"<a>\n<b x=1/>", true, K::UnquotedAttribute, 9, 2, 6},
        {"<a\nx='1'\nx='2'/>", true, K::RepeatedAttribute, 9, 3, 1},
        {"<a>\n\n", true, K::InputEnded, 5, 3, 1},
        {"", true, K::InputEnded, 0, 1, 1},
        {"<a>< b/></a>", true, K::MisplacedLessThan, 4, 1, 5},
        {"<a>\n<!-- c", true, K::Truncated, 10, 2, 7},
        // Malformed references: at their "&".
        {"<a>\n<b>R&D</b></a>", true, std::nullopt, 8, 2, 5},
        {"<a\nt='R&D'/>", true, std::nullopt, 7, 2, 5},
        {"<a>&#xg1;</a>", false, std::nullopt, 3, 1, 4},
        // Line feeds decoded from references earlier in the same text, or in a text before,
        // are not lines of the input.
        {"<a>&#10;&#10;\n&bad</a>", true, std::nullopt, 14, 2, 1},
        {"<r><a>&#10;&#10;</a>\n<b x=1/></r>", true, K::UnquotedAttribute, 26, 2, 6},
        {"<r><a>&amp;\n\n</a>\n<b x=1/></r>", true, K::UnquotedAttribute, 23, 4, 6},
        // The parser's general failures: where it stopped.
        {"<a>\n<script>x", true, std::nullopt, 12, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.input));
        try {
            Document doc;
            doc.parse(std::string(c.input), c.caseSensitive, true, "UTF-8");
            // Reached when parse() did not throw. It records the failure and lets the loop go on,
            // so the remaining rows are still checked.
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            // A null result marks a general failure; the catch takes the base class so that both
            // sorts arrive here.
            const auto* markup = dynamic_cast<const MarkupError*>(&e);
            // Must end the test on a mismatch, since *c.kind is read below whenever markup is set.
            ASSERT_EQ(markup != nullptr, c.kind.has_value()) << failure(e);
            ASSERT_TRUE(e.textPosition().has_value()) << failure(e);
            EXPECT_EQ(e.textPosition()->offset, c.offset) << failure(e);
            EXPECT_EQ(e.textPosition()->line, c.line) << failure(e);
            EXPECT_EQ(e.textPosition()->column, c.column) << failure(e);
            if (markup) {
                EXPECT_EQ(markup->kind(), *c.kind);
                // The same place can be read from the MarkupError itself and from textPosition();
                // both must agree.
                EXPECT_EQ(markup->offset(), c.offset);
                EXPECT_EQ(markup->line(), c.line);
            }
        }
    }
}

TEST_F(MarkupParserTest, AnUndetectableEncodingFailsAtTheStart) {
    try {
        Document doc;
        doc.parse(std::string("<a>\xff\xfe</a>"), true, true, std::nullopt);
        FAIL() << "no failure";
    } catch (const MarkupError& e) {
        EXPECT_EQ(e.kind(), MarkupError::Kind::UnknownEncoding);
        EXPECT_EQ(e.offset(), 0u);
        EXPECT_EQ(e.line(), 1u);
    }
}

TEST_F(MarkupParserTest, FailuresOutsideParsingHaveNoPlaceInATextAndSourceLinesAreNotInputLines) {
    const Error plain("x");
    EXPECT_FALSE(plain.textPosition().has_value());
    try {
        Document doc("<a>\n\n\n\n\n\n<b></a>", true, true);
        FAIL() << "no failure";
    } catch (const MarkupError& e) {
        EXPECT_EQ(e.line(), 7u);
        EXPECT_EQ(e.sourceFile(), "error.cpp");
        EXPECT_NE(e.sourceLine(), 7u);
    }
}

// An error must name the library source that raised it and not the calling test. The check for an
// empty name is needed because an empty one would pass the comparison before it.
TEST_F(MarkupParserTest, MarkupErrorsAreLocatedInTheLibrary) {
    try {
        Document doc("<a><b></a>", true, true);
        FAIL() << "no failure";
    } catch (const MarkupError& e) {
        EXPECT_NE(e.sourceFile(), "markup_parser_test.cpp");
        EXPECT_FALSE(e.sourceFile().empty());
    }
}

} // namespace
} // namespace parsetest
