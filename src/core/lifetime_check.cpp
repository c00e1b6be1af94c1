#include "quill/dom/ref.hpp"

namespace quill::dom::diagnostics {

void trackLifetimes() noexcept {}

std::string lifetimeViolations() {
    return {};
}

} // namespace quill::dom::diagnostics
