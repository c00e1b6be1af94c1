// What the library's own layers may do to a failure that users cannot.
#pragma once

#include "quill/dom/error.hpp"

namespace quill::dom::detail {

struct ErrorAccess {
    // Records where in the parsed text `error` was met; an earlier, closer position is kept.
    static void setTextPosition(Error& error, TextPosition where) noexcept {
        if (!error.position_)
            error.position_ = where;
    }
};

} // namespace quill::dom::detail
