/*
 * Compiles selector text into the lists of compound selectors and combinators that the matching
 * code tests elements against. The text is tokenized as a whole first; then a recursive-descent
 * parser walks the tokens with one shared cursor, from list to complex selector to compound to its
 * single tests. A pseudo-class that takes selectors calls back into the list parser for its
 * argument, and counters shared by those calls bound the nesting and keep :has() out of :has(). A
 * syntax error leaves by exception from wherever it is found, so a caller gets a complete result
 * or none.
 */
#include "css_syntax.hpp"

#include "quill/dom/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quill::dom::css {

// The message is built with its own copy of the selector, so it stays readable once the caller's
// text is gone. The position is an index into that text, and may equal its length when the
// selector ends too early.
SelectorSyntaxError::SelectorSyntaxError(std::string_view selector, std::size_t position,
                                         std::string_view what)
    : SelectorError("Bad selector {" + std::string(selector) + "} at position " +
                    std::to_string(position) + ": " + std::string(what))
    , position_(position)
    , reason_(what) {}

namespace detail {

namespace {

// Only `text` is folded, so `lower` must be in lower case already: "OF" against "of" is true, "of"
// against "OF" is false.
bool equalsAsciiLower(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        if (c != lower[i])
            return false;
    }
    return true;
}

// Only A to Z change, whatever the locale: the length and the bytes of non-ASCII characters stay
// as they are.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

Simple makeSimple(SimpleKind kind, std::string value = {}) {
    Simple s;
    s.kind = kind;
    s.value = std::move(value);
    return s;
}

struct PseudoName {
    std::string_view name;
    SimpleKind kind;
};

// Searched in order with a name already in lower case. These are the names written without
// parentheses; parsePseudo() handles those with arguments itself. Two names may share a kind, as
// "link" and "any-link" do.
constexpr std::array<PseudoName, 14> plainPseudoClasses{{
    {"root", SimpleKind::root},
    {"empty", SimpleKind::empty},
    {"first-child", SimpleKind::firstChild},
    {"last-child", SimpleKind::lastChild},
    {"only-child", SimpleKind::onlyChild},
    {"first-of-type", SimpleKind::firstOfType},
    {"last-of-type", SimpleKind::lastOfType},
    {"only-of-type", SimpleKind::onlyOfType},
    {"checked", SimpleKind::checked},
    {"disabled", SimpleKind::disabled},
    {"enabled", SimpleKind::enabled},
    {"link", SimpleKind::link},
    {"any-link", SimpleKind::link},
    {"scope", SimpleKind::scope},
}};

// Matching recurses once per compound selector and once per level of :is(), :not(), :where(),
// :has() and "of S": these bounds keep any selector's recursion far inside a thread's stack.
constexpr int maxNesting = 32;
// Tested before another compound is added, so 256 pass and the next one fails. In a :has()
// argument the implicit anchor takes one of these places.
constexpr std::size_t maxCompounds = 256;

// Pseudo-elements that may be written with a single colon. Listing them gives ":before" the same
// error as "::before" instead of "unknown pseudo-class".
constexpr std::array<std::string_view, 4> legacyPseudoElements{"before", "after", "first-line",
                                                               "first-letter"};

// Each parsing method starts with the cursor on its first token and leaves it just behind the last
// one it used. The tokens do not change after construction, so a Token reference stays valid
// across later take() calls, which many methods rely on. The text and the prefixes are only
// referred to and must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, const NamespacePrefixes& prefixes)
        : text_(text)
        , prefixes_(prefixes)
        , tokens_(tokenize(text)) {}

    // parseList() stops at the first token that continues no list, without judging it. The test
    // for the end is what rejects leftovers such as the ")" in "a)".
    std::shared_ptr<const SelectorListData> run() {
        auto list = parseList(false);
        skipWhitespace();
        if (peek().kind != TokenKind::end)
            unexpected();
        return list;
    }

private:
    // Looking past the end gives the last token again, so lookahead needs no bounds test by the
    // caller. The token list must hold at least one token, or the subtraction would wrap around.
    const Token& peek(std::size_t ahead = 0) const {
        return tokens_[std::min(i_ + ahead, tokens_.size() - 1)];
    }
    // The cursor stays on the last token instead of moving past it, so it is a valid index at any
    // time.
    const Token& take() {
        const Token& t = tokens_[i_];
        if (i_ + 1 < tokens_.size())
            ++i_;
        return t;
    }
    bool isDelim(const Token& t, char c) const noexcept {
        return t.kind == TokenKind::delim && t.text.size() == 1 && t.text[0] == c;
    }
    // The result matters to parseComplex(), where white space between two compounds is itself the
    // descendant combinator.
    bool skipWhitespace() {
        bool any = false;
        while (peek().kind == TokenKind::whitespace) {
            take();
            any = true;
        }
        return any;
    }

