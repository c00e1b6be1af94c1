/// @file
/// Character references: decoding when markup is read, encoding when nodes are written.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/text.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quill::dom {

/// The result of decodeEntities: a view of the input when it held no "&" (nothing copied), else
/// a new string. view() is valid while the input and this object are.
class QUILL_API DecodedText {
public:
    /// The input itself, nothing decoded.
    explicit DecodedText(std::string_view unchanged) noexcept
        : view_(unchanged) {}
    /// A decoded copy.
    explicit DecodedText(std::string decoded) noexcept
        : owned_(std::move(decoded))
        , copied_(true) {}
    ///@{
    /// Copies and moves keep the same view: of the same input, or of their own decoded string.
    DecodedText(const DecodedText& other)
        : owned_(other.owned_)
        , copied_(other.copied_) {
        view_ = copied_ ? std::string_view(owned_) : other.view_;
    }
    DecodedText(DecodedText&& other) noexcept
        : owned_(std::move(other.owned_))
        , copied_(other.copied_) {
        view_ = copied_ ? std::string_view(owned_) : other.view_;
    }
    DecodedText& operator=(DecodedText other) noexcept {
        owned_.swap(other.owned_);
        copied_ = other.copied_;
        view_ = copied_ ? std::string_view(owned_) : other.view_;
        return *this;
    }
    ///@}

    ///@{
    /// The decoded text.
    std::string_view view() const noexcept { return copied_ ? std::string_view(owned_) : view_; }
    operator std::string_view() const noexcept { return view(); }
    ///@}
    /// True when decoding made a new string.
    bool copied() const noexcept { return copied_; }
    /// The text as a string (moved out when it was decoded).
    std::string str() && { return copied_ ? std::move(owned_) : std::string(view_); }

private:
    std::string_view view_;
    std::string owned_;
    bool copied_ = false;
};

/// One entry of the named-reference table.
struct QUILL_API NamedEntity {
    std::string_view name; ///< the name between "&" and ";"
    char32_t codePoint;    ///< the character it stands for
};

/// The 21 names the decoder knows, compared exactly and case-sensitively.
QUILL_API std::span<const NamedEntity> namedEntities() noexcept;

/// `text` with every character reference replaced by its character. A reference runs from "&" to
/// the next ";" within nine code points (a second "&" inside is part of the name); when none
/// comes, `strict` throws Error("unterminated entity at " + collected text) and loose mode keeps
/// the text unchanged. Names outside namedEntities() give "?"; "&#x..;" is hexadecimal (digits
/// lower-cased first), "&#..;" decimal. Throws Error("Illegal hex character: c"), ConversionError
/// for a decimal part that is not an optional sign and digits within 32 signed bits, UtfError for
/// surrogates, values above U+10FFFF and ill-formed UTF-8 (only when the text holds "&").
QUILL_API DecodedText decodeEntities(std::string_view text, bool strict);

/// Decodes `text` in place (decoding never makes text longer) and returns the decoded length.
/// Same rules and failures as decodeEntities; text without "&" is not read beyond the search for
/// it. On failure the bytes may be partly rewritten.
QUILL_API std::size_t decodeEntitiesInPlace(std::span<char> text, bool strict);

/// `text` with character references decoded as a browser reads HTML, over every named reference
/// of HTML5 (2,231 names): the longest known name after "&" wins; the 106 legacy names (such as
/// "amp", "eacute", "not") also count without a semicolon, except when `inAttribute` and a
/// letter, digit or "=" follows; an "&" that starts no known name stays as it is. Numeric
/// references are decoded, and fail, as decodeEntities(reference, false) decodes them. Returns
/// a view of `text` when it holds no "&". Throws UtfError for ill-formed UTF-8 (only when the
/// text holds "&"), and what numeric references throw.
QUILL_API DecodedText decodeHtml5References(std::string_view text, bool inAttribute);

/// The code point of one complete reference, "&" through ";", given as code points: the table's
/// code point, the number of a numeric reference (not checked for UTF-8: surrogates and values
/// above U+10FFFF, negative numbers wrapped, come back as they are), else '?'. Throws Error when
/// `entityText` does not run from "&" to ";", and as decodeEntities does for bad numbers.
QUILL_API char32_t resolveEntity(std::u32string_view entityText);

/// The value of lower-case hexadecimal digits, unsigned 32-bit and wrapping; "" gives 0. Throws
/// Error("Illegal hex character: c") for the last character (scanning from the end) that is not
/// one of 0-9 and a-f.
QUILL_API std::uint32_t parseHexNumber(std::string_view digits);

/// Appends `text` to `buffer` with "&" "<" ">" '"' and NUL and every code point from U+0080
/// written as references ("&amp;" "&lt;" "&gt;" "&quot;" "&#N;"); returns the span appended.
/// Text with nothing to replace is appended in one piece. Throws UtfError for ill-formed UTF-8
/// when a byte forces replacement.
QUILL_API TextBuffer::Span encodeEntities(std::string_view text, TextBuffer& buffer);
/// The encoded form of `text`.
QUILL_API std::string encodeEntities(std::string_view text);

} // namespace quill::dom
