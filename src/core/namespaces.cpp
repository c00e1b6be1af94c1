/*
 * Works out which namespace a name belongs to by reading the xmlns attributes in scope at the
 * moment of the call; no binding is cached, so a changed attribute or a moved node shows in the
 * next answer. A name is split at its colon, the fixed bindings are tried, and only then are the
 * parent links walked for a declaration. The Element members at the end share these helpers, so
 * their answers follow the same rules.
 */
#include "namespace_lookup.hpp"

#include "quill/dom/node.hpp"

namespace quill::dom {

namespace detail {

namespace {

// Whether `attribute` declares `prefix` ("xmlns" for the default namespace, "xmlns:p").
bool declares(std::string_view attribute, std::string_view prefix) noexcept {
    if (prefix.empty())
        return attribute == "xmlns";
    // The 6 is the length of "xmlns:": for the prefix "svg" only a name of 9 characters can match,
    // so most attributes fail on size alone.
    return attribute.size() == prefix.size() + 6 && attribute.starts_with("xmlns:") &&
           attribute.substr(6) == prefix;
}

std::optional<std::string_view> fixedBinding(std::string_view prefix) noexcept {
    if (prefix == "xml")
        return xmlNamespace;
    if (prefix == "xmlns")
        return xmlnsNamespace;
    return std::nullopt;
}

std::optional<std::string_view> nonEmpty(std::optional<std::string_view> uri) noexcept {
    if (uri && uri->empty())
        return std::nullopt;
    return uri;
}

} // namespace

std::optional<std::string_view> declaredNamespace(const Element& e, std::string_view prefix) {
    for (const Element* node = &e; node; node = node->parentNode()) {
        if (!isElementNode(*node))
            continue;
        // An empty value ends the walk as well, so xmlns="" hides a declaration further out;
        // callers turn it into none with nonEmpty.
        for (const AttributeView& a : node->attributes())
            if (declares(a.name, prefix))
                return a.value;
    }
    return std::nullopt;
}

std::optional<std::string_view> elementNamespace(const Element& e, bool split) {
    if (!isElementNode(e))
        return std::nullopt;
    const std::string_view tag = e.tagName();
    if (split) {
        const std::size_t colon = prefixColon(tag);
        if (colon != std::string_view::npos) {
            const std::string_view prefix = tag.substr(0, colon);
            // Fixed bindings come first, so no attribute in the tree can rebind "xml" or "xmlns".
            if (auto fixed = fixedBinding(prefix))
                return fixed;
            return nonEmpty(declaredNamespace(e, prefix));
        }
        return nonEmpty(declaredNamespace(e, {}));
    }
    // Undeclared and declared empty must stay apart here: the first gives the XHTML namespace,
    // while xmlns="" gives none.
    const std::optional<std::string_view> declared = declaredNamespace(e, {});
    return declared ? nonEmpty(declared) : std::optional<std::string_view>(xhtmlNamespace);
}

std::optional<std::string_view> attributeNamespace(const Element& e, std::string_view name,
                                                   bool split) {
    if (!split)
        return std::nullopt;
    // Tested before the colon, since the bare name has none and would otherwise end up without a
    // namespace.
    if (name == "xmlns")
        return xmlnsNamespace;
    const std::size_t colon = prefixColon(name);
    // An attribute without a prefix does not take the default namespace, unlike an element.
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view prefix = name.substr(0, colon);
    if (auto fixed = fixedBinding(prefix))
        return fixed;
    return nonEmpty(declaredNamespace(e, prefix));
}

} // namespace detail

std::string_view Element::localName() const noexcept {
    const std::string_view tag = tagName();
    if (!detail::isElementNode(*this) || !detail::splitsPrefixes(*this))
        return tag;
    const std::size_t colon = detail::prefixColon(tag);
    return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

std::optional<std::string_view> Element::prefix() const noexcept {
    if (!detail::isElementNode(*this) || !detail::splitsPrefixes(*this))
        return std::nullopt;
    const std::string_view tag = tagName();
    const std::size_t colon = detail::prefixColon(tag);
    if (colon == std::string_view::npos)
        return std::nullopt;
    return tag.substr(0, colon);
}

std::optional<std::string_view> Element::namespaceURI() const {
    return detail::elementNamespace(*this);
}

std::optional<std::string_view>
Element::lookupNamespaceURI(std::optional<std::string_view> prefix) const {
    const std::string_view p = prefix.value_or(std::string_view());
    if (!p.empty()) {
        if (auto fixed = detail::fixedBinding(p))
            return fixed;
    }
    const std::optional<std::string_view> declared = detail::declaredNamespace(*this, p);
    // Only the default namespace falls back to XHTML; an undeclared prefix stays none, even in a
    // lenient document.
    if (!declared && p.empty() && !detail::splitsPrefixes(*this))
        return detail::xhtmlNamespace;
    return detail::nonEmpty(declared);
}

} // namespace quill::dom
