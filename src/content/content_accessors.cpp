#include "content_parsing.hpp"

#include "quill/dom/error.hpp"

#include <string>

namespace quill::dom {

using detail::NodeAccess;

namespace {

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

// Puts `nodes` (copies made for `parent`, owned as it is) in place of `removeCount` children at
// `index`. The children replaced are dropped without being detached.
void insertCopies(Element& parent, std::size_t index, std::size_t removeCount,
                  const NodeList& nodes) {
    NodeAccess::spliceChildren(parent, index, removeCount, nodes.pointers());
    for (Element* node : nodes.pointers())
        NodeAccess::setParent(*node, &parent);
}

} // namespace

namespace detail {

Document parseInnerMarkup(std::string_view markup) {
    return parseContent(markup, "<innerhtml>", "</innerhtml>");
}

NodeList importMarkup(const Element& target, const Document& temporary) {
    const Element& wrapper = *temporary.root();
    Region& region = homeRegion(target);
    DocumentData* owner = NodeAccess::owner(target);
    NodeList nodes;
    nodes.reserve(NodeAccess::childCount(wrapper));
    for (const Element& node : wrapper.children())
        nodes.push_back(*importCopy(node, true, region, owner));
    return nodes;
}

void installInnerMarkup(Element& element, const Document& temporary) {
    const FreesDeferred defer; // element may be a node just removed, which allocating reclaims
    const NodeList nodes = importMarkup(element, temporary);
    insertCopies(element, 0, NodeAccess::childCount(element), nodes);
    NodeAccess::setEmptyElementTag(element, false);
}

} // namespace detail

Element& Element::innerHTML(std::string_view markup) {
    NodeAccess::refuseChildren(*this);
    if (markup.empty())
        return clearChildren();
    detail::installInnerMarkup(*this, detail::parseInnerMarkup(markup));
    return *this;
}

Element& Element::innerHTML(const Html& markup) {
    return innerHTML(markup.source);
}

NodeList Element::outerHTML(std::string_view markup) {
    Element* parent = parentNode();
    if (!parent)
        throw Error("node has no parent");
    if (NodeAccess::indexOf(*parent, *this) == NodeAccess::npos)
        throw Error("no such child");
    const Document temporary = detail::parseInnerMarkup(markup);
    const detail::FreesDeferred defer;
    const Ref<Element> self(this);
    const Ref<Element> heldParent(parent); // nothing else may hold it
    // Parsed as this node's content (its document below the top), then put in its place, where
    // the top nodes take the parent's document.
    NodeList nodes = detail::importMarkup(*this, temporary);
    parent->replaceChild(self, nodes);
    clearChildren();
    return nodes;
}

NodeList Element::appendMarkup(std::string_view markup) {
    NodeAccess::refuseChildren(*this);
    const Document temporary = parseContent(markup, "<root>", "</root>");
    const detail::FreesDeferred defer;
    NodeList nodes = detail::importMarkup(*this, temporary);
    insertCopies(*this, NodeAccess::childCount(*this), 0, nodes);
    return nodes;
}

Element& Element::innerText(std::string_view text) {
    NodeAccess::refuseChildren(*this);
    const detail::FreesDeferred defer;
    const Ref<Element> node(NodeAccess::createText(detail::homeRegion(*this), text, ownerData()));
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