    [[noreturn]] void fail(std::size_t position, std::string_view what) const {
        throw SelectorSyntaxError(text_, position, what);
    }
    // Quotes one byte of the text at the current token, not the whole token; at the end of the
    // text there is nothing to quote, hence the separate message.
    [[noreturn]] void unexpected() const {
        const Token& t = peek();
        if (t.kind == TokenKind::end)
            fail(t.position, "the selector ends too early");
        const std::size_t end = t.position < text_.size() ? t.position + 1 : t.position;
        fail(t.position,
             "unexpected '" + std::string(text_.substr(t.position, end - t.position)) + "'");
    }
    void expect(TokenKind kind) {
        if (peek().kind != kind)
            unexpected();
        take();
    }

    // A comma-separated list, up to the end of the text or a ")" (not taken).
    std::shared_ptr<const SelectorListData> parseList(bool relative) {
        // The outermost list counts as level one, which leaves 31 levels for lists inside it. An
        // exception skips the decrement below, which does no harm because the parser is abandoned
        // with it.
        if (++nesting_ > maxNesting)
            fail(peek().position, "selectors nested too deeply");
        auto list = std::make_shared<SelectorListData>();
        // Each round demands a selector, so an empty text, an empty ":is()" and a trailing comma
        // as in "a," are all errors.
        for (;;) {
            skipWhitespace();
            list->selectors.push_back(parseComplex(relative));
            skipWhitespace();
            if (peek().kind != TokenKind::comma) {
                --nesting_;
                return list;
            }
            take();
        }
    }

    static bool isCombinatorDelim(const Token& t) noexcept {
        return t.kind == TokenKind::delim && t.text.size() == 1 &&
               (t.text[0] == '>' || t.text[0] == '+' || t.text[0] == '~');
    }
    // Whatever is neither ">" nor "+" becomes the "~" combinator, so the caller must have checked
    // isCombinatorDelim() first.
    static Combinator combinatorOf(char c) noexcept {
        return c == '>'   ? Combinator::child
               : c == '+' ? Combinator::nextSibling
                          : Combinator::laterSibling;
    }

    // Combinator k joins compounds k and k+1, so there is one combinator fewer than compounds. "a
    // > b c" gives the compounds a, b, c with child, descendant; as a relative selector, "> b"
    // gives the anchor and b with child.
    Complex parseComplex(bool relative) {
        Complex complex;
        if (relative) {
            Compound anchor;
            anchor.simples.push_back(makeSimple(SimpleKind::hasAnchor));
            complex.compounds.push_back(std::move(anchor));
            // A relative selector that starts with no combinator means "below the anchor":
            // ":has(b)" is read as anchor, descendant, b.
            Combinator leading = Combinator::descendant;
            if (isCombinatorDelim(peek())) {
                leading = combinatorOf(take().text[0]);
                skipWhitespace();
            }
            complex.combinators.push_back(leading);
            // After a leading "+" or "~" the candidates are siblings of the anchor or lie below
            // such siblings, outside the anchor's own subtree.
            complex.reachesSiblings =
                leading == Combinator::nextSibling || leading == Combinator::laterSibling;
        }
        complex.compounds.push_back(requireCompound());
        for (;;) {
            // Noted before the combinator test, because white space counts as a combinator only if
            // no other follows: "a > b" has child alone, and the space in "a )" joins nothing.
            // Without white space a second compound is refused: "a*" returns here after "a", and
            // the caller reports the "*".
            const bool spaced = skipWhitespace();
            Combinator combinator;
            if (isCombinatorDelim(peek())) {
                combinator = combinatorOf(take().text[0]);
                skipWhitespace();
            } else if (spaced && startsCompound(peek())) {
                combinator = Combinator::descendant;
            } else {
                return complex;
            }
            if (complex.compounds.size() == maxCompounds)
                fail(peek().position, "too many compound selectors in one selector");
            complex.combinators.push_back(combinator);
            complex.compounds.push_back(requireCompound());
        }
    }

