/*
 * Checks the decoding and encoding of character references, both the results and the exact
 * failures. Most tests are tables whose calls run through outcomeOf, which turns a returned text
 * or a thrown Error into an Outcome that expectOutcome compares with the expected one. Decoding is
 * tried in strict and loose mode, as a new text and in place, and encoding as a returned string
 * and appended to a buffer. Further tests place bytes at successive positions, compare the entity
 * table with a list kept here, and decode what the encoder wrote.
 */
#include <quill/dom/entities.hpp>
#include <quill/dom/error.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace quill::dom;
using namespace std::string_literals;

namespace {

// What a call gives: a text, or a failure of one type with one message.
struct Outcome {
    // This is a view and is read after the exception has gone, so it must refer to storage that
    // outlives the exception, as a literal does.
    std::string_view type; // "" for success, else the failure's qualifiedName()
    std::string text;      // the result, or the failure's message
};

Outcome ok(std::string text) {
    return {"", std::move(text)};
}
Outcome error(std::string message) {
    return {"quill.dom.Error", std::move(message)};
}
Outcome conversion(std::string message) {
    return {"quill.dom.ConversionError", std::move(message)};
}
Outcome utf(std::string message) {
    return {"quill.dom.UtfError", std::move(message)};
}

// Only the library's Error and types derived from it become an Outcome. Any other exception leaves
// the function and fails the test.
template <class F>
Outcome outcomeOf(F&& call) {
    try {
        return ok(call());
    } catch (const Error& e) {
        return {e.qualifiedName(), e.message()};
    }
}

void expectOutcome(const Outcome& actual, const Outcome& expected, const std::string& what) {
    // The actual text is printed with a wrong type, so an unexpected failure shows its message.
    EXPECT_EQ(actual.type, expected.type) << what << " -> " << actual.text;
    EXPECT_EQ(actual.text, expected.text) << what;
}

// The modes differ over an unterminated reference: strict decoding fails, and loose decoding keeps
// it as text.
struct DecodeCase {
    std::string input;
    Outcome strict;
    Outcome loose;
};

// Some results depend on the order of reading. Hexadecimal digits are checked from the right, so
// &#xzq1; names q and not z. An empty hexadecimal number is 0, while an empty decimal one fails.
// With &abcdefghi followed by a bad byte, strict mode fails after nine code points, before
// reaching that byte, and loose mode goes on and reports it at index 10.
std::vector<DecodeCase> decodeCases() {
    const auto both = [](std::string input, Outcome o) { return DecodeCase{input, o, o}; };
    return {
        // No reference: returned unchanged, even when it is not UTF-8.
        both("", ok("")),
        both("plain text", ok("plain text")),
        both("\xff no ampersand", ok("\xff no ampersand")),
        // Named references.
        both("AT&amp;T", ok("AT&T")),
        both("&lt;b&gt;", ok("<b>")),
        both("&apos;x&apos;", ok("'x'")),
        both("&quot;", ok("\"")),
        both("&eacute;", ok("é")),
        both("&Eacute;", ok("?")),
        both("&AMP;", ok("?")),
        both("&Omicron;&omicron;&OMICRON;", ok("Οο?")),
        both("&euro;&hearts;", ok("??")),
        both("caf&eacute; na&iuml;ve", ok("café na?ve")),
        both("&;", ok("?")),
        // A reference runs to the next ";", whatever lies between.
        both("a & b; c", ok("a ? c")),
        both("&&amp;", ok("?")),
        both("&<b>x</b>;", ok("?")),
        // Numeric forms.
        both("&#65;&#x41;", ok("AA")),
        both("&#x4a;&#x4A;", ok("JJ")),
        both("&#0065;&#+65;", ok("AA")),
        both("&#x;", ok("\0"s)),
        both("&#0;&#-0;", ok("\0\0"s)),
        both("&#233;&#8364;&#x1F600;", ok("é€😀")),
        both("&#x10FFFF;&#1114111;", ok("\U0010FFFF\U0010FFFF")),
        both("&#X41;", conversion("Invalid decimal number in character reference: &#X41;")),
        both("&#;", conversion("Invalid decimal number in character reference: &#;")),
        both("&#+;", conversion("Invalid decimal number in character reference: &#+;")),
        both("&#6 5;", conversion("Invalid decimal number in character reference: &#6 5;")),
        both("&#٣;", conversion("Invalid decimal number in character reference: &#٣;")),
        both("&#xg1;", error("Illegal hex character: g")),
        both("&#xG1;", error("Illegal hex character: g")),
        both("&#xzq1;", error("Illegal hex character: q")),
        both("&#xé;", error("Illegal hex character: é")),
        both("&#x É;", error("Illegal hex character: é")),
        both("&#55296;", utf("Encoding a surrogate code point in UTF-8: &#55296;")),
        both("&#xdfff;", utf("Encoding a surrogate code point in UTF-8: &#xdfff;")),
        both("&#x110000;", utf("Encoding an invalid code point in UTF-8: &#x110000;")),
        both("&#1114112;", utf("Encoding an invalid code point in UTF-8: &#1114112;")),
        both("&#-1;", utf("Encoding an invalid code point in UTF-8: &#-1;")),
        // Unterminated references: nine code points after "&" without ";", or the end.
        {"R&D", error("unterminated entity at &D"), ok("R&D")},
        {"&", error("unterminated entity at &"), ok("&")},
        {"a&", error("unterminated entity at &"), ok("a&")},
        {"&<b>", error("unterminated entity at &<b>"), ok("&<b>")},
        {"x &abcdefghij y", error("unterminated entity at &abcdefghi"), ok("x &abcdefghij y")},
        both("&abcdefgh;", ok("?")),
        {"&abcdefghi;", error("unterminated entity at &abcdefghi"), ok("&abcdefghi;")},
        both("&#x01F600;", ok("😀")),
        {"&#x001F600;", error("unterminated entity at &#x001F600"), ok("&#x001F600;")},
        // The limit counts code points, not bytes.
        both("&éééééééé;", ok("?")),
        {"&ééééééééé;", error("unterminated entity at &ééééééééé"), ok("&ééééééééé;")},
        // After an unterminated reference, the next "&" opens a new one.
        {"&abcdefghi&amp;", error("unterminated entity at &abcdefghi"), ok("&abcdefghi&")},
        {"&a&b&c&d&e&f", error("unterminated entity at &a&b&c&d&e"), ok("&a&b&c&d&e&f")},
        // Ill-formed UTF-8 fails once the text holds "&", in the order the text is read.
        both("\xff&amp;", utf("Invalid UTF-8 sequence (at index 0)")),
        both("&amp;x\xc3", utf("Attempted to decode past the end of a string (at index 6)")),
        both("&a\xff"
             "b;",
             utf("Invalid UTF-8 sequence (at index 2)")),
        both("&amp;\xed\xa0\x80", utf("Invalid UTF-8 sequence (at index 5)")),
        {"&abcdefghi\xff", error("unterminated entity at &abcdefghi"),
         utf("Invalid UTF-8 sequence (at index 10)")},
    };
}

TEST(DecodeEntities, CasesInBothModes) {
    for (const DecodeCase& c : decodeCases()) {
        for (bool strict : {true, false}) {
            const Outcome& expected = strict ? c.strict : c.loose;
            const std::string what = (strict ? "strict: " : "loose: ") + c.input;
            expectOutcome(outcomeOf([&] { return std::string(decodeEntities(c.input, strict)); }),
                          expected, what);
            // In place, on a buffer of exactly the input's length.
            expectOutcome(outcomeOf([&] {
                              std::vector<char> bytes(c.input.begin(), c.input.end());
                              const std::size_t n = decodeEntitiesInPlace(bytes, strict);
                              EXPECT_LE(n, bytes.size());
                              // Only the first n bytes are the result. What lies behind them is
                              // left over from the input.
                              return std::string(bytes.data(), n);
                          }),
                          expected, "in place, " + what);
        }
    }
}

// In-place decoding relies on a reference never being shorter than its UTF-8: check the shortest
// decimal and hexadecimal forms at every boundary of digit count and UTF-8 length.
TEST(DecodeEntities, NumericReferencesNeverGrowInPlace) {
    std::vector<char32_t> points;
    for (char32_t cp = 0; cp < 0x800; ++cp)
        points.push_back(cp);
    // The edges sit where a form gains a digit or the UTF-8 gains a byte. For example, 0x270F is
    // 9999 and 0x2710 is 10000. The values 0xD7FF and 0xE000 enclose the surrogates, which the
    // decoder refuses.
    for (char32_t edge :
         {0x7FFu, 0x800u, 0xFFFu, 0x1000u, 0x270Fu, 0x2710u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u,
          0x1869Fu, 0x186A0u, 0xF423Fu, 0xF4240u, 0xFFFFFu, 0x100000u, 0x10FFFFu})
        points.push_back(edge);
    for (char32_t cp : points) {
        std::string expected;
        utf8::append(expected, cp);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(cp));
        for (const std::string& ref :
             {"&#" + std::to_string(cp) + ";", "&#x" + std::string(hex) + ";"}) {
            std::vector<char> bytes(ref.begin(), ref.end());
            const std::size_t n = decodeEntitiesInPlace(bytes, true);
            // The bound is strict, so each reference must shrink. U+0800 takes seven bytes as
            // &#x800; and three as UTF-8, and U+10000 takes eight as &#65536; and four as UTF-8.
            ASSERT_LT(n, ref.size()) << ref;
            ASSERT_EQ(std::string(bytes.data(), n), expected) << ref;
        }
    }
}

