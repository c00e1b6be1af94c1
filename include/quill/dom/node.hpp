/// @file
/// The node classes of the tree: Element and the classes derived from it, the lists that tree
/// operations take and return, and the change record a node reports to its document.
///
/// Lifetimes follow ref.hpp: a node lives while a child list, a document or a handle refers to it;
/// hold it with Ref<T> to keep it. References and raw pointers returned here are valid while the
/// node they name is still referred to (a child is, while it sits in the list). Views of stored
/// strings (std::string_view) are valid until that value changes. Single-threaded.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/ref.hpp"
#include "quill/dom/source_location.hpp"
#include "quill/dom/text.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quill::dom {

class CssStyle;
class Document;
class ElementStream;
class ElementStyle;
class Event;
class Form;
class Link;
class Table;
class TableCell;
class TableRow;
class TextNode;

namespace css {
class SelectorList;
} // namespace css

namespace detail {
class Region;
struct DocumentData;
struct RareData;
struct NodeAccess;
struct ChildArray;
struct Lifetime;
struct LifetimeCheck;
} // namespace detail

/// Node type codes: `nodeType()` of elements is 1, of text nodes 3, of raw-source nodes 100. The
/// nodes that only a load keeping them makes (see Keep in document.hpp) report the standard codes:
/// 7 for processing instructions and the XML declaration, 8 for comments, 10 for document type
/// declarations.
enum class NodeType : int {
    Text = 3,
    Element = 1,
    RawSource = 100,
    ProcessingInstruction = 7,
    Comment = 8,
    DocumentType = 10
};

/// The eight tag names whose elements are created as empty-element tags ("<br />"). Compared
/// exactly and case-sensitively.
inline constexpr std::string_view emptyTagNames[] = {"img", "hr",   "input", "br",
                                                     "col", "link", "meta",  "source"};
/// True when `tagName` is one of emptyTagNames.
QUILL_API bool isEmptyTagName(std::string_view tagName) noexcept;

/// What a DomMutationEvent reports.
enum class DomMutationOperations : int {
    attributeSet = 0,
    attributeRemoved = 1,
    childAppended = 2
};

/// The record a node hands to its owner document when one of its attributes or children changes.
struct QUILL_API DomMutationEvent {
    DomMutationOperations operation; ///< what changed
    Ref<Element> target;             ///< the element that changed
    Ref<Element> related;            ///< the appended child, for childAppended; empty otherwise
    Ref<Element> related2;           ///< always empty
    std::string relatedString;  ///< the attribute name for the attribute operations; else empty
    std::string relatedString2; ///< the new value for attributeSet; else empty
};

/// An event handler: called with the element being served and the event.
using EventHandler = std::function<void(Element&, Event&)>;
/// Handlers per event name, in registration order.
using ListenerMap = std::map<std::string, std::vector<EventHandler>, std::less<>>;
/// One default action per event name.
using ActionMap = std::map<std::string, EventHandler, std::less<>>;

/// A piece of markup, marking text as markup where an operation takes either (innerHTML,
/// appendNewChild): `Html{"<b>x</b>"}`.
struct QUILL_API Html {
    std::string source; ///< the markup
};

/// One attribute as stored: name and value, both unescaped.
struct QUILL_API AttributeView {
    std::string_view name;  ///< the attribute name
    std::string_view value; ///< its value (empty for an attribute without one)
};

/// A read-only view of an element's child list (the list itself, not a copy). Iterates as
/// Element&, with random access; a borrowed view, so `children() | std::views::reverse` works.
/// Invalidated, with its iterators, by any change to that child list.
class QUILL_API ChildList {
public:
    /// A random-access iterator over the node pointers; dereferences to Element&.
    class QUILL_API iterator {
    public:
        ///@{
        /// What a random-access iterator has: its traits, construction, dereference, moves,
        /// arithmetic and comparison.
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = Element*;
        using reference = Element&;
        iterator() = default;
        explicit iterator(Element* const* p)
            : p_(p) {}
        Element& operator*() const { return **p_; }
        Element* operator->() const { return *p_; }
        Element& operator[](difference_type n) const { return *p_[n]; }
        iterator& operator++() {
            ++p_;
            return *this;
        }
        iterator operator++(int) {
            auto t = *this;
            ++p_;
            return t;
        }
        iterator& operator--() {
            --p_;
            return *this;
        }
        iterator operator--(int) {
            auto t = *this;
            --p_;
            return t;
        }
        iterator& operator+=(difference_type n) {
            p_ += n;
            return *this;
        }
        iterator& operator-=(difference_type n) {
            p_ -= n;
            return *this;
        }
        ///@}
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return a.p_ - b.p_;
        }
        friend bool operator==(const iterator&, const iterator&) = default;
        friend auto operator<=>(const iterator&, const iterator&) = default;

