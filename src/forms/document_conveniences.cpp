#include "node_access.hpp"
#include "tree_walk.hpp"

#include "quill/dom/document.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/forms.hpp"
#include "quill/dom/text.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quill::dom {

using detail::NodeAccess;
using detail::Visit;
using detail::walkFixedTree;

namespace {

// The first node below and including `root` whose tag name is exactly `name`.
Element* firstNamed(Element* root, std::string_view name) {
    Element* found = nullptr;
    if (root)
        walkFixedTree(*root, true, [&](Element& n, std::size_t) {
            if (n.tagName() != name)
                return Visit::into;
            found = &n;
            return Visit::stop;
        });
    return found;
}

std::string_view metaAttributeFor(std::string_view name) noexcept {
    return name.find(':') != std::string_view::npos ? "property" : "name";
}

// What the selector "head meta[ATTRIBUTE=NAME]" finds first: the first meta element in document
// order with a head above it and the attribute equal to `name`. Matched directly, so that a name
// holding selector punctuation is compared as it is instead of being read as selector syntax.
Element* findMeta(Element* root, std::string_view attribute, std::string_view name) {
    Element* found = nullptr;
    if (!root)
        return found;
    walkFixedTree(*root, true, [&](Element& head, std::size_t) {
        if (head.tagName() != "head")
            return Visit::into;
        walkFixedTree(head, false, [&](Element& n, std::size_t) {
            if (n.tagName() != "meta" || n.getAttribute(attribute) != name)
                return Visit::into;
            found = &n;
            return Visit::stop;
        });
        // Heads nested in this one lie in the subtree just searched.
        return found ? Visit::stop : Visit::over;
    });
    return found;
}

} // namespace

std::string Document::title() const {
    const Element* node = firstNamed(root(), "title");
    return node ? node->innerText() : std::string();
}

void Document::title(std::string_view text) {
    Ref<Element> node(firstNamed(root(), "title"));
    if (!node) {
        node = createElement("title");
        if (Element* head = firstNamed(root(), "head"))
            head->appendChild(node);
    }
    node->innerText(text);
}

Ref<Element> Document::firstElementNamed(std::string_view name) const {
    if (lenient() && unicode::hasUpper(name))
        return Ref<Element>(firstNamed(root(), unicode::toLower(name)));
    return Ref<Element>(firstNamed(root(), name));
}

Ref<Element> Document::body() const {
    return firstElementNamed("body");
}

std::optional<std::string_view> Document::metaContent(std::string_view name) const {
    const Element* meta = findMeta(root(), metaAttributeFor(name), name);
    if (!meta)
        return std::nullopt;
    return meta->getAttribute("content");
}

std::optional<std::string_view> Document::setMetaContent(std::string_view name,
                                                         std::optional<std::string_view> content) {
    const std::string_view attribute = metaAttributeFor(name);
    Ref<Element> meta(findMeta(root(), attribute, name));
    if (!meta) {
        if (!root())
            throw ElementNotFoundException("Element", "head", sourceBaseName(__FILE__), __LINE__);
        Element& head = requireFirstMatch("head");
        meta = &head.appendNewChild("meta");
        meta->setAttribute(attribute, name);
    }
    if (content)
        meta->setAttribute("content", *content);
    return meta->getAttribute("content");
}

NodeList Document::forms() const {
    if (!root())
        return {};
    return getElementsByTagName("form");
}

Ref<Form> Document::newForm() const {
    return refCast<Form>(createElement("form"));
}

Ref<Element> Document::firstMatching(const std::function<bool(Element&)>& predicate) const {
    // A live walk: the predicate may change the tree.
    Ref<Element> found;
    if (Element* start = root())
        detail::walkLiveTree(*start, true, [&](Element& n, std::size_t) {
            if (!predicate(n))
                return Visit::into;
            found = Ref<Element>(&n);
            return Visit::stop;
        });
    return found;
}

} // namespace quill::dom
