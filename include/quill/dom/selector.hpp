/// @file
/// The selector engine: selector text -> tokens -> Selector, and matching a Selector against a
/// tree.
///
/// The dialect is quill's own: type, universal, class and id selectors; attribute presence and the
/// operators "=", "!=", "^=", "$=", "*=", "~=", "|="; a fixed set of pseudo-classes; and the
/// combinators descendant (a space), ">", "+", "~" and "<" (parent). Tokenizing and building never
/// look at a tree; matching (accepts, collectMatches, select) reads the tree as it is at the call.
/// Matching results are raw pointers or NodeLists into the tree of the start node: the pointers are
/// valid while the caller holds that tree; a NodeList holds its nodes itself.
#pragma once

#include "quill/export.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::dom {

class Element;
class NodeList;

/// The operator tokens of the dialect, in the order tokenAt tries them: each multi-character token
/// comes before the one-character token it begins with, so the longest one wins.
inline constexpr std::array<std::string_view, 22> selectorTokens = {
    "~=", "*=", "|=", "^=", "$=", "!=", "<<", " - ", ".", ">", "+",
    "*",  ":",  "[",  "]",  "=",  "\"", "#",  ",",   " ", "~", "<"};

/// The index in selectorTokens of the operator token that starts at byte `position` of `text`, or
/// -1 when none does (also when `position` is at or past the end).
QUILL_API int tokenAt(std::string_view text, std::size_t position) noexcept;

/// The tokens of one selector: operator tokens and the identifiers between them, after trimming
/// Unicode white space, turning line feeds into spaces and absorbing one space on each side of
/// ">", "+", "~" and "<". Never fails; empty or all-white-space text gives no tokens.
QUILL_API std::vector<std::string> tokenizeSelector(std::string_view text);

/// How a step relates to the node the step before it matched; SelectorPart::combinator holds the
/// value.
enum class Combinator : std::int32_t {
    none = -1,        ///< the first step, written without a combinator: the start node or below
    descendant = 0,   ///< " ": a node below
    child = 1,        ///< ">": a child
    nextSibling = 2,  ///< "+": the next element sibling
    laterSibling = 3, ///< "~": any later element sibling
    parent = 4,       ///< "<": the parent
};

/// One compound selector: the tests one node must pass, and how it relates to the step before.
struct QUILL_API SelectorPart {
    using Test = std::pair<std::string, std::string>; ///< attribute name, value

    /// Required tag name; empty or "*" accepts any element.
    std::string tag;
    /// Attributes that must be present.
    std::vector<std::string> requiredAttributes;
    /// [name=value], and `#value` as ("id", value).
    std::vector<Test> equalsTests;
    /// [name^=value].
    std::vector<Test> prefixTests;
    /// [name$=value].
    std::vector<Test> suffixTests;
    /// [name~=value], and .value as ("class", value).
    std::vector<Test> wordTests;
    /// [name|=value].
    std::vector<Test> dashPieceTests;
    /// [name*=value].
    std::vector<Test> substringTests;
    /// [name!=value].
    std::vector<Test> notEqualsTests;
    bool needsFirstChild = false;   ///< :first-child
    bool needsLastChild = false;    ///< :last-child
    bool needsEmpty = false;        ///< :empty
    bool needsOddPosition = false;  ///< :odd
    bool needsEvenPosition = false; ///< :even
    bool needsRoot = false;         ///< :root
    /// Relation to the previous step, a Combinator value. Any other value relates nothing.
    std::int32_t combinator = static_cast<std::int32_t>(Combinator::none);

    /// `combinator` as a Combinator; values outside the enumeration pass through unchanged.
    Combinator relation() const noexcept { return static_cast<Combinator>(combinator); }

    /// Whether `node` passes this step's own tests (the combinator plays no part); false for null,
    /// text and raw-source nodes. Attribute names and values compare exactly; only the "!=" tests
    /// read through getAttribute and so follow its name folding.
    bool accepts(const Element* node) const;
    /// The textual form, e.g. ">li[class~=a]:first-child".
    std::string toString() const;

    friend bool operator==(const SelectorPart&, const SelectorPart&) = default;
};

/// One selector: its steps, left to right. No steps matches exactly the start node.
struct QUILL_API Selector {
    std::vector<SelectorPart> steps; ///< the steps, left to right

    /// The textual forms of the steps, concatenated.
    std::string toString() const;
    /// uniqueInOrder(collectMatches(steps, start)), holding its nodes.
    NodeList select(Element& start) const;

    friend bool operator==(const Selector&, const Selector&) = default;
};

/// One Selector per comma-separated piece of `text` (split at every ",", quotes and brackets
/// notwithstanding; n commas give n + 1 pieces; the empty text gives none). Tag names are
/// lower-cased when `caseSensitive` is false. Throws SelectorError when a piece puts an operator
/// token where it has no meaning.
QUILL_API std::vector<Selector> compileSelectorList(std::string_view text, bool caseSensitive);
/// buildSelector(tokenizeSelector(text), true): case-sensitive, no splitting at commas. Throws
/// SelectorError as buildSelector does.
QUILL_API Selector compileSelector(std::string_view text);
/// The Selector the tokens describe. Throws SelectorError (naming the token and the selector text)
/// when one of "~=", "*=", "|=", "^=", "$=", "!=", "<<", " - ", "]", "=", the double quote or ","
/// stands where a tag, a combinator or the start of a test belongs. An unfinished test at the end
/// adds nothing.
QUILL_API Selector buildSelector(std::span<const std::string> tokens, bool caseSensitive);

/// Every node reached from `start` through `steps`, repeats included, in finding order: grouped by
/// the node matched at the first step (in walk order), then by what the later steps find from it.
/// No steps gives `start` alone.
QUILL_API std::vector<Element*> collectMatches(std::span<const SelectorPart> steps, Element& start);
/// `nodes` without repeats (by identity), first occurrences kept in place.
QUILL_API std::vector<Element*> uniqueInOrder(std::span<Element* const> nodes);
/// Whether splitting `value` at every `separator` gives a piece equal to `word`. Empty pieces count
/// ("a  b" has an empty piece); the empty value has no pieces.
QUILL_API bool hasPiece(std::string_view value, std::string_view word, char separator) noexcept;

} // namespace quill::dom