TEST(DecodeEntities, FailuresAreRaisedInTheLibrary) {
    try {
        decodeEntities("R&D", true);
        FAIL() << "no failure";
    } catch (const Error& e) {
        // The place recorded is where the library raises the failure, as a bare file name, and not
        // the place of the call in this test.
        EXPECT_EQ(e.sourceFile(), "entities.cpp");
        EXPECT_GT(e.sourceLine(), 0u);
    }
}

TEST(DecodeEntities, TextWithoutAmpersandIsNotCopied) {
    // The result refers to this string's own bytes, so the string must live as long as the result.
    // The stray byte passes because text without an ampersand is not checked as UTF-8.
    const std::string text = "no references \xff here";
    const DecodedText d = decodeEntities(text, true);
    EXPECT_FALSE(d.copied());
    EXPECT_EQ(d.view().data(), text.data());
    EXPECT_EQ(d.view().size(), text.size());

    const DecodedText e = decodeEntities("a&amp;b", true);
    EXPECT_TRUE(e.copied());
    EXPECT_EQ(e.view(), "a&b");
}

TEST(DecodeEntities, DecodedTextCopiesAndMovesKeepTheirText) {
    DecodedText a = decodeEntities("x&lt;y", true);
    // After the copy and the move, b and c must each hold the text in storage of their own, so
    // that neither depends on the other.
    DecodedText b = a;
    DecodedText c = std::move(a);
    EXPECT_EQ(b.view(), "x<y");
    EXPECT_EQ(c.view(), "x<y");
    EXPECT_NE(b.view().data(), c.view().data());
    const std::string plain = "plain";
    DecodedText d = decodeEntities(plain, true);
    // The two assignments change the kind of text held: first a decoded text replaces a borrowed
    // one, then a borrowed one replaces the decoded one. After the second, the view must point at
    // plain again and not at an old copy.
    d = b;
    EXPECT_EQ(d.view(), "x<y");
    d = decodeEntities(plain, true);
    EXPECT_EQ(d.view().data(), plain.data());
    EXPECT_EQ(std::move(c).str(), "x<y");
}

