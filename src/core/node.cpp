#include "lifetime.hpp"
#include "lifetime_tracking.hpp"

#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/forms.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quill::dom {

using detail::NodeAccess;
using detail::Region;
using Kind = NodeAccess::Kind;

namespace detail {

Kind NodeAccess::kindForTag(std::string_view tagName) noexcept {
    switch (tagName.size()) {
    case 1:
        return tagName[0] == 'a' ? Kind::link : Kind::element;
    case 2:
        if (tagName == "td" || tagName == "th")
            return Kind::cell;
        return tagName == "tr" ? Kind::row : Kind::element;
    case 4:
        return tagName == "form" ? Kind::form : Kind::element;
    case 5:
        return tagName == "table" ? Kind::table : Kind::element;
    default:
        return Kind::element;
    }
}

Element* NodeAccess::make(Region& region, Kind kind, std::string_view tagName, DocumentData* doc,
                          std::uint32_t refs) {
    Lifetime::reclaimZombies(region); // their memory first
    std::uint8_t shift;
    void* mem = region.allocateNode(shift);
    Element* e;
    switch (kind) {
    case Kind::text:
        e = new (mem) TextNode(shift, kind, tagName);
        break;
    case Kind::raw:
        e = new (mem) RawSource(shift, kind, tagName);
        break;
    case Kind::fragment:
        e = new (mem) DocumentFragment(shift, kind, tagName);
        break;
    case Kind::comment:
        e = new (mem) Comment(shift, kind, tagName);
        break;
    case Kind::instruction:
    case Kind::declaration:
        e = new (mem) ProcessingInstruction(shift, kind, tagName);
        break;
    case Kind::doctype:
        e = new (mem) DocumentType(shift, kind, tagName);
        break;
    case Kind::link:
        e = new (mem) Link(shift, kind, tagName);
        break;
    case Kind::form:
        e = new (mem) Form(shift, kind, tagName);
        break;
    case Kind::table:
        e = new (mem) Table(shift, kind, tagName);
        break;
    case Kind::row:
        e = new (mem) TableRow(shift, kind, tagName);
        break;
    case Kind::cell:
        e = new (mem) TableCell(shift, kind, tagName);
        break;
    default:
        e = new (mem) Element(shift, kind, tagName);
        break;
    }
    e->refs_ = refs;
    if (doc != region.document) {
        try {
            Lifetime::setOwner(*e, doc);
        } catch (...) {
            region.freeNodeMemory(e, shift);
            throw;
        }
    }
    tracking::nodeMade(region, *e);
    return e;
}

namespace {

// A new node's name in its region: a block freed with the node, or the static name itself.
std::string_view ownedName(Region& region, std::string_view name, bool& owned) {
    for (std::string_view fixed : emptyTagNames)
        if (name == fixed)
            return fixed;
    owned = !name.empty();
    return region.ownedCopy(name);
}

} // namespace

Element* NodeAccess::createElement(Region& region, std::string_view tagName, DocumentData* doc) {
    Element* e = makeNamed(region, kindForTag(tagName), tagName, doc);
    e->emptyElementTag_ = isEmptyTagName(tagName);
    return e;
}

Element* NodeAccess::makeNamed(Region& region, Kind kind, std::string_view tagName,
                               DocumentData* doc) {
    bool owned = false;
    const std::string_view name = ownedName(region, tagName, owned);
    Element* e;
    try {
        e = make(region, kind, name, doc);
    } catch (...) {
        if (owned)
            region.freeOwned(name);
        throw;
    }
    e->tagOwned_ = owned;
    return e;
}

Element* NodeAccess::createText(Region& region, std::string_view text, DocumentData* doc) {
    Element* e = make(region, Kind::text, "#text", doc);
    replaceText(*e, text);
    return e;
}

Element* NodeAccess::createRaw(Region& region, std::string_view source, DocumentData* doc) {
    Element* e = make(region, Kind::raw, "#raw", doc);
    replaceText(*e, source);
    return e;
}

void NodeAccess::replaceText(Element& e, std::string_view text) {
    Region& region = e.region();
    const std::string_view copy = region.ownedCopy(text); // before the old text goes: may overlap
    if (e.textOwned_)
        region.freeOwned(textOf(e));
    setText(e, copy);
    e.textOwned_ = !copy.empty();
}

void NodeAccess::setOwner(Element& node, DocumentData* doc) {
    Lifetime::setOwner(node, doc);
}

RareData* NodeAccess::rare(const Element& e) noexcept {
    return e.hasRare_ ? e.region().rare(&e) : nullptr;
}

RareData& NodeAccess::rareData(Element& e) {
    if (!e.hasRare_) {
        auto* rare = new RareData();
        try {
            e.region().rareSlot(&e) = rare;
        } catch (...) {
            delete rare;
            throw;
        }
        e.hasRare_ = true;
    }
    return *e.region().rare(&e);
}

void NodeAccess::reserveChildren(Element& e, std::size_t n) {
    const ChildBlockHeader h = childHeader(e);
    if (n <= h.room)
        return;
    if (n > UINT32_MAX / 4)
        throw Error("too many children");
    const auto words = std::bit_ceil(std::max<std::size_t>({n + 1, 4, std::size_t(h.room) * 2}));
    moveChildren(e, 0, static_cast<std::uint32_t>(words - 1));
}

void NodeAccess::moveChildren(Element& e, std::uint32_t front, std::uint32_t room) {
    Region& region = e.region();
    auto* block = static_cast<Element**>(
        region.allocateBlock((std::size_t(front) + 1 + room) * sizeof(Element*)));
    Element** children = block + front + 1;
    if (e.childCount_)
        std::memcpy(children, e.children_, e.childCount_ * sizeof(Element*));
    freeChildArray(e);
    e.children_ = children;
    e.childBlock_ = true;
    setChildHeader(e, {room, front});
    // Every slot moved: note where each child is now.
    for (std::uint32_t i = 0; i < e.childCount_; ++i)
        notePosition(e, *children[i], i);
}

void NodeAccess::freeChildArray(Element& e) noexcept {
    if (e.childBlock_) {
        const ChildBlockHeader h = childHeader(e);
        e.region().freeBlock(e.children_ - 1 - h.front,
                             (std::size_t(h.front) + 1 + h.room) * sizeof(Element*));
    } else if (e.childCount_) {
        e.region().freeBlock(e.children_, e.childCount_ * sizeof(Element*));
    }
}

namespace {

// Opens a gap of one slot at `index` of e's list (which has room for it at the end, or free
// slots at the front), shifting whichever side is shorter. The count is not changed.
void openSlot(Element**& children, std::uint32_t count, std::size_t index,
              NodeAccess::ChildBlockHeader& h) noexcept {
    if (h.front > 0 && index < count / 2) {
        std::memmove(children - 1, children, index * sizeof(Element*));
        --children;
        --h.front;
        ++h.room;
        // The shifted nodes moved one slot: note it, as cheap as the shift itself.
        for (std::size_t j = 0; j < index; ++j)
            NodeAccess::setSlot(*children[j], static_cast<std::uint32_t>(h.front + 1 + j));
    } else {
        std::memmove(children + index + 1, children + index, (count - index) * sizeof(Element*));
    }
}

} // namespace

void NodeAccess::addSlot(Element& parent, Element& node) {
    Lifetime::hold(node, Hold::slot, &parent);
}

void NodeAccess::dropSlot(Element& parent, Element& node) noexcept {
    Lifetime::drop(node, Hold::slot, &parent);
}

void NodeAccess::setChildArray(Element& e, Element** children, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        addSlot(e, *children[i]);
        children[i]->position_ = i;
    }
    e.children_ = children;
    e.childCount_ = n;
    e.childBlock_ = false;
}

