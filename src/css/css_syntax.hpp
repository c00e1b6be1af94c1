// The compiled form of a standard selector list and the tokenizer that feeds its parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom::css::detail {

// ---- tokens (CSS syntax, as far as selectors need it)

enum class TokenKind : std::uint8_t {
    whitespace,
    ident,
    function, // an identifier directly followed by "("; text is the name
    atKeyword,
    hash,
    string,
    badString,
    number,
    percentage,
    dimension, // number followed by an identifier; text is the unit
    delim,     // one code point that starts no other token; text holds it
    colon,
    semicolon,
    comma,
    leftBracket,
    rightBracket,
    leftParen,
    rightParen,
    leftBrace,
    rightBrace,
    cdo,
    cdc,
    end,
};

struct Token {
    TokenKind kind = TokenKind::end;
    // The value with escapes resolved: identifier, string content, unit, delimiter.
    std::string text;
    // Byte offset of the token's first character in the selector text.
    std::size_t position = 0;
    // Numbers: the value when an integer, whether written with an explicit sign.
    bool integer = false;
    bool signed_ = false;
    double number = 0;
    // Hash tokens: whether the name is a valid identifier (only those are id selectors).
    bool hashIsIdentifier = false;
};

// The tokens of `text`, comments dropped, ending with one `end` token at text.size().
std::vector<Token> tokenize(std::string_view text);

// ---- the compiled selector

// Which namespace a name test accepts.
struct NamespaceTest {
    enum class Kind : std::uint8_t { any, none, uri } kind = Kind::any;
    std::string uri;
};

// An+B, matched by index (counted from 1).
struct Nth {
    std::int64_t a = 0;
    std::int64_t b = 0;
    bool matches(std::int64_t index) const noexcept {
        if (a == 0)
            return index == b;
        const std::int64_t d = index - b;
        return d % a == 0 && d / a >= 0;
    }
};

struct SelectorListData;

enum class SimpleKind : std::uint8_t {
    id,
    className,
    attribute,
    root,
    empty,
    firstChild,
    lastChild,
    onlyChild,
    firstOfType,
    lastOfType,
    onlyOfType,
    nthChild,
    nthLastChild,
    nthOfType,
    nthLastOfType,
    checked,
    disabled,
    enabled,
    link,
    scope,
    isMatch, // :is() and :where()
    notMatch,
    has,
    hasAnchor, // the element a relative selector is relative to (the left of ":has(> x)")
};

enum class AttributeOperator : std::uint8_t {
    exists,
    equals,
    includes, // ~=
    dashMatch,
    prefix,
    suffix,
    substring,
};

enum class CaseRule : std::uint8_t { byDocument, insensitive, sensitive };

struct Simple {
    SimpleKind kind{};
    AttributeOperator op = AttributeOperator::exists;
    CaseRule caseRule = CaseRule::byDocument;
    // The attribute's value is compared ignoring ASCII case in case-insensitive documents (one of
    // the attributes whose values HTML compares that way).
    bool htmlCaseInsensitiveValue = false;
    // The name, unprefixed in a selector, can still name an attribute in a namespace ("xmlns", or
    // an escaped colon): only then is the attribute's namespace looked at.
    bool nameMayHaveNamespace = false;
    // [name] with a name in no namespace: a presence test alone.
    bool plainPresence = false;
    // id, class, attribute value.
    std::string value;
    // Attribute name as written and as case-insensitive documents store it.
    std::string name;
    std::string nameLower;
    NamespaceTest ns;
    Nth nth;
    // :is, :where, :not, :has, and the "of S" of :nth-child.
    std::shared_ptr<const SelectorListData> list;
};

// One compound selector: an optional type test and the simple selectors beside it.
struct Compound {
    bool hasType = false;
    std::string typeName; // empty for "*"
    std::string typeNameLower;
    NamespaceTest typeNamespace;
    std::vector<Simple> simples;
};

// The relation of a compound to the one on its left.
enum class Combinator : std::uint8_t { descendant, child, nextSibling, laterSibling };

// Compounds left to right; combinators[i] stands between compounds[i] and compounds[i + 1].
struct Complex {
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
    // A relative selector (in :has) whose first compound is the anchor: what the search from
    // the anchor covers.
    bool reachesSiblings = false;
};

struct SelectorListData {
    std::vector<Complex> selectors;
};

} // namespace quill::dom::css::detail

#include "quill/dom/css.hpp"

namespace quill::dom::css::detail {

// Compiles a selector list; throws SelectorSyntaxError.
std::shared_ptr<const SelectorListData> compile(std::string_view text,
                                                const NamespacePrefixes& prefixes);

// Whether HTML compares values of the attribute `lowerName` without regard to ASCII case.
bool htmlCaseInsensitiveAttribute(std::string_view lowerName) noexcept;

} // namespace quill::dom::css::detail
