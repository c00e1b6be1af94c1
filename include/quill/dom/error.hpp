// Failure types of quill and the report writer used by programs built on it.
#pragma once

#include "quill/dom/source_location.hpp"
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace quill::dom {

// The library's general failure: a message, the base name of the source file and the line where
// it was raised, and an optional chained cause. Locations come from std::source_location and are
// reduced to the file's base name so reports never show a build machine's paths.
class Error : public std::exception {
public:
    explicit Error(std::string message, SourceLocation where = SourceLocation::current());
    // Chains `cause` (usually std::current_exception()) behind this failure.
    Error(std::string message, std::exception_ptr cause,
          SourceLocation where = SourceLocation::current());

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    // Base name of the source file; empty when the failure carries no location.
    std::string_view file() const noexcept { return file_; }
    // Source line; 0 when the failure carries no location.
    std::uint32_t line() const noexcept { return line_; }
    // The failure chained behind this one, or null.
    const std::exception_ptr& cause() const noexcept { return cause_; }
    // Fully qualified type name used in reports, e.g. "quill.dom.Error".
    virtual std::string_view qualifiedName() const noexcept { return "quill.dom.Error"; }

protected:
    // For failures whose location is given as plain data (e.g. a caller's call site).
    Error(std::string message, std::string_view file, std::uint32_t line);

private:
    std::string message_;
    std::string_view file_;
    std::uint32_t line_ = 0;
    std::exception_ptr cause_;
};

// Malformed markup. Its location is always the place of its construction inside the library,
// never the caller's.
class MarkupError : public Error {
public:
    explicit MarkupError(std::string message);
    std::string_view qualifiedName() const noexcept override { return "quill.dom.MarkupError"; }
};

// Raised by requireFirstMatch when nothing matches; located at the given source position.
class ElementNotFoundException : public Error {
public:
    ElementNotFoundException(std::string_view typeName, std::string_view selector,
                             std::string_view file, std::uint32_t line);
    std::string_view qualifiedName() const noexcept override {
        return "quill.dom.ElementNotFoundException";
    }
};

// Ill-formed UTF-8 or UTF-16 data, or a code point that UTF-8 cannot encode.
class UtfError : public Error {
public:
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.UtfError"; }
};

// A text that should hold a number does not (for example a bad decimal character reference).
class ConversionError : public Error {
public:
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.ConversionError"; }
};

// A malformed percent escape in URI-component text; the message is "URI error".
class UriError : public Error {
public:
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.UriError"; }
};

// A file could not be opened or read, or an output could not be written.
class FileError : public Error {
public:
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.FileError"; }
};

// A selector text that the selector engine refuses.
class SelectorError : public Error {
public:
    using Error::Error;
    std::string_view qualifiedName() const noexcept override { return "quill.dom.SelectorError"; }
};

// The file name of a source path without its folders; source locations name string literals
// with static storage, so the view stays valid for them.
std::string_view sourceBaseName(const char* path) noexcept;

// The failure report for `failure`: one line "TYPE@FILE(LINE): MESSAGE" (location and message
// only when present) per failure, followed by the same for each chained cause, each line ended by
// a single line feed. Exceptions not derived from Error are reported under a "std." name.
std::string failureReport(const std::exception& failure);
// As above for an exception in flight; an unknown exception type gives "unknown".
std::string failureReport(const std::exception_ptr& failure);

} // namespace quill::dom
