// Decodes arbitrary text both ways (copying and in place) and checks they agree; encodes
// well-formed text and checks that decoding gives it back. The first byte picks strict decoding.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

// One decoder run in a form that can be compared: either text is set and failure is empty, or the
// reverse. The optional keeps an empty result apart from a failure.
struct Outcome {
    std::optional<std::string> text; // absent when decoding threw
    std::string failure;             // type and message of the failure
};

// With the type included, two failures with the same message but different types still count as
// different.
std::string describe(const Error& e) {
    return std::string(e.qualifiedName()) + ": " + e.message();
}

Outcome decodeCopying(std::string_view text, bool strict) {
    try {
        // The view is copied into a string before the temporary result it looks into is destroyed.
        return {std::string(decodeEntities(text, strict).view()), {}};
    } catch (const Error& e) {
        return {std::nullopt, describe(e)};
    }
}

Outcome decodeInPlace(std::string_view text, bool strict) {
    // A private copy, because the caller's text must stay unchanged for the later comparisons.
    std::string buffer(text);
    try {
        const std::size_t length = decodeEntitiesInPlace(buffer, strict);
        // Comes before resize(), which would pad a longer result with zero bytes. A failed check
        // aborts instead of throwing, so the catch below cannot take it for a decoding failure.
        check(length <= text.size(), "in-place decoding grew the text");
        buffer.resize(length);
        return {std::move(buffer), {}};
    } catch (const Error& e) {
        return {std::nullopt, describe(e)};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // Only the lowest bit counts: 0x31 picks strict decoding, 0x30 does not.
    const bool strict = data[0] & 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const Outcome copying = decodeCopying(text, strict);
    const Outcome inPlace = decodeInPlace(text, strict);
    check(copying.text == inPlace.text, "decodeEntities and decodeEntitiesInPlace disagree");
    check(copying.failure == inPlace.failure, "the two decoders fail differently");
    // An absent text never equals the input, so this also demands that decoding succeeds when
    // there is no ampersand, strict or not.
    if (text.find('&') == std::string_view::npos)
        check(copying.text == text, "text without references changed");
    else if (copying.text && utf8::isValid(text))
        check(utf8::isValid(*copying.text), "decoding well-formed text made ill-formed text");

    if (text.find('\0') == std::string_view::npos && utf8::isValid(text)) {
        const std::string encoded = encodeEntities(text);
        check(utf8::isValid(encoded), "encoded text is not UTF-8");
        // Decodes strictly whatever the first byte chose, so the encoder may write only references
        // that strict decoding accepts. An exception here is not caught and ends the run as a
        // finding.
        check(decodeEntities(encoded, true).view() == text, "encode then decode changed the text");
    }
    return 0;
}
