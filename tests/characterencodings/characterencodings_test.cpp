#include <quill/characterencodings.hpp>
#include <quill/dom/error.hpp>
#include <quill/dom/text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ce = quill::characterencodings;
using quill::dom::Error;
using quill::dom::UtfError;
using namespace std::string_literals;

namespace {

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string utf8(char32_t cp) {
    std::string out;
    quill::dom::utf8::append(out, cp);
    return out;
}

// Deterministic bytes for comparing whole-text decoding with byte-by-byte decoding.
std::string pseudoRandomBytes(std::size_t n, std::uint32_t seed) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Mostly ASCII with runs, as real text is, so both the block and the byte paths run.
        const unsigned r = seed >> 24;
        out.push_back(static_cast<char>(r < 192 ? 'a' + r % 26 : 0x80 | (seed >> 8)));
    }
    return out;
}

TEST(NormalizeEncodingName, LowerCasesAndDropsSeparators) {
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"ISO-8859-1", "iso88591"},
        {"iso_8859_1", "iso88591"},
        {"Iso 8859 1", "iso88591"},
        {"UTF-16 LE", "utf16le"},
        {" -_-_ ", ""},
        {"", ""},
        {"\xC4\xB0SO-8859-1", "iso88591"},          // U+0130 lower-cases to "i" by simple mapping
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}, // non-ASCII letters are lower-cased too
        {"utf\t8", "utf\t8"},                       // only space, hyphen and underscore go
        {"\xFF-A", "\xFF"
                   "a"}, // bytes that are not UTF-8 are kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(ce::normalizeEncodingName(c.in), c.out) << c.in;
}

struct NameCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

// Each of the 22 names, with input that tells its decoding apart from the others.
const NameCase kNameCases[] = {
    {"UTF-8", "A\xC3\xA9", "A\xC3\xA9"},
    {"utf-16", "A\0\xE9\0"s, "A\xC3\xA9"},
    {"UTF-16LE", "A\0\xE9\0"s, "A\xC3\xA9"},
    {"utf_32", "A\0\0\0\xE9\0\0\0"s, "A\xC3\xA9"},
    {"UTF-32 LE", "A\0\0\0\xE9\0\0\0"s, "A\xC3\xA9"},
    // Latin-1 is read as Windows-1252.
    {"latin1", "\x80\xE9\x81", "\xE2\x82\xAC\xC3\xA9 "},
    {"ISO-8859-1", "\x80\xE9\x81", "\xE2\x82\xAC\xC3\xA9 "},
    {"Windows-1252", "\x80\xE9\x81", "\xE2\x82\xAC\xC3\xA9 "},
    {"ISO-8859-2", "\xA1\x85", "\xC4\x84 "},             // U+0104, C1 as space
    {"ISO-8859-3", "\xA1\xA5", "\xC4\xA6\xC2\xA0"},      // U+0126, unassigned
    {"ISO-8859-4", "\xA2", "\xC4\xB8"},                  // U+0138
    {"ISO-8859-5", "\xA1\x85", "\xD0\x81 "},             // U+0401, 85 as space
    {"ISO-8859-6", "\xC1\xA1", "\xD8\xA1\xC2\xA0"},      // U+0621, unassigned
    {"ISO-8859-7", "\xA4\xAA", "\xE2\x82\xAC\xCD\xBA"},  // U+20AC, U+037A
    {"ISO-8859-8", "\xE0\xFD\xFE", "\xD7\x90  "},        // U+05D0, FD and FE as space
    {"ISO-8859-9", "\xD0", "\xC4\x9E"},                  // U+011E
    {"ISO-8859-10", "\xA2", "\xC4\x92"},                 // U+0112
    {"ISO-8859-11", "\xA1\xDB", "\xE0\xB8\x81\xC2\xA0"}, // U+0E01, unassigned
    {"ISO-8859-13", "\xA1", "\xE2\x80\x9D"},             // U+201D
    {"ISO-8859-14", "\xA1", "\xE1\xB8\x82"},             // U+1E02
    {"ISO-8859-15", "\xA4\xD5", "\xE2\x82\xAC\xC3\x95"}, // U+20AC, U+00D5
    {"ISO-8859-16", "\xA2\xD0", "\xC4\x85\xC4\x90"},     // U+0105, U+0110
};