// The scans test eight bytes at a time: every byte value at every lane of a word must be treated
// as itself, and "&" found wherever it sits.
TEST(DecodeEntities, EveryByteAtEveryPositionIsKept) {
    // The ampersand is left out because it would open a reference of its own. The 17 positions
    // cover two whole words and one byte beyond.
    for (int b = 1; b < 128; ++b) {
        if (b == '&')
            continue;
        for (std::size_t p = 0; p < 17; ++p) {
            std::string text(17, 'x');
            text[p] = static_cast<char>(b);
            std::string expected = text + "&";
            // The reference at the end makes the decoder work through the text. Without any
            // ampersand it would hand the input back and the bytes before would go untested.
            text += "&amp;";
            ASSERT_EQ(std::string(decodeEntities(text, true)), expected) << b << " at " << p;
        }
    }
    // The ampersand moves through 24 offsets, which puts it at each of the eight places in a word
    // three times.
    for (std::size_t p = 0; p < 24; ++p) {
        const std::string text = std::string(p, 'y') + "&lt;" + std::string(24 - p, 'z');
        ASSERT_EQ(std::string(decodeEntities(text, true)),
                  std::string(p, 'y') + "<" + std::string(24 - p, 'z'));
    }
}

TEST(NamedEntities, TableHoldsExactlyTheKnownNames) {
    struct Known {
        std::string_view name;
        std::string_view character;
    };
    const Known known[] = {
        {"gt", ">"},      {"lt", "<"},        {"amp", "&"},    {"reg", "®"},    {"apos", "'"},
        {"copy", "©"},    {"nbsp", "\u00A0"}, {"quot", "\""},  {"laquo", "«"},  {"ldquo", "“"},
        {"lsquo", "‘"},   {"mdash", "—"},     {"raquo", "»"},  {"rdquo", "”"},  {"rsquo", "’"},
        {"trade", "™"},   {"eacute", "é"},    {"hellip", "…"}, {"middot", "·"}, {"Omicron", "Ο"},
        {"omicron", "ο"},
    };
    const auto table = namedEntities();
    // Equal sizes, together with each known name being found exactly once below, mean that the
    // table holds no other name. A new entity must be added to both lists.
    ASSERT_EQ(table.size(), std::size(known));
    for (const Known& k : known) {
        std::size_t found = 0;
        for (const NamedEntity& e : table)
            if (e.name == k.name) {
                ++found;
                std::string utf8;
                utf8::append(utf8, e.codePoint);
                EXPECT_EQ(utf8, k.character) << k.name;
            }
        EXPECT_EQ(found, 1u) << k.name;
        const std::string ref = "&" + std::string(k.name) + ";";
        EXPECT_EQ(std::string(decodeEntities(ref, true)), k.character) << k.name;
        EXPECT_EQ(std::string(decodeEntities(ref, false)), k.character) << k.name;
        // Names are case-sensitive: other spellings are unknown unless they are entries too.
        std::string upper(k.name);
        for (char& ch : upper)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 32);
        // Both omicron entries lead to this spelling, which decodeCases() already covers.
        if (upper != "OMICRON") {
            EXPECT_EQ(std::string(decodeEntities("&" + upper + ";", true)), "?") << upper;
        }
        // A name with a NUL after it is a different name.
        EXPECT_EQ(std::string(decodeEntities("&" + std::string(k.name) + "\0;"s, true)), "?");
    }
}

