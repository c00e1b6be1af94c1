/*
 * Pins the UTF-8 functions, the Unicode case and white space functions and TextBuffer against
 * literal bytes and code points. Validation is driven by a table: each Utf8Case becomes a test of
 * its own, named through CaseName, and is put to both isValid and validate. The remaining tests
 * call the functions directly and concentrate on the edges, such as the last code point,
 * ill-formed input and text that changes length.
 */
#include <quill/dom/error.hpp>
#include <quill/dom/text.hpp>

#include <gtest/gtest.h>

#include "support/case_name.hpp"

#include <string>

using namespace quill::dom;

namespace {

struct Utf8Case {
    // CaseName turns each character other than a letter or digit into an underscore, so "two byte"
    // becomes "two_byte". Names must stay distinct after that, as GoogleTest refuses duplicates.
    const char* name;
    // Filled from literals, which end at the first zero byte; a case containing one would need an
    // explicit length.
    std::string bytes;
    // The index is the byte offset where the faulty sequence starts, not where the fault shows: C3
    // 41 reports 0 although 41 is the wrong byte.
    const char* message; // nullptr: valid
};

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A sequence cut off by the end of the text has its own message, while one broken by another byte
// is invalid. The long cases set the offset by arithmetic: nine times eight letters put FF at 72,
// and 37 letters put the broken E2 82 at 37. F4 8F BF BF is the last code point, and F4 90 80 80
// would be the next.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", nullptr},
    {"ascii", "<a>plain</a>", nullptr},
    {"two byte", "caf\xC3\xA9", nullptr},
    {"three byte", "\xE2\x82\xAC", nullptr},
    {"four byte", "\xF0\x9F\x98\x80", nullptr},
    {"max code point", "\xF4\x8F\xBF\xBF", nullptr},
    {"byte order mark", "\xEF\xBB\xBF<a/>", nullptr},
    {"stray byte FF", "<a>\xFF</a>", "Invalid UTF-8 sequence (at index 3)"},
    {"lone continuation", "ab\x80", "Invalid UTF-8 sequence (at index 2)"},
    {"overlong two byte", "\xC0\xAF", "Invalid UTF-8 sequence (at index 0)"},
    {"overlong C1", "x\xC1\xBF", "Invalid UTF-8 sequence (at index 1)"},
    {"overlong three byte", "\xE0\x80\xAF", "Invalid UTF-8 sequence (at index 0)"},
    {"overlong four byte", "\xF0\x80\x80\xAF", "Invalid UTF-8 sequence (at index 0)"},
    {"surrogate", "a\xED\xA0\x80", "Invalid UTF-8 sequence (at index 1)"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "Invalid UTF-8 sequence (at index 0)"},
    {"lead F5", "\xF5\x80\x80\x80", "Invalid UTF-8 sequence (at index 0)"},
    {"bad second byte", "\xC3\x41", "Invalid UTF-8 sequence (at index 0)"},
    {"cut two byte", "<a>\xC3", "Attempted to decode past the end of a string (at index 3)"},
    {"cut four byte", "xy\xF0\x9F\x98",
     "Attempted to decode past the end of a string (at index 2)"},
    // The fast path must hand over to the careful one at any offset within a block.
    {"fault after long ascii run", repeat("abcdefgh", 9) + "\xFF",
     "Invalid UTF-8 sequence (at index 72)"},
    {"fault inside a block", repeat("a", 37) + "\xE2\x82" + repeat("b", 40),
     "Invalid UTF-8 sequence (at index 37)"},
    {"multi-byte between long runs", repeat("a", 40) + "\xC3\xA9" + repeat("b", 40), nullptr},
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsOrReportsTheOffendingOffset) {
    const Utf8Case& c = GetParam();
    // isValid and validate must agree on each case; the rest of the test checks the throwing one.
    EXPECT_EQ(utf8::isValid(c.bytes), c.message == nullptr);
    if (!c.message) {
        EXPECT_NO_THROW(utf8::validate(c.bytes));
        return;
    }
    try {
        utf8::validate(c.bytes);
        // Reached only if validate returned normally. An exception other than UtfError passes the
        // handler below and fails the test too.
        FAIL() << "accepted";
    } catch (const UtfError& e) {
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.qualifiedName(), "quill.dom.UtfError");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Validation, ::testing::ValuesIn(kUtf8Cases),
                         quill::dom::testing::CaseName());

