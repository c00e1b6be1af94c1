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

/// The encoding that `label` names among the web's encodings (the WHATWG Encoding Standard's
/// labels, such as "latin1", "sjis" or "x-mac-cyrillic"), by its standard name ("windows-1252",
/// "Shift_JIS", "x-mac-cyrillic"); none for an unknown label. Labels are compared after trimming
/// white space and normalizeEncodingName, so "Shift_JIS", "shift-jis" and "shiftjis" are one.
QUILL_API std::optional<std::string_view> webEncodingName(std::string_view label);

/// `bytes` in the web encoding `label` names, converted to UTF-8 as a browser reads them:
/// - the single-byte encodings through tables: windows-874 and 1250 to 1258, IBM866, KOI8-R and
///   KOI8-U, macintosh, x-mac-cyrillic, ISO 8859 parts 2 to 8, 10 and 13 to 16 (parts 1, 9 and 11
///   are labels of windows-1252, 1254 and 874), x-user-defined; a byte an encoding leaves
///   unassigned reads as U+FFFD, and bytes 80-9F of the windows encodings that Windows leaves
///   undefined read as the C1 controls of the same number;
/// - UTF-8 (returned unchanged, like textToUtf8), UTF-16LE and UTF-16BE (failing as textToUtf8
///   fails for UTF-16);
/// - Shift_JIS, EUC-JP, ISO-2022-JP, GBK, gb18030, Big5 and EUC-KR through the platform's
///   converter (iconv, or MultiByteToWideChar on Windows); bytes it cannot read become U+FFFD.
/// Throws quill::dom::Error "I don't know how to convert LABEL to UTF-8" (as passed) for an
/// unknown label, and an Error naming the label for the replacement encoding's labels
/// ("iso-2022-kr", "hz-gb-2312", ...) and for a multi-byte encoding this platform cannot convert.
QUILL_API std::string webTextToUtf8(std::string bytes, std::string_view label);

/// `name` lower-cased by Unicode simple case mapping, with every space, "-" and "_" removed; the
/// form in which textToUtf8 compares names. Bytes that are not valid UTF-8 are kept.
QUILL_API std::string normalizeEncodingName(std::string_view name);

} // namespace quill::characterencodings