    private:
        Element* const* p_ = nullptr;
    };

    ChildList() = default;
    /// The `size` pointers at `data`, viewed.
    ChildList(Element* const* data, std::size_t size)
        : data_(data)
        , size_(size) {}
    ///@{
    /// The children: how many, none, the one at `i`, and iterators from the first to past the last.
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    Element& operator[](std::size_t i) const { return *data_[i]; }
    iterator begin() const { return iterator(data_); }
    iterator end() const { return iterator(data_ + size_); }
    ///@}
    /// The underlying pointers, for code that needs them.
    std::span<Element* const> pointers() const noexcept { return {data_, size_}; }

private:
    Element* const* data_ = nullptr;
    std::size_t size_ = 0;
};

/// An owned list of nodes, as queries return and list-taking operations accept. Holds every node in
/// it as a Ref does, so the nodes stay valid while the list exists. Iterates as Element&.
class QUILL_API NodeList {
public:
    /// Iterates as Element&.
    using iterator = ChildList::iterator;

    NodeList() = default;
    ///@{
    /// A list of the non-null nodes given, in order; copies hold the same nodes again; a move
    /// takes the holds over.
    NodeList(std::initializer_list<Ref<Element>> nodes);
    NodeList(const NodeList& other);
    NodeList(NodeList&& other) noexcept = default;
    NodeList& operator=(NodeList other) noexcept;
    ///@}
    ~NodeList();

    ///@{
    /// The nodes: how many, none, the one at `i`, the first and last (the list must not be empty),
    /// and iterators from the first to past the last.
    std::size_t size() const noexcept { return nodes_.size(); }
    bool empty() const noexcept { return nodes_.empty(); }
    Element& operator[](std::size_t i) const { return *nodes_[i]; }
    Element& front() const { return *nodes_.front(); }
    Element& back() const { return *nodes_.back(); }
    iterator begin() const { return iterator(nodes_.data()); }
    iterator end() const { return iterator(nodes_.data() + nodes_.size()); }
    ///@}
    /// Appends `node` and holds it.
    void push_back(Element& node);
    /// Room for `n` nodes without growing again.
    void reserve(std::size_t n) { nodes_.reserve(n); }
    /// The underlying pointers, held by the list.
    std::span<Element* const> pointers() const noexcept { return nodes_; }

private:
    std::vector<Element*> nodes_;
};

/// The "data-" attributes of one element by camel-case name: dataset()["userId"] is the attribute
/// "data-user-id". Refers to the element without owning it; valid as long as the element is. An
/// Entry copies the view, so it may outlive the DataSet that made it.
class QUILL_API DataSet {
public:
    /// Access by index: reads like get(), assigns like set().
    class QUILL_API Entry {
    public:
        /// The value, as DataSet::get reads it.
        operator std::optional<std::string_view>() const { return value(); }
        /// The same, by name.
        std::optional<std::string_view> value() const { return DataSet(*element_).get(name_); }
        /// Sets the value, as DataSet::set does.
        Entry& operator=(std::string_view v) {
            DataSet(*element_).set(name_, v);
            return *this;
        }

    private:
        friend class DataSet;
        Entry(Element* element, std::string name)
            : element_(element)
            , name_(std::move(name)) {}
        /// The element itself, not the DataSet: that is usually a temporary.
        Element* element_;
        std::string name_;
    };

    /// The data set of `element`.
    explicit DataSet(Element& element) noexcept
        : element_(&element) {}
    /// The value of "data-" + camelToHyphenated(name), or no value when absent.
    std::optional<std::string_view> get(std::string_view name) const;
    /// Sets "data-" + camelToHyphenated(name) to `value` and returns `value`.
    std::string set(std::string_view name, std::string_view value) const;
    /// The entry called `name`, to read or assign.
    Entry operator[](std::string_view name) const { return Entry(element_, std::string(name)); }

private:
    Element* element_;
};

/// Replaces each ASCII capital letter by "-" and its lower-case form: "fooBar" -> "foo-bar".
QUILL_API std::string camelToHyphenated(std::string_view name);

