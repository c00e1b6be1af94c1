/// @file
/// Standard CSS selectors (Selectors Level 4 as browsers match them in a static document), beside
/// the library's own selector dialect, which querySelector and its kin keep using.
///
/// Supported: type and universal selectors with namespace prefixes (`ns|E`, `*|E`, `|E`);
/// `#id`; `.class`; attribute selectors `[a]`, `[a=v]`, `[a~=v]`, `[a|=v]`, `[a^=v]`, `[a$=v]`,
/// `[a*=v]` with identifier or quoted values, the `i` and `s` flags and namespace prefixes; the
/// combinators descendant, `>`, `+` and `~`; selector lists; `:not()`, `:is()`, `:where()`,
/// `:has()` with relative selectors; `:nth-child(An+B [of S])`, `:nth-last-child()`,
/// `:nth-of-type()`, `:nth-last-of-type()`; `:first-child`, `:last-child`, `:only-child`,
/// `:first-of-type`, `:last-of-type`, `:only-of-type`; `:root`, `:empty`, `:scope`, `:checked`,
/// `:disabled`, `:enabled`, `:link` and `:any-link`. Comments and CSS escapes are read as CSS
/// reads them. Anything else (pseudo-elements, unknown or dynamic pseudo-classes, bad syntax)
/// throws SelectorSyntaxError naming the byte position; nothing is ignored.
///
/// In a document loaded case-insensitively (`lenient`), type selectors and attribute names match
/// as that document stores names (lower case), and the values of the attributes HTML compares
/// without regard to case (`type`, `lang`, `rel`, ...) match ignoring ASCII case unless the
/// selector says `s`. Everywhere else names and values compare exactly. A type selector without a
/// prefix matches by local name in any namespace unless the prefix map declares a default
/// namespace (the empty prefix); see Element::localName and Element::namespaceURI for how an
/// element's name and namespace are read.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/node.hpp"
#include "quill/dom/ref.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quill::dom {

class Document;

namespace css {

namespace detail {
struct SelectorListData;
} // namespace detail

/// Namespace prefixes a selector may use, prefix -> namespace URI. The empty prefix names the
/// default namespace, which then applies to type and universal selectors written without a
/// prefix.
using NamespacePrefixes = std::map<std::string, std::string, std::less<>>;

/// A standard selector text that could not be read: what was wrong and the byte offset into the
/// selector text where it was found. The message is "Bad selector {TEXT} at position N: WHAT".
class QUILL_API SelectorSyntaxError : public SelectorError {
public:
    /// The failure for `selector`, found at byte `position`, `what` saying what was wrong.
    SelectorSyntaxError(std::string_view selector, std::size_t position, std::string_view what);
    std::string_view qualifiedName() const noexcept override {
        return "quill.dom.css.SelectorSyntaxError";
    }
    /// Byte offset into the selector text, counted from 0 (the text's length when it ended too
    /// early).
    std::size_t position() const noexcept { return position_; }
    /// What was wrong, without the selector and position.
    const std::string& reason() const noexcept { return reason_; }

private:
    std::size_t position_;
    std::string reason_;
};

/// A compiled selector list: parse once, match many times. Copies share the compiled form;
/// it holds no node and may be used with any tree.
class QUILL_API SelectorList {
public:
    /// Compiles `text`, resolving namespace prefixes through `prefixes`. Throws
    /// SelectorSyntaxError for text that is not a selector list this engine knows, and for a
    /// prefix that `prefixes` does not declare.
    explicit SelectorList(std::string_view text, const NamespacePrefixes& prefixes = {});

    /// The selector text as given.
    const std::string& text() const noexcept { return text_; }

    /// Whether `element` matches (`:scope` is the element itself). False for text, raw-source
    /// and fragment nodes.
    bool matches(const Element& element) const;
    /// The nearest of `element` and its ancestors that matches, or an empty Ref.
    Ref<Element> closest(const Element& element) const;
    /// The matching descendants of `scope` (not `scope` itself), in document order, each once.
    /// The whole tree counts for the match: "div p" also finds p elements whose div is above
    /// `scope`. `:scope` is `scope`.
    NodeList querySelectorAll(const Element& scope) const;
    /// The first of querySelectorAll(scope) in document order, or an empty Ref.
    Ref<Element> querySelector(const Element& scope) const;
    /// The matches among the document's root and its descendants (empty without a root).
    NodeList querySelectorAll(const Document& document) const;
    /// The first of querySelectorAll(document), or an empty Ref.
    Ref<Element> querySelector(const Document& document) const;

private:
    std::string text_;
    std::shared_ptr<const detail::SelectorListData> data_;
};

/// SelectorList(selector, prefixes).querySelectorAll(scope).
QUILL_API NodeList querySelectorAll(const Element& scope, std::string_view selector,
                                    const NamespacePrefixes& prefixes = {});
/// SelectorList(selector, prefixes).querySelector(scope).
QUILL_API Ref<Element> querySelector(const Element& scope, std::string_view selector,
                                     const NamespacePrefixes& prefixes = {});
/// SelectorList(selector, prefixes).querySelectorAll(document).
QUILL_API NodeList querySelectorAll(const Document& document, std::string_view selector,
                                    const NamespacePrefixes& prefixes = {});
/// SelectorList(selector, prefixes).querySelector(document).
QUILL_API Ref<Element> querySelector(const Document& document, std::string_view selector,
                                     const NamespacePrefixes& prefixes = {});

} // namespace css
} // namespace quill::dom
