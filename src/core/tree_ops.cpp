#include "import_node.hpp"
#include "lifetime.hpp"
#include "tree_walk.hpp"

#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

#include <cstring>
#include <span>
#include <vector>

// Every operation defers frees while it runs: it holds plain pointers to nodes (a node just taken
// out of a list, say), and what it lets go, or what a node allocation reclaims meanwhile, must
// not be freed under it. Parents reached through parent links are held outright: nothing else
// may refer to them, and what the operation puts into them must outlive it.

namespace quill::dom {

namespace detail {

void NodeAccess::requireNode(const Element* node) {
    if (!node)
        throw Error("cannot insert a null node");
}

void NodeAccess::refuseChildren(const Element& parent) {
    if (parent.kind_ == Kind::text)
        throw Error("a text node cannot have children");
    if (parent.kind_ == Kind::raw)
        throw Error("a raw-source node cannot have children");
    if (!parent.hasChildStorage())
        throw Error(std::string(parent.tagName()) + " node cannot have children");
}

void NodeAccess::checkInsertable(const Element& parent, const Element* node) {
    requireNode(node);
    refuseChildren(parent);
    if (node == &parent)
        throw Error("cannot insert a node into itself");
    if (childCount(*node) == 0)
        return;
    // `node` contains `parent` exactly when it is one of parent's ancestors through child lists.
    // Two searches run in step, and the first to finish decides: up parent's ancestors, as far as
    // parent links tell them (for nodes that sit in one list, where they are), and down node's
    // subtree, reading only child lists. Either alone is quadratic for some common loop.
    const Element* up = &parent;
    ElementStream down(const_cast<Element&>(*node));
    for (;;) {
        if (up) {
            if (up == node)
                throw Error("cannot insert a node into its own descendant");
            if (up->slots_ == 0)
                return;
            const Element* next = up->parentNode_;
            const bool known = next && recordedIndex(*next, *up) != npos;
            up = known ? next : nullptr;
        }
        down.advance();
        if (down.atEnd())
            return;
        if (&down.currentNode() == &parent)
            throw Error("cannot insert a node into its own descendant");
    }
}

} // namespace detail

using detail::DocumentData;
using detail::NodeAccess;
using detail::Region;
using Kind = NodeAccess::Kind;

namespace {

std::size_t findChild(const Element& parent, const Element* node) noexcept {
    return node ? NodeAccess::indexOf(parent, *node) : NodeAccess::npos;
}

std::size_t requireChild(const Element& parent, const Element* node) {
    const std::size_t index = findChild(parent, node);
    if (index == NodeAccess::npos)
        throw Error("no such child");
    return index;
}

Element& requireParent(const Element& node) {
    Element* parent = node.parentNode();
    if (!parent)
        throw Error("node has no parent");
    return *parent;
}

// A childless copy of `src`, attributes included: a plain Element unless a text or raw node.
Element* copyOne(const Element& src, Region& region, DocumentData* owner) {
    Element* copy = detail::copyBare(src, region, owner, false);
    NodeAccess::copyAttributes(src, *copy);
    return copy;
}

} // namespace

Element& Element::appendChild(const Ref<Element>& node) {
    const detail::FreesDeferred defer; // observers run below
    NodeAccess::checkInsertable(*this, node.get());
    Element& child = *node;
    NodeAccess::insertChildAt(*this, NodeAccess::childCount(*this), child);
    emptyElementTag_ = false;
    NodeAccess::linkInto(*this, child);
    notifyMutation(DomMutationOperations::childAppended, {}, {}, &child);
    return child;
}

Element& Element::clearChildren() {
    const detail::FreesDeferred defer;
    if (hasChildStorage())
        NodeAccess::clearChildList(*this);
    return *this;
}

Element& Element::appendNewChild(std::string_view tagName, const Ref<Element>& child) {
    const detail::FreesDeferred defer;
    // Validated up front so that a refusal leaves `child` where it was.
    NodeAccess::checkInsertable(*this, child.get());
    Ref<Element> fresh(NodeAccess::createElement(detail::homeRegion(*this), tagName, nullptr));
    fresh->appendChild(child);
    appendChild(fresh);
    return *fresh;
}

void Element::appendAll(const NodeList& nodes) {
    const detail::FreesDeferred defer;
    for (Element* node : nodes.pointers())
        NodeAccess::checkInsertable(*this, node);
    for (Element* node : nodes.pointers())
        appendChild(Ref<Element>(node));
}

namespace {

// insertBefore (offset 0) and insertAfter (offset 1): nothing changes when `reference` is not a
// child.
Element& insertNextTo(Element& parent, const Element* reference, Element* node,
                      std::size_t offset) {
    NodeAccess::requireNode(node);
    // A text or raw-source node has no children, so no reference is found there.
    const std::size_t index = findChild(parent, reference);
    if (index == NodeAccess::npos)
        return *node;
    NodeAccess::checkInsertable(parent, node);
    NodeAccess::insertChildAt(parent, index + offset, *node);
    NodeAccess::linkInto(parent, *node);
    return *node;
}

} // namespace

Element& Element::insertBefore(const Ref<Element>& reference, const Ref<Element>& node) {
    const detail::FreesDeferred defer;
    return insertNextTo(*this, reference.get(), node.get(), 0);
}

Element& Element::insertAfter(const Ref<Element>& reference, const Ref<Element>& node) {
    const detail::FreesDeferred defer;
    return insertNextTo(*this, reference.get(), node.get(), 1);
}

void Element::placeAfter(const Ref<Element>& node, const Ref<Element>& reference) {
    const detail::FreesDeferred defer;
    insertAfter(reference, node);
}

Element& Element::replaceChild(const Ref<Element>& existing, const Ref<Element>& replacement) {
    const detail::FreesDeferred defer;
    const std::size_t index = requireChild(*this, existing.get());
    NodeAccess::checkInsertable(*this, replacement.get());
    Element* const node = replacement.get();
    // Detach first: replacing a child by itself leaves it attached.
    NodeAccess::setParent(*existing, nullptr);
    NodeAccess::spliceChildren(*this, index, 1, {&node, 1});
    NodeAccess::linkInto(*this, *replacement);
    return *existing;
}

Element& Element::swapChild(const Ref<Element>& existing, const Ref<Element>& replacement) {
    const detail::FreesDeferred defer;
    replaceChild(existing, replacement);
    return *replacement;
}

TextNode& Element::appendTextNode(std::string_view text) {
    const detail::FreesDeferred defer;
    NodeAccess::refuseChildren(*this);
    Ref<Element> node(NodeAccess::createText(detail::homeRegion(*this), text, ownerData()));
    return static_cast<TextNode&>(appendChild(node));
}

void Element::moveTo(const Ref<Element>& newParent) {
    const detail::FreesDeferred defer;
    const Ref<Element> heldParent(&requireParent(*this));
    Element& parent = *heldParent;
    const std::size_t index = requireChild(parent, this);
    if (!newParent)
        throw Error("cannot move a node into a null parent");
    NodeAccess::checkInsertable(*newParent, this);
    const Ref<Element> self(this);
    NodeAccess::setParent(*this, nullptr);
    NodeAccess::eraseChildAt(parent, index);
    newParent->appendChild(self);
}

NodeList Element::takeChildrenFrom(const Ref<Element>& source, const Ref<Element>& before) {
    const detail::FreesDeferred defer;
    if (!source)
        throw Error("cannot take children from a null node");
    // From an empty source nothing moves, which a text or raw-source node can take too.
    if (NodeAccess::childCount(*source) == 0 && !before)
        return {};
    NodeAccess::refuseChildren(*this);
    // Appending its own list and then emptying it would lose every child.
    if (source.get() == this)
        throw Error("cannot take children from the element itself");
    const std::size_t at =
        before ? requireChild(*this, before.get()) : NodeAccess::childCount(*this);
    const std::span<Element* const> moved = source->children().pointers();
    for (Element* node : moved)
        NodeAccess::checkInsertable(*this, node);
    NodeList result;
    result.reserve(moved.size());
    for (Element* node : moved)
        result.push_back(*node);
    if (moved.empty())
        return result;
    NodeAccess::spliceChildren(*this, at, 0, result.pointers());
    for (Element* node : result.pointers())
        NodeAccess::linkInto(*this, *node);
    NodeAccess::clearChildList(*source);
    return result;
}

Element& Element::prepend(const Ref<Element>& node) {
    const detail::FreesDeferred defer;
    NodeAccess::checkInsertable(*this, node.get());
    NodeAccess::insertChildAt(*this, 0, *node);
    NodeAccess::linkInto(*this, *node);
    return *node;
}

void Element::rawContent(std::string_view source) {
    const detail::FreesDeferred defer;
    NodeAccess::refuseChildren(*this);
    const Ref<Element> raw(NodeAccess::createRaw(detail::homeRegion(*this), source, ownerData()));
    NodeAccess::reserveChildren(*this, 1); // so the list is never left empty by a failure
    NodeAccess::clearChildList(*this);
    NodeAccess::insertChildAt(*this, 0, *raw);
    NodeAccess::setParent(*raw, this);
}

Element& Element::removeChild(const Ref<Element>& node) {
    const detail::FreesDeferred defer;
    const std::size_t index = requireChild(*this, node.get());
    NodeAccess::setParent(*node, nullptr);
    NodeAccess::eraseChildAt(*this, index);
    return *node;
}

NodeList Element::removeChildren() {
    const detail::FreesDeferred defer;
    NodeList result;
    const std::span<Element* const> removed = children().pointers();
    result.reserve(removed.size());
    for (Element* node : removed)
        result.push_back(*node);
    for (Element* node : result.pointers())
        NodeAccess::setParent(*node, nullptr);
    clearChildren();
    return result;
}

void Element::replaceChild(const Ref<Element>& existing, const NodeList& replacements) {
    const detail::FreesDeferred defer;
    if (replacements.empty()) {
        removeChild(existing);
        return;
    }
    const std::size_t index = requireChild(*this, existing.get());
    for (Element* node : replacements.pointers())
        NodeAccess::checkInsertable(*this, node);
    NodeAccess::setParent(*existing, nullptr);
    NodeAccess::spliceChildren(*this, index, 1, replacements.pointers());
    for (Element* node : replacements.pointers())
        NodeAccess::linkInto(*this, *node);
}

void Element::replaceWithChildren() {
    const detail::FreesDeferred defer;
    const Ref<Element> heldParent(&requireParent(*this));
    Element& parent = *heldParent;
    const std::size_t index = requireChild(parent, this);
    // No cycle check: the children sit below `parent` already, so none of them can contain it.
    const std::span<Element* const> own = children().pointers();
    const std::vector<Element*> moved(own.begin(), own.end());
    const Ref<Element> self(this);
    NodeAccess::setParent(*this, nullptr);
    NodeAccess::spliceChildren(parent, index, 1, moved);
    for (Element* node : moved)
        NodeAccess::linkInto(parent, *node);
    clearChildren();
}

Element& Element::remove() {
    const detail::FreesDeferred defer;
    if (const Ref<Element> parent{parentNode_})
        parent->removeChild(Ref<Element>(this));
    return *this;
}

Element& Element::wrapWith(const Ref<Element>& wrapper) {
    const detail::FreesDeferred defer;
    NodeAccess::requireNode(wrapper.get());
    NodeAccess::checkInsertable(*wrapper, this);
    const Ref<Element> self(this);
    replaceWith(wrapper);
    wrapper->appendChild(self);
    return *wrapper;
}

Element& Element::replaceWith(const Ref<Element>& node) {
    const detail::FreesDeferred defer;
    const Ref<Element> heldParent(&requireParent(*this));
    Element& parent = *heldParent;
    requireChild(parent, this);
    NodeAccess::requireNode(node.get());
    // Replacing a node by itself leaves it where it is.
    if (node.get() == this)
        return *this;
    const Ref<Element> heldOldParent(node->parentNode_);
    Element* const oldParent = heldOldParent.get();
    const std::size_t oldIndex =
        oldParent ? requireChild(*oldParent, node.get()) : NodeAccess::npos;
    NodeAccess::checkInsertable(parent, node.get());
    const Ref<Element> self(this);
    if (oldParent) {
        NodeAccess::setParent(*node, nullptr);
        NodeAccess::eraseChildAt(*oldParent, oldIndex);
    }
    // `node` is not this node, so this node is still in the list.
    Element* const replacement = node.get();
    NodeAccess::setParent(*this, nullptr);
    NodeAccess::spliceChildren(parent, NodeAccess::indexOf(parent, *this), 1, {&replacement, 1});
    NodeAccess::linkInto(parent, *node);
    return *node;
}

TextNode& Element::outerText(std::string_view text) {
    const detail::FreesDeferred defer;
    const Ref<Element> heldParent(&requireParent(*this));
    Element& parent = *heldParent;
    const std::size_t index = requireChild(parent, this);
    const Ref<Element> text_(
        NodeAccess::createText(detail::homeRegionBeside(*this, parent), text, parent.ownerData()));
    Element* const node = text_.get();
    NodeAccess::setParent(*this, nullptr);
    NodeAccess::spliceChildren(parent, index, 1, {&node, 1});
    NodeAccess::linkInto(parent, *node);
    return static_cast<TextNode&>(*node);
}

Ref<Element> Element::cloneDeep() const {
    // Observers of the appends may change the source meanwhile: nothing it held is freed while
    // the copy reads it, and the walk reads each list afresh.
    const detail::FreesDeferred defer;
    Region& region = this->region();
    // The copies of the nodes on the walk's path: each is appended to its parent's copy once it
    // is complete, and has its own source's owner.
    std::vector<Ref<Element>> copies;
    copies.emplace_back(copyOne(*this, region, ownerData()));
    Element& source = const_cast<Element&>(*this);
    detail::walkFixedTree(
        source, false,
        [&](Element& child, std::size_t) {
            Ref<Element> copy(copyOne(child, region, NodeAccess::owner(child)));
            if (NodeAccess::childCount(child)) {
                copies.push_back(std::move(copy));
                return detail::Visit::into;
            }
            copies.back()->appendChild(copy);
            return detail::Visit::over;
        },
        [&](Element&) {
            Ref<Element> done = std::move(copies.back());
            copies.pop_back();
            copies.back()->appendChild(done);
        });
    return std::move(copies.front());
}

Ref<Element> Element::cloneNode(bool deep) const {
    if (deep)
        return cloneDeep();
    return Ref<Element>(copyOne(*this, region(), ownerData()));
}

} // namespace quill::dom