/// Every node of a tree is an Element or derives from it. Created only through factories
/// (Element::create, Document::createElement, ...), which return Ref handles; nodes are never
/// copied or destroyed individually.
class QUILL_API Element {
public:
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    /// A new element of the class that fits `tagName` ("a" Link, "td"/"th" TableCell, "tr"
    /// TableRow, "form" Form, "table" Table, otherwise Element), with emptyElementTag set exactly
    /// when the name is in emptyTagNames. It has no owner document and no parent, and is freed
    /// when nothing refers to it any more.
    static Ref<Element> create(std::string_view tagName);
    /// create(tagName), then filled in by tag name when `childInfo` is given (otherwise both
    /// arguments are ignored): "a" inner text and "href" = childInfo2; "img" "src" and "alt";
    /// "link" "href" and "rel"; "meta" "name" and "content"; "source" "src" and "type"; "input"
    /// "type" = "hidden", "name" and "value"; "option" inner text and "value"; "audio" a "source"
    /// child for a non-empty childInfo and a text child childInfo2; "style" and "script" raw
    /// content (childInfo2 ignored); any other name inner text and, when childInfo2 is not
    /// empty, that class. Attributes are set with setAttribute, so its rules apply.
    static Ref<Element> create(std::string_view tagName, std::optional<std::string_view> childInfo,
                               std::optional<std::string_view> childInfo2 = std::nullopt);
    /// An element of the class that fits `tagName` (as create(tagName) chooses it) owned by
    /// `ownerDocument` (none: detached, in a region of its own), holding `attributes` as given (a
    /// repeated name keeps its first place and its last value; nothing is lower-cased or
    /// filtered) and the given emptyElementTag flag. Throws Error past 65535 attributes.
    static Ref<Element> create(const Document* ownerDocument, std::string_view tagName,
                               std::span<const AttributeView> attributes = {},
                               bool emptyElementTag = false);
    /// The same, detached, with emptyElementTag set exactly when the name is in emptyTagNames.
    static Ref<Element> create(std::string_view tagName, std::span<const AttributeView> attributes);

    /// The stored tag name, exactly as given at creation ("#text", "#raw", "#fragment" for the node
    /// classes without a tag).
    std::string_view tagName() const noexcept { return {tagData_, tagSize_}; }
    /// Whether the element is written as an empty-element tag.
    bool emptyElementTag() const noexcept { return emptyElementTag_; }
    /// The element that holds this node in its child list; null when detached (or when that
    /// element's document has been freed).
    Element* parentNode() const noexcept { return parentNode_; }
    /// The document the node belongs to, if any.
    std::optional<Document> ownerDocument() const;
    /// The attributes in insertion order. Invalidated by attribute changes.
    std::span<const AttributeView> attributes() const noexcept;
    /// Handlers registered without capture; empty when none.
    const ListenerMap& bubbleListeners() const noexcept;
    /// Handlers registered with capture; empty when none.
    const ListenerMap& captureListeners() const noexcept;
    /// The default action per event name; callers fill it directly.
    ActionMap& defaultActions();

