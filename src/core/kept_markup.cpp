// Comments, processing instructions, declarations and doctypes that a load keeps, and the
// markup nodes were read from.
#include "lifetime.hpp"

#include "quill/dom/error.hpp"

namespace quill::dom {

using detail::DocumentData;
using detail::NodeAccess;
using detail::Region;
using Kind = NodeAccess::Kind;

namespace {

bool isMarkupSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Strips each delimiter only if present and returns a view into `s`. The opening goes first, so
// the two cannot share characters: "<!-->" leaves ">", which no longer ends with "-->".
std::string_view between(std::string_view s, std::string_view open, std::string_view close) {
    if (s.starts_with(open))
        s.remove_prefix(open.size());
    if (s.ends_with(close))
        s.remove_suffix(close.size());
    return s;
}

} // namespace

std::string_view NodeAccess::keptName(Kind kind) noexcept {
    switch (kind) {
    case Kind::comment:
        return "#comment";
    case Kind::instruction:
        return "#processing-instruction";
    case Kind::declaration:
        return "#xml-declaration";
    default:
        return "#doctype";
    }
}

// `source` is the whole markup, delimiters included; it is stored as the node's text, and
// nodeValue cuts the inner part out on demand.
Element* NodeAccess::createKept(Region& region, Kind kind, std::string_view source,
                                DocumentData* doc) {
    Element* e = make(region, kind, keptName(kind), doc);
    replaceText(*e, source);
    return e;
}

// Records the source with a snapshot of what the node holds now, so that readSourceForm can tell
// whether it still applies. Keeping a form again replaces the earlier one.
void NodeAccess::keepSourceForm(Element& e, std::string_view source) {
    const bool text = e.kind_ == Kind::text;
    e.region().sourceForms[&e] = {
        source, text ? static_cast<const void*>(e.textData_) : e.attributes_,
        text ? e.textSize_ : e.attributeCount_, e.tagData_, e.emptyElementTag_};
    e.sourceForm_ = true;
}

// Gives the source only while the node matches its snapshot. Pointers and counts are compared, not
// contents, which would miss an edit in place, so owned text or attributes are refused outright.
// Children are not looked at: a match speaks for the node itself, not its subtree.
std::optional<std::string_view> NodeAccess::readSourceForm(const Element& e) noexcept {
    const auto it = e.region().sourceForms.find(&e);
    if (it == e.region().sourceForms.end())
        return std::nullopt;
    const detail::SourceForm& f = it->second;
    if (e.kind_ == Kind::text) {
        if (e.textOwned_ || f.data != e.textData_ || f.size != e.textSize_)
            return std::nullopt;
    } else if (e.attributesOwned_ || f.data != e.attributes_ || f.size != e.attributeCount_ ||
               f.tag != e.tagData_ || f.emptyElementTag != e.emptyElementTag_) {
        return std::nullopt;
    }
    return f.source;
}

std::string_view KeptMarkup::source() const noexcept {
    return NodeAccess::textOf(*this);
}

Element& KeptMarkup::appendChild(const Ref<Element>&) {
    throw Error(std::string(tagName()) + " node cannot have children");
}

// With no children to copy, deep and shallow clones are the same: a new node with the same markup,
// in this node's region and with its owner.
Ref<Element> KeptMarkup::cloneDeep() const {
    return Ref<Element>(NodeAccess::createKept(NodeAccess::region(*this), NodeAccess::kind(*this),
                                               source(), NodeAccess::owner(*this)));
}

Ref<Element> KeptMarkup::cloneNode(bool) const {
    return cloneDeep();
}

std::string_view KeptMarkup::nodeValue() const {
    const std::string_view s = source();
    switch (NodeAccess::kind(*this)) {
    case Kind::comment:
        return between(s, "<!--", "-->");
    case Kind::instruction:
    case Kind::declaration: {
        std::string_view body = between(s, "<?", "?>");
        std::size_t i = 0;
        // Skips the target name, then the space after it: for "<?go  fast?>" the body is "go
        // fast", i stops at 2, then at 4, and "fast" is returned. For "<?go?>" i ends at the
        // body's size, where substr gives an empty view.
        while (i < body.size() && !isMarkupSpace(body[i]))
            ++i;
        while (i < body.size() && isMarkupSpace(body[i]))
            ++i;
        return body.substr(i);
    }
    default:
        return {};
    }
}

int KeptMarkup::nodeType() const {
    switch (NodeAccess::kind(*this)) {
    case Kind::comment:
        return static_cast<int>(NodeType::Comment);
    case Kind::instruction:
    case Kind::declaration:
        return static_cast<int>(NodeType::ProcessingInstruction);
    default:
        return static_cast<int>(NodeType::DocumentType);
    }
}

Ref<Comment> Comment::create(const Document* ownerDocument, std::string_view text) {
    // Checked before anything is made. Text such as "a-" would run into the closing delimiter and
    // give "<!--a--->".
    if (text.find("--") != std::string_view::npos || text.ends_with('-'))
        throw Error("a comment cannot hold \"--\" or end in \"-\"");
    const std::string source = "<!--" + std::string(text) + "-->";
    if (ownerDocument) {
        DocumentData* d = NodeAccess::data(*ownerDocument);
        return Ref<Comment>(
            static_cast<Comment*>(NodeAccess::createKept(*d->region, Kind::comment, source, d)));
    }
    // A region of its own, pinned while the node is made so that a failure lets it go.
    Region* region = Region::create();
    detail::Lifetime::pin(*region);
    struct Unpin {
        Region* region;
        ~Unpin() { detail::Lifetime::unpin(*region); }
    } unpin{region};
    // The returned Ref is built before `unpin` is destroyed, so its handle already holds the
    // region when the pin goes. The node has no owner document.
    return Ref<Comment>(
        static_cast<Comment*>(NodeAccess::createKept(*region, Kind::comment, source, nullptr)));
}

} // namespace quill::dom
