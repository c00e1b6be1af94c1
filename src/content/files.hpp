// The platform half of the file helpers: one implementation for POSIX systems, one from the
// standard library alone (Windows, or any build that defines QUILL_PORTABLE_FILES).
#pragma once

#include "quill/dom/markup.hpp"

#include <filesystem>
#include <functional>

namespace quill::dom::detail {

// Replaces the file `target` by what `write` hands to its sink, as a whole: the text goes to a
// new file beside it, which then takes the name; a replaced file keeps its permissions. Failures
// throw FileError naming `path` (what the caller asked for), and leave `target` untouched.
void replaceFile(const std::filesystem::path& path, const std::filesystem::path& target,
                 const std::function<void(const MarkupSink&)>& write);

} // namespace quill::dom::detail