    /// The node's markup, as writeMarkup writes it into a fresh buffer: an element's tag,
    /// attributes and content, a text node's text escaped, a raw-source node's source unchanged,
    /// a fragment's children. Throws UtfError when text to escape is not valid UTF-8.
    virtual std::string toString() const;
    /// Registers `handler` for `eventName` ("onclick" and "click" name the same event) in the
    /// capture list when `useCapture`, else in the bubble list. Duplicates are kept.
    virtual void addEventListener(std::string_view eventName, EventHandler handler,
                                  bool useCapture = false);
    ///@{
    /// The first / last node of the child list, or null when it is empty.
    virtual Element* firstChild() const;
    virtual Element* lastChild() const;
    ///@}
    ///@{
    /// The nearest preceding / following sibling (all node kinds) that qualifies: with no filter
    /// any node, with "*" any non-text node, else a node whose tagName equals the filter. Null when
    /// none qualifies or the node has no parent.
    virtual Element* previousSibling(std::optional<std::string_view> tagName = std::nullopt) const;
    virtual Element* nextSibling(std::optional<std::string_view> tagName = std::nullopt) const;
    ///@}
    /// The first node of subtree() whose "id" attribute (absent reads as "") equals `id`.
    virtual Ref<Element> getElementById(std::string_view id) const;
    /// The first result of elementsMatching(selector), or null. Throws SelectorError for a
    /// selector the engine refuses.
    virtual Ref<Element> querySelector(std::string_view selector) const;
    /// Exactly elementsMatching(selector).
    virtual NodeList querySelectorAll(std::string_view selector) const;
    /// The matches of each selector of the comma-separated list, in finding order, repeats removed
    /// per selector. This element is itself a candidate. Throws SelectorError for a refused
    /// selector.
    virtual NodeList elementsMatching(std::string_view selector) const;
    /// elementsMatching("." + className); the argument is read as selector text.
    virtual NodeList getElementsByClassName(std::string_view className) const;
    /// Every node of subtree() (all kinds, this node first) whose tagName equals `tagName`
    /// exactly; lower-cased first in a lenient document.
    virtual NodeList getElementsByTagName(std::string_view tagName) const;
    /// The value, or no value when the attribute is absent (distinct from an empty value). The
    /// name is lower-cased first in a lenient document.
    virtual std::optional<std::string_view> getAttribute(std::string_view name) const;
    /// Stores `value` under `name` (replacing an earlier value, keeping its place) and reports
    /// attributeSet. For "href" and "src", leading "javascript:"/"vbscript:" prefixes are removed.
    virtual Element& setAttribute(std::string_view name, std::string_view value);
    /// Whether the attribute is present, whatever its value.
    virtual bool hasAttribute(std::string_view name) const;
    /// Removes the attribute if present and reports attributeRemoved in every case.
    virtual Element& removeAttribute(std::string_view name);
    /// The "class" attribute, or "" when absent.
    virtual std::string_view className() const;
    /// Sets "class" through setAttribute.
    virtual Element& className(std::string_view value);
    /// The child list itself, all node kinds in order.
    virtual ChildList children() const;
    /// The same list as children().
    virtual ChildList childNodes() const;
    /// className() split at every single space; empty pieces kept, "" gives no pieces.
    virtual std::vector<std::string> classes() const;
    /// Adds `name` to "class" unless hasClass(name).
    virtual Element& addClass(std::string_view name);
    /// Removes every class piece equal to `name`.
    virtual Element& removeClass(std::string_view name);
    /// Whether `name` is one of the pieces of classes().
    virtual bool hasClass(std::string_view name) const;
    /// The "data-" attribute view of this element.
    virtual DataSet dataset();
    /// The view of the "style" attribute by property name (see style.hpp).
    virtual ElementStyle style();
    /// setAttribute("style", text), then style().
    virtual ElementStyle style(std::string_view text);
    /// The style this element keeps: built on first use from "style", then "width", "height",
    /// "bgcolor", "text" (on "body" only) and "color" as declarations, and changed only by style
    /// sheets applied later; attribute changes after the first call are not seen. Valid as long as
    /// the element is.
    virtual CssStyle& resolvedStyle();
    /// Empties the child list without detaching the removed nodes. Returns this element.
    virtual Element& clearChildren();
    /// Appends create(tagName, childInfo, childInfo2) with appendChild and returns it.
    virtual Element& appendNewChild(std::string_view tagName,
                                    std::optional<std::string_view> childInfo = std::nullopt,
                                    std::optional<std::string_view> childInfo2 = std::nullopt);
    /// Inserts create(tagName, childInfo, childInfo2) directly after this node in its parent and
    /// returns it. Throws Error("node has no parent") when detached.
    virtual Element& insertNewSibling(std::string_view tagName,
                                      std::optional<std::string_view> childInfo = std::nullopt,
                                      std::optional<std::string_view> childInfo2 = std::nullopt);
    /// Creates an element by `tagName`, appends `child` to it, appends it here; returns it.
    virtual Element& appendNewChild(std::string_view tagName, const Ref<Element>& child);
    /// Appends create(tagName), then sets its content with innerHTML(markup); returns it. The
    /// markup is parsed first: when it fails to parse nothing is appended.
    virtual Element& appendNewChild(std::string_view tagName, const Html& markup);
    /// Appends `node` (clearing emptyElementTag), makes this its parent and reports
    /// childAppended. Does not take `node` out of a previous parent's list. Throws Error when
    /// `node` is null, when this is a text or raw-source node, or when `node` is this element or
    /// one of its ancestors. Returns `node`.
    virtual Element& appendChild(const Ref<Element>& node);
    /// appendChild for each node, in order.
    virtual void appendAll(const NodeList& nodes);
    ///@{
    /// Inserts `node` before / after the first occurrence of `reference`; when `reference` is not a
    /// child nothing changes. Returns `node`.
    virtual Element& insertBefore(const Ref<Element>& reference, const Ref<Element>& node);
    virtual Element& insertAfter(const Ref<Element>& reference, const Ref<Element>& node);
    ///@}
    /// Puts `replacement` in the place of the child `existing` (which is detached). Returns
    /// `existing`. Throws Error("no such child") when `existing` is not a child.
    virtual Element& replaceChild(const Ref<Element>& existing, const Ref<Element>& replacement);
    /// Appends a new text node holding `text` unchanged. Returns it.
    virtual TextNode& appendTextNode(std::string_view text);
    /// A new list of the children whose nodeType() is 1.
    virtual NodeList elementChildren() const;
    /// Parses `markup` as loose, case-insensitive content (names lower-cased, references decoded
    /// loosely), appends the nodes at the end of the child list and returns them; they and
    /// everything below them get this node's owner document. Nothing is reported and
    /// emptyElementTag is kept. Throws what loose parsing throws (an unclosed "script"), and Error
    /// for a text or raw-source node, changing nothing.
    virtual NodeList appendMarkup(std::string_view markup);
    /// Removes this node from its parent and appends it to `newParent`. Throws Error when it has
    /// no parent.
    virtual void moveTo(const Ref<Element>& newParent);
    /// Inserts `node` directly after `reference`; nothing when `reference` is not a child.
    virtual void placeAfter(const Ref<Element>& node, const Ref<Element>& reference);
    /// Moves every child of `source` here, at the end or before `before`, and returns them.
    /// Throws Error, changing nothing, when `before` is given and is not a child.
    virtual NodeList takeChildrenFrom(const Ref<Element>& source,
                                      const Ref<Element>& before = nullptr);
    /// Puts `node` at the front of the child list. Returns `node`.
    virtual Element& prepend(const Ref<Element>& node);
    /// Appends the markup of the children, in order, to `buffer`; returns the range appended
    /// (empty without children). Throws UtfError when text to escape is not valid UTF-8.
    virtual TextBuffer::Span writeChildrenMarkup(TextBuffer& buffer) const;
    /// Replaces the children by `markup` parsed as for appendMarkup, and clears emptyElementTag;
    /// empty markup only empties the child list. The old children are dropped without being
    /// detached, nothing is reported. Throws as appendMarkup does, changing nothing. Returns this.
    virtual Element& innerHTML(std::string_view markup);
    /// innerHTML(markup.source).
    virtual Element& innerHTML(const Html& markup);
    /// Puts `markup`, parsed as for innerHTML, in this node's place in its parent and returns the
    /// new nodes; this node is left detached and empty (empty markup just removes it). Throws
    /// Error("node has no parent") when detached, and as innerHTML does, changing nothing.
    virtual NodeList outerHTML(std::string_view markup);
    /// The same as toString().
    virtual std::string outerHTML() const;
    /// Replaces all children by one raw-source node holding `source`, written out unchanged.
    virtual void rawContent(std::string_view source);
    /// Puts `replacement` in the place of `existing`. Returns `replacement`. Throws
    /// Error("no such child").
    virtual Element& swapChild(const Ref<Element>& existing, const Ref<Element>& replacement);
    /// Removes `node` from the child list and detaches it. Throws Error("no such child").
    virtual Element& removeChild(const Ref<Element>& node);
    /// Detaches and removes every child; returns them.
    virtual NodeList removeChildren();
    /// Replaces `existing` by `replacements` in order (an empty list removes it). Throws
    /// Error("no such child").
    virtual void replaceChild(const Ref<Element>& existing, const NodeList& replacements);
    /// Puts this element's children in its own place in its parent; leaves it empty and detached.
    virtual void replaceWithChildren();
    /// Removes this node from its parent, if it has one. Returns this node.
    virtual Element& remove();
    /// Puts `wrapper` in this node's place and appends this node to it. Returns `wrapper`.
    virtual Element& wrapWith(const Ref<Element>& wrapper);
    /// Puts `node` (taken out of its previous parent) in this node's place. Returns `node`.
    virtual Element& replaceWith(const Ref<Element>& node);
    /// The same as classes().
    virtual std::vector<std::string> classNameList() const;
    /// The text of the text-node children before the first child of another kind.
    virtual std::string leadingText() const;
    /// The concatenated text of every text node below this node, in document order, unchanged.
    virtual std::string innerText() const;
    /// Replaces the children by one text node holding `text` unchanged (also when empty) and
    /// clears emptyElementTag. The old children are dropped without being detached; nothing is
    /// reported. Throws Error for a text or raw-source node. Returns this element.
    virtual Element& innerText(std::string_view text);
    /// The text of the text-node children, in order (nothing below them).
    virtual std::string ownText() const;
    /// Replaces the text of the first text-node child, or appends a text node when there is none.
    virtual void ownText(std::string_view text);
    /// Replaces this node in its parent by a text node holding `text`; returns the text node.
    virtual TextNode& outerText(std::string_view text);
    /// The same as innerText().
    virtual std::string outerText() const;
    /// A copy of this node and everything below it (elements copy as plain Element).
    virtual Ref<Element> cloneDeep() const;
    /// cloneDeep() when `deep`, else a copy without children.
    virtual Ref<Element> cloneNode(bool deep) const;
    /// "" for elements, the text for text nodes, the source for raw-source nodes.
    virtual std::string_view nodeValue() const;
    /// 1, 3 or 100.
    virtual int nodeType() const;
    /// Appends this node's markup to `buffer` and returns the range appended. An element writes
    /// "<", its tag name, each attribute as ` name="value"` (the value escaped) in insertion
    /// order, then " />" when emptyElementTag is set (its children are not written), else ">",
    /// its children's markup and "</name>". Text is escaped with encodeEntities. Throws UtfError
    /// when text to escape is not valid UTF-8; the buffer may then hold part of the markup.
    virtual TextBuffer::Span writeMarkup(TextBuffer& buffer) const;
    /// A pre-order walk of this node and everything below it, this node first.
    virtual ElementStream subtree() const;

