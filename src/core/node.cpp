#include "node_access.hpp"

#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quill::dom {

using detail::NodeAccess;
using detail::Region;
using Kind = NodeAccess::Kind;

namespace detail {

void retainNode(const Element* node) noexcept {
    NodeAccess::region(*node).retain();
}
void releaseNode(const Element* node) noexcept {
    NodeAccess::region(*node).release();
}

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

Element* NodeAccess::make(Region& region, Kind kind, std::string_view tagName, DocumentData* doc) {
    Element* e;
    switch (kind) {
    case Kind::text:
        e = new (region.allocate(sizeof(TextNode), alignof(TextNode)))
            TextNode(region, kind, tagName);
        break;
    case Kind::raw:
        e = new (region.allocate(sizeof(RawSource), alignof(RawSource)))
            RawSource(region, kind, tagName);
        break;
    case Kind::fragment:
        e = new (region.allocate(sizeof(DocumentFragment), alignof(DocumentFragment)))
            DocumentFragment(region, kind, tagName);
        break;
    case Kind::link:
        e = new (region.allocate(sizeof(Link), alignof(Link))) Link(region, kind, tagName);
        break;
    case Kind::form:
        e = new (region.allocate(sizeof(Form), alignof(Form))) Form(region, kind, tagName);
        break;
    case Kind::table:
        e = new (region.allocate(sizeof(Table), alignof(Table))) Table(region, kind, tagName);
        break;
    case Kind::row:
        e = new (region.allocate(sizeof(TableRow), alignof(TableRow)))
            TableRow(region, kind, tagName);
        break;
    case Kind::cell:
        e = new (region.allocate(sizeof(TableCell), alignof(TableCell)))
            TableCell(region, kind, tagName);
        break;
    default:
        e = new (region.allocate(sizeof(Element), alignof(Element))) Element(region, kind, tagName);
        break;
    }
    setOwner(*e, doc);
    return e;
}

Element* NodeAccess::createElement(Region& region, std::string_view tagName, DocumentData* doc) {
    Element* e = make(region, kindForTag(tagName), region.copy(tagName), doc);
    e->emptyElementTag_ = isEmptyTagName(tagName);
    return e;
}

Element* NodeAccess::createText(Region& region, std::string_view text, DocumentData* doc) {
    Element* e = make(region, Kind::text, "#text", doc);
    setText(*e, region.copy(text));
    return e;
}

Element* NodeAccess::createRaw(Region& region, std::string_view source, DocumentData* doc) {
    Element* e = make(region, Kind::raw, "#raw", doc);
    setText(*e, region.copy(source));
    return e;
}

RareData& NodeAccess::rareData(Element& e) {
    if (!e.rare_) {
        auto* rare = new RareData();
        try {
            e.region().onDestroy([](void* p) { delete static_cast<RareData*>(p); }, rare);
        } catch (...) {
            delete rare;
            throw;
        }
        e.rare_ = rare;
    }
    return *e.rare_;
}

void NodeAccess::reserveChildren(Element& e, std::size_t n) {
    const std::uint32_t room = childCapacity(e);
    if (n <= room)
        return;
    if (n > UINT32_MAX / 2)
        throw Error("too many children");
    const std::size_t capacity =
        std::bit_ceil(std::max<std::size_t>({n, 4, std::size_t(room) * 2}));
    Region& region = e.region();
    auto* block = static_cast<Element**>(region.allocateBlock(capacity * sizeof(Element*)));
    if (e.childCount_)
        std::memcpy(block, e.children_, e.childCount_ * sizeof(Element*));
    region.freeBlock(e.children_, room * sizeof(Element*));
    e.children_ = block;
    e.childBlock_ = true;
}

void NodeAccess::insertChildAt(Element& e, std::size_t index, Element& node) {
    reserveChildren(e, std::size_t(e.childCount_) + 1);
    // Hold the child's region before the list refers to it.
    if (&node.region() != &e.region())
        e.region().hold(&node.region());
    std::memmove(e.children_ + index + 1, e.children_ + index,
                 (e.childCount_ - index) * sizeof(Element*));
    e.children_[index] = &node;
    ++e.childCount_;
    ++childInsertions;
}

void NodeAccess::eraseChildAt(Element& e, std::size_t index) noexcept {
    std::memmove(e.children_ + index, e.children_ + index + 1,
                 (e.childCount_ - index - 1) * sizeof(Element*));
    --e.childCount_;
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
}

void NodeAccess::checkInsertable(const Element& parent, const Element* node) {
    requireNode(node);
    refuseChildren(parent);
    if (node == &parent)
        throw Error("cannot insert a node into itself");
    if (childCount(*node) == 0)
        return;
    // The stream reads only child lists, which unlike parent links are never stale.
    ElementStream walk(const_cast<Element&>(*node));
    for (; !walk.atEnd(); walk.advance())
        if (&walk.currentNode() == &parent)
            throw Error("cannot insert a node into its own descendant");
}

} // namespace detail

