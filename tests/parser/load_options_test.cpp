// Loading with the extensions turned on: the web's encodings and the HTML5 references. Each row
// also loads without the extension, which must keep the default rules.
#include "parse_support.hpp"

namespace parsetest {
namespace {

class LoadOptionsTest : public LeakChecked {};

// The root's text after a loose load of `bytes` with `options`, or the failure.
std::string looseText(std::string bytes, const LoadOptions& options) {
    try {
        Document doc;
        doc.parseLoose(std::move(bytes), options);
        return doc.root()->innerText();
    } catch (const Error& e) {
        return failure(e);
    }
}

TEST_F(LoadOptionsTest, WebEncodings) {
    using namespace std::string_literals;
    struct Case {
        std::string_view what;
        std::string bytes;
        std::string_view web;      // with webEncodings
        std::string_view standard; // without
    };
    const Case cases[] = {
        {"a declared single-byte encoding",
         "<html><meta charset=\"windows-1251\"><p>\xcf\xf0\xe8\xe2\xe5\xf2</p></html>", "Привет",
         "!quill.dom.Error: I don't know how to convert windows1251 to UTF-8"},
        {"an unquoted label ends at the tag's end",
         "<html><meta charset=Shift_JIS><p>\x93\xfa\x96\x7b</p></html>", "日本",
         "!quill.dom.Error: I don't know how to convert shiftjis><p to UTF-8"},
        {"a label longer than twelve bytes",
         "<html><meta charset=\"x-mac-cyrillic\"><p>\x8f\xf0\xe8\xe2\xe5\xf2</p></html>", "Привет",
         "!quill.dom.Error: I don't know how to convert xmaccyrill to UTF-8"},
        {"an XML declaration",
         "<?xml version=\"1.0\" encoding=\"koi8-r\"?><p>\xf0\xd2\xc9\xd7\xc5\xd4</p>", "Привет",
         "!quill.dom.Error: I don't know how to convert koi8r to UTF-8"},
        {"iso-8859-1 is windows-1252 either way",
         "<html><meta charset=\"iso-8859-1\"><p>\x80</p></html>", "\u20ac", "\u20ac"},
        {"a big-endian mark", "\xfe\xff\0<\0p\0>\0\xe9"s, "\u00e9",
         "!quill.dom.Error: I don't know how to convert utf16be to UTF-8"},
        {"an unknown label is refused, not guessed",
         "<html><meta charset=\"klingon\"><p>\xe9</p></html>",
         "!quill.dom.Error: I don't know how to convert klingon to UTF-8",
         "!quill.dom.Error: I don't know how to convert klingon to UTF-8"},
        {"UTF-8 text is not converted",
         "<html><meta charset=\"windows-1251\"><p>\xd0\x9f</p></html>", "\u041f", "\u041f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(looseText(c.bytes, {.webEncodings = true}), c.web);
        EXPECT_EQ(looseText(c.bytes, {}), c.standard);
    }

    // A strict load converts from a declared label as well.
    Document strict;
    strict.parse("<a>\xf0\xd2\xc9\xd7\xc5\xd4</a>", true, true, "KOI8-R", {.webEncodings = true});
    EXPECT_EQ(strict.root()->innerText(), "Привет");
    EXPECT_THROW(strict.parse("<a>\xf0</a>", true, true, "KOI8-R"), Error);
}

TEST_F(LoadOptionsTest, Html5References) {
    struct Case {
        std::string_view markup;
        std::string_view html5;    // the root's text, then "|" and its "title", with the option
        std::string_view standard; // without
    };
    const Case cases[] = {
        {"<p title=\"&ouml;\">&ouml;</p>", "ö|ö", "?|?"},
        {"<p title=\"x\">&CounterClockwiseContourIntegral;</p>", "∳|x",
         "&CounterClockwiseContourIntegral;|x"},
        // A legacy name counts without a semicolon, but not glued to a value's next letter.
        {"<p title=\"?a=1&copy=2&amp;b&copy\">&copy2 &not;&notin;&notit;</p>",
         "©2 ¬∉¬it;|?a=1&copy=2&b©", "&copy2 &not;??|?a=1&copy=2&amp;b&copy"},
        {"<p title=\"&foo;\">AT&T &foo; &nGt;</p>", "AT&T &foo; ≫⃒|&foo;", "AT? ?|?"},
        // Numbers keep the default rules: "&#67" without a semicolon stays as written.
        {"<p title=\"&#65;\">&#x42;&#67</p>", "B&#67|A", "B&#67|A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        for (const bool html5 : {true, false}) {
            Document doc;
            doc.parseLoose(std::string(c.markup), {.html5References = html5});
            const std::string got = doc.root()->innerText() + "|" +
                                    std::string(doc.root()->getAttribute("title").value_or(""));
            EXPECT_EQ(got, html5 ? c.html5 : c.standard);
        }
    }

    // Strict decoding keeps the default table whatever the option says.
    Document strict;
    strict.parse("<p>&ouml;</p>", true, true, "UTF-8", {.html5References = true});
    EXPECT_EQ(strict.root()->innerText(), "?");
    // Markup setters do too.
    Document loose;
    loose.parseLoose("<p></p>", {.html5References = true});
    loose.root()->innerHTML("&ouml;");
    EXPECT_EQ(loose.root()->innerText(), "?");
}

} // namespace
} // namespace parsetest
