/// @file
/// Inline styles and style sheets: the view of an element's "style" attribute by property name,
/// parsed declaration lists with the box shorthands expanded, and style sheets whose rules are
/// merged into the resolved styles of the elements their selectors select.
///
/// Element::style() returns an ElementStyle; Element::resolvedStyle() returns a CssStyle that the
/// element keeps (built on first use from "style" and the presentational attributes, never rebuilt
/// or cleared), valid as long as the element is. Single-threaded.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/node.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::dom {

class Document;

/// The weight of a declaration: one unsigned score, compared as a number. The top byte is the
/// importance flag ("!important"), the lower three bytes the selector weight.
struct QUILL_API Specificity {
    std::uint32_t score = 0; ///< importance byte, then the selector weight

    /// Whether the importance byte is set.
    constexpr bool important() const noexcept { return (score >> 24) != 0; }
    /// This score with the importance byte set to 1.
    constexpr Specificity withImportance() const noexcept {
        return {(score & 0x00FFFFFFu) | 0x01000000u};
    }
    friend constexpr auto operator<=>(Specificity, Specificity) noexcept = default;
};

/// One declaration of a CssStyle.
struct QUILL_API Property {
    /// Written by the author rather than derived from a shorthand; only explicit declarations are
    /// written out by CssStyle::toString.
    bool isExplicit = false;
    /// The name as written, case kept.
    std::string name;
    /// The value without surrounding white space and without "!important".
    std::string value;
    Specificity specificity; ///< the weight it was declared with
};

/// A list of declarations, with the selector and specificity of the rule they came from (empty
/// and zero for inline styles). Copyable value with virtual operations.
class QUILL_API CssStyle {
public:
    /// A style read from `declarationText`: declarations separated by ";", name and value split
    /// at the first ":" (pieces without one are skipped), "!important" removed from values, all
    /// stored explicit with styleSpecificity(). Then the shorthands among them are expanded, so
    /// their sides replace same-named sides written earlier or later. A blank declaration text
    /// gives an empty style without selector text. Never throws for any text.
    explicit CssStyle(std::string_view selectorText = {}, std::string_view declarationText = {});
    ///@{
    /// A value: copies and moves carry the declarations, selector and specificity.
    CssStyle(const CssStyle&) = default;
    CssStyle& operator=(const CssStyle&) = default;
    CssStyle(CssStyle&&) noexcept = default;
    CssStyle& operator=(CssStyle&&) noexcept = default;
    ///@}
    virtual ~CssStyle() = default;

    /// The rule's selector text, stripped; empty for inline styles.
    std::string_view selectorText() const noexcept { return selectorText_; }
    /// ruleSpecificity(selectorText()) when the style was read with declarations, else zero.
    Specificity styleSpecificity() const noexcept { return styleSpecificity_; }
    /// Every declaration in the order added; a name may occur more than once.
    const std::vector<Property>& declarations() const noexcept { return declarations_; }

    /// The inline form " name: value;" per explicit declaration, or with a selector the rule form
    /// "sel {\n\tname: value;\n}\n". Empty without a selector text and explicit declarations.
    virtual std::string toString() const;
    /// The weight of `selectorText`: zero for every text, importance byte included.
    virtual Specificity ruleSpecificity(std::string_view selectorText) const;
    /// The value of the first declaration named exactly `name`; no value when there is none.
    /// The view is valid until that declaration changes.
    virtual std::optional<std::string_view> getPropertyValue(std::string_view name) const;
    /// Sets `name` to `value` ("!important" in it sets the importance byte of `specificity` and is
    /// removed). The first declaration of that name is updated (its recorded specificity kept)
    /// unless its recorded specificity is greater; without one a declaration is appended with
    /// styleSpecificity(). Shorthands are expanded either way. Returns the cleaned value, also when
    /// nothing changed.
    virtual std::string setProperty(std::string_view name, std::string_view value,
                                    Specificity specificity, bool isExplicit);
    /// For "margin"/"padding", sets the four sides from 1 to 4 space-separated parts by the box
    /// rule (other counts set nothing); for "border"/"outline", sets each side to the whole value;
    /// other names set nothing. Sides are set by setProperty, not explicit.
    virtual void expandShorthand(const Property& declaration, Specificity specificity);

protected:
    /// For derived styles whose ruleSpecificity or expandShorthand should apply while reading:
    /// construct empty, then call read() from the derived constructor.
    struct QUILL_API Empty {};
    /// An empty style, to be read by the derived constructor.
    explicit CssStyle(Empty) noexcept {}
    /// Reads and adds declarations as the public constructor does, with this object's overrides.
    void read(std::string_view selectorText, std::string_view declarationText);

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    /// Past this many declarations, names are looked up in an index.
    static constexpr std::size_t kIndexFrom = 16;

