// Links: query parameters read from and written back to "href", and the URI-component codec.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>
#include <vector>

namespace {

using namespace quill::dom;
using quill::dom::testing::LeakCheckedTest;

// Exercises query handling at two levels: the percent codec on bare strings, and the link methods
// that read or rewrite the query inside "href". Most tests walk a table of cases, where a row
// makes a new link with linkTo, applies one operation and compares plain text from listed or
// hrefOf, so a failure prints the input behind it. Edits are judged by the complete href, which
// also shows that path and fragment came through. The later tests cover failure on malformed
// queries, the record sent to a document's observers, the two ways to create a link, and
// QueryParameters by itself.
class LinkTest : public LeakCheckedTest {};

Ref<Link> linkTo(std::string_view href) {
    Ref<Link> link = Link::create(nullptr);
    link->setAttribute("href", href);
    return link;
}

std::string hrefOf(const Element& e) {
    return std::string(e.getAttribute("href").value_or("<absent>"));
}

// name=value pairs joined by ";", to compare parameter lists in one string.
std::string listed(const QueryParameters& parameters) {
    std::string out;
    for (const auto& [name, value] : parameters) {
        // A pair adds at least its "=", so the text is non-empty after the first one even when
        // name and value are both empty, and the separator cannot get lost.
        if (!out.empty())
            out += ';';
        out += name + '=' + value;
    }
    return out;
}

TEST_F(LinkTest, EncodesLikeEncodeURIComponent) {
    // Escaping works on UTF-8 bytes, so a two-byte character gives two escapes. The last row
    // passes its length because a string_view made from the bare literal would end at the NUL and
    // be empty.
    const struct {
        std::string_view text, encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"a b&c", "a%20b%26c"},
        {"+=/?#%", "%2B%3D%2F%3F%23%25"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {std::string_view("\0\x7F", 2), "%00%7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeURIComponent(c.text), c.encoded) << c.text;
}

TEST_F(LinkTest, DecodesLikeDecodeURIComponent) {
    // A "+" stays a plus, and hex digits count in either case. The literal before "A" is split
    // because the compiler would otherwise read the A as one more digit of the hex escape.
    const struct {
        std::string_view encoded, text;
    } cases[] = {
        {"", ""},
        {"x%20y", "x y"},
        {"a+b", "a+b"},
        {"%2b%2B", "++"},
        {"%C3%A9", "\xC3\xA9"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},
        {"\xC3\xA9%41", "\xC3\xA9"
                        "A"},
        {"%00", std::string_view("\0", 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeURIComponent(c.encoded), c.text) << c.encoded;
}

TEST_F(LinkTest, MalformedEscapesAreUriErrors) {
    for (std::string_view bad : {
             "%",
             "%4",
             "x%zz",
             "%G0",
             "%%41",
             "%C3",          // lead byte without its continuation
             "%C3x",         // continuation not escaped
             "%C3%41",       // not a continuation byte
             "%80",          // stray continuation byte
             "%C0%AF",       // overlong
             "%E0%80%AF",    // overlong
             "%ED%A0%80",    // surrogate
             "%F4%90%80%80", // past U+10FFFF
             "%F8%88%80%80%80",
             "%FF",
         }) {
        // A try block instead of EXPECT_THROW, since the message and the qualified name are
        // checked too. ADD_FAILURE does not leave the test, so the remaining inputs still run.
        try {
            decodeURIComponent(bad);
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const UriError& e) {
            EXPECT_STREQ(e.what(), "URI error") << bad;
            EXPECT_EQ(e.qualifiedName(), "quill.dom.UriError");
        }
    }
}

TEST_F(LinkTest, ReadsParametersOfTheQueryOnly) {
    // A repeated name keeps its first position and takes the last value: "b=2&a=1&b=3" reads as
    // b=3, then a=1. Empty pieces between "&" count as a parameter with an empty name, so "?&&"
    // collapses to one "=", while a bare "?" gives none.
    const struct {
        std::string_view href, parameters;
    } cases[] = {
        {"page.html?a=1&b=x%20y#top", "a=1;b=x y"},
        {"page.html", ""},
        {"page.html?", ""},
        {"page.html?#a=1", ""},
        {"?debug", "debug="},
        {"?a=1&", "a=1;="},
        {"?&&", "="},
        {"?a=1&a=2&b", "a=2;b="},
        {"?b=2&a=1&b=3", "b=3;a=1"},
        {"?a=b=c", "a=b=c"},
        {"?=v", "=v"},
        {"?q=a+b", "q=a+b"},
        {"?%61=%62", "a=b"},
        {"p?x=1#f?y=2", "x=1"},
        {"p#f?y=2", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(linkTo(c.href)->queryParameters()), c.parameters) << c.href;
    EXPECT_TRUE(Link::create(nullptr)->queryParameters().empty());
}

TEST_F(LinkTest, ReadsOneParameter) {
    Ref<Link> link = linkTo("page.html?a=1&b=x%20y&e=#top");
    EXPECT_EQ(link->queryParameter("b"), "x y");
    // Present without a value is the empty string; not present is nullopt. Names match by case, so
    // "A" does not find "a".
    EXPECT_EQ(link->queryParameter("e"), "");
    EXPECT_EQ(link->queryParameter("c"), std::nullopt);
    EXPECT_EQ(link->queryParameter("A"), std::nullopt);
}

enum class Edit { set, remove, replace };

// For remove the value is unused. For replace an empty name stands for an empty parameter list,
// not for a parameter with an empty name.
struct EditCase {
    std::string_view before;
    Edit edit;
    std::string_view name, value;
    std::string_view after;
};

TEST_F(LinkTest, EditsRewriteTheWholeQuery) {
    // An edit decodes the query and writes it anew, so untouched parameters may change spelling:
    // "a+b" becomes "a%2Bb", "x=" becomes "x", and "a=1&a=2" shrinks to "a=2". When no parameter
    // is left the "?" goes as well. Replace never reads the old query, which is why "%zz" does no
    // harm there.
    const EditCase cases[] = {
        {"page.html?a=1&b=x%20y#top", Edit::set, "c", "3", "page.html?a=1&b=x%20y&c=3#top"},
        {"page.html?a=1&b=2", Edit::set, "a", "9", "page.html?a=9&b=2"},
        {"page.html?a=1", Edit::remove, "a", "", "page.html"},
        {"page.html?a=1#f", Edit::remove, "a", "", "page.html#f"},
        {"page.html?a=1", Edit::remove, "zz", "", "page.html?a=1"},
        {"<absent>", Edit::set, "a", "1", "?a=1"},
        {"", Edit::set, "a", "1", "?a=1"},
        {"?debug&x=", Edit::set, "y", "a b&c", "?debug&x&y=a%20b%26c"},
        {"?q=a+b", Edit::set, "r", "1", "?q=a%2Bb&r=1"},
        {"?a=1&a=2&b=3", Edit::remove, "b", "", "?a=2"},
        {"?%7e=%27", Edit::set, "k", "", "?~='&k"},
        {"x#frag", Edit::set, "a", "=", "x?a=%3D#frag"},
        {"x?old=1#frag", Edit::replace, "n", "v", "x?n=v#frag"},
        {"x?old=1#frag", Edit::replace, "", "", "x#frag"},
        {"x?old=%zz", Edit::replace, "n", "v", "x?n=v"},
        // A "?" in the fragment stays there and is not read as the query.
        {"p#f?y=2", Edit::set, "a", "1", "p?a=1#f?y=2"},
        {"p#f?y=2", Edit::remove, "y", "", "p#f?y=2"},
    };
    for (const EditCase& c : cases) {
        Ref<Link> link = c.before == "<absent>" ? Link::create(nullptr) : linkTo(c.before);
        switch (c.edit) {
        case Edit::set:
            link->setQueryParameter(c.name, c.value);
            break;
        case Edit::remove:
            link->removeQueryParameter(c.name);
            break;
        case Edit::replace:
            link->replaceQuery(c.name.empty()
                                   ? QueryParameters{}
                                   : QueryParameters{{std::string(c.name), std::string(c.value)}});
            break;
        }
        EXPECT_EQ(hrefOf(*link), c.after) << c.before;
    }
}

TEST_F(LinkTest, AMalformedQueryFailsEveryReadingOperationAndKeepsTheHref) {
    Ref<Link> link = linkTo("page.html?ok=1&x=%zz#top");
    // Checks the href after each call as well, so one link can serve all the calls in turn.
    const auto expectUriError = [&](auto&& call) {
        EXPECT_THROW(call(), UriError);
        EXPECT_EQ(hrefOf(*link), "page.html?ok=1&x=%zz#top");
    };
    expectUriError([&] { link->queryParameters(); });
    // Fails although "ok" itself is well formed and comes before the bad escape: asking for one
    // parameter still decodes the others.
    expectUriError([&] { link->queryParameter("ok"); });
    expectUriError([&] { link->setQueryParameter("a", "1"); });
    expectUriError([&] { link->removeQueryParameter("x"); });
    // A bad escape in the fragment is not part of the query.
    EXPECT_EQ(listed(linkTo("p?a=1#%zz")->queryParameters()), "a=1");
}

TEST_F(LinkTest, EditsReportTheHrefChangeToTheDocument) {
    Document doc("<html><body><a href='p?a=1'>x</a></body></html>", false, false);
    std::vector<std::string> seen;
    // For an attribute change the record carries the attribute name first and its new value
    // second. Comparing the whole vector also proves that one edit sends exactly one record.
    doc.mutationObservers().push_back(
        [&](DomMutationEvent e) { seen.push_back(e.relatedString + "=" + e.relatedString2); });
    Ref<Link> link = refCast<Link>(doc.querySelector("a"));
    ASSERT_TRUE(link);
    link->setQueryParameter("b", "2");
    EXPECT_EQ(seen, std::vector<std::string>{"href=p?a=1&b=2"});
}

TEST_F(LinkTest, ConstructorsMakeAnAElement) {
    Document doc;
    Ref<Link> owned = Link::create(&doc);
    EXPECT_EQ(owned->tagName(), "a");
    EXPECT_TRUE(owned->ownerDocument() == doc);
    EXPECT_FALSE(owned->emptyElementTag());

    Ref<Link> made = Link::create("page.html?a=1", "go <there>");
    EXPECT_EQ(made->tagName(), "a");
    EXPECT_FALSE(made->ownerDocument());
    EXPECT_EQ(hrefOf(*made), "page.html?a=1");
    ASSERT_EQ(made->childNodes().size(), 1u);
    // The second argument becomes a text node, not parsed markup, so its angle brackets are
    // escaped only in outerHTML. The "&" of the href is likewise escaped there but not in
    // getAttribute.
    EXPECT_EQ(made->childNodes()[0].nodeValue(), "go <there>");
    EXPECT_EQ(made->queryParameter("a"), "1");
    made->setQueryParameter("b", "x y");
    EXPECT_EQ(made->outerHTML(), "<a href=\"page.html?a=1&amp;b=x%20y\">go &lt;there&gt;</a>");
    // The href goes through setAttribute, which drops script prefixes.
    EXPECT_EQ(hrefOf(*Link::create("javascript:x", "")), "x");
}

TEST_F(LinkTest, QueryParametersKeepFirstAppearanceOrder) {
    QueryParameters p{{"b", "1"}, {"a", "2"}, {"b", "3"}};
    EXPECT_EQ(listed(p), "b=3;a=2");
    p.set("c", "4");
    EXPECT_TRUE(p.remove("b"));
    EXPECT_FALSE(p.remove("b"));
    // Removal gives up the old position, so setting "b" again puts it last, whereas the repeated
    // "b" in the initializer only changed the value in place.
    p.set("b", "5");
    EXPECT_EQ(listed(p), "a=2;c=4;b=5");
    EXPECT_EQ(p.get("c"), "4");
    EXPECT_EQ(p.get("z"), std::nullopt);
    EXPECT_TRUE(p.contains("a"));
}

} // namespace
