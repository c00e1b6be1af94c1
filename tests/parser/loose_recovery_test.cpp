// Loose parsing of unbalanced markup: implicit closes, ignored and stray end tags, and the repair
// of paragraphs nested in paragraphs.
#include "parse_support.hpp"

namespace parsetest {
namespace {

struct Case {
    std::string_view input;
    std::string_view expected;
};

class LooseRecoveryTest : public LeakChecked {
protected:
    static void check(std::span<const Case> cases, bool caseSensitive = false) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "input: \"" << escaped(c.input) << "\"");
            EXPECT_EQ(outcome(c.input, caseSensitive, false), c.expected);
        }
    }
};

TEST_F(LooseRecoveryTest, EndTagsCloseOpenElementsImplicitly) {
    const Case cases[] = {
        {"<div><span>x</div>y", "(div (span \"x\"))"},
        {"<ul><li>a<li>b</ul>", "(ul (li \"a\" (li \"b\")))"},
        // The innermost open element of that name closes.
        {"<a><b><a><c></a>z</a>", "(a (b (a (c)) \"z\"))"},
        {"<table><tr><td>1<td>2</tr><tr><td>3</table>",
         "(table (tr (td \"1\" (td \"2\"))) (tr (td \"3\")))"},
    };
    check(cases);
}

TEST_F(LooseRecoveryTest, TheEndOfTheTextClosesEverything) {
    const Case cases[] = {
        {"<a>text", "(a \"text\")"},
        {"<a><b><c>x", "(a (b (c \"x\")))"},
        {"<a><b><a>x", "(a (b (a \"x\")))"},
        {"<a><b x='1'><!-- open", "(a (b @x=\"1\"))"},
    };
    check(cases);
}

TEST_F(LooseRecoveryTest, EndTagsOfSomethingInsideAreIgnored) {
    const Case cases[] = {
        {"<div><p>a</p></p></div>", "(div (p \"a\"))"},
        {"<div><p><b>a</b></p></b>c</div>", "(div (p (b \"a\")) \"c\")"},
        {"<div><br></br></div>", "(div (br/))"},
        // Every node of the subtree counts, text nodes ("#text") too.
        {"<div>x</#text></div>", "(div \"x\")"},
        {"<div><script>s</script></#raw></div>", "(div (script raw\"s\"))"},
        {"<div><script>s</script></script></div>", "(div (script raw\"s\"))"},
        {"<div><b><i>x</i></b></i></div>", "(div (b (i \"x\")))"},
    };
    check(cases);
}

TEST_F(LooseRecoveryTest, StrayEndTagsStayAsText) {
    const Case cases[] = {
        {"<div>a</span>b</div>", "(div \"a\" \"</span>\" \"b\")"},
        {"<div></SPAN></div>", "(div \"</span>\")"},
        {"<div></a &amp; b></div>", "(div \"</a & b>\")"},
        {"<div></ x\ny ></div>", "(div \"</ x\\ny >\")"},
        {"<div>x</SPAN", "(div \"x\" \"</span>\")"},
        // Only the subtree of the innermost open element is searched.
        {"<r><a></a><b></a></b></r>", "(r (a) (b \"</a>\"))"},
        {"<r><b></b></a></r>", "(r (b) \"</a>\")"},
        {"<r></></r>", "(r \"</>\")"},
    };
    check(cases);
}

// End tags are matched by exact name, also between names that hash alike ("ho" and "x" did),
// and an element counts as inside the open one only when it was made after that one opened.
TEST_F(LooseRecoveryTest, EndTagsAreMatchedByExactName) {
    const Case cases[] = {
        {"<r><ho></ho><d></x></d></r>", "(r (ho) (d \"</x>\"))"},
        {"<r><ho><d></x>y</ho></r>", "(r (ho (d \"</x>\" \"y\")))"},
        {"<r><x><ho><d></x>z</r>", "(r (x (ho (d))) \"z\")"},
        {"<r><b></b><d></b></d></r>", "(r (b) (d \"</b>\"))"},
        {"<r><d><i><b></b></i></b></d></r>", "(r (d (i (b))))"},
        {"<r><b><d></b></d></r>", "(r (b (d)))"},
        {"<r><d></#text>x</#text></d></r>", "(r (d \"</#text>\" \"x\"))"},
        {"<r><a><a><a></a></a>q</a>z</r>", "(r (a (a (a)) \"q\") \"z\")"},
        {"<r><a><b><a><c></a></b>t</r>", "(r (a (b (a (c))) \"t\"))"},
    };
    check(cases);
}

