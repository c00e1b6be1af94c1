// Selector text to tokens, tokens to Selector, and the textual forms.
#include <quill/dom/error.hpp>
#include <quill/dom/selector.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quill::dom;
using Tokens = std::vector<std::string>;
using Tests = std::vector<SelectorPart::Test>;

// The characters |, ^, $ and ! appear in this table only as the first half of a pair, so a lone
// one is no operator and stays inside an identifier. Order is checked along with content because
// tokenAt answers with an index into this table.
TEST(SelectorTokens, TableHoldsTheOperatorsInMatchingOrder) {
    // Spelled out character by character so the table is checked against a second source.
    const std::vector<std::string> expected = {
        {'~', '='}, {'*', '='},      {'|', '='}, {'^', '='}, {'$', '='}, {'!', '='},
        {'<', '<'}, {' ', '-', ' '}, {'.'},      {'>'},      {'+'},      {'*'},
        {':'},      {'['},           {']'},      {'='},      {'"'},      {'#'},
        {','},      {' '},           {'~'},      {'<'}};
    // Stops the test on a size mismatch, since the loop below indexes selectorTokens up to the
    // length of expected.
    ASSERT_EQ(selectorTokens.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(selectorTokens[i], expected[i]) << "entry " << i;
    // A token must come before every shorter token that begins it, or it could never win.
    for (std::size_t i = 0; i < selectorTokens.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(selectorTokens[i].size() > selectorTokens[j].size() &&
                         selectorTokens[i].starts_with(selectorTokens[j]))
                << selectorTokens[i] << " is shadowed by " << selectorTokens[j];
}

TEST(SelectorTokens, TokenAtFindsTheLongestTokenAtABytePosition) {
    struct Case {
        std::string_view text;
        std::size_t position;
        std::optional<std::string_view> expected; // the token found, by its text
    };
    const std::nullopt_t none = std::nullopt;
    // Positions count bytes, so "é" is asked at both of its bytes and neither starts a token. " -"
    // yields only the space, because the three-character " - " also needs the space after the
    // dash. A position at or past the end, such as 1 or 7 in "a", finds nothing and is not an
    // error.
    const Case cases[] = {
        {"~=", 0, "~="},   {"~x", 0, "~"},  {"~", 0, "~"},   {"<<", 0, "<<"},  {"<", 0, "<"},
        {" - ", 0, " - "}, {" -", 0, " "},  {"a b", 1, " "}, {"a b", 0, none}, {"a", 1, none},
        {"a", 7, none},    {"\"", 0, "\""}, {"!x", 0, none}, {"x!=", 1, "!="}, {"|", 0, none},
        {"é", 0, none},    {"é", 1, none},  {"**", 1, "*"},  {"*=", 0, "*="},  {",", 0, ","},
    };
    for (const Case& c : cases) {
        const int found = tokenAt(c.text, c.position);
        // Rows name a token by its text, so they do not depend on table positions. The sign is
        // tested before the cast, as a negative result would turn into a huge index.
        const std::optional<std::string_view> token =
            found < 0
                ? std::nullopt
                : std::optional<std::string_view>(selectorTokens[static_cast<std::size_t>(found)]);
        EXPECT_EQ(token, c.expected) << '"' << c.text << "\" @" << c.position;
    }
}

TEST(SelectorTokens, TokenizeSplitsOperatorsFromIdentifiers) {
    struct Case {
        std::string_view text;
        Tokens expected;
    };
    // White space at both ends is trimmed, Unicode spaces included. Inside the text a newline
    // counts as a space, while a tab or carriage return stays part of the identifier. An operator
    // such as ">" takes in one space on each side, so "a  > b" keeps one of its two spaces as a
    // token. Quotes do not group: in "[title=\"a > b\"]" the ">" is still split off and the spaces
    // around it are lost.
    const Case cases[] = {
        {"", {}},
        {" \t\n\u00a0\u3000 ", {}},
        {"div.item > p", {"div", ".", "item", ">", "p"}},
        {"div.item>p", {"div", ".", "item", ">", "p"}},
        {"div.item\n>\np", {"div", ".", "item", ">", "p"}},
        {"a  b", {"a", " ", " ", "b"}},
        {"a\tb", {"a\tb"}},
        {"a\rb", {"a\rb"}},
        {"a\nb", {"a", " ", "b"}},
        {"a  > b", {"a", " ", ">", "b"}},
        {"a >  b", {"a", ">", " ", "b"}},
        {"a + b ~ c < d", {"a", "+", "b", "~", "c", "<", "d"}},
        {"[a~=b]", {"[", "a", "~=", "b", "]"}},
        {"[a~b]", {"[", "a", "~", "b", "]"}},
        {"[a ~ b]", {"[", "a", "~", "b", "]"}},
        {"x|y", {"x|y"}},
        {"x!y", {"x!y"}},
        {"x!=y", {"x", "!=", "y"}},
        {"x^y$z", {"x^y$z"}},
        {"[a|=b][c^=d][e$=f][g*=h]", {"[", "a", "|=", "b", "]", "[", "c", "^=", "d", "]",
                                      "[", "e", "$=", "f", "]", "[", "g", "*=", "h", "]"}},
        {"**", {"*", "*"}},
        {"*=", {"*="}},
        {"a - b", {"a", " - ", "b"}},
        {"a -b", {"a", " ", "-b"}},
        {"a<<b", {"a", "<<", "b"}},
        {"p:first-child", {"p", ":", "first-child"}},
        {"li:nth-child(2)", {"li", ":", "nth-child(2)"}},
        {"#main", {"#", "main"}},
        {"a,b", {"a", ",", "b"}},
        {"[title=\"a > b\"]", {"[", "title", "=", "\"", "a", ">", "b", "\"", "]"}},
        {"[t='x y']", {"[", "t", "=", "'x", " ", "y'", "]"}},
        {"ünïcode.ç", {"ünïcode", ".", "ç"}},
        {"  p  ", {"p"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenizeSelector(c.text), c.expected) << '"' << c.text << '"';
}

// The textual form of what a selector text builds to.
struct FormCase {
    std::string_view text;
    std::string_view form;
    // Counted separately because a step may add no text of its own: "p >" is written as "p>" but
    // has two steps, the second one empty.
    std::size_t steps;
};

TEST(SelectorParser, BuildsTheStepsTheTextDescribes) {
    // Several rows pin lenient results. Two spaces make two combinators with an empty step between
    // them, so "a  b" has three steps. A later tag in the same step replaces the earlier one,
    // which turns "a*" into "*". An unknown or differently cased pseudo-class is dropped and
    // leaves "li" or "p" alone. An attribute test without its "]" is dropped too. A pair of quotes
    // around a value is removed, but a single unmatched quote and an empty pair stay in the value.
    const FormCase cases[] = {
        {"", "", 0},
        {"Document", "Document", 1},
        {"*", "*", 1},
        {"div p", "div p", 2},
        {"div > p", "div>p", 2},
        {"div + p", "div+p", 2},
        {"div ~ p", "div~p", 2},
        {"p < div", "p<div", 2},
        {"> p", ">p", 1},
        {"p >", "p>", 2},
        {"a > > b", "a>>b", 3},
        {"a  b", "a  b", 3},
        {"#x", "[id=x]", 1},
        {".a", "[class~=a]", 1},
        {"div.a.b#c", "div[id=c][class~=a][class~=b]", 1},
        {"div.a > p:first-child", "div[class~=a]>p:first-child", 2},
        {"li:only-child", "li:first-child:last-child", 1},
        {"p:last-child:empty:odd-child:even-child:root",
         "p:last-child:empty:odd-child:even-child:root", 1},
        {"li:nth-child(2)", "li", 1},
        {":hover", "[nothing][FIXME]", 1},
        {":link", "[href]", 1},
        {":before", "[FIXME]", 1},
        {"p:First-Child", "p", 1},
        {"a[href]", "a[href]", 1},
        {"[a b]", "[a]", 1},
        {"[a=b]", "[a=b]", 1},
        {"[a!=b]", "[a!=b]", 1},
        {"[a^=b]", "[a^=b]", 1},
        {"[a$=b]", "[a$=b]", 1},
        {"[a*=b]", "[a*=b]", 1},
        {"[a~=b]", "[a~=b]", 1},
        {"[a|=b]", "[a|=b]", 1},
        // The textual form lists test kinds in a fixed order, whatever the written order.
        {"[w~=1][d|=2][s*=3][n!=4][p^=5][x$=6][e=7]", "[e=7][x$=6][p^=5][n!=4][s*=3][d|=2][w~=1]",
         1},
        {"[a=b][a=c]", "[a=b][a=c]", 1},
        {"[a = b]", "[a= b]", 1},
        {"[title=\"a b\"]", "[title=a b]", 1},
        {"[title=\"a > b\"]", "[title=a>b]", 1},
        {"[a=\"\"]", "[a=\"\"]", 1},
        {"[a=\"x]", "[a=\"x]", 1},
        {"[a='x y']", "[a='x y']", 1},
        {"[a=]]", "[a=]]", 1},
        {"[a=x=y]", "[a=x=y]", 1},
        {"[a x=y]", "[a=y]", 1},
        {"[a=b", "", 0},
        {"p[a=b", "p", 1},
        {"p.", "p", 1},
        {"p#", "p", 1},
        {"p:", "p", 1},
        {"p[", "p", 1},
        {".>", "[class~=>]", 1},
        {"a b.c", "a b[class~=c]", 2},
        {"div span", "div span", 2},
        {"a*", "*", 1},
        {"*a", "a", 1},
    };
    for (const FormCase& c : cases) {
        const Selector s = compileSelector(c.text);
        EXPECT_EQ(s.toString(), c.form) << '"' << c.text << '"';
        EXPECT_EQ(s.steps.size(), c.steps) << '"' << c.text << '"';
    }
}

// The codes are -1 for no combinator, 0 for a space, 1 for ">", 2 for "+", 3 for "~" and 4 for
// "<". A first step does not have to hold -1: "> p" is one step with code 1. A trailing combinator
// opens a step of its own, so "p >" gives -1 and 1.
TEST(SelectorParser, CombinatorSitsOnTheStepWrittenAfterIt) {
    const struct {
        std::string_view text;
        std::vector<std::int32_t> combinators;
    } cases[] = {
        {"Document", {-1}},   {"div p", {-1, 0}},
        {"div > p", {-1, 1}}, {"a + b ~ c < d", {-1, 2, 3, 4}},
        {"> p", {1}},         {"p >", {-1, 1}},
        {"a  b", {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> got;
        // Since steps is a plain data member, a Selector returned by value lives as long as this
        // loop. An accessor call in its place could let the temporary end before the first pass.
        for (const SelectorPart& step : compileSelector(c.text).steps)
            got.push_back(step.combinator);
        EXPECT_EQ(got, c.combinators) << '"' << c.text << '"';
    }
}

TEST(SelectorParser, FoldsOnlyTagNamesWhenNotCaseSensitive) {
    const auto folded = compileSelectorList("DIV.Big#Main[Lang=EN]:First-Child", false);
    // Both size checks must stop the test, because the lines after them index element 0.
    ASSERT_EQ(folded.size(), 1u);
    ASSERT_EQ(folded[0].steps.size(), 1u);
    const SelectorPart& part = folded[0].steps[0];
    EXPECT_EQ(part.tag, "div");
    EXPECT_EQ(part.wordTests, (Tests{{"class", "Big"}}));
    EXPECT_EQ(part.equalsTests, (Tests{{"id", "Main"}, {"Lang", "EN"}}));
    // The pseudo-class name is not folded either, so "First-Child" is not recognised and sets no
    // flag.
    EXPECT_FALSE(part.needsFirstChild);

    EXPECT_EQ(compileSelectorList("DIV.Big#Main", true)[0].steps[0].tag, "DIV");
    // compileSelector has no case argument and keeps the tag as written, like the list form with
    // true. The next check shows that folding also covers letters outside ASCII.
    EXPECT_EQ(compileSelector("DIV").steps[0].tag, "DIV");
    EXPECT_EQ(compileSelectorList("ÄÖÜ", false)[0].steps[0].tag, "äöü");
}

TEST(SelectorParser, FillsEveryFieldOfAPart) {
    // Each attribute test has its own name and value, so one that lands in the wrong list shows up
    // in the comparison.
    const Selector s = compileSelector("p[r][a=1][b^=2][c$=3][d~=4][e|=5][f*=6][g!=7]:only-child"
                                       ":empty:odd-child:even-child:root");
    ASSERT_EQ(s.steps.size(), 1u);
    SelectorPart expected;
    expected.tag = "p";
    expected.requiredAttributes = {"r"};
    expected.equalsTests = {{"a", "1"}};
    expected.prefixTests = {{"b", "2"}};
    expected.suffixTests = {{"c", "3"}};
    expected.wordTests = {{"d", "4"}};
    expected.dashPieceTests = {{"e", "5"}};
    expected.substringTests = {{"f", "6"}};
    expected.notEqualsTests = {{"g", "7"}};
    expected.needsFirstChild = expected.needsLastChild = expected.needsEmpty = true;
    expected.needsOddPosition = expected.needsEvenPosition = expected.needsRoot = true;
    EXPECT_EQ(s.steps[0], expected);
}

TEST(SelectorParser, BuildSelectorTakesAnyTokenList) {
    // Tokens are passed in directly, without the lexer, and the second argument is the case
    // sensitivity. With false, "A" and "B" are folded to "a" and "b".
    EXPECT_EQ(buildSelector(Tokens{}, true).steps.size(), 0u);
    EXPECT_EQ(buildSelector(Tokens{"A", ">", "B"}, false).toString(), "a>b");
    // A token that is no table entry is an identifier, even one the lexer would have split.
    EXPECT_EQ(buildSelector(Tokens{"a.b"}, true).toString(), "a.b");
}

// A comma ends an entry even when nothing stands before or after it, so "," gives two empty
// selectors, while empty text gives none. Spaces around a comma do not become combinators, and
// duplicates are kept.
TEST(SelectorParser, ListSplitsAtEveryComma) {
    const struct {
        std::string_view text;
        std::vector<std::string> forms;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,", {"a", ""}},
        {" , a", {"", "a"}},
        {",", {"", ""}},
        {"a, b > c ,d", {"a", "b>c", "d"}},
        {"p, p", {"p", "p"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> forms;
        for (const Selector& s : compileSelectorList(c.text, true))
            forms.push_back(s.toString());
        EXPECT_EQ(forms, c.forms) << '"' << c.text << '"';
    }
}

// The message quotes the offending token and then the selector text, neither of them escaped,
// which is why a refused quote shows as three in a row. In "[a]]" the first "]" closes the test
// and the second is refused. "*=" is read as one token and so does not count as the tag "*". The
// comma is refused because compileSelector builds a single selector and does not split.
TEST(SelectorParser, RefusesOperatorTokensWhereATagOrCombinatorBelongs) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"a=b", R"(unexpected "=" in selector "a=b")"},
        {"a~=b", R"(unexpected "~=" in selector "a~=b")"},
        {"*=", R"(unexpected "*=" in selector "*=")"},
        {"a|=b", R"(unexpected "|=" in selector "a|=b")"},
        {"a^=b", R"(unexpected "^=" in selector "a^=b")"},
        {"a$=b", R"(unexpected "$=" in selector "a$=b")"},
        {"a!=b", R"(unexpected "!=" in selector "a!=b")"},
        {"a<<b", R"(unexpected "<<" in selector "a<<b")"},
        {"a - b", R"(unexpected " - " in selector "a - b")"},
        {"a]", R"(unexpected "]" in selector "a]")"},
        {"[a]]", R"(unexpected "]" in selector "[a]]")"},
        {"\"a\"", R"(unexpected """ in selector ""a"")"},
        {"a,b", R"(unexpected "," in selector "a,b")"},
    };
    for (const auto& c : cases) {
        try {
            // Expected to throw. If it returns, the failure is recorded without ending the test,
            // so the remaining rows still run.
            compileSelector(c.text);
            ADD_FAILURE() << '"' << c.text << "\" was accepted";
        } catch (const SelectorError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.qualifiedName(), "quill.dom.SelectorError");
        }
    }
}