void NodeAccess::insertChildAt(Element& e, std::size_t index, Element& node) {
    // Counted first: making room may reclaim nodes nothing referred to.
    addSlot(e, node);
    try {
        const std::uint32_t count = e.childCount_;
        if (index < count / 2 && count >= 8 && childHeader(e).front == 0) {
            // Inserting near the front again and again (prepending, or putting nodes after an
            // early child): leave room at the front, as much as the list is long.
            if (count > UINT32_MAX / 4)
                throw Error("too many children");
            const auto words = std::bit_ceil(std::size_t(count) * 2 + 2);
            const auto front = static_cast<std::uint32_t>((words - 1 - count) / 2);
            moveChildren(e, front, static_cast<std::uint32_t>(words - 1 - front));
        } else {
            reserveChildren(e, std::size_t(count) + 1);
        }
    } catch (...) {
        dropSlot(e, node);
        throw;
    }
    ChildBlockHeader h = childHeader(e);
    Element** children = e.children_;
    openSlot(children, e.childCount_, index, h);
    if (children != e.children_) {
        e.children_ = children;
        setChildHeader(e, h);
    }
    e.children_[index] = &node;
    notePosition(e, node, index);
    ++e.childCount_;
    ++childInsertions;
}

void NodeAccess::spliceChildren(Element& e, std::size_t index, std::size_t removeCount,
                                std::span<Element* const> nodes) {
    const std::size_t count = e.childCount_;
    const std::size_t newCount = count - removeCount + nodes.size();
    std::size_t counted = 0;
    try {
        for (; counted < nodes.size(); ++counted)
            addSlot(e, *nodes[counted]);
        reserveChildren(e, newCount);
    } catch (...) {
        for (std::size_t i = 0; i < counted; ++i)
            dropSlot(e, *nodes[i]);
        throw;
    }
    // The removed entries stay readable until their slots are dropped below.
    std::vector<Element*> removed;
    if (removeCount)
        removed.assign(e.children_ + index, e.children_ + index + removeCount);
    if (count > index + removeCount)
        std::memmove(e.children_ + index + nodes.size(), e.children_ + index + removeCount,
                     (count - index - removeCount) * sizeof(Element*));
    if (!nodes.empty()) {
        std::memcpy(e.children_ + index, nodes.data(), nodes.size() * sizeof(Element*));
        for (std::size_t i = 0; i < nodes.size(); ++i)
            notePosition(e, *nodes[i], index + i);
        ++childInsertions;
    }
    e.childCount_ = static_cast<std::uint32_t>(newCount);
    for (Element* node : removed)
        dropSlot(e, *node);
}

