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

#include "quill/dom/node.hpp"
#include "quill/dom/source_location.hpp"
#include "quill/dom/text.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom {

/// What a load keeps besides elements and text, to write a document back as it came in
/// (LoadOptions::keep). A load keeps none of it unless asked, and then builds exactly the tree it
/// always built.
///
/// - Comments, processing instructions, the XML declaration and doctypes become nodes
///   (KeptMarkup, node.hpp) where they stand: children of the elements that hold them, or, before
///   and after the root, nodes of the document (Document::childNodes()). Keeping the declaration
///   or the doctype empties the preamble, so that what the input held is written instead.
/// - `sourceForm` keeps the text before and after the root (white space, a byte-order mark), and
///   every start tag and text that the writer would write differently (quotes, spacing, "/>",
///   character references, CDATA, text not in ASCII) as it was read: written back byte for byte,
///   per node, for as long as the node holds what was read (an element its name and attributes,
///   a text node its text). End tags, implied in loose mode, are written as the writer writes
///   them.
///
/// So a well-formed XML text loaded strictly with `everything` and saved unchanged gives the same
/// bytes.
enum class Keep : unsigned {
    nothing = 0,
    comments = 1u << 0,               ///< comments, as Comment nodes
    processingInstructions = 1u << 1, ///< "<?...?>" but the XML declaration
    declaration = 1u << 2,            ///< "<?xml ...?>", as "#xml-declaration"
    doctype = 1u << 3,                ///< "<!DOCTYPE ...>" and other "<!" declarations
    sourceForm = 1u << 4,             ///< the text around the root; tags and text as written
    everything = (1u << 5) - 1,
};
/// The union of two sets of Keep flags.
constexpr Keep operator|(Keep a, Keep b) noexcept {
    return static_cast<Keep>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
/// True when `set` holds any of `flags`.
constexpr bool keeps(Keep set, Keep flags) noexcept {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flags)) != 0;
}

/// Called with a copy of every change record that nodes of the document report.
using MutationObserver = std::function<void(DomMutationEvent)>;

/// A plain list of elements, as matchCollection returns it.
struct QUILL_API ElementCollection {
    NodeList elements; ///< the elements, in the order found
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
    /// What the load keeps besides elements and text (comments, declarations, the form markup was
    /// read in), to write the document back as it came in; see Keep.
    Keep keep = Keep::nothing;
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

/// The object that owns a tree: the root, the content type and preamble served with it, whether
/// it folds names (lenient), its mutation observers, and where new nodes are made. A handle:
/// copies share one document, compared by identity; see the file description for lifetimes.
class QUILL_API Document : public FileResource {
public:
    /// An empty document: no root, contentType "text/html; charset=utf-8", preamble
    /// "<!DOCTYPE html>\n", not lenient.
    Document();
    /// The defaults above, then parse(text, caseSensitive, strict, "UTF-8"). Take `text` by value:
    /// pass an rvalue to hand the buffer over without a copy. Throws what parse throws.
    Document(std::string text, bool caseSensitive, bool strict);
    /// The same with the extensions `options` turns on: parse(text, caseSensitive, strict,
    /// "UTF-8", options).
    Document(std::string text, bool caseSensitive, bool strict, const LoadOptions& options);
    /// The same for UTF-8 bytes the document takes over without a copy (for example a private
    /// mapping of a file); they are released when the document and all its nodes are gone.
    Document(OwnedBytes text, bool caseSensitive, bool strict);
    /// The same with the extensions `options` turns on (webEncodings plays no part: the bytes are
    /// UTF-8).
    Document(OwnedBytes text, bool caseSensitive, bool strict, const LoadOptions& options);
    /// Another handle on `other`'s document.
    Document(const Document& other) noexcept;
    /// Takes over `other`'s document; `other` holds nothing afterwards (used again, it is a
    /// fresh empty Document), so a document moved to another thread leaves no hold behind.
    Document(Document&& other) noexcept;
    /// Makes this a handle on `other`'s document, letting go of the one it held.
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
    ///@{
    /// The root's operations of the same names. Throw Error when the document has no root.
    virtual Ref<Element> getElementById(std::string_view id) const;
    virtual Ref<Element> querySelector(std::string_view selector) const;
    virtual NodeList querySelectorAll(std::string_view selector) const;
    virtual NodeList elementsMatching(std::string_view selector) const;
    virtual NodeList getElementsByTagName(std::string_view tagName) const;
    ///@}
    /// The root's getElementsByTagNameNS; empty without a root.
    NodeList getElementsByTagNameNS(std::optional<std::string_view> namespaceURI,
                                    std::string_view localName) const;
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
    /// The nodes the document writes, in order: those a load kept before the root, the root, and
    /// those kept after it; the root alone after a load that kept nothing, empty without a root.
    /// The nodes around the root have no parent.
    NodeList childNodes() const;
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
    /// For XmlDocument: the XML content type and preamble.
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
/// preamble (empty when the load keeps the input's declaration or doctype); the text is read
/// strictly and case-sensitively as UTF-8.
class QUILL_API XmlDocument : public Document {
public:
    /// An XML document loaded from UTF-8 `text`. Throws what Document's text constructor throws.
    explicit XmlDocument(std::string text);
    /// The same for UTF-8 bytes the document takes over without a copy (see Document).
    explicit XmlDocument(OwnedBytes text);
    /// The same with the extensions `options` turns on (webEncodings plays no part: the text is
    /// UTF-8), for example XmlDocument(text, {.keep = Keep::everything}).
    XmlDocument(std::string text, const LoadOptions& options);
    /// The same for bytes taken over without a copy.
    XmlDocument(OwnedBytes text, const LoadOptions& options);
};

} // namespace quill::dom
