// What the library's own layers may do to a failure that users cannot.
#pragma once

#include "quill/dom/error.hpp"

#include <string>
#include <string_view>

namespace quill::dom::detail {

struct ErrorAccess {
    // Records where in the parsed text `error` was met; an earlier, closer position is kept.
    static void setTextPosition(Error& error, TextPosition where) noexcept {
        if (!error.position_)
            error.position_ = where;
    }
    // Names the input `error` was met in (once: the innermost load names it); `name` is escaped.
    // what() leads with it unless the message does already (a read failure's "PATH: ...").
    // Inline: the layers above may live in another shared library than this one.
    static void nameInput(Error& error, std::string_view name) {
        if (!error.inputName_.empty())
            return;
        error.inputName_ = escapeControlCharacters(name);
        const std::string_view message = error.message_;
        if (message.starts_with(error.inputName_) &&
            (message.size() == error.inputName_.size() ||
             message.substr(error.inputName_.size()).starts_with(": ")))
            return;
        std::string placed = error.inputName_;
        if (error.position_) {
            placed += ':';
            placed += std::to_string(error.position_->line);
        }
        placed += ": ";
        placed += error.message_;
        error.placed_ = std::move(placed);
    }
    // For failures whose place is the input's alone.
    static void dropSourceLocation(Error& error) noexcept {
        error.file_ = {};
        error.line_ = 0;
    }
};

} // namespace quill::dom::detail