void NodeAccess::eraseChildAt(Element& e, std::size_t index) {
    Element& node = *e.children_[index];
    const std::uint32_t count = e.childCount_;
    if (index < count / 2 && !e.childBlock_ && count > 8) {
        try {
            moveChildren(e, 0, count); // so that the front can move (once per list)
        } catch (...) {
        }
    }
    if (index < count / 2 && e.childBlock_) {
        // Closer to the front: shift the front part and move the header up by one slot.
        ChildBlockHeader h = childHeader(e);
        std::memmove(e.children_ + 1, e.children_, index * sizeof(Element*));
        ++e.children_;
        ++h.front;
        --h.room;
        setChildHeader(e, h);
        for (std::size_t j = 0; j < index; ++j)
            notePosition(e, *e.children_[j], j);
    } else {
        std::memmove(e.children_ + index, e.children_ + index + 1,
                     (count - index - 1) * sizeof(Element*));
    }
    --e.childCount_;
    dropSlot(e, node);
}

void NodeAccess::clearChildList(Element& e) {
    const std::uint32_t n = e.childCount_;
    e.childCount_ = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        dropSlot(e, *e.children_[i]);
}

std::size_t NodeAccess::indexOf(const Element& e, const Element& node) noexcept {
    const std::size_t recorded = recordedIndex(e, node);
    if (recorded != static_cast<std::size_t>(-1))
        return recorded;
    const std::uint32_t n = childCount(e);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (e.children_[i] == &node) {
            // Positions shift as lists change in the middle: after a miss, note every child's,
            // so that walks over the list find each one at once.
            if (n > 8)
                for (std::uint32_t j = 0; j < n; ++j)
                    notePosition(e, *e.children_[j], j);
            else
                notePosition(e, const_cast<Element&>(node), i);
            return i;
        }
    }
    return static_cast<std::size_t>(-1);
}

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
            const bool known = next && recordedIndex(*next, *up) != static_cast<std::size_t>(-1);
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

namespace {

// A node made by `make(region)` in a new region of its own, held by the returned Ref.
template <class T, class Make>
Ref<T> detachedNode(Make make) {
    // Pinned while the node is made, so that a failure lets the region go.
    Region* region = Region::create();
    detail::Lifetime::pin(*region);
    struct Unpin {
        Region* region;
        ~Unpin() { detail::Lifetime::unpin(*region); }
    } unpin{region};
    return Ref<T>(static_cast<T*>(make(*region)));
}

} // namespace

// The tree's memory is mostly nodes: an element takes 64 bytes, its vtable pointer included.
static_assert(sizeof(void*) != 8 || sizeof(Element) == 64, "Element grew past 64 bytes");
static_assert(sizeof(TextNode) == sizeof(Element) && sizeof(Link) == sizeof(Element));

bool isEmptyTagName(std::string_view tagName) noexcept {
    return std::find(std::begin(emptyTagNames), std::end(emptyTagNames), tagName) !=
           std::end(emptyTagNames);
}

Element::Element(std::uint8_t pageShift, Kind kind, std::string_view tagName)
    : tagData_(tagName.data())
    , tagSize_(static_cast<std::uint32_t>(tagName.size()))
    , kind_(kind)
    , pageShift_(pageShift) {}

Ref<Element> Element::create(std::string_view tagName) {
    return detachedNode<Element>(
        [&](Region& region) { return NodeAccess::createElement(region, tagName, nullptr); });
}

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
ActionMap& Element::defaultActions() {
    return NodeAccess::rareData(*this).defaults;
}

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
    return NodeAccess::childCount(*this) ? children_[0] : nullptr;
}

