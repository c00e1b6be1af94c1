// Every entry of every single-byte table, checked against the C library's iconv as an independent
// source. quill departs from the published mappings in a few places on purpose; each departure is
// listed here and iconv is required to show the published value there, so a wrong table and a
// wrong list both fail.
//
// glibc specifics (checked with glibc 2.36):
//  - ISO-8859-N maps bytes 80-9F to the C1 controls U+0080-U+009F; quill reads them as U+0020.
//  - WINDOWS-1252 rejects 81, 8D, 8F, 90 and 9D with EILSEQ; quill reads them as U+0020.
//  - ISO-8859-N rejects the positions a part leaves unassigned with EILSEQ; quill reads U+00A0.
//  - ISO-8859-8 maps FD and FE to U+200E and U+200F; quill reads them as U+0020.
//  - ISO-8859-7 is the 2003 edition (euro A4, drachma A5, ypogegrammeni AA), the one quill uses;
//    those three are asserted separately so an older libc table shows up as such.
#include <quill/characterencodings.hpp>
#include <quill/dom/text.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ce = quill::characterencodings;

namespace {

struct Published {
    char32_t iconv; // what iconv gives
    char32_t quill; // what quill gives instead
};

struct SingleByteCase {
    const char* iconvName;
    const char* quillName;
    bool iso;                          // 80-9F read as U+0020
    std::set<unsigned> undefined;      // iconv: EILSEQ; quill: U+0020 (Windows) or U+00A0 (ISO)
    std::map<unsigned, Published> own; // defined by iconv, read differently by quill
};

std::set<unsigned> span(unsigned first, unsigned last) {
    std::set<unsigned> out;
    for (unsigned b = first; b <= last; ++b)
        out.insert(b);
    return out;
}

std::set<unsigned> unite(std::initializer_list<std::set<unsigned>> sets) {
    std::set<unsigned> out;
    for (const auto& s : sets)
        out.insert(s.begin(), s.end());
    return out;
}

const SingleByteCase kCases[] = {
    {"WINDOWS-1252", "windows-1252", false, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, {}},
    {"ISO-8859-2", "ISO-8859-2", true, {}, {}},
    {"ISO-8859-3", "ISO-8859-3", true, {0xA5, 0xAE, 0xBE, 0xC3, 0xD0, 0xE3, 0xF0}, {}},
    {"ISO-8859-4", "ISO-8859-4", true, {}, {}},
    {"ISO-8859-5", "ISO-8859-5", true, {}, {}},
    {"ISO-8859-6",
     "ISO-8859-6",
     true,
     unite({span(0xA1, 0xA3),
            span(0xA5, 0xAB),
            span(0xAE, 0xBA),
            span(0xBC, 0xBE),
            {0xC0},
            span(0xDB, 0xDF),
            span(0xF3, 0xFF)}),
     {}},
    {"ISO-8859-7", "ISO-8859-7", true, {0xAE, 0xD2, 0xFF}, {}},
    {"ISO-8859-8",
     "ISO-8859-8",
     true,
     unite({{0xA1}, span(0xBF, 0xDE), {0xFB, 0xFC, 0xFF}}),
     {{0xFD, {0x200E, 0x20}}, {0xFE, {0x200F, 0x20}}}},
    {"ISO-8859-9", "ISO-8859-9", true, {}, {}},
    {"ISO-8859-10", "ISO-8859-10", true, {}, {}},
    {"ISO-8859-11", "ISO-8859-11", true, unite({span(0xDB, 0xDE), span(0xFC, 0xFF)}), {}},
    {"ISO-8859-13", "ISO-8859-13", true, {}, {}},
    {"ISO-8859-14", "ISO-8859-14", true, {}, {}},
    {"ISO-8859-15", "ISO-8859-15", true, {}, {}},
    {"ISO-8859-16", "ISO-8859-16", true, {}, {}},
};

void PrintTo(const SingleByteCase& c, std::ostream* os) {
    *os << c.iconvName;
}

// The code points of UTF-8 `text`.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < text.size();)
        out.push_back(quill::dom::utf8::decode(text, pos));
    return out;
}

class Iconv {
public:
    explicit Iconv(const char* from)
        : cd_(iconv_open("UTF-32LE", from)) {}
    ~Iconv() {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The code point iconv gives for `byte`, or none when it rejects the byte as EILSEQ.
    std::optional<char32_t> decode(unsigned byte) {
        char in = static_cast<char>(byte);
        unsigned char out[8] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1)) {
            EXPECT_EQ(errno, EILSEQ) << "byte " << byte;
            return std::nullopt;
        }
        EXPECT_EQ(outLeft, sizeof out - 4) << "byte " << byte;
        return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }

private:
    iconv_t cd_;
};

class SingleByteTable : public ::testing::TestWithParam<SingleByteCase> {};

TEST_P(SingleByteTable, EveryByteMatchesIconvOrAListedDeparture) {
    const SingleByteCase& c = GetParam();
    Iconv reference(c.iconvName);
    ASSERT_TRUE(reference.ok()) << "iconv does not know " << c.iconvName;

    std::string all;
    for (unsigned b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::vector<char32_t> decoded = codePoints(ce::textToUtf8(all, c.quillName));
    ASSERT_EQ(decoded.size(), 256u) << "one character per byte";

    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(::testing::Message() << c.iconvName << " byte 0x" << std::hex << b);
        const std::optional<char32_t> published = reference.decode(b);
        char32_t expected;
        if (c.iso && b >= 0x80 && b < 0xA0) {
            EXPECT_EQ(published, char32_t(b)) << "glibc maps C1 bytes to the C1 controls";
            expected = U' ';
        } else if (c.undefined.count(b)) {
            EXPECT_FALSE(published.has_value()) << "listed as undefined, iconv defines it";
            expected = c.iso ? U'\u00A0' : U' ';
        } else if (auto own = c.own.find(b); own != c.own.end()) {
            EXPECT_EQ(published, own->second.iconv);
            expected = own->second.quill;
        } else {
            ASSERT_TRUE(published.has_value()) << "iconv leaves it undefined, the list does not";
            expected = *published;
        }
        EXPECT_EQ(decoded[b], expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, SingleByteTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.iconvName;
                             std::erase(n, '-');
                             return n;
                         });

TEST(SingleByteTable, Iso8859Part7IsThe2003Edition) {
    const std::vector<char32_t> decoded = codePoints(ce::textToUtf8("\xA4\xA5\xAA", "ISO-8859-7"));
    EXPECT_EQ(decoded, (std::vector<char32_t>{0x20AC, 0x20AF, 0x037A}));
}

} // namespace