TEST(TextToUtf8, AcceptsEveryKnownName) {
    for (const NameCase& c : kNameCases)
        EXPECT_EQ(ce::textToUtf8(c.bytes, c.name), c.expected) << c.name;
}

TEST(TextToUtf8, UnknownNameFailsNamingItAsPassed) {
    const char* names[] = {"UTF-16BE",    "UTF-16 BE", "UTF-32 BE", "shift_jis", "ISO-8859-12",
                           "iso-8859-1x", "utf-7",     "",          "\xFF"};
    for (const char* name : names) {
        try {
            ce::textToUtf8("abcd", name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const UtfError&) {
            ADD_FAILURE() << "a UTF failure for " << name;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "I don't know how to convert "s + name + " to UTF-8");
            EXPECT_EQ(e.qualifiedName(), "quill.dom.Error");
            EXPECT_EQ(e.sourceFile(), "characterencodings.cpp");
        }
    }
}

TEST(TextToUtf8, EmptyNameGivesTwoSpacesInTheMessage) {
    try {
        ce::textToUtf8("", "");
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "I don't know how to convert  to UTF-8");
    }
}

TEST(TextToUtf8, Utf8IsHandedBackUncheckedAndUncopied) {
    std::string bytes = repeat("\xEF\xBB\xBF<a>\xFF\xC0\xED\xA0\x80</a>", 20);
    const std::string copy = bytes;
    const char* storage = bytes.data();
    const std::string result = ce::textToUtf8(std::move(bytes), "utf-8");
    EXPECT_EQ(result, copy);
    EXPECT_EQ(result.data(), storage);
}

TEST(TextToUtf8, SingleByteDecodingMatchesByteByByteDecoding) {
    // The block path (eight bytes at a time, ASCII copied) must agree with the byte path.
    const char* names[] = {"windows-1252", "iso-8859-2", "iso-8859-6", "iso-8859-8", "iso-8859-16"};
    const std::string bytes = pseudoRandomBytes(4099, 7);
    for (const char* name : names) {
        std::string expected;
        for (char b : bytes)
            expected += ce::textToUtf8(std::string(1, b), name);
        EXPECT_EQ(ce::textToUtf8(bytes, name), expected) << name;
    }
}

TEST(TextToUtf8, LongRunsOfTheLongestSequencesDecodeWhole) {
    // Room for the result is sized from a count of high bytes; runs of the longest entries are
    // where a miscount would overflow it.
    EXPECT_EQ(ce::textToUtf8(repeat("\x80", 3001), "windows-1252"), repeat("\xE2\x82\xAC", 3001));
    EXPECT_EQ(ce::textToUtf8(repeat("\xA1", 3001), "ISO-8859-11"), repeat("\xE0\xB8\x81", 3001));
    EXPECT_EQ(ce::textToUtf8(repeat("a\x85", 3001), "ISO-8859-5"), repeat("a ", 3001));
}

struct DecodeCase {
    const char* what;
    const char* encoding;
    std::string bytes;
    std::string expected;
};