// A case-insensitive load takes the first upper-case closing only when no lower-case one
// follows anywhere.
TEST_F(LooseRecoveryTest, RawTextClosesAtTheLowerCaseClosingFirst) {
    const Case cases[] = {
        {"<r><script>a</SCRIPT><script>b</script></r>", "(r (script raw\"a</SCRIPT><script>b\"))"},
        {"<r><script>a</SCRIPT><script>b</SCRIPT></r>", "(r (script raw\"a\") (script raw\"b\"))"},
        {"<r><script>a</script><script>b</SCRIPT></r>", "(r (script raw\"a\") (script raw\"b\"))"},
        {"<r><script>x</SCRIPT>y</script><script>z</SCRIPT></r>",
         "(r (script raw\"x</SCRIPT>y\") (script raw\"z\"))"},
        {"<r><style>a</STYLE><script>b</script><style>c</STYLE></r>",
         "(r (style raw\"a\") (script raw\"b\") (style raw\"c\"))"},
        {"<r><SCRIPT>a</SCRIPT><Script>b</Script></r>",
         "!quill.dom.Error: tag script never closed"},
        {"<r><script>a</SCRIPT><style>b</style><script>c</SCRIPT><style>d</STYLE></r>",
         "(r (script raw\"a\") (style raw\"b\") (script raw\"c\") (style raw\"d\"))"},
    };
    check(cases);
    EXPECT_EQ(outcome("<r><script>a</SCRIPT></r>", true, false),
              "!quill.dom.Error: tag script never closed");
}

TEST_F(LooseRecoveryTest, StrayEndTagTextIsDecodedLikeText) {
    // Case-sensitive loading decodes text strictly, loose parsing or not.
    EXPECT_EQ(outcome("<div></a&b></div>", true, false),
              "!quill.dom.Error: unterminated entity at &b>");
    EXPECT_EQ(outcome("<div></a&b></div>", false, false), "(div \"</a&b>\")");
}

TEST_F(LooseRecoveryTest, CaseSensitiveLooseParsingComparesExactly) {
    const Case cases[] = {
        {"<div>x</DIV>", "(div \"x\" \"</DIV>\")"},
        {"<Div><span></Div>", "(Div (span))"},
    };
    check(cases, true);
}

TEST_F(LooseRecoveryTest, NestedParagraphsBecomeSiblings) {
    const Case cases[] = {
        {"<div><p>a<p>b</p>c</p></div>", "(div (p \"a\" \"c\") (p \"b\"))"},
        {"<body><p>a<p>b<p>c</body>", "(body (p \"a\") (p \"b\") (p \"c\"))"},
        {"<div><p>1<p>2<p>3</p>4</p>5</p></div>",
         "(div (p \"1\" \"5\") (p \"2\" \"4\") (p \"3\"))"},
        {"<div><p><b>x</b><p>y</div>", "(div (p (b \"x\")) (p \"y\"))"},
        // A paragraph below another element of a paragraph is not nested directly.
        {"<div><p><b><p>x</p></b></p></div>", "(div (p (b (p \"x\"))))"},
        // The outer paragraph is the root: nowhere to move the inner one.
        {"<p>a<p>b</p>c</p>", "(p \"a\" (p \"b\") \"c\")"},
        {"<p>a<p>b<p>c", "(p \"a\" (p \"b\") (p \"c\"))"},
    };
    check(cases);
    // Only loose parsing repairs paragraphs.
    EXPECT_EQ(outcome("<div><p>a<p>b</p>c</p></div>", true, true),
              "(div (p \"a\" (p \"b\") \"c\"))");
}

TEST_F(LooseRecoveryTest, RepairedParagraphsHaveTheirNewParent) {
    Document doc("<div><p>a<p>b</div>", false, false);
    Element* div = doc.root();
    ASSERT_EQ(treeText(*div), "(div (p \"a\") (p \"b\"))");
    for (Element& p : div->childNodes())
        EXPECT_EQ(p.parentNode(), div);
}

} // namespace
} // namespace parsetest