    /// The place of the first declaration named `name`, or npos.
    std::size_t firstNamed(std::string_view name) const;
    void add(Property declaration);

    std::string selectorText_;
    Specificity styleSpecificity_;
    std::vector<Property> declarations_;
    /// The first declaration of each name, kept once the list is long.
    std::map<std::string, std::size_t, std::less<>> firstByName_;
};

/// The declarations of one "style" attribute, in the order their names first appear.
using StyleRules = std::vector<std::pair<std::string, std::string>>;

/// The view of an element's "style" attribute by property name; names are given in camel case
/// ("backgroundColor") or as written in CSS ("background-color"). Holds only the element; valid as
/// long as the element is. Reading through the view, and every write with a non-empty name, first
/// gives an element without a "style" attribute an empty one, silently (no mutation report); that
/// throws Error when the element already holds the most attributes it can.
class QUILL_API ElementStyle {
public:
    /// The style view of `element`.
    explicit ElementStyle(Element& element) noexcept
        : element_(&element) {}

    /// The element this view reads and writes.
    Element& element() const noexcept { return *element_; }
    /// The declarations parsed from "style": pieces between ";" stripped of white space, empty ones
    /// skipped; name and value split at the first ":" (a piece without one is a name with the
    /// empty value). A later piece with the same name replaces the value, keeping the first place.
    StyleRules styleRules() const;
    /// The value of the property (camel-case or CSS name); no value when it is not set.
    std::optional<std::string> styleValue(std::string_view name) const;
    /// Sets the property (camel-case or CSS name; an empty value is stored, not removed) and
    /// rewrites "style" through setAttribute as "name: value;" entries joined by spaces, in
    /// first-appearance order. An empty name changes nothing. Returns `value`.
    std::string setStyleValue(std::string_view name, std::string_view value) const;

private:
    Element* element_;
};

/// The rules of a style sheet, in the order of their closing braces.
class QUILL_API StyleSheet {
public:
    /// Reads `text` byte by byte: comments vanish anywhere; at-rules are dropped up to their ";"
    /// or up to the first "}" after their "{"; a "}" outside a block empties what was read; text
    /// after the last "}" is dropped. Never throws for any text.
    explicit StyleSheet(std::string_view text);
    ///@{
    /// A value: copies and moves carry the rules.
    StyleSheet(const StyleSheet&) = default;
    StyleSheet& operator=(const StyleSheet&) = default;
    StyleSheet(StyleSheet&&) noexcept = default;
    StyleSheet& operator=(StyleSheet&&) noexcept = default;
    ///@}
    virtual ~StyleSheet() = default;

    /// The rules; a rule with a blank declaration block has an empty selector text.
    const std::vector<CssStyle>& cssRules() const noexcept { return cssRules_; }

    /// For each rule with a selector, in order, sets every declaration (explicit, with its
    /// recorded specificity) on the resolved style of each element `document.querySelectorAll`
    /// selects for it, in the order returned. A rule whose selector the engine refuses is skipped;
    /// a document without a root is left alone. Later rules override earlier ones and the
    /// elements' own styles.
    virtual void applyTo(const Document& document) const;

private:
    std::vector<CssStyle> cssRules_;
};

} // namespace quill::dom