    // "|" is included because a type in no namespace is written "|name". A combinator starts no
    // compound, so "a > > b" fails.
    bool startsCompound(const Token& t) const noexcept {
        switch (t.kind) {
        case TokenKind::ident:
        case TokenKind::hash:
        case TokenKind::leftBracket:
        case TokenKind::colon:
            return true;
        case TokenKind::delim:
            return isDelim(t, '*') || isDelim(t, '|') || isDelim(t, '.');
        default:
            return false;
        }
    }

    // The type can only come first, so it is read once, before the loop. The entry test ensures
    // that something is parsed or an error thrown: an empty compound, which would accept any
    // element, does not come out of here.
    Compound requireCompound() {
        if (!startsCompound(peek())) {
            if (peek().kind == TokenKind::end)
                fail(peek().position, "a selector is missing");
            unexpected();
        }
        Compound compound;
        parseType(compound);
        for (;;) {
            const Token& t = peek();
            if (t.kind == TokenKind::hash) {
                // A hash token may hold text that is no identifier, such as "#1a"; CSS does not
                // allow that as an id selector.
                if (!t.hashIsIdentifier)
                    fail(t.position, "an id selector must be an identifier");
                compound.simples.push_back(makeSimple(SimpleKind::id, take().text));
            } else if (isDelim(t, '.')) {
                take();
                if (peek().kind != TokenKind::ident)
                    fail(peek().position, "a class name must follow '.'");
                compound.simples.push_back(makeSimple(SimpleKind::className, take().text));
            } else if (t.kind == TokenKind::leftBracket) {
                compound.simples.push_back(parseAttribute());
            } else if (t.kind == TokenKind::colon) {
                compound.simples.push_back(parsePseudo());
            } else {
                break;
            }
        }
        return compound;
    }

    // A prefix declared with an empty URI stands for "no namespace", not for "any". The empty
    // prefix is refused even when the map has it, since that entry is the default namespace.
    NamespaceTest resolvePrefix(const Token& prefix) const {
        const auto found = prefixes_.find(prefix.text);
        if (prefix.text.empty() || found == prefixes_.end())
            fail(prefix.position, "the namespace prefix '" + prefix.text + "' is not declared");
        return found->second.empty() ? NamespaceTest{NamespaceTest::Kind::none, {}}
                                     : NamespaceTest{NamespaceTest::Kind::uri, found->second};
    }

    // The default is the map's entry with the empty prefix. Without one the result is the same
    // unrestricted test that "*|" gives.
    NamespaceTest defaultNamespace() const {
        const auto found = prefixes_.find(std::string_view());
        if (found == prefixes_.end())
            return {};
        return found->second.empty() ? NamespaceTest{NamespaceTest::Kind::none, {}}
                                     : NamespaceTest{NamespaceTest::Kind::uri, found->second};
    }

    // Whether tokens i, i+1 read as a namespace prefix: a name or "*" directly before a "|" that
    // is directly followed by a name or "*" (and so not by "=").
    bool prefixAhead(std::size_t ahead) const {
        // `ahead` is the distance to the bar itself; the caller has already checked the token
        // before it.
        const Token& bar = peek(ahead);
        const Token& after = peek(ahead + 1);
        return isDelim(bar, '|') && (after.kind == TokenKind::ident || isDelim(after, '*'));
    }

    void parseType(Compound& compound) {
        const Token& t = peek();
        // Stays unset when no prefix is written. That must be told apart from an explicit "*|",
        // which asks for any namespace even where a default is declared.
        std::optional<NamespaceTest> ns;
        if (isDelim(t, '|')) {
            if (!(peek(1).kind == TokenKind::ident || isDelim(peek(1), '*')))
                unexpected();
            take();
            ns = NamespaceTest{NamespaceTest::Kind::none, {}};
        } else if ((t.kind == TokenKind::ident || isDelim(t, '*')) && prefixAhead(1)) {
            const Token& prefix = take();
            ns = isDelim(prefix, '*') ? NamespaceTest{} : resolvePrefix(prefix);
            take();
        }
        const Token& name = peek();
        if (name.kind == TokenKind::ident) {
            compound.hasType = true;
            compound.typeName = take().text;
            // Both spellings are kept because the kind of document is known only when matching: a
            // lenient one is compared with the lower-case form, another with the name as written.
            compound.typeNameLower = unicode::toLower(compound.typeName);
        } else if (isDelim(name, '*')) {
            take();
            // The name stays empty, which stands for any type; TypeFilter tests for exactly that
            // and then lets all tag names through.
            compound.hasType = true;
        } else if (ns) {
            unexpected();
        }
        // Applies to compounds without a type as well: with a default namespace declared, ".x" is
        // restricted to it just as "*.x" is.
        compound.typeNamespace = ns ? *ns : defaultNamespace();
    }

