/// @file
/// quill::dom::SourceLocation: std::source_location where the standard library provides it, else
/// an equivalent built on the compiler's __builtin_FILE/__builtin_LINE (clang with an older
/// libstdc++ lacks the builtin that std::source_location needs).
#pragma once

#include "quill/export.hpp"

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include <cstdint>

namespace quill::dom {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
/// std::source_location's interface for standard libraries without it: the file and line of the
/// caller; no column or function name.
class QUILL_API SourceLocation {
public:
    /// The place of the call (through the defaults).
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            std::uint_least32_t line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.line_ = line;
        return where;
    }
    constexpr SourceLocation() noexcept = default;
    /// The file name as the compiler gave it.
    constexpr const char* file_name() const noexcept { return file_; }
    /// The line, from 1; 0 for a default-made location.
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    /// Always 0: unknown.
    constexpr std::uint_least32_t column() const noexcept { return 0; }
    /// Always "": unknown.
    constexpr const char* function_name() const noexcept { return ""; }

private:
    const char* file_ = "";
    std::uint_least32_t line_ = 0;
};
#endif

} // namespace quill::dom
