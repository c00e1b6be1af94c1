#include "node_access.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/text.hpp"

namespace quill::dom {

using detail::DocumentData;
using detail::NodeAccess;
using detail::Region;

Document::Document()
    : d_(DocumentData::create()) {}

Document::Document(Xml)
    : Document() {
    d_->contentType = "text/xml; charset=utf-8";
    d_->preamble = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

Document::Document(std::string text, bool caseSensitive, bool strict)
    : Document() {
    parse(std::move(text), caseSensitive, strict, "UTF-8");
}

Document::Document(DocumentData* data) noexcept
    : d_(data) {
    d_->retain();
}

Document::Document(const Document& other) noexcept
    : d_(other.d_) {
    d_->retain();
}

// A moved-from handle keeps a hold on the same document so it stays usable.
Document::Document(Document&& other) noexcept
    : d_(other.d_) {
    d_->retain();
}

Document& Document::operator=(Document other) noexcept {
    std::swap(d_, other.d_);
    return *this;
}

Document::~Document() {
    d_->release();
}

std::string Document::contentType(std::string_view value) {
    d_->contentType.assign(value);
    return d_->contentType;
}

std::string Document::contentType() const {
    return d_->contentType;
}

Ref<Element> Document::createElement(std::string_view tagName) const {
    if (d_->lenient && unicode::hasUpper(tagName))
        return Ref<Element>(NodeAccess::createElement(*d_->region, unicode::toLower(tagName), d_));
    return Ref<Element>(NodeAccess::createElement(*d_->region, tagName, d_));
}

Ref<DocumentFragment> Document::createDocumentFragment() const {
    return Ref<DocumentFragment>(static_cast<DocumentFragment*>(
        NodeAccess::make(*d_->region, NodeAccess::Kind::fragment, "#fragment", d_)));
}

Ref<TextNode> Document::createTextNode(std::string_view text) const {
    return TextNode::create(this, text);
}

void Document::reset() {
    d_->dropTree();
    d_->lenient = false;
}

void Document::setPreamble(std::string_view text) {
    d_->preamble.assign(text);
}

void Document::dispatchMutation(const DomMutationEvent& event) const {
    // Observers may add or remove observers; walk by index over the list as it is.
    auto& observers = d_->observers;
    for (std::size_t i = 0; i < observers.size(); ++i) {
        MutationObserver observer = observers[i]; // keep it alive if it removes itself
        observer(event);
    }
}

Element* Document::root() const noexcept {
    return d_->root;
}
bool Document::lenient() const noexcept {
    return d_->lenient;
}
std::string_view Document::preamble() const noexcept {
    return d_->preamble;
}
std::vector<MutationObserver>& Document::mutationObservers() const noexcept {
    return d_->observers;
}

XmlDocument::XmlDocument(std::string text)
    : Document(Xml{}) {
    parse(std::move(text), true, true, "UTF-8");
}

} // namespace quill::dom
