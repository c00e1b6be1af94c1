// Converts arbitrary bytes from every known encoding and detects their encoding. The UTF-16 and
// UTF-32 results are checked against a plain decoder written here; single-byte encodings never
// fail and give one code point per byte; detection never throws.
#include "fuzz_support.hpp"

#include <quill/characterencodings.hpp>
#include <quill/dom.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace quill::characterencodings;
using namespace quill::dom;
using fuzzsupport::check;

namespace {

constexpr std::string_view utf16Names[] = {"utf16", "utf16le", "UTF-16 LE"};
constexpr std::string_view utf32Names[] = {"utf32", "utf32le", "UTF-32 LE"};
constexpr std::string_view singleByteNames[] = {
    "latin1",    "iso88591",  "windows1252", "Windows 1252", "iso88592",  "iso88593",
    "iso88594",  "iso88595",  "iso88596",    "iso88597",     "iso88598",  "iso88599",
    "iso885910", "iso885911", "iso885913",   "iso885914",    "iso885915", "ISO-8859-16"};

std::uint32_t unit(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Little-endian UTF-16 or UTF-32 to UTF-8; none for an unpaired surrogate or a value that is not
// a code point. The length must be a whole number of units.
std::optional<std::string> referenceDecode(std::string_view bytes, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += width) {
        char32_t cp = unit(bytes, i, width);
        if (width == 2 && cp >= 0xD800 && cp < 0xDC00 && i + 2 < bytes.size()) {
            const std::uint32_t low = unit(bytes, i + 2, 2);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
            return std::nullopt;
        utf8::append(out, cp);
    }
    return out;
}

void checkUtf(const std::string& bytes, std::string_view name, std::size_t width) {
    try {
        const std::string out = textToUtf8(bytes, name);
        check(bytes.size() % width == 0, "a broken last unit was accepted");
        check(referenceDecode(bytes, width) == out, "UTF-16/UTF-32 decoding differs");
    } catch (const UtfError&) {
        check(bytes.size() % width == 0 && !referenceDecode(bytes, width),
              "UtfError for well-formed units");
    } catch (const Error& e) {
        check(bytes.size() % width != 0 && e.message() == "array cast misalignment",
              "unexpected failure of the UTF-16/UTF-32 decoder");
    }
}

// UTF-8 when well-formed, else the encoding that a byte-order mark names in 5 bytes or more.
std::optional<std::string_view> expectedDetection(std::string_view bytes) {
    if (utf8::isValid(bytes))
        return "UTF-8";
    if (bytes.size() < 5)
        return std::nullopt;
    using namespace std::literals;
    if (bytes.starts_with("\xFF\xFE\0\0"sv))
        return "UTF-32 LE";
    if (bytes.starts_with("\xFF\xFE"sv))
        return "UTF-16 LE";
    if (bytes.starts_with("\xFE\xFF"sv))
        return "UTF-16 BE";
    if (bytes.starts_with("\0\0\xFE\xFF"sv))
        return "UTF-32 BE";
    return std::nullopt;
}

std::size_t codePoints(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    check(detectEncoding(bytes) == expectedDetection(bytes), "detectEncoding answers wrongly");

    check(textToUtf8(bytes, "utf8") == bytes, "utf8 changed the bytes");
    for (std::string_view name : utf16Names)
        checkUtf(bytes, name, 2);
    for (std::string_view name : utf32Names)
        checkUtf(bytes, name, 4);
    for (std::string_view name : singleByteNames) {
        const std::string out = textToUtf8(bytes, name);
        check(utf8::isValid(out), "single-byte output is not UTF-8");
        check(codePoints(out) == bytes.size(), "single-byte output is not one code point a byte");
    }

    (void)normalizeEncodingName(bytes);
    return 0;
}
