// Markup content parsed in a temporary document and moved into a live tree.
#pragma once

#include "node_access.hpp"

#include <string_view>

namespace quill::dom::detail {

// `markup` parsed between "<innerhtml>" and "</innerhtml>" as a lenient, loose UTF-8 document,
// whose root is the wrapper element. Whatever fails to parse throws here, before any tree is
// touched.
Document parseInnerMarkup(std::string_view markup);
// What innerHTML does once the markup is parsed: the temporary root's children become element's
// children (the previous ones dropped without being detached) and, with everything below them,
// get element's owner document. Clears emptyElementTag. Returns the new children.
NodeList installInnerMarkup(Element& element, const Document& temporary);

} // namespace quill::dom::detail
