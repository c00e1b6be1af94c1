/// @file
/// Failure types of quill and the report writer used by programs built on it.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/source_location.hpp"
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace quill::dom {

namespace detail {
struct ErrorAccess;
} // namespace detail

/// A place in a text being parsed: its byte offset, its line and its column. Offsets, lines and
/// columns refer to the UTF-8 text the parser read, that is after any conversion from another
/// encoding, and count bytes.
struct QUILL_API TextPosition {
    /// Byte offset into the text, counted from 0.
    std::size_t offset = 0;
    /// 1 plus the number of line feeds before `offset`; a carriage return alone starts no line.
    std::uint64_t line = 1;
    /// 1 plus the number of bytes between the start of the line and `offset`.
    std::uint64_t column = 1;

    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

/// The library's general failure: a message, the place in the library's (or the caller's) source
/// where it was raised, an optional chained cause and, for failures met while parsing markup, the
/// position in the parsed text. Source locations come from std::source_location and are reduced to
/// the file's base name so reports never show a build machine's paths.
class QUILL_API Error : public std::exception {
public:
    /// A failure saying `message`, raised at `where`.
    explicit Error(std::string message, SourceLocation where = SourceLocation::current());
    /// Chains `cause` (usually std::current_exception()) behind this failure.
    Error(std::string message, std::exception_ptr cause,
          SourceLocation where = SourceLocation::current());

    /// The message, led by the input's place when the failure names its input: "NAME:LINE: "
    /// when it also has a textPosition(), else "NAME: ".
    const char* what() const noexcept override {
        return placed_.empty() ? message_.c_str() : placed_.c_str();
    }
    /// The message alone, without the input's place.
    const std::string& message() const noexcept { return message_; }
    /// The input the failure was met in, when it was raised while loading a file: its path, each
    /// control character written as "\\xHH" so that it stays on one line. Empty otherwise. A
    /// read failure's message starts with the path already, so its what() is its message.
    std::string_view inputName() const noexcept { return inputName_; }
    /// Base name of the source file that raised the failure (not the parsed input's name); empty
    /// when the failure carries no location.
    std::string_view sourceFile() const noexcept { return file_; }
    /// Line in that source file (not a line of the parsed input); 0 when there is no location.
    std::uint32_t sourceLine() const noexcept { return line_; }
    /// Where in the parsed text the failure was met: set for every failure raised while a
    /// document was being parsed (markup errors, malformed character references, a "script" never
    /// closed); absent for failures raised elsewhere.
    const std::optional<TextPosition>& textPosition() const noexcept { return position_; }
    /// The failure chained behind this one, or null.
    const std::exception_ptr& cause() const noexcept { return cause_; }
    /// Fully qualified type name used in reports, e.g. "quill.dom.Error".
    virtual std::string_view qualifiedName() const noexcept { return "quill.dom.Error"; }

protected:
    /// For failures whose location is given as plain data (e.g. a caller's call site).
    Error(std::string message, std::string_view file, std::uint32_t line);

private:
    friend struct detail::ErrorAccess;

    std::string message_;
    std::string_view file_;
    std::uint32_t line_ = 0;
    std::exception_ptr cause_;
    std::optional<TextPosition> position_;
    std::string inputName_;
    std::string placed_;
};

/// Malformed markup, with what went wrong and where in the input as data. The message (what()) is
/// the text for people; its position prefix "char P (line L): ", where the message has one, holds
/// the same offset and line. The source location is always the place of this failure's
/// construction inside the library, never the caller's.
class QUILL_API MarkupError : public Error {
public:
    /// What was wrong with the markup.
    enum class Kind {
        /// The text ended while an element was open, or holds no element ("Gone over the input").
        InputEnded,
        /// A construct (tag, attribute value, comment, declaration...) was cut off by the end of
        /// the text.
        Truncated,
        /// "<" followed by a space.
        MisplacedLessThan,
        /// An attribute value without quotes.
        UnquotedAttribute,
        /// The same attribute name twice in one start tag.
        RepeatedAttribute,
        /// An end tag that does not match the open element.
        MismatchedTag,
        /// More attributes in one start tag than an element can hold.
        TooManyAttributes,
        /// The text's encoding could not be detected; the position is the start of the text.
        UnknownEncoding,
    };

    /// A failure of kind `kind` met at `where` in the parsed text.
    MarkupError(std::string message, Kind kind, TextPosition where);
    std::string_view qualifiedName() const noexcept override { return "quill.dom.MarkupError"; }

    /// What was wrong.
    Kind kind() const noexcept { return kind_; }
    /// Byte offset into the parsed text where the failure was met, counted from 0.
    std::size_t offset() const noexcept { return where_.offset; }
    /// Line of the parsed text where the failure was met, counted from 1 (line feeds only).
    std::uint64_t line() const noexcept { return where_.line; }

private:
    Kind kind_;
    TextPosition where_;
};

/// Raised by requireFirstMatch when nothing matches; located at the given source position.
class QUILL_API ElementNotFoundException : public Error {
public:
    /// "Element of type 'TYPENAME' matching { SELECTOR } not found.", located at `file`:`line`.
    ElementNotFoundException(std::string_view typeName, std::string_view selector,
                             std::string_view file, std::uint32_t line);
    std::string_view qualifiedName() const noexcept override {
        return "quill.dom.ElementNotFoundException";
    }
};

/// Ill-formed UTF-8 or UTF-16 data, or a code point that UTF-8 cannot encode. Raised by
/// utf8::validate, it carries the place of the faulty sequence as its textPosition() and no
/// source location: the fault is the input's, and a place in the library would read as one in
/// the input.
class QUILL_API UtfError : public Error {
public:
    /// Error's constructors.
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.UtfError"; }
};

/// A text that should hold a number does not (for example a bad decimal character reference).
class QUILL_API ConversionError : public Error {
public:
    /// Error's constructors.
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.ConversionError"; }
};

/// A malformed percent escape in URI-component text; the message is "URI error".
class QUILL_API UriError : public Error {
public:
    /// Error's constructors.
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.UriError"; }
};

/// A file could not be opened or read, or an output could not be written.
class QUILL_API FileError : public Error {
public:
    /// Error's constructors.
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.FileError"; }
};

/// A selector text that the selector engine refuses.
class QUILL_API SelectorError : public Error {
public:
    /// Error's constructors.
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.SelectorError"; }
};

/// `text` with each control character (U+0000 to U+001F and U+007F) written as "\\xHH" with two
/// upper-case hexadecimal digits, so that it stays on one line; every other byte unchanged.
QUILL_API std::string escapeControlCharacters(std::string_view text);

/// The file name of a source path without its folders; source locations name string literals
/// with static storage, so the view stays valid for them.
QUILL_API std::string_view sourceBaseName(const char* path) noexcept;

/// The failure report for `failure`: one line "TYPE@FILE(LINE): MESSAGE" (location and message
/// only when present; MESSAGE is what(), so it names the input where the failure does) per failure,
/// followed by the same for each chained cause, each line ended by a single line feed. Exceptions
/// not derived from Error are reported under a "std." name.
QUILL_API std::string failureReport(const std::exception& failure);
/// As above for an exception in flight; an unknown exception type gives "unknown".
QUILL_API std::string failureReport(const std::exception_ptr& failure);

} // namespace quill::dom
