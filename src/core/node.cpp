/*
 * Implements what a node answers from its own state: its listeners, views of its children, its
 * text and its mutation reports, along with the holds a NodeList keeps. Listeners and default
 * actions sit in a side record in the node's region, made on first write and found through a flag
 * in the node. Text and raw-source nodes keep their characters in the same fields, refuse children
 * and clone by copying those characters.
 */
#include "lifetime.hpp"
#include "lifetime_tracking.hpp"
#include "tree_walk.hpp"

#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

#include <algorithm>

namespace quill::dom {

using detail::NodeAccess;
using detail::Region;
using Kind = NodeAccess::Kind;

namespace detail {

// The flag spares nodes without a record the lookup in the region.
RareData* NodeAccess::rare(const Element& e) noexcept {
    return e.hasRare_ ? e.region().rare(&e) : nullptr;
}

RareData& NodeAccess::rareData(Element& e) {
    if (!e.hasRare_) {
        auto* rare = new RareData();
        try {
            // The flag is set only once the slot holds the record, so a failure here leaves the
            // node as one without rare data, and rare() never trusts a flag with nothing behind
            // it.
            e.region().rareSlot(&e) = rare;
        } catch (...) {
            delete rare;
            throw;
        }
        e.hasRare_ = true;
    }
    return *e.region().rare(&e);
}

} // namespace detail

// The tree's memory is mostly nodes: an element takes 64 bytes, its vtable pointer included.
static_assert(sizeof(void*) != 8 || sizeof(Element) == 64, "Element grew past 64 bytes");
// The region's allocateNode is told neither class nor size, so a text node has to fit where an
// element does.
static_assert(sizeof(TextNode) == sizeof(Element));

// ownerData() gives null for a dead document too, so the handle made here is never for one.
std::optional<Document> Element::ownerDocument() const {
    detail::DocumentData* doc = ownerData();
    if (!doc)
        return std::nullopt;
    return NodeAccess::documentHandle(doc);
}

std::span<const AttributeView> Element::attributes() const noexcept {
    return {attributes_, attributeCount_};
}

namespace {
// Shared by nodes without a record, so that reading listeners allocates nothing and can still
// return a reference.
const ListenerMap kNoListeners;
}

const ListenerMap& Element::bubbleListeners() const noexcept {
    const detail::RareData* rare = NodeAccess::rare(*this);
    return rare ? rare->bubble : kNoListeners;
}
const ListenerMap& Element::captureListeners() const noexcept {
    const detail::RareData* rare = NodeAccess::rare(*this);
    return rare ? rare->capture : kNoListeners;
}
// Makes the record even for a caller that only looks, since it hands out a map that can be
// changed.
ActionMap& Element::defaultActions() {
    return NodeAccess::rareData(*this).defaults;
}

// "onclick" and "click" name the same event: a leading "on" is dropped when something follows it.
// Handlers for one event are kept in the order they were added, and adding the same one twice
// stores it twice.
void Element::addEventListener(std::string_view eventName, EventHandler handler, bool useCapture) {
    if (eventName.size() > 2 && eventName.substr(0, 2) == "on")
        eventName.remove_prefix(2);
    auto& rare = NodeAccess::rareData(*this);
    ListenerMap& map = useCapture ? rare.capture : rare.bubble;
    auto it = map.find(eventName);
    if (it == map.end())
        it = map.emplace(std::string(eventName), std::vector<EventHandler>{}).first;
    it->second.push_back(std::move(handler));
}

Element* Element::firstChild() const {
    return NodeAccess::childCount(*this) ? NodeAccess::child(*this, 0) : nullptr;
}

Element* Element::lastChild() const {
    const auto n = NodeAccess::childCount(*this);
    return n ? NodeAccess::child(*this, n - 1) : nullptr;
}

ChildList Element::children() const {
    return {NodeAccess::childData(*this), NodeAccess::childCount(*this)};
}

ChildList Element::childNodes() const {
    return children();
}

// The result is a snapshot that holds its nodes, so later changes to the child list do not alter
// it.
NodeList Element::elementChildren() const {
    NodeList out;
    // As stored: white-space runs are no elements, and need no nodes to be passed over.
    Element* const* entries = NodeAccess::storedChildren(*this);
    for (std::uint32_t i = 0; i < NodeAccess::childCount(*this); ++i)
        if (NodeAccess::isElementEntry(entries[i]))
            out.push_back(*entries[i]);
    return out;
}

// Gathers the text of descendants only: a text node asked for its own gives an empty string, and
// nodeValue() has its characters.
std::string Element::innerText() const {
    std::string out;
    if (!NodeAccess::childCount(*this))
        return out;
    // Raw-source nodes have no children and contribute nothing, so a pre-order walk that takes
    // the text nodes (and white space stored as runs) is the whole rule. Nothing runs callers'
    // code meanwhile: the tree stays as it is.
    detail::walkFixedTree(
        const_cast<Element&>(*this), false,
        [&](Element& n, std::size_t) {
            if (n.kind_ == Kind::text)
                out.append(n.textData_, n.textSize_);
            return detail::Visit::into;
        },
        detail::NoLeave{}, [&](std::string_view run) { out.append(run); });
    return out;
}

std::string_view Element::nodeValue() const {
    return {};
}
int Element::nodeType() const {
    return static_cast<int>(NodeType::Element);
}
ElementStream Element::subtree() const {
    // Nodes are never const objects: a walk from a const view hands out the tree as it is.
    return ElementStream(const_cast<Element&>(*this));
}

void Element::notifyMutation(DomMutationOperations operation, std::string_view relatedString,
                             std::string_view relatedString2, Element* related, Element* related2) {
    detail::DocumentData* doc = ownerData();
    // Leaves before any string is copied or node held, so that changes to an unobserved document
    // stay cheap.
    if (!doc || doc->observers.empty())
        return;
    // The event owns copies of the strings and holds the nodes, so they outlast whatever an
    // observer does to the tree.
    DomMutationEvent event{operation,
                           Ref<Element>(this),
                           Ref<Element>(related),
                           Ref<Element>(related2),
                           std::string(relatedString),
                           std::string(relatedString2)};
    NodeAccess::documentHandle(doc).dispatchMutation(event);
}

std::string_view TextNode::contents() const noexcept {
    return NodeAccess::textOf(*this);
}

// The new text is copied before the old is freed, so it may be a part of this node's own contents.
// Observers are not told.
void TextNode::contents(std::string_view text) {
    NodeAccess::replaceText(*this, text);
}

Element& TextNode::appendChild(const Ref<Element>&) {
    throw Error("a text node cannot have children");
}

// The copy lies in the same region with the same owner document, but has no parent and its own
// characters.
Ref<Element> TextNode::cloneDeep() const {
    return Ref<Element>(
        NodeAccess::createText(NodeAccess::region(*this), contents(), NodeAccess::owner(*this)));
}

// The flag makes no difference, as there are no children to leave out.
Ref<Element> TextNode::cloneNode(bool) const {
    return cloneDeep();
}
std::string_view TextNode::nodeValue() const {
    return contents();
}
int TextNode::nodeType() const {
    return static_cast<int>(NodeType::Text);
}

std::string_view RawSource::source() const noexcept {
    return NodeAccess::textOf(*this);
}

Element& RawSource::appendChild(const Ref<Element>&) {
    throw Error("a raw-source node cannot have children");
}

Ref<Element> RawSource::cloneDeep() const {
    return Ref<Element>(
        NodeAccess::createRaw(NodeAccess::region(*this), source(), NodeAccess::owner(*this)));
}

Ref<Element> RawSource::cloneNode(bool) const {
    return cloneDeep();
}
std::string_view RawSource::nodeValue() const {
    return source();
}
int RawSource::nodeType() const {
    return static_cast<int>(NodeType::RawSource);
}

// Null entries are skipped, while a node given twice is kept twice and held once for each entry.
NodeList::NodeList(std::initializer_list<Ref<Element>> nodes) {
    nodes_.reserve(nodes.size());
    for (const auto& n : nodes)
        if (n)
            push_back(*n);
}

NodeList::NodeList(const NodeList& other) {
    // Reserving up front leaves the loop no allocation that could fail after holds were taken,
    // when the destructor would not run to release them.
    nodes_.reserve(other.nodes_.size());
    for (Element* n : other.nodes_)
        push_back(*n);
}

// The parameter is already a copy, or a moved list, so assigning a list to itself works; the old
// nodes are released when the parameter is destroyed.
NodeList& NodeList::operator=(NodeList other) noexcept {
    nodes_.swap(other.nodes_);
    return *this;
}

NodeList::~NodeList() {
    for (Element* n : nodes_)
        detail::releaseNode(n);
}

void NodeList::push_back(Element& node) {
    // Stored before it is retained: if the vector cannot grow, no hold is left without an entry to
    // release it.
    nodes_.push_back(&node);
    detail::retainNode(&node);
}

} // namespace quill::dom
