/// @file
/// Document: the object that owns a tree, and XmlDocument.
///
/// A Document value is a handle: copies share one document, and the document (with its tree) lives
/// while any handle to it or any handle on one of its nodes exists. Loading (the text constructors,
/// parse, parseLoose) and reset replace the tree; the earlier tree is freed unless something
/// holds one of its nodes, in which case what is held stays valid. Mutation observers may do
/// anything to the document while it loads, even drop or replace the handle. Single-threaded.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/forms.hpp"
#include "quill/dom/node.hpp"
#include "quill/dom/source_location.hpp"
#include "quill/dom/text.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom {

/// Called with a copy of every change record that nodes of the document report.
using MutationObserver = std::function<void(DomMutationEvent)>;

/// A plain list of elements, as matchCollection returns it.
struct QUILL_API ElementCollection {
    NodeList elements;
};

/// What a load reads beyond the default rules; every switch is off by default, and the defaults
/// are the rules the loading operations document.
struct QUILL_API LoadOptions {
    /// Where a load decodes references loosely (the text of a document loaded case-insensitively,
    /// the attribute values of a loose parse), decode them with decodeHtml5References: every
    /// named reference of HTML5 (2,231 names) as a browser reads it, the longest known name
    /// first, the legacy names such as "&amp" and "&eacute" also without a semicolon, and an
    /// unknown name left as written rather than read as "?". Strict decoding and the markup
    /// setters keep the default table.
    bool html5References = false;
    /// Encoding names (declared by the caller or found in the text) are read as the labels of
    /// the web's encodings (characterencodings::webTextToUtf8): every single-byte encoding of the
    /// web, UTF-16BE, and the multi-byte ones through the platform's converter. A label that is
    /// not known, or that this build cannot convert, fails naming it; nothing falls back.
    bool webEncodings = false;
};

/// Something that can be served as a file: a content type and its bytes.
class QUILL_API FileResource {
public:
    virtual ~FileResource() = default;
    /// The content type under which the bytes are served.
    virtual std::string contentType() const = 0;
    /// The bytes.
    virtual std::string data() const = 0;
};

class QUILL_API Document : public FileResource {
public:
    /// An empty document: no root, contentType "text/html; charset=utf-8", preamble
    /// "<!DOCTYPE html>\n", not lenient.
    Document();
    /// The defaults above, then parse(text, caseSensitive, strict, "UTF-8"). Take `text` by value:
    /// pass an rvalue to hand the buffer over without a copy. Throws what parse throws.
    Document(std::string text, bool caseSensitive, bool strict);
    /// The same for UTF-8 bytes the document takes over without a copy (for example a private
    /// mapping of a file); they are released when the document and all its nodes are gone.
    Document(OwnedBytes text, bool caseSensitive, bool strict);
    /// The same with the extensions `options` turns on (webEncodings plays no part: the bytes are
    /// UTF-8).
    Document(OwnedBytes text, bool caseSensitive, bool strict, const LoadOptions& options);
    Document(const Document& other) noexcept;
    /// Takes over `other`'s document; `other` holds nothing afterwards (used again, it is a
    /// fresh empty Document), so a document moved to another thread leaves no hold behind.
    Document(Document&& other) noexcept;
    Document& operator=(Document other) noexcept;
    ~Document() override;