    Simple parseAttribute() {
        const std::size_t open = take().position;
        skipWhitespace();
        Simple s = makeSimple(SimpleKind::attribute);
        // The default namespace does not extend to attributes: an unprefixed name means an
        // attribute in no namespace.
        s.ns = NamespaceTest{NamespaceTest::Kind::none, {}};
        // A bar separates a namespace only if a name comes right after it. In "[lang|=en]" the
        // next token is "=", so "lang" is taken as the attribute name and the bar is left to
        // parseMatcher().
        if (isDelim(peek(), '|') && peek(1).kind == TokenKind::ident) {
            take();
        } else if ((peek().kind == TokenKind::ident || isDelim(peek(), '*')) &&
                   isDelim(peek(1), '|') && peek(2).kind == TokenKind::ident) {
            const Token& prefix = take();
            s.ns = isDelim(prefix, '*') ? NamespaceTest{} : resolvePrefix(prefix);
            take();
        }
        if (peek().kind != TokenKind::ident)
            fail(peek().position, "an attribute name must follow '['");
        s.name = take().text;
        s.nameLower = unicode::toLower(s.name);
        s.htmlCaseInsensitiveValue = htmlCaseInsensitiveAttribute(s.nameLower);
        s.nameMayHaveNamespace = s.name == "xmlns" || s.name.find(':') != std::string::npos;
        skipWhitespace();
        if (peek().kind == TokenKind::rightBracket) {
            take();
            // Lets forEachMatch() answer "[name]" by comparing stored names alone. That holds only
            // without an operator, without a namespace to look up and for a name that has no
            // prefix of its own, so "[href]" qualifies and "[*|href]" does not.
            s.plainPresence = s.ns.kind == NamespaceTest::Kind::none && !s.nameMayHaveNamespace;
            return s;
        }
        s.op = parseMatcher();
        skipWhitespace();
        const Token& value = peek();
        if (value.kind != TokenKind::ident && value.kind != TokenKind::string)
            fail(value.position, "an attribute value must be an identifier or a quoted string");
        s.value = take().text;
        skipWhitespace();
        // White space before the flag is optional after a quoted value: both "[type='a' i]" and
        // "[type='a'i]" pass. Without a flag the case rule keeps its default.
        if (peek().kind == TokenKind::ident) {
            const Token& flag = take();
            if (equalsAsciiLower(flag.text, "i"))
                s.caseRule = CaseRule::insensitive;
            else if (equalsAsciiLower(flag.text, "s"))
                s.caseRule = CaseRule::sensitive;
            else
                fail(flag.position, "unknown attribute flag '" + flag.text + "'");
            skipWhitespace();
        }
        if (peek().kind != TokenKind::rightBracket) {
            // Points at the opening bracket, as for "[a=b". With "[a" the text ends where an
            // operator is due, so parseMatcher() reports the early end instead.
            if (peek().kind == TokenKind::end)
                fail(open, "'[' is never closed");
            unexpected();
        }
        take();
        return s;
    }

    AttributeOperator parseMatcher() {
        const Token& t = peek();
        if (isDelim(t, '=')) {
            take();
            return AttributeOperator::equals;
        }
        // An operator such as "~=" arrives as two tokens. Their positions must be adjacent, so the
        // two characters have to touch in the text.
        if (t.kind == TokenKind::delim && isDelim(peek(1), '=') &&
            peek(1).position == t.position + 1) {
            AttributeOperator op;
            switch (t.text[0]) {
            case '~':
                op = AttributeOperator::includes;
                break;
            case '|':
                op = AttributeOperator::dashMatch;
                break;
            case '^':
                op = AttributeOperator::prefix;
                break;
            case '$':
                op = AttributeOperator::suffix;
                break;
            case '*':
                op = AttributeOperator::substring;
                break;
            default:
                unexpected();
            }
            take();
            take();
            return op;
        }
        unexpected();
    }