TEST(SelectorParser, RefusalNamesTheWholeListText) {
    // The comma inside the quotes splits the list and leaves a quote where a tag belongs.
    const std::string_view text = R"(p, [title="a,b"])";
    try {
        compileSelectorList(text, true);
        FAIL() << "accepted";
    } catch (const SelectorError& e) {
        // The list falls into p, [title="a and b"]. The second piece is only an unclosed test and
        // is dropped without complaint; the third fails at its quote, after the tag b. The message
        // still cites the full list and not the piece that failed.
        EXPECT_EQ(e.message(), R"(unexpected """ in selector "p, [title="a,b"]")");
    }
    // The refusal can also be caught as the more general Error.
    EXPECT_THROW(compileSelectorList("a=b", false), Error);
    try {
        buildSelector(Tokens{"a", "=", "b"}, true);
        FAIL() << "accepted";
    } catch (const SelectorError& e) {
        // There is no source text when tokens are given, so the message shows them joined: "a",
        // "=" and "b" become "a=b".
        EXPECT_EQ(e.message(), R"(unexpected "=" in selector "a=b")");
    }
}

TEST(SelectorParser, OperatorsOutsideMainAreAbsorbed) {
    // After ".", "#", "[", an operator and ":" every token is taken as it comes.
    EXPECT_EQ(compileSelector(".=").toString(), "[class~==]");
    // The comma is taken as the id here because compileSelector does not split at commas.
    EXPECT_EQ(compileSelector("#,").toString(), "[id=,]");
    EXPECT_EQ(compileSelector("[=]").toString(), "[=]");
    // "=" is taken as a pseudo-class name, and as an unknown one it leaves no trace in the form.
    EXPECT_EQ(compileSelector(":=").toString(), "");
    EXPECT_EQ(compileSelector("[a=\"x,y\"]").toString(), "[a=x,y]");
}

// Whole pieces are compared, at any place in the value, so "x-en" has the piece "en" but "english"
// does not. Neighbouring separators enclose an empty piece, as in "a  b", and so does a separator
// at the end. An empty value has no pieces, not even an empty one. Only the given character
// separates, so a tab does not.
TEST(HasPiece, SplitsAtEverySeparator) {
    const struct {
        std::string_view value;
        std::string_view word;
        char separator;
        bool expected;
    } cases[] = {
        {"a b c", "b", ' ', true},  {"a b c", "d", ' ', false}, {"abc", "b", ' ', false},
        {"a\tb", "b", ' ', false},  {"a  b", "", ' ', true},    {"a b", "", ' ', false},
        {"", "", ' ', false},       {" ", "", ' ', true},       {"en", "en", '-', true},
        {"en-GB", "en", '-', true}, {"x-en", "en", '-', true},  {"english", "en", '-', false},
        {"en-", "", '-', true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasPiece(c.value, c.word, c.separator), c.expected)
            << '"' << c.value << "\" / \"" << c.word << '"';
}

} // namespace
