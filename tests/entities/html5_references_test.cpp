// Decoding over the whole HTML5 table of names, as a browser reads references.
#include <quill/dom/entities.hpp>
#include <quill/dom/error.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace quill::dom;

namespace {

TEST(Html5References, DecodeAsBrowsersDo) {
    const struct {
        const char* text;
        const char* inText;      // decoded as text
        const char* inAttribute; // decoded as an attribute value
    } cases[] = {
        {"&ouml; &Eacute; &AMP;", "ö É &", "ö É &"},
        {"&CounterClockwiseContourIntegral;", "∳", "∳"},
        // Two code points for one name.
        {"&nGt;&NotEqualTilde;", "≫⃒≂̸", "≫⃒≂̸"},
        // The longest name wins; a legacy name needs no semicolon.
        {"&notin; &notit; &not", "∉ ¬it; ¬", "∉ &notit; ¬"},
        {"&amp &ampx &amp=", "& &x &=", "& &ampx &amp="},
        {"&copy2 &copy-", "©2 ©-", "&copy2 ©-"},
        // Names that only exist with a semicolon need it.
        {"&hellip &hellip;", "&hellip …", "&hellip …"},
        // Unknown names, lone ampersands and "&;" stay as written.
        {"AT&T &foo; & &; a&", "AT&T &foo; & &; a&", "AT&T &foo; & &; a&"},
        {"&Ouml;&ouml;&OUML;", "Öö&OUML;", "Öö&OUML;"},
        // Numbers as the default decoder reads them.
        {"&#65;&#x42;&#67", "AB&#67", "AB&#67"},
        {"plain", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeHtml5References(c.text, false).view(), c.inText);
        EXPECT_EQ(decodeHtml5References(c.text, true).view(), c.inAttribute);
    }
    // A name longer than any in the table is no reference, nor is any prefix of it but a legacy.
    const std::string longName = "&" + std::string(40, 'a') + ";";
    EXPECT_EQ(decodeHtml5References(longName, false).view(), longName);
}

TEST(Html5References, Failures) {
    EXPECT_FALSE(decodeHtml5References("no reference", false).copied());
    EXPECT_THROW(decodeHtml5References("&#xD800;", false), UtfError);
    EXPECT_THROW(decodeHtml5References("&#xg1;", false), Error);
    EXPECT_THROW(decodeHtml5References("&amp; \xff", false), UtfError);
    // Without "&" the text is returned as it is, as decodeEntities returns it.
    EXPECT_EQ(decodeHtml5References("\xff", false).view(), "\xff");
}

} // namespace
