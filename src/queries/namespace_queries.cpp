/*
 * Gathers elements by local name and namespace, where "*" matches anything for either. The
 * document query passes its arguments to the root element's query, or returns an empty list
 * without a root. A match does not stop the descent, so nested matches are listed too.
 */
#include "namespace_lookup.hpp"
#include "tree_walk.hpp"

#include "quill/dom/document.hpp"
#include "quill/dom/error.hpp"

namespace quill::dom {

using detail::Visit;

NodeList Element::getElementsByTagNameNS(std::optional<std::string_view> namespaceURI,
                                         std::string_view localName) const {
    const bool anyName = localName == "*";
    const bool anyNamespace = namespaceURI == "*";
    // A null URI and an empty one both become the empty string, as does an element's missing
    // namespace in the test below, so either finds elements in no namespace.
    const std::string_view wanted = namespaceURI.value_or(std::string_view());
    const bool split = detail::splitsPrefixes(*this);
    NodeList out;
    // The name test comes first: resolving a namespace walks the ancestors.
    detail::walkFixedTree(
        const_cast<Element&>(*this), true,
        [&](Element& n, std::size_t) {
            if (!detail::isElementNode(n) ||
                (!anyName && detail::localNameOf(n, split) != localName))
                return Visit::into;
            if (!anyNamespace &&
                detail::elementNamespace(n, split).value_or(std::string_view()) != wanted)
                return Visit::into;
            out.push_back(n);
            return Visit::into;
        },
        detail::NoLeave{}, detail::SkipRuns{});
    return out;
}

NodeList Document::getElementsByTagNameNS(std::optional<std::string_view> namespaceURI,
                                          std::string_view localName) const {
    const Element* root = this->root();
    return root ? root->getElementsByTagNameNS(namespaceURI, localName) : NodeList();
}

} // namespace quill::dom