    /// The markup of the children, as writeChildrenMarkup writes it into a fresh buffer.
    std::string innerHTML() const;
    /// A null child: appendNewChild(tagName, Ref<Element>()), which throws Error.
    Element& appendNewChild(std::string_view tagName, std::nullptr_t) {
        return appendNewChild(tagName, Ref<Element>());
    }

    /// Where this node started in the text it was parsed from: the "<" of an element's start tag
    /// (also for an element the loose parser closed or moved), the first byte of a text node (the
    /// "<![CDATA[" of a CDATA section, the "<" of a stray end tag kept as text), the first byte of
    /// a raw-source node's content, the "<" of markup a load keeps as a node (a comment, ...).
    /// Counted in the UTF-8 text the parser read, so after any conversion from another encoding.
    /// Kept through moves and edits of attributes and children; none once a text node's text is
    /// replaced, and none for nodes made by calls: created, cloned, imported, set through innerHTML
    /// and its kin, or the skeleton of a loose load that found no element. The line index is built
    /// on the first question for each text.
    std::optional<TextPosition> sourcePosition() const;

    /// Throws ElementNotFoundException naming `where` when querySelector(selector) finds nothing.
    Element& requireFirstMatch(std::string_view selector,
                               SourceLocation where = SourceLocation::current()) const;