TEST(Utf8, DecodeAndAppendRoundTrip) {
    const char32_t points[] = {0x41, 0xE9, 0x20AC, 0x1F600, 0x10FFFF};
    std::string text;
    for (char32_t cp : points)
        utf8::append(text, cp);
    std::size_t pos = 0;
    for (char32_t cp : points)
        EXPECT_EQ(utf8::decode(text, pos), cp);
    // The points take 1, 2, 3, 4 and 4 bytes, so decode moves `pos` through 1, 3, 6 and 10 to 14,
    // the full length.
    EXPECT_EQ(pos, text.size());
}

TEST(Utf8, AppendRefusesWhatUtf8CannotHold) {
    std::string out;
    EXPECT_THROW(utf8::append(out, 0xD800), UtfError);
    EXPECT_THROW(utf8::append(out, 0x110000), UtfError);
    // A refusal must come before the first byte is written, leaving the caller's text untouched.
    EXPECT_TRUE(out.empty());
}

TEST(Unicode, LowerCaseUsesSimpleMappings) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"DIV", "div"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}, // ÉTÉ
        {"\xCE\x9F", "\xCE\xBF"},                   // Greek capital omicron
        {"\xC4\xB0", "i"},                          // İ: simple mapping, not the full one
        {"\xD0\x96", "\xD0\xB6"},                   // Cyrillic Zhe
        {"\xE2\x84\xAA", "k"},                      // Kelvin sign
        {"already lower 123", "already lower 123"},
        {"\xFF"
         "AB",
         "\xFF"
         "ab"}, // ill-formed bytes are kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::toLower(c.in), c.out) << c.in;
        // hasUpper must be true exactly when toLower changes the text. The std::string makes this
        // compare contents, since two plain pointers would be compared by address.
        EXPECT_EQ(unicode::hasUpper(c.in), std::string(c.in) != c.out) << c.in;
    }
}

TEST(Unicode, WhiteSpaceSetAndTrim) {
    for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x180E, 0x2000,
                        0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(unicode::isWhiteSpace(cp)) << std::hex << static_cast<unsigned>(cp);
    // 0x200B directly follows the accepted 0x200A, so it guards the upper end of that run.
    for (char32_t cp : {0x08, 0x21, 0x200B, 0xFEFF, 0x41})
        EXPECT_FALSE(unicode::isWhiteSpace(cp)) << std::hex << static_cast<unsigned>(cp);
    // The literal is split because the "a" would otherwise be read as another digit of the hex
    // escape. Both ends include a multi-byte space, U+00A0 and U+3000, and the inner space stays.
    EXPECT_EQ(unicode::trim(" \t\xC2\xA0"
                            "a b\xE3\x80\x80"),
              "a b");
    EXPECT_EQ(unicode::trim("   "), "");
    EXPECT_EQ(unicode::trim(""), "");
    EXPECT_EQ(unicode::trim("\xC3\xA9"), "\xC3\xA9");
}

TEST(TextBuffer, SpansSurviveGrowth) {
    TextBuffer buffer;
    buffer.append("head");
    // Made from positions before the buffer grows to 10,004 bytes, so view must find the text in
    // whatever storage is current.
    const TextBuffer::Span span{0, 4};
    for (int i = 0; i < 1000; ++i)
        buffer.append("0123456789");
    EXPECT_EQ(buffer.view(span), "head");
    // Asking for less than is already held must not shrink the capacity below the size.
    buffer.reserve(10);
    EXPECT_GE(buffer.capacity(), buffer.size());
}

} // namespace
