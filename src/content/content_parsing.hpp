// Markup content parsed in a temporary document and copied into a live tree.
#pragma once

#include "import_node.hpp"

#include <string_view>

namespace quill::dom::detail {

// `markup` parsed between "<innerhtml>" and "</innerhtml>" as a lenient, loose UTF-8 document,
// whose root is the wrapper element. Whatever fails to parse throws here, before any tree is
// touched.
Document parseInnerMarkup(std::string_view markup);
// Copies of the temporary root's children (with everything below them) made where target's new
// nodes go and owned by target's owner document; they have no parent yet.
NodeList importMarkup(const Element& target, const Document& temporary);
// What innerHTML does once the markup is parsed: the copies become element's children (the
// previous ones dropped without being detached). Clears emptyElementTag.
void installInnerMarkup(Element& element, const Document& temporary);

} // namespace quill::dom::detail