    /// Whether this node matches the standard CSS selector list `selector` (quill/dom/css.hpp;
    /// not the dialect querySelector reads). False for text, raw-source and fragment nodes.
    /// Throws css::SelectorSyntaxError for text the standard engine does not know.
    bool matches(std::string_view selector) const;
    /// Whether this node matches the compiled `selector`.
    bool matches(const css::SelectorList& selector) const;
    /// The nearest of this node and its ancestors that matches the standard CSS selector list
    /// `selector`, or an empty Ref. Throws css::SelectorSyntaxError as matches does.
    Ref<Element> closest(std::string_view selector) const;
    /// The nearest of this node and its ancestors that matches the compiled `selector`.
    Ref<Element> closest(const css::SelectorList& selector) const;

    /// Namespaces, read on demand from the xmlns declarations in scope (nothing is stored, and
    /// tagName, getElementsByTagName and the dialect are unaffected). In a document loaded
    /// case-sensitively, and for nodes without a document, a tag name "p:l" with both parts
    /// non-empty has the prefix "p" and the local name "l"; in a lenient document the tag name is
    /// never split. Text, raw-source and fragment nodes have no prefix and no namespace; their
    /// local name is their tag name.
    ///
    /// The local name: the tag name after its prefix and colon, else the whole tag name.
    std::string_view localName() const noexcept;
    /// The prefix of the tag name, or none.
    std::optional<std::string_view> prefix() const noexcept;
    /// The namespace URI bound to the prefix (to the default namespace when there is none) by the
    /// nearest "xmlns:prefix" (or "xmlns") attribute on this node or an ancestor; "xml" and
    /// "xmlns" are bound as XML fixes them. None when no declaration is in scope or the nearest
    /// is empty; in a lenient document an element with no default namespace in scope is in the
    /// XHTML namespace. The view is into the declaring attribute's value, valid until it changes.
    std::optional<std::string_view> namespaceURI() const;
    /// The namespace URI `prefix` is bound to here (none or empty: the default namespace), by the
    /// rules of namespaceURI; none when it is not bound.
    std::optional<std::string_view>
    lookupNamespaceURI(std::optional<std::string_view> prefix) const;
    /// Every element of subtree() (this node first, as getElementsByTagName) whose namespaceURI
    /// and localName equal the arguments; "*" matches any namespace or any local name, and none
    /// or "" matches elements in no namespace.
    NodeList getElementsByTagNameNS(std::optional<std::string_view> namespaceURI,
                                    std::string_view localName) const;