Element* Element::lastChild() const {
    const auto n = NodeAccess::childCount(*this);
    return n ? children_[n - 1] : nullptr;
}

ChildList Element::children() const {
    return {NodeAccess::childData(*this), NodeAccess::childCount(*this)};
}

ChildList Element::childNodes() const {
    return children();
}

NodeList Element::elementChildren() const {
    NodeList out;
    for (Element& child : children())
        if (NodeAccess::isElementLike(child))
            out.push_back(child);
    return out;
}

std::string Element::innerText() const {
    std::string out;
    if (!NodeAccess::childCount(*this))
        return out;
    // Raw-source nodes have no children and contribute nothing, so a pre-order walk that takes
    // the text nodes is the whole rule; it needs no recursion on depth.
    ElementStream walk(const_cast<Element&>(*this));
    for (walk.advance(); !walk.atEnd(); walk.advance()) {
        const Element& n = walk.currentNode();
        if (n.kind_ == Kind::text)
            out.append(n.textData_, n.textSize_);
    }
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
    if (!doc || doc->observers.empty())
        return;
    DomMutationEvent event{operation,
                           Ref<Element>(this),
                           Ref<Element>(related),
                           Ref<Element>(related2),
                           std::string(relatedString),
                           std::string(relatedString2)};
    NodeAccess::documentHandle(doc).dispatchMutation(event);
}

Element& Element::appendChild(const Ref<Element>& node) {
    const detail::FreesDeferred defer; // observers run below
    NodeAccess::checkInsertable(*this, node.get());
    Element& child = *node;
    NodeAccess::insertChildAt(*this, NodeAccess::childCount(*this), child);
    emptyElementTag_ = false;
    NodeAccess::adopt(*this, child);
    notifyMutation(DomMutationOperations::childAppended, {}, {}, &child);
    return child;
}

// ---- TextNode

Ref<TextNode> TextNode::create(const Document* ownerDocument, std::string_view text) {
    if (ownerDocument) {
        detail::DocumentData* d = NodeAccess::data(*ownerDocument);
        return Ref<TextNode>(static_cast<TextNode*>(NodeAccess::createText(*d->region, text, d)));
    }
    return detachedNode<TextNode>(
        [&](Region& region) { return NodeAccess::createText(region, text, nullptr); });
}

std::string_view TextNode::contents() const noexcept {
    return NodeAccess::textOf(*this);
}

void TextNode::contents(std::string_view text) {
    NodeAccess::replaceText(*this, text);
}

Element& TextNode::appendChild(const Ref<Element>&) {
    throw Error("a text node cannot have children");
}

Ref<Element> TextNode::cloneDeep() const {
    return Ref<Element>(
        NodeAccess::createText(NodeAccess::region(*this), contents(), NodeAccess::owner(*this)));
}

Ref<Element> TextNode::cloneNode(bool) const {
    return cloneDeep();
}
std::string_view TextNode::nodeValue() const {
    return contents();
}
int TextNode::nodeType() const {
    return static_cast<int>(NodeType::Text);
}

// ---- RawSource

Ref<RawSource> RawSource::create(const Document* ownerDocument, std::string_view source) {
    if (ownerDocument) {
        detail::DocumentData* d = NodeAccess::data(*ownerDocument);
        return Ref<RawSource>(
            static_cast<RawSource*>(NodeAccess::createRaw(*d->region, source, d)));
    }
    return detachedNode<RawSource>(
        [&](Region& region) { return NodeAccess::createRaw(region, source, nullptr); });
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

// ---- DocumentFragment

Ref<DocumentFragment> DocumentFragment::create(const Document* ownerDocument) {
    if (ownerDocument)
        return ownerDocument->createDocumentFragment();
    return detachedNode<DocumentFragment>([](Region& region) {
        return NodeAccess::make(region, Kind::fragment, "#fragment", nullptr);
    });
}

// ---- NodeList

NodeList::NodeList(std::initializer_list<Ref<Element>> nodes) {
    nodes_.reserve(nodes.size());
    for (const auto& n : nodes)
        if (n)
            push_back(*n);
}

NodeList::NodeList(const NodeList& other) {
    nodes_.reserve(other.nodes_.size());
    for (Element* n : other.nodes_)
        push_back(*n);
}

NodeList& NodeList::operator=(NodeList other) noexcept {
    nodes_.swap(other.nodes_);
    return *this;
}

NodeList::~NodeList() {
    for (Element* n : nodes_)
        detail::releaseNode(n);
}

void NodeList::push_back(Element& node) {
    nodes_.push_back(&node);
    detail::retainNode(&node);
}

} // namespace quill::dom
