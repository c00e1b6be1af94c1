// Namespace resolution from the xmlns attributes in scope, shared by the node members and the
// standard selector engine.
#pragma once

#include "node_access.hpp"

#include <optional>
#include <string_view>

namespace quill::dom::detail {

inline constexpr std::string_view xmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view xhtmlNamespace = "http://www.w3.org/1999/xhtml";

// Whether names of `e` may carry a prefix: not in a lenient document.
inline bool splitsPrefixes(const Element& e) noexcept {
    return !NodeAccess::lenientOwner(e);
}

// Where "p:l" splits: the colon's index when both parts are non-empty, else npos.
inline std::size_t prefixColon(std::string_view name) noexcept {
    const std::size_t colon = name.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == name.size() || name[0] == '#')
        return std::string_view::npos;
    return colon;
}

// Elements in the CSS and namespace sense: not text, raw source or fragments (nor any other node
// kind that is not one of the element classes).
inline bool isElementNode(const Element& e) noexcept {
    using Kind = NodeAccess::Kind;
    switch (NodeAccess::kind(e)) {
    case Kind::element:
    case Kind::link:
    case Kind::form:
    case Kind::table:
    case Kind::row:
    case Kind::cell:
        return true;
    default:
        return false;
    }
}

// The URI the nearest declaration of `prefix` (empty: the default namespace) on `e` or its
// ancestors binds, without the fixed "xml"/"xmlns" bindings or the lenient fallback; none when
// nothing declares it, empty when the nearest declaration is empty.
std::optional<std::string_view> declaredNamespace(const Element& e, std::string_view prefix);

// The namespace an element's name is in, by Element::namespaceURI's rules; none for no
// namespace. `split` is splitsPrefixes(e), for callers that know it for a whole tree.
std::optional<std::string_view> elementNamespace(const Element& e, bool split);
inline std::optional<std::string_view> elementNamespace(const Element& e) {
    return elementNamespace(e, splitsPrefixes(e));
}

// The namespace of the attribute `name` of `e` ("p:l" by its prefix, "xmlns" and "xmlns:x" in the
// xmlns namespace, others none) where splitsPrefixes(e); none in a lenient document, as an HTML
// parser leaves them.
std::optional<std::string_view> attributeNamespace(const Element& e, std::string_view name,
                                                   bool split);

// An element's local name where `split` (Element::localName with that flag known).
inline std::string_view localNameOf(const Element& e, bool split) noexcept {
    const std::string_view tag = e.tagName();
    const std::size_t colon = split && isElementNode(e) ? prefixColon(tag) : std::string_view::npos;
    return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

// An attribute's local name where `split`.
inline std::string_view attributeLocalName(std::string_view name, bool split) noexcept {
    const std::size_t colon = split ? prefixColon(name) : std::string_view::npos;
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace quill::dom::detail