    // Starts on the colon. A function token covers the name and its "(", so the matching ")" has
    // to be taken here, after the argument.
    Simple parsePseudo() {
        const std::size_t colon = take().position;
        const Token& t = peek();
        if (t.kind == TokenKind::colon)
            fail(colon, "pseudo-elements select no elements");
        if (t.kind == TokenKind::ident) {
            const std::string name = asciiLower(t.text);
            for (std::string_view legacy : legacyPseudoElements)
                if (name == legacy)
                    fail(colon, "pseudo-elements select no elements");
            for (const PseudoName& p : plainPseudoClasses)
                if (name == p.name) {
                    take();
                    return makeSimple(p.kind);
                }
            fail(colon, "unknown pseudo-class ':" + t.text + "'");
        }
        if (t.kind != TokenKind::function)
            fail(t.position, "a pseudo-class name must follow ':'");
        const std::string name = asciiLower(t.text);
        take();
        Simple s;
        // ":is()" and ":where()" share one kind: they differ in specificity alone, which has no
        // part in whether an element matches.
        if (name == "not" || name == "is" || name == "where") {
            s.kind = name == "not" ? SimpleKind::notMatch : SimpleKind::isMatch;
            s.list = parseList(false);
        } else if (name == "has") {
            // The counter stays raised through all lists inside the argument, so an indirect
            // ":has(:is(:has(b)))" is refused too. MatchContext has room for a single anchor,
            // which an inner :has() would need for itself.
            if (inHas_)
                fail(colon, ":has() cannot be nested");
            ++inHas_;
            s.kind = SimpleKind::has;
            s.list = parseList(true);
            --inHas_;
        } else if (name == "nth-child" || name == "nth-last-child") {
            s.kind = name == "nth-child" ? SimpleKind::nthChild : SimpleKind::nthLastChild;
            s.nth = parseNth();
            // parseNth() has already skipped the white space before "of". White space after it is
            // required, so "2 of.a" is an error. Without "of" the list stays unset.
            if (peek().kind == TokenKind::ident && equalsAsciiLower(peek().text, "of")) {
                take();
                if (!skipWhitespace())
                    unexpected();
                s.list = parseList(false);
            }
        } else if (name == "nth-of-type" || name == "nth-last-of-type") {
            s.kind = name == "nth-of-type" ? SimpleKind::nthOfType : SimpleKind::nthLastOfType;
            s.nth = parseNth();
        } else {
            fail(colon, "unknown pseudo-class ':" + t.text + "()'");
        }
        skipWhitespace();
        // Also catches what an argument parser left behind: in ":nth-child(2n 3)" the unsigned 3
        // is no part of An+B and is reported here.
        if (peek().kind != TokenKind::rightParen) {
            if (peek().kind == TokenKind::end)
                fail(peek().position, "'(' is never closed");
            unexpected();
        }
        take();
        return s;
    }

    // ---- An+B

    [[noreturn]] void badNth(std::size_t position) const {
        fail(position, "expected An+B, 'odd' or 'even'");
    }

    // Refuses fractions such as 2.5. Clamping comes before the cast because converting a double
    // outside the range of the integer type is undefined; 1e15 is exact as a double and leaves
    // ample room for arithmetic on the result.
    std::int64_t toInteger(const Token& t) const {
        if (!t.integer)
            badNth(t.position);
        constexpr double limit = 1e15;
        return static_cast<std::int64_t>(std::clamp(t.number, -limit, limit));
    }

    // After "An": an optional "+B" / "-B" (the sign may stand apart from B, not from a signed
    // number).
    std::int64_t parseNthTail() {
        skipWhitespace();
        const Token& t = peek();
        // A sign that touches its digits belongs to the number token: "2n+1" ends in a signed 1,
        // while "2n + 1" has a separate "+" and an unsigned 1. Allowing a signed number after a
        // separate sign would let "2n + -1" through.
        if (t.kind == TokenKind::number && t.signed_) {
            take();
            return toInteger(t);
        }
        if (isDelim(t, '+') || isDelim(t, '-')) {
            const bool minus = t.text[0] == '-';
            take();
            skipWhitespace();
            const Token& b = peek();
            if (b.kind != TokenKind::number || b.signed_)
                badNth(b.position);
            take();
            return minus ? -toInteger(b) : toInteger(b);
        }
        // No B was written; the current token, perhaps "of" or ")", is left to the caller.
        return 0;
    }

