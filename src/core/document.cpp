/*
 * Implements the document handle: each non-empty Document is one counted hold on a DocumentData
 * that its copies share, so a change made through one shows through the others. Methods reach that
 * data through state(). The text constructors set it up and pass the text to parse, and the
 * factory methods make nodes owned by it.
 */
#include "lifetime.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/text.hpp"

namespace quill::dom {

using detail::DocumentData;
using detail::NodeAccess;
using detail::Region;

Document::Document()
    : d_(detail::Lifetime::createDocument()) {}

// A moved-from handle is null, so its next use, even through a const method, gives it a new empty
// document.
DocumentData& Document::state() const {
    if (!d_) [[unlikely]]
        d_ = detail::Lifetime::createDocument();
    return *d_;
}

Document::Document(Xml)
    : Document() {
    state().contentType = "text/xml; charset=utf-8";
    state().preamble = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

// Once the delegated constructor is done the object counts as built, so if parse throws, the
// destructor still releases the data.
Document::Document(std::string text, bool caseSensitive, bool strict)
    : Document() {
    parse(std::move(text), caseSensitive, strict, "UTF-8");
}

Document::Document(std::string text, bool caseSensitive, bool strict, const LoadOptions& options)
    : Document() {
    parse(std::move(text), caseSensitive, strict, "UTF-8", options);
}

// Needs non-null data and adds a handle to it; createDocument, by contrast, returns with one
// already counted.
Document::Document(DocumentData* data) noexcept
    : d_(data) {
    detail::Lifetime::retain(*d_);
}

Document::Document(const Document& other) noexcept
    : d_(other.d_) {
    if (d_)
        detail::Lifetime::retain(*d_);
}

Document::Document(Document&& other) noexcept
    : d_(std::exchange(other.d_, nullptr)) {}

// Taking the argument by value does the copy or move first; after the swap the old data is
// released with `other`, so self-assignment is harmless.
Document& Document::operator=(Document other) noexcept {
    std::swap(d_, other.d_);
    return *this;
}

Document::~Document() {
    if (d_)
        detail::Lifetime::release(*d_);
}

std::string Document::contentType(std::string_view value) {
    state().contentType.assign(value);
    return state().contentType;
}

std::string Document::contentType() const {
    return state().contentType;
}

Ref<Element> Document::createElement(std::string_view tagName) const {
    if (state().lenient && unicode::hasUpper(tagName))
        return Ref<Element>(
            NodeAccess::createElement(*state().region, unicode::toLower(tagName), &state()));
    return Ref<Element>(NodeAccess::createElement(*state().region, tagName, &state()));
}

Ref<DocumentFragment> Document::createDocumentFragment() const {
    return Ref<DocumentFragment>(static_cast<DocumentFragment*>(
        NodeAccess::make(*state().region, NodeAccess::Kind::fragment, "#fragment", &state())));
}

Ref<TextNode> Document::createTextNode(std::string_view text) const {
    return TextNode::create(this, text);
}

void Document::reset() {
    detail::Lifetime::dropTree(state());
    state().lenient = false;
}

void Document::setPreamble(std::string_view text) {
    state().preamble.assign(text);
}

void Document::dispatchMutation(const DomMutationEvent& event) const {
    // Observers may add or remove observers; walk by index over the list as it is.
    auto& observers = state().observers;
    // The size is read again on each pass, so an observer appended during the walk also gets this
    // event.
    for (std::size_t i = 0; i < observers.size(); ++i) {
        MutationObserver observer = observers[i]; // keep it alive if it removes itself
        observer(event);
    }
}

Element* Document::root() const noexcept {
    return state().root;
}
// Merges the root into the nodes kept around it: with two outside nodes and rootAt 1, the list is
// first node, root, second node.
NodeList Document::childNodes() const {
    const DocumentData& d = state();
    NodeList out;
    const std::uint32_t around = d.outside ? NodeAccess::childCount(*d.outside) : 0;
    for (std::uint32_t i = 0; i < around; ++i) {
        if (i == d.rootAt && d.root)
            out.push_back(*d.root);
        out.push_back(*NodeAccess::child(*d.outside, i));
    }
    // The loop never reaches a rootAt at or past the outside count, as with no outside nodes at
    // all, so the root goes last.
    if (d.root && d.rootAt >= around)
        out.push_back(*d.root);
    return out;
}

bool Document::lenient() const noexcept {
    return state().lenient;
}
std::string_view Document::preamble() const noexcept {
    return state().preamble;
}
std::vector<MutationObserver>& Document::mutationObservers() const noexcept {
    return state().observers;
}

XmlDocument::XmlDocument(std::string text)
    : Document(Xml{}) {
    parse(std::move(text), true, true, "UTF-8");
}

XmlDocument::XmlDocument(std::string text, const LoadOptions& options)
    : Document(Xml{}) {
    parse(std::move(text), true, true, "UTF-8", options);
}

} // namespace quill::dom