    /// The preamble followed by the root's markup (toString()); the preamble alone when the
    /// document has no root. Throws UtfError when text to escape is not valid UTF-8.
    virtual std::string toString() const;
    /// The root's elementsMatching(selector) as a collection. Throws Error without a root.
    virtual ElementCollection matchCollection(std::string_view selector) const;
    /// Sets the content type and returns the new value.
    virtual std::string contentType(std::string_view value);
    /// The content type under which the document is served.
    std::string contentType() const override;
    /// The bytes of toString(), exactly.
    std::string data() const override;
    /// Replaces the tree with `text` read loosely and case-insensitively, its encoding detected.
    virtual void parseLoose(std::string text);
    /// parseLoose with the extensions `options` turns on.
    void parseLoose(std::string text, const LoadOptions& options);
    /// Replaces the tree with `text`, converted from `declaredEncoding` (detected when none). An
    /// encoding failure leaves the document unchanged; a markup failure leaves it without a root.
    virtual void parse(std::string text, bool caseSensitive, bool strict,
                       std::optional<std::string_view> declaredEncoding);
    /// parse with the extensions `options` turns on.
    void parse(std::string text, bool caseSensitive, bool strict,
               std::optional<std::string_view> declaredEncoding, const LoadOptions& options);
    /// The text of the first node (in pre-order from the root) whose tag name is exactly "title";
    /// "" when there is none or no root.
    virtual std::string title() const;
    /// Replaces the content of that title element by one text node holding `text`. Without one, a
    /// new "title" is appended to the first "head" element; without a head it stays detached and
    /// the tree is unchanged.
    virtual void title(std::string_view text);
    /// The root's operations of the same names. Throw Error when the document has no root.
    virtual Ref<Element> getElementById(std::string_view id) const;
    virtual Ref<Element> querySelector(std::string_view selector) const;
    virtual NodeList querySelectorAll(std::string_view selector) const;
    virtual NodeList elementsMatching(std::string_view selector) const;
    virtual NodeList getElementsByTagName(std::string_view tagName) const;
    /// The first node in pre-order from the root whose tag name equals `name` (lower-cased first
    /// when the document is lenient); null when there is none or no root.
    virtual Ref<Element> firstElementNamed(std::string_view name) const;
    /// firstElementNamed("body").
    virtual Ref<Element> body() const;
    /// The "content" of the first "meta" element below a "head" element whose "property" (for a
    /// name holding ":") or "name" attribute equals `name`. None when there is no such element or
    /// it has no "content".
    virtual std::optional<std::string_view> metaContent(std::string_view name) const;
    /// Finds that meta element as metaContent does; without one appends a new "meta" carrying the
    /// name (or property) attribute to the first "head" (throwing ElementNotFoundException, and
    /// changing nothing, when there is no head). Sets "content" when `content` is given (also to
    /// ""), and returns the element's "content" afterwards (none when absent).
    virtual std::optional<std::string_view> setMetaContent(std::string_view name,
                                                           std::optional<std::string_view> content);
    /// getElementsByTagName("form"); empty without a root.
    virtual NodeList forms() const;
    /// createElement("form") as a Form; never null.
    virtual Ref<Form> newForm() const;
    /// A new element owned by this document, of the class that fits the name; the name is
    /// lower-cased first when the document is lenient.
    virtual Ref<Element> createElement(std::string_view tagName) const;
    /// A new empty fragment owned by this document.
    virtual Ref<DocumentFragment> createDocumentFragment() const;
    /// A new text node owned by this document holding `text` unchanged.
    virtual Ref<TextNode> createTextNode(std::string_view text) const;
    /// A detached copy of `node` (with its subtree when `deep`) in this document's own memory,
    /// owned by it and keeping nothing of node's document alive; classes by tag name, no report.
    Ref<Element> importNode(const Element& node, bool deep) const;
    /// The first node, in pre-order from the root (the root first, every node kind), for which
    /// `predicate` returns true; null when there is none or no root. Safe at any depth. The
    /// predicate may change the tree: the walk holds the nodes it stands on and reads each child
    /// list as it is at the time.
    virtual Ref<Element> firstMatching(const std::function<bool(Element&)>& predicate) const;
    /// Drops the root and clears `lenient`; content type, preamble and observers stay.
    virtual void reset();
    /// Replaces the text written before the root element.
    virtual void setPreamble(std::string_view text);
    /// Calls each observer, in order, with its own copy of `event`.
    virtual void dispatchMutation(const DomMutationEvent& event) const;

    /// root->requireFirstMatch(selector), located at this library call rather than the caller.
    Element& requireFirstMatch(std::string_view selector) const;

    /// The root element, or null.
    Element* root() const noexcept;
    /// True when the last load read names without case sensitivity.
    bool lenient() const noexcept;
    /// The text written before the root element.
    std::string_view preamble() const noexcept;
    /// The observers, called in list order; add and remove them directly.
    std::vector<MutationObserver>& mutationObservers() const noexcept;

    /// Identity of the underlying document.
    friend bool operator==(const Document& a, const Document& b) noexcept { return a.d_ == b.d_; }

protected:
    struct QUILL_API Xml {};
    explicit Document(Xml);

private:
    friend struct detail::NodeAccess;
    friend class XmlDocument;
    explicit Document(detail::DocumentData* data) noexcept; ///< takes a new hold
    /// Replaces the tree with UTF-8 `text` (a std::string or OwnedBytes), moved into the region.
    template <class Text>
    void loadUtf8(Text&& text, bool caseSensitive, bool strict, const LoadOptions& options = {});
    /// The document; a handle moved from holds none until it is used again, and then gets a
    /// fresh empty one.
    detail::DocumentData& state() const;

    mutable detail::DocumentData* d_;
};

/// A document served as XML: contentType "text/xml; charset=utf-8" and the XML declaration as its
/// preamble; the text is read strictly and case-sensitively as UTF-8.
class QUILL_API XmlDocument : public Document {
public:
    explicit XmlDocument(std::string text);
    /// The same for UTF-8 bytes the document takes over without a copy (see Document).
    explicit XmlDocument(OwnedBytes text);
};

} // namespace quill::dom