TEST(ResolveEntity, ReturnsTheCodePointOfOneReference) {
    struct Case {
        std::u32string_view reference;
        char32_t expected;
    };
    // The function returns the number without judging whether it is a code point, so 55296 comes
    // back as the surrogate 0xD800. Hexadecimal values keep their low 32 bits, which turns
    // 0x100000041 into 0x41, and negative decimals wrap, which turns -1 into 0xFFFFFFFF.
    const Case cases[] = {
        {U"&amp;", U'&'},
        {U"&Omicron;", U'\u039F'},
        {U"&bogus;", U'?'},
        {U"&;", U'?'},
        {U"&#x41;", U'A'},
        {U"&#xAbC;", 0xABC},
        {U"&#65;", U'A'},
        {U"&#55296;", 0xD800},  // left to the decoder to refuse
        {U"&#-1;", 0xFFFFFFFF}, // wrapped
        {U"&#2147483647;", 0x7FFFFFFF},
        {U"&#-2147483648;", 0x80000000},
        {U"&#x100000041;", 0x41}, // unsigned 32-bit arithmetic wraps
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(resolveEntity(c.reference)),
                  static_cast<std::uint32_t>(c.expected));
}

TEST(ResolveEntity, Failures) {
    struct Case {
        std::u32string_view reference;
        Outcome expected;
    };
    // Decimal numbers must fit a signed 32-bit integer, and the first two cases are one step past
    // each end. They fail where a long hexadecimal number would wrap. The last three lack the
    // ampersand, the semicolon, or everything but the ampersand.
    const Case cases[] = {
        {U"&#2147483648;",
         conversion("Decimal number out of range in character reference: &#2147483648;")},
        {U"&#-2147483649;",
         conversion("Decimal number out of range in character reference: &#-2147483649;")},
        {U"&#X41;", conversion("Invalid decimal number in character reference: &#X41;")},
        {U"&#xfg;", error("Illegal hex character: g")},
        {U"amp;", error("resolveEntity takes a whole reference, from \"&\" through \";\"")},
        {U"&amp", error("resolveEntity takes a whole reference, from \"&\" through \";\"")},
        {U"&", error("resolveEntity takes a whole reference, from \"&\" through \";\"")},
    };
    for (const Case& c : cases)
        expectOutcome(outcomeOf([&] { return std::to_string(resolveEntity(c.reference)); }),
                      c.expected, "");
}

