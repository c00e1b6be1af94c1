// The web's encodings: labels, the single-byte tables where they depart from the default ones,
// UTF-16BE, the multi-byte encodings through the platform's converter, and the refusals.
#include <quill/characterencodings.hpp>
#include <quill/dom/error.hpp>

#include <gtest/gtest.h>

#include <string>

namespace ce = quill::characterencodings;
using quill::dom::Error;
using namespace std::string_literals;

namespace {

TEST(WebEncodings, LabelsNameTheirEncoding) {
    const struct {
        const char* label;
        const char* name; // null: not a label
    } cases[] = {
        {"latin1", "windows-1252"},
        {"ISO-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"tis-620", "windows-874"},
        {"iso-8859-11", "windows-874"},
        {" Shift_JIS\t", "Shift_JIS"},
        {"shiftjis", "Shift_JIS"},
        {"windows-31j", "Shift_JIS"},
        {"x-mac-ukrainian", "x-mac-cyrillic"},
        {"koi8-ru", "KOI8-U"},
        {"koi", "KOI8-R"},
        {"logical", "ISO-8859-8-I"},
        {"visual", "ISO-8859-8"},
        {"gb2312", "GBK"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"utf-16", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {"iso-2022-kr", "replacement"},
        {"iso_8859-1:1987", "windows-1252"},
        {"iso-8859-12", nullptr},
        {"utf-32", nullptr},
        {"", nullptr},
        {"windows-1252x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto name = ce::webEncodingName(c.label);
        if (c.name) {
            ASSERT_TRUE(name);
            EXPECT_EQ(*name, c.name);
        } else {
            EXPECT_FALSE(name);
        }
    }
}

// Where the web's tables differ from the default ones, and a few rows of each kind.
TEST(WebEncodings, SingleByteEncodings) {
    const struct {
        const char* label;
        std::string bytes;
        const char* text;
    } cases[] = {
        // The bytes Windows leaves undefined read as C1 controls, not as spaces.
        {"windows-1252", "\x80\x81\x9d\xe9", "\u20ac\u0081\u009d\u00e9"},
        {"latin1", "\x80", "\u20ac"},
        // ISO 8859 bytes 80-9F are the C1 controls; unassigned bytes read as U+FFFD.
        {"iso-8859-5", "\x85\xb0", "\u0085\u0410"},
        {"iso-8859-3", "\xa5", "\ufffd"},
        {"iso-8859-8", "\xfd\xfe", "\u200e\u200f"},
        {"iso-8859-8-i", "\xe0", "\u05d0"},
        {"windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2\x98", "Привет\u0098"},
        {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
        {"koi8-u", "\xae\xbe\xa4", "\u045e\u040e\u0454"},
        {"ibm866", "\x8f\xe0\xa8\xa2\xa5\xe2", "Привет"},
        {"x-mac-cyrillic", "\x8f\xf0\xe8\xe2\xe5\xf2\xa2\xff", "Привет\u0490\u20ac"},
        {"macintosh", "\x8e\xdb\xf0", "\u00e9\u20ac\uf8ff"},
        {"windows-874", "\xa1\xdb\x81", "\u0e01\ufffd\u0081"},
        {"windows-1255", "\xca\xd9", "\u05ba\ufffd"},
        {"windows-1257", "\xa1\xa5", "\ufffd\ufffd"},
        {"windows-1258", "\xcc\xd2", "\u0300\u0309"},
        {"iso-8859-16", "\xd0", "\u0110"},
        {"x-user-defined", "a\x80\xff", "a\uf780\uf7ff"},
        {"utf-16be", "\0A\x20\xac"s, "A\u20ac"},
        {"utf-16le", "A\0"s, "A"},
        {"utf-8", "\xff", "\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ce::webTextToUtf8(c.bytes, c.label), c.text);
    }
}

TEST(WebEncodings, MultiByteEncodingsThroughThePlatform) {
    const struct {
        const char* label;
        std::string bytes;
        const char* text;
        // False where Windows' code pages read otherwise than the web (and iconv) do.
        bool windowsToo;
    } cases[] = {
        {"shift_jis", "\x93\xfa\x96\x7b\x8c\xea", "日本語", true},
        // The web reads the Windows supersets: NEC and IBM extensions, UHC, HKSCS.
        {"sjis", "\x87\x40", "①", true},
        {"euc-jp", "\xc6\xfc\xcb\xdc\xb8\xec", "日本語", true},
        {"iso-2022-jp", "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x1b\x28\x42", "日本語", true},
        {"gbk", "\xd6\xd0\xce\xc4", "中文", true},
        {"gb18030", "\x81\x30\x81\x30", "\u0080", true},
        {"big5", "\xa4\xa4\xa4\xe5", "中文", true},
        {"big5", "\x87\x40", "\u43f0", false},
        {"euc-kr", "\xc7\xd1\xb1\xb9\xbe\xee", "한국어", true},
        {"euc-kr", "\x81\x41", "갂", true},
        // Bytes the converter cannot read become U+FFFD, the text goes on.
        {"shift_jis",
         "a\xa0"
         "b",
         "a\ufffd"
         "b",
         false},
        {"euc-jp", "a\xc6", "a\ufffd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text;
        try {
            text = ce::webTextToUtf8(c.bytes, c.label);
        } catch (const Error& e) {
#if !QUILL_TEST_MULTI_BYTE
            // A build without a converter refuses every one of them, by name.
            EXPECT_NE(e.message().find("cannot be converted"), std::string::npos) << e.message();
            EXPECT_NE(e.message().find(c.label), std::string::npos) << e.message();
            continue;
#elif defined(_WIN32)
            // Code pages are an installation's choice; a missing one is refused by name.
            EXPECT_NE(e.message().find(c.label), std::string::npos) << e.message();
            continue;
#else
            FAIL() << e.message();
#endif
        }
#if !QUILL_TEST_MULTI_BYTE
        ADD_FAILURE() << "converted without a converter";
#endif
#ifdef _WIN32
        if (!c.windowsToo)
            continue;
#endif
        EXPECT_EQ(text, c.text);
    }
}

TEST(WebEncodings, RefusalsNameTheLabel) {
    const struct {
        const char* label;
        const char* message;
    } cases[] = {
        {"shift-jis2", "I don't know how to convert shift-jis2 to UTF-8"},
        {"UTF-32", "I don't know how to convert UTF-32 to UTF-8"},
        {"ISO-2022-KR",
         "the label ISO-2022-KR names an encoding that is not read (the web reads it as one "
         "replacement character)"},
        {"hz-gb-2312",
         "the label hz-gb-2312 names an encoding that is not read (the web reads it as one "
         "replacement character)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            ce::webTextToUtf8("abc", c.label);
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_THROW(ce::webTextToUtf8("\0A\0"s, "utf-16be"), Error);
    // The default converter keeps its set: none of these names is known there.
    for (const char* name : {"windows-1251", "shift_jis", "koi8-r", "utf-16be"})
        EXPECT_THROW(ce::textToUtf8("abc", name), Error) << name;
}

} // namespace