const DecodeCase kUnicodeCases[] = {
    {"empty", "utf-16", "", ""},
    {"ascii", "UTF-16", "A\0B\0"s, "AB"},
    {"byte order mark kept", "utf-16le",
     "\xFF\xFE"
     "A\0"s,
     "\xEF\xBB\xBF"
     "A"},
    {"nul", "utf-16", "\0\0"s, "\0"s},
    {"two-byte", "utf-16", "\x80\0\xE9\0"s, "\xC2\x80\xC3\xA9"},
    {"three-byte", "utf-16", "\xAC\x20\xFF\xFF"s, "\xE2\x82\xAC\xEF\xBF\xBF"},
    {"surrogate pair", "utf-16", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
    {"highest pair", "utf-16", "\xFF\xDB\xFF\xDF"s, "\xF4\x8F\xBF\xBF"},
    // A unit whose low byte is ASCII but whose high byte is not zero, inside an ASCII block.
    {"high byte inside a block", "utf-16",
     "A\0A\x01"
     "A\0A\0A\0"s,
     "A\xC5\x81"
     "AAA"},
    {"pair after a block", "utf-16", "a\0b\0c\0d\0e\0\x3D\xD8\x00\xDE"s, "abcde\xF0\x9F\x98\x80"},
    {"utf-32 ascii", "UTF-32", "A\0\0\0"s, "A"},
    {"utf-32 byte order mark kept", "utf32le",
     "\xFF\xFE\0\0"
     "A\0\0\0"s,
     "\xEF\xBB\xBF"
     "A"},
    {"utf-32 mixed", "utf-32", "\xE9\0\0\0\xAC\x20\0\0\0\xF6\x01\0\xFF\xFF\x10\0"s,
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    {"utf-32 non-ascii after ascii", "utf-32", "a\0\0\0\0\x01\0\0b\0\0\0"s,
     "a\xC4\x80"
     "b"},
};

TEST(TextToUtf8, DecodesLittleEndianUtf16AndUtf32) {
    for (const DecodeCase& c : kUnicodeCases)
        EXPECT_EQ(ce::textToUtf8(c.bytes, c.encoding), c.expected) << c.what;
}

TEST(TextToUtf8, Utf16DecodingMatchesUnitByUnitDecoding) {
    // Units from every length class, in a long enough run for the block path to engage.
    const char16_t units[] = {u'a', u'b', 0x00E9, u'c', u'd', u'e', u'f', 0x20AC, 0x0141};
    std::string bytes, expected;
    for (int i = 0; i < 200; ++i) {
        const char16_t u = units[(i * 7) % std::size(units)];
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
        expected += utf8(u);
        if (i % 37 == 0) {
            bytes += "\x3D\xD8\x00\xDE"s;
            expected += utf8(0x1F600);
        }
    }
    EXPECT_EQ(ce::textToUtf8(bytes, "utf-16"), expected);
}

struct FailureCase {
    const char* encoding;
    std::string bytes;
    const char* message;
    bool utf; // a UTF failure, else the general failure
};

const FailureCase kFailureCases[] = {
    {"utf-16", "A\0B"s, "array cast misalignment", false},
    {"utf-16", "A", "array cast misalignment", false},
    {"utf-16le", "\x00\xD8\x41"s, "array cast misalignment", false},
    {"utf-32", "A\0\0\0B"s, "array cast misalignment", false},
    {"utf-32", "AB", "array cast misalignment", false},
    {"utf-16", "\x00\xDC"s, "unpaired surrogate UTF-16 value", true},
    {"utf-16", "A\0\x3D\xD8\x00\xDE\x00\xDE"s, "unpaired surrogate UTF-16 value", true},
    {"utf-16",
     "\x00\xD8"
     "A\0"s,
     "surrogate UTF-16 low value out of range", true},
    {"utf-16", "\x00\xD8\x00\xD8\x00\xDC"s, "surrogate UTF-16 low value out of range", true},
    {"utf-16", "A\0\x00\xD8"s, "surrogate UTF-16 high value past end of string", true},
    {"utf-32", "\x00\xD8\0\0"s, "Encoding a surrogate code point in UTF-8", true},
    {"utf-32", "A\0\0\0\xFF\xDF\0\0"s, "Encoding a surrogate code point in UTF-8", true},
    {"utf-32", "\0\0\x11\0"s, "Encoding an invalid code point in UTF-8", true},
    {"utf-32", "\x00\xD8\0\x80"s, "Encoding an invalid code point in UTF-8", true},
    {"utf-32", "\xFF\xFF\xFF\xFF", "Encoding an invalid code point in UTF-8", true},
    // High bytes set on an otherwise ASCII value must not pass as ASCII.
    {"utf-32", "a\0\0\0b\0\0\x01"s, "Encoding an invalid code point in UTF-8", true},
};

TEST(TextToUtf8, Utf16AndUtf32FailuresHaveTheirMessages) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.message);
        try {
            ce::textToUtf8(c.bytes, c.encoding);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.qualifiedName(), c.utf ? "quill.dom.UtfError" : "quill.dom.Error");
        }
    }
}