TEST(ParseHexNumber, ValuesAndFailures) {
    struct Case {
        std::string_view digits;
        Outcome expected;
    };
    // Upper-case digits are refused here although whole references accept them. Reading from the
    // right makes 1g2h fail at h. Sixteen digits keep only the last eight, 89abcdef, and nine
    // digits with a leading 1 give 0. A failure names the whole character, not one byte of it.
    const Case cases[] = {
        {"", ok("0")},
        {"0", ok("0")},
        {"ff", ok("255")},
        {"0123456789abcdef", ok(std::to_string(0x89abcdefu))},
        {"ffffffff", ok("4294967295")},
        {"100000000", ok("0")},
        {"FF", error("Illegal hex character: F")},
        {"1g2h", error("Illegal hex character: h")},
        {"g12", error("Illegal hex character: g")},
        {"a\xc3\xa9", error("Illegal hex character: é")},
        {"-1", error("Illegal hex character: -")},
    };
    for (const Case& c : cases)
        expectOutcome(outcomeOf([&] { return std::to_string(parseHexNumber(c.digits)); }),
                      c.expected, std::string(c.digits));
}

TEST(EncodeEntities, Cases) {
    struct Case {
        std::string input;
        Outcome expected;
    };
    // NUL, the ampersand, both angle brackets, the double quote and all non-ASCII characters are
    // replaced, the last as decimal references. The apostrophe and the other control characters
    // stay. Existing references get no special treatment, so the ampersand of &amp; is encoded
    // again.
    const Case cases[] = {
        {"", ok("")},
        {"plain text", ok("plain text")},
        {"a < b & c", ok("a &lt; b &amp; c")},
        {"\"quoted\" > it's", ok("&quot;quoted&quot; &gt; it's")},
        {"café", ok("caf&#233;")},
        {"€", ok("&#8364;")},
        {"\0"s, ok("&#0;")},
        {"a\0b"s, ok("a&#0;b")},
        {"😀\U0010FFFF", ok("&#128512;&#1114111;")},
        {"\x01\t\n\x7f", ok("\x01\t\n\x7f")},
        {"&amp;", ok("&amp;amp;")},
        {"<\xff", utf("Invalid UTF-8 sequence (at index 1)")},
        {"ok\xc3", utf("Attempted to decode past the end of a string (at index 2)")},
        {"\xed\xa0\x80", utf("Invalid UTF-8 sequence (at index 0)")},
    };
    for (const Case& c : cases) {
        expectOutcome(outcomeOf([&] { return encodeEntities(c.input); }), c.expected, c.input);
        // Into a buffer that holds text already: the span covers what was appended, and a
        // failure leaves the buffer as it was.
        TextBuffer buffer;
        // These seven bytes are why the span must start at 7 and not at 0.
        buffer.append("before|");
        const Outcome o = outcomeOf([&] {
            const TextBuffer::Span span = encodeEntities(c.input, buffer);
            EXPECT_EQ(span.start, 7u);
            EXPECT_EQ(span.start + span.length, buffer.size());
            return std::string(buffer.view(span));
        });
        expectOutcome(o, c.expected, "buffer: " + c.input);
        // In the case of "ok" with a cut sequence after it, the failure comes after two good
        // bytes, and those must not remain in the buffer either.
        if (!o.type.empty()) {
            EXPECT_EQ(buffer.view(), "before|");
        }
    }
}

