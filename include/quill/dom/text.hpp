/// @file
/// UTF-8 text helpers shared by every layer: the growable text buffer, UTF-8 validation, decoding
/// and encoding, Unicode lower-casing and the Unicode white-space test.
#pragma once

#include "quill/export.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quill::dom {

/// A growable byte buffer that writers append to. Views returned by writers must not outlive the
/// next append; writers return offsets (TextBuffer::Span) or copies instead.
class QUILL_API TextBuffer {
public:
    /// A range of the buffer by offsets, valid across growth.
    struct QUILL_API Span {
        std::size_t start = 0;  ///< offset of the first byte
        std::size_t length = 0; ///< number of bytes
    };

    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ///@{
    /// Move-only: a move takes the bytes over.
    TextBuffer(TextBuffer&&) noexcept = default;
    TextBuffer& operator=(TextBuffer&&) noexcept = default;
    ///@}

    /// The bytes held.
    std::size_t size() const noexcept { return data_.size(); }
    /// The bytes it can hold without growing.
    std::size_t capacity() const noexcept { return data_.capacity(); }
    /// Raises the capacity to at least `total` bytes; never shrinks.
    void reserve(std::size_t total) { data_.reserve(total); }
    ///@{
    /// Appends the bytes of `text` / the byte `c`.
    void append(std::string_view text) { data_.append(text); }
    void append(char c) { data_.push_back(c); }
    ///@}
    /// Appends `cp` encoded as UTF-8; `cp` must be a Unicode scalar value.
    void appendCodePoint(char32_t cp);
    /// Empties the buffer, keeping its capacity.
    void clear() noexcept { data_.clear(); }

    ///@{
    /// The bytes, or those of span `s`; valid until the next change.
    std::string_view view() const noexcept { return data_; }
    std::string_view view(Span s) const noexcept {
        return std::string_view(data_).substr(s.start, s.length);
    }
    ///@}
    /// The bytes as a string; valid until the next change.
    const std::string& str() const& noexcept { return data_; }
    /// Moves the bytes out; the buffer is empty afterwards.
    std::string take() noexcept { return std::move(data_); }

private:
    std::string data_;
};

/// Writable bytes owned through a release function, so that a document can take over memory that
/// did not come from a std::string (a private file mapping, say) without copying it. Move-only;
/// the release function runs once, when the last owner lets go.
class QUILL_API OwnedBytes {
public:
    /// Frees `size` bytes at `data`.
    using Release = void (*)(char* data, std::size_t size) noexcept;

    OwnedBytes() noexcept = default;
    /// Takes over `size` bytes at `data`; `release` (may be null) frees them.
    OwnedBytes(char* data, std::size_t size, Release release) noexcept
        : data_(data)
        , size_(size)
        , release_(release) {}
    /// Takes other's bytes over; `other` is left empty.
    OwnedBytes(OwnedBytes&& other) noexcept
        : data_(other.data_)
        , size_(other.size_)
        , release_(other.release_) {
        other.release_ = nullptr;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    /// Takes other's bytes over, releasing the ones held before.
    OwnedBytes& operator=(OwnedBytes other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(release_, other.release_);
        return *this;
    }
    ~OwnedBytes() {
        if (release_)
            release_(data_, size_);
    }

    ///@{
    /// The bytes: where, how many, and as a view.
    char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::string_view view() const noexcept { return {data_, size_}; }
    ///@}

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    Release release_ = nullptr;
};

namespace utf8 {

/// Throws UtfError unless `text` is well-formed UTF-8: "Invalid UTF-8 sequence (at index N)" for an
/// ill-formed sequence, "Attempted to decode past the end of a string (at index N)" for a sequence
/// cut short by the end; N is the byte offset where the offending sequence starts.
QUILL_API void validate(std::string_view text);
/// True when `text` is well-formed UTF-8. Never throws.
QUILL_API bool isValid(std::string_view text) noexcept;

/// Decodes the code point starting at `pos` and advances `pos` past it; throws UtfError as
/// `validate` does.
QUILL_API char32_t decode(std::string_view text, std::size_t& pos);
/// Appends `cp` as UTF-8 to `out`; throws UtfError for surrogates ("Encoding a surrogate code point
/// in UTF-8") and values above U+10FFFF ("Encoding an invalid code point in UTF-8").
QUILL_API void append(std::string& out, char32_t cp);

} // namespace utf8

namespace unicode {

/// Simple (one-to-one) lower-case mapping of one code point; code points without one map to
/// themselves.
QUILL_API char32_t toLower(char32_t cp) noexcept;
/// True for the Unicode white-space set: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+180E,
/// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
QUILL_API bool isWhiteSpace(char32_t cp) noexcept;
/// True when lower-casing `text` would change it. Text that is not valid UTF-8 is treated byte-wise
/// for ASCII letters.
QUILL_API bool hasUpper(std::string_view text) noexcept;
/// `text` lower-cased code point by code point. Bytes that do not form valid UTF-8 are kept.
QUILL_API std::string toLower(std::string_view text);
/// `text` without leading and trailing Unicode white space.
QUILL_API std::string_view trim(std::string_view text) noexcept;

} // namespace unicode

} // namespace quill::dom