    ///@{
    /// One-line attribute properties, named by their attribute. The getter returns
    /// getAttribute(name): no value when absent. The setter, given a value, calls
    /// setAttribute(name, value) (given none, changes nothing); either way it returns
    /// getAttribute(name) afterwards.
    std::optional<std::string_view> src() const;
    std::optional<std::string_view> src(std::optional<std::string_view> value);
    std::optional<std::string_view> type() const;
    std::optional<std::string_view> type(std::optional<std::string_view> value);
    std::optional<std::string_view> alt() const;
    std::optional<std::string_view> alt(std::optional<std::string_view> value);
    std::optional<std::string_view> href() const;
    std::optional<std::string_view> href(std::optional<std::string_view> value);
    std::optional<std::string_view> rel() const;
    std::optional<std::string_view> rel(std::optional<std::string_view> value);
    std::optional<std::string_view> value() const;
    std::optional<std::string_view> value(std::optional<std::string_view> value);
    std::optional<std::string_view> name() const;
    std::optional<std::string_view> name(std::optional<std::string_view> value);
    std::optional<std::string_view> content() const;
    std::optional<std::string_view> content(std::optional<std::string_view> value);
    std::optional<std::string_view> id() const;
    std::optional<std::string_view> id(std::optional<std::string_view> value);
    std::optional<std::string_view> width() const;
    std::optional<std::string_view> width(std::optional<std::string_view> value);
    std::optional<std::string_view> height() const;
    std::optional<std::string_view> height(std::optional<std::string_view> value);
    std::optional<std::string_view> bgcolor() const;
    std::optional<std::string_view> bgcolor(std::optional<std::string_view> value);
    std::optional<std::string_view> text() const;
    std::optional<std::string_view> text(std::optional<std::string_view> value);
    std::optional<std::string_view> color() const;
    std::optional<std::string_view> color(std::optional<std::string_view> value);
    std::optional<std::string_view> checked() const;
    std::optional<std::string_view> checked(std::optional<std::string_view> value);
    std::optional<std::string_view> selected() const;
    std::optional<std::string_view> selected(std::optional<std::string_view> value);
    ///@}

protected:
    /// The class a node is made as: plain elements, fragments, the element classes, and (from
    /// `text` on, never with children) text, raw source and the nodes a load keeps around markup.
    enum class Kind : std::uint8_t {
        element,
        fragment,
        link,
        form,
        table,
        row,
        cell,
        text,
        raw,
        comment,
        instruction,
        declaration,
        doctype
    };

    /// Made only by the library's factory, in region memory whose page is 2^pageShift bytes.
    Element(std::uint8_t pageShift, Kind kind, std::string_view tagName);
    /// Nodes are freed by their region (one by one or in bulk); destructors never run. Virtual all
    /// the same, so that a class with virtual members has a virtual destructor
    /// (-Wnon-virtual-dtor).
    virtual ~Element() = default;

    /// Reports a change to the owner document, when there is one.
    void notifyMutation(DomMutationOperations operation, std::string_view relatedString = {},
                        std::string_view relatedString2 = {}, Element* related = nullptr,
                        Element* related2 = nullptr);

private:
    friend struct detail::NodeAccess;
    friend struct detail::ChildArray;
    friend struct detail::Lifetime;
    friend struct detail::LifetimeCheck;

    bool hasChildStorage() const noexcept { return kind_ < Kind::text; }
    /// The region holding this node, found from the node's address (see Region::ofAddress).
    detail::Region& region() const noexcept;
    /// The owner document's state, or null.
    detail::DocumentData* ownerData() const noexcept;

    /// 64 bytes with the vtable pointer: the tree's memory is mostly nodes.
    Element* parentNode_ = nullptr;
    const char* tagData_;
    /// Text and raw-source nodes never have children; their string lives in the child fields.
    union {
        Element** children_ = nullptr;
        const char* textData_;
    };
    AttributeView* attributes_ = nullptr;
    std::uint32_t tagSize_;
    union {
        std::uint32_t childCount_ = 0;
        std::uint32_t textSize_;
    };
    /// Holds on this node: child-list slots, handles, the document whose root it is, and
    /// children held from outside the lists (see the lifetime rules in ref.hpp).
    std::uint32_t refs_ = 0;
    /// Where the node was last seen in its parent's child list; checked before it is trusted.
    std::uint32_t position_ = 0;
    std::uint16_t attributeCount_ = 0;
    /// Child-list slots among refs_.
    std::uint16_t slots_ = 0;
    Kind kind_;
    /// log2 of the size of the region page that holds this node.
    std::uint8_t pageShift_;
    bool emptyElementTag_ : 1 = false;
    /// The attribute array and its strings are blocks that attribute changes may hand back.
    bool attributesOwned_ : 1 = false;
    /// The owner document is not the region's own document; the region keeps it aside.
    bool foreignOwner_ : 1 = false;
    /// The child array is a reusable block whose capacity is a power of two of at least 4.
    bool childBlock_ : 1 = false;
    /// The text (of a text or raw-source node) and the tag name are blocks freed with the node.
    bool textOwned_ : 1 = false;
    bool tagOwned_ : 1 = false;
    /// The region keeps listeners, default actions or other rare state for this node.
    bool hasRare_ : 1 = false;
    /// Nothing refers to the node: it waits to be freed unless something takes it up again.
    bool zombie_ : 1 = false;
    /// The node holds its parentNode (it is held from outside the lists).
    bool backHeld_ : 1 = false;
    /// Marked while the node is freed with the node above it (set and cleared within one free).
    bool going_ : 1 = false;
    /// The region keeps the markup this node was read from (a start tag or a text as written).
    bool sourceForm_ : 1 = false;
    /// The child array holds white-space runs that become text nodes when first asked for.
    bool lazyText_ : 1 = false;
};

