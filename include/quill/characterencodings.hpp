/// @file
/// quill::characterencodings: bytes in a named character encoding to UTF-8, and detection of
/// well-formed UTF-8 and byte-order-marked Unicode.
///
/// Known encodings (names compared after normalizeEncodingName): "utf8"; "utf16"/"utf16le";
/// "utf32"/"utf32le"; "latin1", "iso88591" and "windows1252" (all read as Windows-1252); and
/// "iso88592" to "iso885911", "iso885913" to "iso885916".
#pragma once

#include "quill/export.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quill::characterencodings {

/// `bytes` in the encoding named `encodingName`, converted to UTF-8. "utf8" returns `bytes` itself
/// (moved, never copied or checked). A byte-order mark is kept as U+FEFF. Throws quill::dom::Error
/// "I don't know how to convert NAME to UTF-8" (NAME as passed) for an unknown name and
/// "array cast misalignment" when UTF-16/UTF-32 input is not a whole number of code units; throws
/// quill::dom::UtfError for unpaired UTF-16 surrogates and UTF-32 values that are surrogates or
/// above U+10FFFF. Single-byte encodings never fail.
QUILL_API std::string textToUtf8(std::string bytes, std::string_view encodingName);

/// "UTF-8" when `bytes` is well-formed UTF-8 (also when empty); otherwise, for at least 5 bytes,
/// "UTF-32 LE", "UTF-16 LE", "UTF-16 BE" or "UTF-32 BE" by the byte-order mark at the start;
/// otherwise none. The views refer to static strings. Never throws.
QUILL_API std::optional<std::string_view> detectEncoding(std::string_view bytes) noexcept;

/// `bytes` decoded one byte to one code point: bytes 00-7F through `lowerTable` (or unchanged when
/// null), 80-9F through `middleTable` (or U+0020 when null), A0-FF through `upperTable`, each
/// appended as UTF-8. Throws quill::dom::UtfError when a table entry is a surrogate or above
/// U+10FFFF; otherwise never fails.
QUILL_API std::string singleByteToUtf8(std::string_view bytes,
                                       std::span<const char32_t, 96> upperTable,
                                       const std::array<char32_t, 32>* middleTable = nullptr,
                                       const std::array<char32_t, 128>* lowerTable = nullptr);

/// `name` lower-cased by Unicode simple case mapping, with every space, "-" and "_" removed; the
/// form in which textToUtf8 compares names. Bytes that are not valid UTF-8 are kept.
QUILL_API std::string normalizeEncodingName(std::string_view name);

} // namespace quill::characterencodings