namespace {

// A node made by `make(region)` in a new region of its own, held by the returned Ref.
template <class T, class Make>
Ref<T> detachedNode(Make make) {
    Region* region = Region::create();
    Ref<T> result;
    try {
        result = Ref<T>(static_cast<T*>(make(*region)));
    } catch (...) {
        region->release();
        throw;
    }
    region->release(); // the Ref holds it now
    return result;
}

} // namespace

namespace diagnostics {
std::size_t liveRegions() noexcept {
    return Region::liveRegions();
}
std::size_t liveRegionBytes() noexcept {
    return Region::liveBytes();
}
} // namespace diagnostics

// The tree's memory is mostly nodes; keep them at the size of pugixml's.
static_assert(sizeof(void*) != 8 || sizeof(Element) == 64, "Element grew past 64 bytes");
static_assert(sizeof(TextNode) == sizeof(Element) && sizeof(Link) == sizeof(Element));

bool isEmptyTagName(std::string_view tagName) noexcept {
    return std::find(std::begin(emptyTagNames), std::end(emptyTagNames), tagName) !=
           std::end(emptyTagNames);
}

Element::Element(detail::Region& region, Kind kind, std::string_view tagName)
    : tagData_(tagName.data())
    , tagSize_(static_cast<std::uint32_t>(tagName.size()))
    , kind_(kind)
    , pageShift_(region.currentPageShift()) {}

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
    return rare_ ? rare_->bubble : kNoListeners;
}
const ListenerMap& Element::captureListeners() const noexcept {
    return rare_ ? rare_->capture : kNoListeners;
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
ElementStream Element::subtree() {
    return ElementStream(*this);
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
    NodeAccess::setText(*this, NodeAccess::region(*this).copy(text));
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

NodeList::NodeList(const NodeList& other)
    : nodes_(other.nodes_)
    , holds_(other.holds_)
    , holdIndex_(other.holdIndex_) {
    for (Region* r : holds_)
        r->retain();
}

NodeList& NodeList::operator=(NodeList other) noexcept {
    nodes_.swap(other.nodes_);
    holds_.swap(other.holds_);
    holdIndex_.swap(other.holdIndex_);
    return *this;
}

NodeList::~NodeList() {
    for (Region* r : holds_)
        r->release();
}

void NodeList::push_back(Element& node) {
    Region* r = &NodeAccess::region(node);
    // Query results usually come from one region: check the latest first.
    if (holds_.empty() || holds_.back() != r) {
        constexpr std::size_t kLinear = 16;
        const bool indexed = holds_.size() >= kLinear;
        if (indexed && holdIndex_.empty())
            holdIndex_.insert(holds_.begin(), holds_.end());
        const bool held = indexed ? holdIndex_.count(r) != 0
                                  : std::find(holds_.begin(), holds_.end(), r) != holds_.end();
        if (!held) {
            holds_.push_back(r);
            r->retain();
            // Should this throw, the region may be held twice later on: still balanced.
            if (indexed)
                holdIndex_.insert(r);
        }
    }
    nodes_.push_back(&node);
}

} // namespace quill::dom
