/*
 * Builds quill's error objects and turns a failure with its chain of causes into a text report. An
 * Error keeps its message, a source file and line, and perhaps a cause. failureReport starts at
 * the outermost failure, follows cause() inwards and writes an entry for each step with
 * appendLine. The overload for an exception_ptr rethrows it to reach the object, then hands that
 * to the other.
 */
#include "quill/dom/error.hpp"

#include "error_access.hpp"

#include <new>
#include <stdexcept>
#include <typeinfo>

namespace quill::dom {

// Both separators count, so 'src/base/a.cpp' gives 'a.cpp', and a null path gives an empty view.
// The result points into `path`, which must outlive it.
std::string_view sourceBaseName(const char* path) noexcept {
    const std::string_view p(path ? path : "");
    const auto slash = p.find_last_of("/\\");
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::string escapeControlCharacters(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below as
        // control characters. As unsigned they are copied unchanged, so UTF-8 text survives, while
        // a line feed becomes \x0A.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

void appendLine(std::string& out, std::string_view type, std::string_view file, std::uint32_t line,
                std::string_view message) {
    out += type;
    if (!file.empty()) {
        out += '@';
        out += file;
        out += '(';
        out += std::to_string(line);
        out += ')';
    }
    if (!message.empty()) {
        out += ": ";
        out += message;
    }
    out += '\n';
}

// Derived classes report under their base: std::out_of_range comes out as std.logic_error.
std::string_view standardName(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "std.bad_alloc";
    if (dynamic_cast<const std::logic_error*>(&e))
        return "std.logic_error";
    if (dynamic_cast<const std::runtime_error*>(&e))
        return "std.runtime_error";
    return "std.exception";
}

} // namespace

// Source locations point into string literals with static storage, so views stay valid.
Error::Error(std::string message, SourceLocation where)
    : message_(std::move(message))
    , file_(sourceBaseName(where.file_name()))
    , line_(static_cast<std::uint32_t>(where.line())) {}

Error::Error(std::string message, std::exception_ptr cause, SourceLocation where)
    : message_(std::move(message))
    , file_(sourceBaseName(where.file_name()))
    , line_(static_cast<std::uint32_t>(where.line())) {
    // Assigned rather than initialised: static analysis reads an exception_ptr built in an
    // initialiser as a throw left out.
    cause_ = std::move(cause);
}

Error::Error(std::string message, std::string_view file, std::uint32_t line)
    : message_(std::move(message))
    , file_(file)
    , line_(line) {}

MarkupError::MarkupError(std::string message, Kind kind, TextPosition where)
    : Error(std::move(message), SourceLocation::current())
    , kind_(kind)
    , where_(where) {
    detail::ErrorAccess::setTextPosition(*this, where);
}

ElementNotFoundException::ElementNotFoundException(std::string_view typeName,
                                                   std::string_view selector, std::string_view file,
                                                   std::uint32_t line)
    : Error("Element of type '" + std::string(typeName) + "' matching {" + std::string(selector) +
                "} not found.",
            file, line) {}

std::string failureReport(const std::exception& failure) {
    std::string out;
    const std::exception* current = &failure;
    std::exception_ptr keepAlive;
    // Bounded so that a cause chain that loops back on itself cannot hang the report.
    for (int depth = 0; current && depth < 1000; ++depth) {
        const auto* error = dynamic_cast<const Error*>(current);
        // An exception that is not an Error has no cause() to follow, so it is the last entry.
        if (!error) {
            appendLine(out, standardName(*current), {}, 0, current->what());
            break;
        }
        appendLine(out, error->qualifiedName(), error->sourceFile(), error->sourceLine(),
                   error->what());
        if (!error->cause())
            break;
        std::exception_ptr next = error->cause(); // copy first: `error` lives in keepAlive
        keepAlive = std::move(next);
        try {
            std::rethrow_exception(keepAlive);
        } catch (const std::exception& raised) {
            current = &raised;
            // `next` lives as long as `keepAlive`; continue the walk outside the handler.
            continue;
        } catch (...) {
            appendLine(out, "unknown", {}, 0, {});
            break;
        }
    }
    return out;
}

// A null pointer gives an empty report. Something thrown that is not a std::exception gives the
// same 'unknown' line as such a cause does inside a chain.
std::string failureReport(const std::exception_ptr& failure) {
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failureReport(e);
    } catch (...) {
        return "unknown\n";
    }
}

} // namespace quill::dom