    // The "n..." part of an identifier or unit: "n", "n-" (B follows apart), "n-<digits>".
    Nth nthFromName(std::int64_t a, std::string_view rest, std::size_t position) {
        // "-" and digits can continue a name, so "2n-3" is one token with the unit "n-3", and B
        // has to be cut out of the name: A is 2, B is -3. In "2n- 3" the name ends at the "-" and
        // the digits follow as their own token.
        const std::string lower = asciiLower(rest);
        if (lower == "n")
            return Nth{a, parseNthTail()};
        if (lower == "n-") {
            skipWhitespace();
            const Token& b = peek();
            if (b.kind != TokenKind::number || b.signed_)
                badNth(b.position);
            take();
            return Nth{a, -toInteger(b)};
        }
        if (lower.size() > 2 && lower.compare(0, 2, "n-") == 0 &&
            std::all_of(lower.begin() + 2, lower.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            // Reads at most 15 digits, which keeps the value below 1e15 and std::stoll() from
            // throwing for a number out of range.
            const std::string digits = lower.substr(2, 15);
            return Nth{a, -std::stoll(digits)};
        }
        badNth(position);
    }

    Nth parseNth() {
        skipWhitespace();
        const Token& t = peek();
        Nth nth;
        // "odd" and "even" are identifiers like "n", so they must be tested before the general
        // identifier case, which would refuse them.
        if (t.kind == TokenKind::ident && equalsAsciiLower(t.text, "odd")) {
            take();
            nth = Nth{2, 1};
        } else if (t.kind == TokenKind::ident && equalsAsciiLower(t.text, "even")) {
            take();
            nth = Nth{2, 0};
        } else if (t.kind == TokenKind::number) {
            take();
            // A lone number is a fixed position: "3" gives A = 0, B = 3.
            nth = Nth{0, toInteger(t)};
        } else if (t.kind == TokenKind::dimension) {
            take();
            nth = nthFromName(toInteger(t), t.text, t.position);
        } else if (t.kind == TokenKind::ident) {
            take();
            // The minus is part of the identifier here: "-n+3" gives A = -1 and, from the tail, B
            // = 3, which selects positions 3, 2 and 1.
            const bool minus = !t.text.empty() && t.text[0] == '-';
            nth = nthFromName(minus ? -1 : 1, std::string_view(t.text).substr(minus ? 1 : 0),
                              t.position);
        } else if (isDelim(t, '+') && peek(1).kind == TokenKind::ident &&
                   peek(1).position == t.position + 1 && !peek(1).text.starts_with('-')) {
            // A plus is not part of an identifier, so "+n" is two tokens. They must touch, and
            // "+-n" is excluded because the name would bring a second sign.
            take();
            const Token& name = take();
            nth = nthFromName(1, name.text, name.position);
        } else {
            badNth(t.position);
        }
        skipWhitespace();
        return nth;
    }

    std::string_view text_;
    const NamespacePrefixes& prefixes_;
    std::vector<Token> tokens_;
    std::size_t i_ = 0;
    // Above zero while the argument of a :has() is being parsed.
    int inHas_ = 0;
    // The number of parseList() calls now open, bounded by maxNesting.
    int nesting_ = 0;
};

// Sorted; the attributes whose values HTML selectors compare ignoring ASCII case.
constexpr std::array<std::string_view, 46> htmlCaseInsensitiveAttributes{
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink"};

// The binary search below needs this order, so a name added in the wrong place stops the build. So
// does a size larger than the number of names: the extra entries are empty and would sort before
// "vlink".
static_assert(std::is_sorted(htmlCaseInsensitiveAttributes.begin(),
                             htmlCaseInsensitiveAttributes.end()));

} // namespace

// Compares exact bytes, so the name must be in lower case; parseAttribute() passes the folded
// form.
bool htmlCaseInsensitiveAttribute(std::string_view lowerName) noexcept {
    return std::binary_search(htmlCaseInsensitiveAttributes.begin(),
                              htmlCaseInsensitiveAttributes.end(), lowerName);
}

// The parser lasts only for this call. The result is not null, since errors are thrown, and
// SelectorList dereferences it without a test; being const, it can be shared by several owners.
std::shared_ptr<const SelectorListData> compile(std::string_view text,
                                                const NamespacePrefixes& prefixes) {
    return Parser(text, prefixes).run();
}

} // namespace detail
} // namespace quill::dom::css