TEST(EncodeEntities, EveryByteAtEveryPosition) {
    // The expected output is written out here independently of the encoder. Bytes that need no
    // replacement, DEL among them, stand for themselves.
    const auto replacement = [](int b) -> std::string {
        switch (b) {
        case 0:
            return "&#0;";
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        default:
            return std::string(1, static_cast<char>(b));
        }
    };
    for (int b = 0; b < 128; ++b)
        for (std::size_t p = 0; p < 17; ++p) {
            std::string text(17, 'x');
            text[p] = static_cast<char>(b);
            const std::string expected =
                std::string(p, 'x') + replacement(b) + std::string(16 - p, 'x');
            ASSERT_EQ(encodeEntities(text), expected) << b << " at " << p;
        }
}

TEST(EncodeEntities, ReservesTextLengthPlus64BeforeReplacing) {
    TextBuffer buffer;
    // The text is one byte long, so the least capacity is 1 + 64 = 65.
    encodeEntities("<", buffer);
    EXPECT_GE(buffer.capacity(), 65u);
    const std::string text(1000, 'a');
    TextBuffer other;
    encodeEntities(text + "é", other);
    // The accented letter takes two bytes and makes a replacement necessary, so the least capacity
    // is 1000 + 2 + 64.
    EXPECT_GE(other.capacity(), text.size() + 2 + 64);
}

// Decoding what the encoder wrote gives back the text, for every text without NUL.
TEST(EncodeEntities, DecodingTheEncodingGivesTheTextBack) {
    std::vector<std::string> texts = {
        "",
        "plain",
        "&<>\"'",
        "a < b && c > \"d\" 'e'",
        "caf\u00e9 \u20ac \U0001F600 \U0010FFFF \u00a0",
        "\x01\x02\t\r\n\x1f\x7f",
        "&amp; &#65; &lt; stays text",
        "Ωμέγα — «quoted» … ™",
    };
    // With a fixed seed the generator gives the same sequence on every run, so a failing text
    // turns up again.
    std::mt19937 rng(12345);
    const char32_t pool[] = {U'a',  U'Z',   U' ',   U'&',   U'<',   U'>',    U'"',
                             U'\'', U';',   U'#',   U'x',   0x7F,   0x80,    0x7FF,
                             0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    for (int i = 0; i < 300; ++i) {
        std::string t;
        const int n = static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k) {
            // A third of the characters on average come from the pool of markup characters and
            // encoding limits, a third from ASCII and a third from the whole range. The 1 added in
            // the last two keeps NUL out.
            const unsigned pick = rng() % 3;
            char32_t cp;
            if (pick == 0)
                cp = pool[rng() % std::size(pool)];
            else if (pick == 1)
                cp = 1 + rng() % 0x7F;
            else {
                // Surrogates have no UTF-8 form, so a number in their range is drawn again.
                do
                    cp = 1 + rng() % 0x10FFFF;
                while (cp >= 0xD800 && cp <= 0xDFFF);
            }
            utf8::append(t, cp);
        }
        texts.push_back(std::move(t));
    }
    for (const std::string& t : texts) {
        const std::string encoded = encodeEntities(t);
        for (char c : encoded) {
            // Everything the encoder writes is ASCII and free of angle brackets and double quotes.
            // Ampersands do occur, since they open the references.
            ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != '<' && c != '>' && c != '"')
                << t;
        }
        EXPECT_EQ(std::string(decodeEntities(encoded, true)), t);
        std::vector<char> bytes(encoded.begin(), encoded.end());
        // The string is built after both of its arguments are evaluated. It therefore sees the
        // decoded bytes in whichever order they are taken, as the decoder writes into the same
        // storage.
        EXPECT_EQ(std::string(bytes.data(), decodeEntitiesInPlace(bytes, true)), t);
    }
}

} // namespace