/// A run of character data, held decoded.
class QUILL_API TextNode : public Element {
public:
    /// A text node owned by `ownerDocument` (none: detached) holding
    /// `text` unchanged.
    static Ref<TextNode> create(const Document* ownerDocument, std::string_view text);
    /// A text node holding `text` with character references decoded: strictly when
    /// `ownerDocument` is given and not lenient, loosely otherwise. Throws as decodeEntities does.
    static Ref<TextNode> fromMarkupText(const Document* ownerDocument, std::string_view text);

    /// The text.
    std::string_view contents() const noexcept;
    /// Replaces the text.
    void contents(std::string_view text);

    Element& appendChild(const Ref<Element>& node) override;
    Ref<Element> cloneDeep() const override;
    Ref<Element> cloneNode(bool deep) const override;
    std::string_view nodeValue() const override;
    int nodeType() const override;
    /// The text escaped with encodeEntities; nothing for empty text.
    TextBuffer::Span writeMarkup(TextBuffer& buffer) const override;

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

/// Markup held as text: never escaped, parsed or decoded again.
class QUILL_API RawSource : public Element {
public:
    /// A raw-source node holding a copy of `source`, owned by `ownerDocument` (none: detached, in a
    /// region of its own).
    static Ref<RawSource> create(const Document* ownerDocument, std::string_view source);
    /// The source text.
    std::string_view source() const noexcept;

    Element& appendChild(const Ref<Element>& node) override;
    Ref<Element> cloneDeep() const override;
    Ref<Element> cloneNode(bool deep) const override;
    std::string_view nodeValue() const override;
    int nodeType() const override;
    /// The source, unchanged.
    TextBuffer::Span writeMarkup(TextBuffer& buffer) const override;

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

/// Markup that a load keeping it (Keep in document.hpp) holds as written: a comment
/// ("#comment"), a processing instruction ("#processing-instruction"), the XML declaration
/// ("#xml-declaration") or a document type or other "<!" declaration ("#doctype"). It has no
/// children, is written back unchanged, contributes nothing to innerText, and no query or
/// selector matches it.
class QUILL_API KeptMarkup : public Element {
public:
    /// The markup exactly as read, delimiters included ("<!-- x -->").
    std::string_view source() const noexcept;

    Element& appendChild(const Ref<Element>& node) override;
    Ref<Element> cloneDeep() const override;
    Ref<Element> cloneNode(bool deep) const override;
    /// A comment's text between "<!--" and "-->"; an instruction's or declaration's data (after
    /// its target and the white space that follows it, up to "?>"); "" for a doctype.
    std::string_view nodeValue() const override;
    /// 8 for a comment, 7 for an instruction or the XML declaration, 10 for a doctype.
    int nodeType() const override;

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

/// A comment kept by a load ("#comment", nodeType 8).
class QUILL_API Comment : public KeptMarkup {
public:
    /// A comment owned by `ownerDocument` (none: detached) written as "<!--" + text + "-->".
    /// Throws Error when `text` holds "--" or ends in "-", which would not read back as one
    /// comment.
    static Ref<Comment> create(const Document* ownerDocument, std::string_view text);

private:
    friend struct detail::NodeAccess;
    using KeptMarkup::KeptMarkup;
};

/// A processing instruction or the XML declaration kept by a load (nodeType 7).
class QUILL_API ProcessingInstruction : public KeptMarkup {
private:
    friend struct detail::NodeAccess;
    using KeptMarkup::KeptMarkup;
};

/// A document type declaration (or another "<!" declaration) kept by a load (nodeType 10).
class QUILL_API DocumentType : public KeptMarkup {
private:
    friend struct detail::NodeAccess;
    using KeptMarkup::KeptMarkup;
};

/// A list of nodes without a tag of its own ("#fragment").
class QUILL_API DocumentFragment : public Element {
public:
    /// An empty fragment owned by `ownerDocument` (none: detached, in a region of its own).
    static Ref<DocumentFragment> create(const Document* ownerDocument = nullptr);
    /// The children's markup: a fragment writes no tag of its own.
    TextBuffer::Span writeMarkup(TextBuffer& buffer) const override;

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

} // namespace quill::dom

/// @cond
// A ChildList refers to a list it does not own: it is a view, and its iterators outlive it.
namespace std::ranges {
template <>
inline constexpr bool enable_view<quill::dom::ChildList> = true;
template <>
inline constexpr bool enable_borrowed_range<quill::dom::ChildList> = true;
} // namespace std::ranges
/// @endcond
