#include "content_parsing.hpp"

#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

#include <string>

namespace quill::dom {

using detail::DocumentData;
using detail::NodeAccess;

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// `markup` parsed between `open` and `close` as a lenient, loose UTF-8 document, whose root is
// the wrapper element. Whatever fails to parse throws here, before any tree is touched.
Document parseContent(std::string_view markup, std::string_view open, std::string_view close) {
    std::string text;
    text.reserve(open.size() + markup.size() + close.size());
    text.append(open).append(markup).append(close);
    Document temporary;
    temporary.parse(std::move(text), false, false, "UTF-8");
    if (!temporary.root())
        throw Error("markup gave no wrapper element");
    return temporary;
}

// Gives `node` and everything below it `owner` as owner document.
void rehomeSubtree(Element& node, DocumentData* owner) {
    ElementStream walk(node);
    for (; !walk.atEnd(); walk.advance())
        NodeAccess::setOwner(walk.currentNode(), owner);
}

void rehomeAll(const NodeList& nodes, DocumentData* owner) {
    for (Element& node : nodes)
        rehomeSubtree(node, owner);
}

} // namespace

namespace detail {

Document parseInnerMarkup(std::string_view markup) {
    return parseContent(markup, "<innerhtml>", "</innerhtml>");
}

NodeList installInnerMarkup(Element& element, const Document& temporary) {
    NodeAccess::setEmptyElementTag(element, false);
    element.clearChildren();
    NodeList moved = element.takeChildrenFrom(Ref<Element>(temporary.root()));
    rehomeAll(moved, NodeAccess::owner(element));
    return moved;
}

} // namespace detail

Element& Element::innerHTML(std::string_view markup) {
    NodeAccess::refuseChildren(*this);
    if (markup.empty())
        return clearChildren();
    const Document temporary = detail::parseInnerMarkup(markup);
    detail::installInnerMarkup(*this, temporary);
    return *this;
}

Element& Element::innerHTML(const Html& markup) {
    return innerHTML(markup.source);
}

NodeList Element::outerHTML(std::string_view markup) {
    Element* parent = parentNode();
    if (!parent)
        throw Error("node has no parent");
    if (NodeAccess::indexOf(*parent, *this) == npos)
        throw Error("no such child");
    const Document temporary = detail::parseInnerMarkup(markup);
    const Ref<Element> self(this);
    if (!NodeAccess::isElementLike(*this)) {
        // A text or raw-source node has no child list to pass the nodes through.
        NodeList nodes = temporary.root()->removeChildren();
        rehomeAll(nodes, NodeAccess::owner(*this));
        parent->replaceChild(self, nodes);
        return nodes;
    }
    const bool emptyTag = emptyElementTag();
    NodeList nodes = detail::installInnerMarkup(*this, temporary);
    NodeAccess::setEmptyElementTag(*this, emptyTag);
    replaceWithChildren();
    return nodes;
}

NodeList Element::appendMarkup(std::string_view markup) {
    NodeAccess::refuseChildren(*this);
    const Document temporary = parseContent(markup, "<root>", "</root>");
    NodeList moved = takeChildrenFrom(Ref<Element>(temporary.root()));
    rehomeAll(moved, NodeAccess::owner(*this));
    return moved;
}

Element& Element::innerText(std::string_view text) {
    NodeAccess::refuseChildren(*this);
    const Ref<Element> node(NodeAccess::createText(NodeAccess::region(*this), text, ownerData()));
    NodeAccess::reserveChildren(*this, 1); // so that no failure leaves the list emptied
    NodeAccess::setEmptyElementTag(*this, false);
    NodeAccess::clearChildList(*this);
    NodeAccess::insertChildAt(*this, 0, *node);
    NodeAccess::setParent(*node, this);
    return *this;
}

std::string Element::outerText() const {
    return innerText();
}

std::string Element::ownText() const {
    std::string out;
    for (const Element& child : children())
        if (NodeAccess::isText(child))
            out.append(NodeAccess::textOf(child));
    return out;
}

void Element::ownText(std::string_view text) {
    for (Element& child : children()) {
        if (NodeAccess::isText(child)) {
            static_cast<TextNode&>(child).contents(text);
            return;
        }
    }
    appendTextNode(text);
}

std::string Element::leadingText() const {
    std::string out;
    for (const Element& child : children()) {
        if (!NodeAccess::isText(child))
            break;
        out.append(NodeAccess::textOf(child));
    }
    return out;
}

} // namespace quill::dom