TEST(SingleByteToUtf8, AbsentTablesGiveSpaceAndAscii) {
    std::array<char32_t, 96> upper;
    upper.fill(U'\u00A0');
    upper[0x41] = 0x1F600; // byte E1: a four-byte sequence
    EXPECT_EQ(ce::singleByteToUtf8("Az\x80\x9F\xA0\xE1!", upper), "Az  \xC2\xA0\xF0\x9F\x98\x80!");
}

TEST(SingleByteToUtf8, UsesMiddleAndLowerTables) {
    std::array<char32_t, 96> upper{};
    upper.fill(U'u');
    std::array<char32_t, 32> middle{};
    middle.fill(U'm');
    std::array<char32_t, 128> lower{};
    for (unsigned i = 0; i < 128; ++i)
        lower[i] = i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i;
    lower['x'] = 0x20AC;
    // Long enough for the block path, which must not copy ASCII when a lower table is given.
    const std::string in = "abcdefghijklmnopqrstuvwxyz\x85\xF0";
    EXPECT_EQ(ce::singleByteToUtf8(in, upper, &middle, &lower),
              "ABCDEFGHIJKLMNOPQRSTUVW\xE2\x82\xACYZmu");
}

TEST(SingleByteToUtf8, RefusesTableEntriesUtf8CannotHold) {
    std::array<char32_t, 96> upper;
    upper.fill(U'x');
    upper[5] = 0xD800;
    try {
        ce::singleByteToUtf8("a", upper);
        FAIL() << "accepted";
    } catch (const UtfError& e) {
        EXPECT_EQ(e.message(), "Encoding a surrogate code point in UTF-8");
    }
    upper[5] = 0x110000;
    try {
        ce::singleByteToUtf8("a", upper);
        FAIL() << "accepted";
    } catch (const UtfError& e) {
        EXPECT_EQ(e.message(), "Encoding an invalid code point in UTF-8");
    }
}

TEST(DetectEncoding, RecognisesUtf8AndByteOrderMarks) {
    struct {
        std::string bytes;
        std::optional<std::string_view> expected;
    } cases[] = {
        {"", "UTF-8"},
        {"<kml/>", "UTF-8"},
        {"\xEF\xBB\xBF<a>caf\xC3\xA9</a>", "UTF-8"},
        {"A\0B\0"s, "UTF-8"}, // BOM-less UTF-16 of ASCII is well-formed UTF-8
        {"\xFF\xFE"
         "A\0B\0"s,
         "UTF-16 LE"},
        {"\xFF\xFE"
         "A\0B"s,
         "UTF-16 LE"}, // five bytes: the least that is tested
        {"\xFF\xFE\0\0"
         "A\0\0\0"s,
         "UTF-32 LE"},
        {"\xFE\xFF\0A\0B"s, "UTF-16 BE"},
        {"\0\0\xFE\xFF\0\0\0A"s, "UTF-32 BE"},
        {"\xFF\xFE"
         "A\0"s,
         std::nullopt}, // four bytes: too short
        {"\xFF\xFE\0\0"s, std::nullopt},
        {"caf\xE9 au lait", std::nullopt},
        {"\xC3\xA9t\xC3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ce::detectEncoding(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

TEST(DetectEncoding, LittleEndianNamesAreKnownToTheConverter) {
    EXPECT_EQ(ce::textToUtf8("\xFF\xFE"
                             "A\0"s,
                             "UTF-16 LE"),
              "\xEF\xBB\xBF"
              "A");
    EXPECT_EQ(ce::textToUtf8("A\0\0\0"s, "UTF-32 LE"), "A");
}

} // namespace
