/*
 * Turns selector tokens into a Selector with a small state machine. The public functions all go
 * through build, which feeds the tokens in order to one Builder and then takes the result from
 * finish. The Builder collects conditions in a current part; a combinator commits that part as a
 * step and marks the next part with its relation, and finish commits the last one. Attribute
 * operators are looked up in the shared table of test kinds.
 */
#include "attribute_tests.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/selector.hpp"
#include "quill/dom/text.hpp"

#include <algorithm>

namespace quill::dom {

namespace {

// What the next token stands for. Tokens are checked against the known operators and may be
// refused only in `main`; the other states take what comes as a name, a value or a pseudo-class.
enum class State {
    main,
    afterDot,
    afterHash,
    afterOpenBracket,
    afterAttributeName,
    afterOperator,
    inValue,
    afterColon
};

// The length test spares long identifiers the search through the table. It holds only while no
// entry of selectorTokens is longer than three bytes.
bool isOperatorToken(std::string_view token) noexcept {
    return token.size() <= 3 &&
           std::find(selectorTokens.begin(), selectorTokens.end(), token) != selectorTokens.end();
}

// Decides whether commit may drop a part, so a new condition in SelectorPart must be tested here
// too, or a step holding nothing else would vanish. A part that has only a combinator is not
// fresh: "a>" yields two steps, the second without conditions.
bool isFresh(const SelectorPart& p) noexcept {
    return p.tag.empty() && p.requiredAttributes.empty() && detail::hasNoAttributeTests(p) &&
           !p.needsFirstChild && !p.needsLastChild && !p.needsEmpty && !p.needsOddPosition &&
           !p.needsEvenPosition && !p.needsRoot && p.relation() == Combinator::none;
}

// The list of `part` an attribute operator token files its test under, or null when the token is
// not an attribute operator.
std::vector<SelectorPart::Test>* testsFor(SelectorPart& part, std::string_view op) noexcept {
    for (const detail::AttributeTestKind& kind : detail::attributeTestKinds)
        if (kind.op == op)
            return &(part.*kind.tests);
    return nullptr;
}

// Required by pseudo-classes that never hold in a static tree. No element carries this attribute,
// so the step matches nothing in ordinary trees; toString shows it.
constexpr std::string_view neverPresentAttribute = "FIXME";

// Translates a pseudo-class into flags or required attributes of the part. A name not listed here
// changes nothing, so it leaves the step as the other conditions made it.
void applyPseudoClass(SelectorPart& part, std::string_view name) {
    if (name == "first-child") {
        part.needsFirstChild = true;
    } else if (name == "last-child") {
        part.needsLastChild = true;
    } else if (name == "only-child") {
        part.needsFirstChild = true;
        part.needsLastChild = true;
    } else if (name == "odd-child") {
        part.needsOddPosition = true;
    } else if (name == "even-child") {
        part.needsEvenPosition = true;
    } else if (name == "empty") {
        part.needsEmpty = true;
    } else if (name == "root") {
        part.needsRoot = true;
    } else if (name == "link") {
        part.requiredAttributes.emplace_back("href");
    } else if (name == "before" || name == "after") {
        part.requiredAttributes.emplace_back(neverPresentAttribute);
    } else if (name == "focus" || name == "hover" || name == "active" || name == "target" ||
               name == "checked" || name == "visited" || name == "selected") {
        part.requiredAttributes.emplace_back("nothing");
        part.requiredAttributes.emplace_back(neverPresentAttribute);
    }
}

// Serves for one selector: finish moves the result out, so no token may be fed after it.
class Builder {
public:
    Builder(bool caseSensitive, std::string_view sourceText)
        : caseSensitive_(caseSensitive)
        , sourceText_(sourceText) {}

    void feed(const std::string& token) {
        switch (state_) {
        case State::main:
            onMain(token);
            return;
        case State::afterDot:
            // A class is a word test, so ".nav" also passes for the attribute value "top nav",
            // while an id below must equal the whole value.
            part_.wordTests.emplace_back("class", token);
            state_ = State::main;
            return;
        case State::afterHash:
            part_.equalsTests.emplace_back("id", token);
            state_ = State::main;
            return;
        case State::afterOpenBracket:
            pendingName_ = token;
            pendingOperator_.clear();
            pendingValue_.clear();
            state_ = State::afterAttributeName;
            return;
        case State::afterAttributeName:
            if (token == "]") {
                finishAttribute();
            } else if (testsFor(part_, token)) {
                pendingOperator_ = token;
                state_ = State::afterOperator;
            } else {
                pendingValue_ += token;
            }
            return;
        case State::afterOperator:
            pendingValue_ = token;
            state_ = State::inValue;
            return;
        // The tokenizer also splits inside quotes, so a value can arrive in several tokens. For
        // [src$=".png"] the pieces are a quote, a dot and png with the closing quote; they are
        // joined again here until the bracket closes.
        case State::inValue:
            if (token == "]")
                finishAttribute();
            else
                pendingValue_ += token;
            return;
        case State::afterColon:
            applyPseudoClass(part_, token);
            state_ = State::main;
            return;
        }
    }

    Selector finish() {
        commit();
        return std::move(selector_);
    }

private:
    void onMain(const std::string& token) {
        if (!isOperatorToken(token)) {
            // Checking for capitals first avoids building a folded copy of a name that has none.
            if (!caseSensitive_ && unicode::hasUpper(token))
                part_.tag = unicode::toLower(token);
            else
                part_.tag = token;
            return;
        }
        // Operators of more than one character have no meaning outside brackets and fall through
        // to the throw, as do single characters without a case below.
        if (token.size() == 1) {
            switch (token[0]) {
            case '*':
                part_.tag = "*";
                return;
            case ' ':
                return combine(Combinator::descendant);
            case '>':
                return combine(Combinator::child);
            case '+':
                return combine(Combinator::nextSibling);
            case '~':
                return combine(Combinator::laterSibling);
            case '<':
                return combine(Combinator::parent);
            case '.':
                state_ = State::afterDot;
                return;
            case '#':
                state_ = State::afterHash;
                return;
            case '[':
                state_ = State::afterOpenBracket;
                return;
            case ':':
                state_ = State::afterColon;
                return;
            default:
                break;
            }
        }
        throw SelectorError("unexpected \"" + token + "\" in selector \"" +
                            std::string(sourceText_) + "\"");
    }

    // The commit has to come first, since the relation belongs to the step that follows the
    // combinator. With "> a" the part before it is fresh and dropped, so the first step itself
    // carries the child relation.
    void combine(Combinator relation) {
        commit();
        part_.combinator = static_cast<std::int32_t>(relation);
    }

    void commit() {
        if (isFresh(part_))
            return;
        selector_.steps.push_back(std::move(part_));
        // A moved-from part has unspecified contents, so the next step starts from a new one.
        part_ = SelectorPart{};
    }

    void finishAttribute() {
        std::string value = std::move(pendingValue_);
        // Only a value wrapped in double quotes with something between them is unquoted.
        if (value.size() > 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // For a test such as [href] the operator is still empty, which matches no kind, so only
        // the presence of the name is required.
        if (auto* tests = testsFor(part_, pendingOperator_))
            tests->emplace_back(std::move(pendingName_), std::move(value));
        else
            part_.requiredAttributes.push_back(std::move(pendingName_));
        pendingName_.clear();
        pendingOperator_.clear();
        pendingValue_.clear();
        state_ = State::main;
    }

    bool caseSensitive_;
    // A view used for the error message; the text behind it must outlive the Builder.
    std::string_view sourceText_;
    State state_ = State::main;
    SelectorPart part_;
    Selector selector_;
    std::string pendingName_;
    std::string pendingOperator_;
    std::string pendingValue_;
};

Selector build(std::span<const std::string> tokens, bool caseSensitive, std::string_view source) {
    Builder builder(caseSensitive, source);
    for (const std::string& token : tokens)
        builder.feed(token);
    return builder.finish();
}

} // namespace

Selector buildSelector(std::span<const std::string> tokens, bool caseSensitive) {
    std::string source;
    // The tokens are joined only to have a text to quote if one of them is refused.
    for (const std::string& token : tokens)
        source += token;
    return build(tokens, caseSensitive, source);
}

Selector compileSelector(std::string_view text) {
    return build(tokenizeSelector(text), true, text);
}

// Gives one selector per piece between commas, in order. Empty text gives an empty list, but "a,"
// gives two selectors, the second without steps. An error in one piece throws away the whole list
// and quotes the full text.
std::vector<Selector> compileSelectorList(std::string_view text, bool caseSensitive) {
    std::vector<Selector> selectors;
    if (text.empty())
        return selectors;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma, `comma - start` is still at least as long as the rest, and
        // substr cuts it at the end.
        const std::string_view piece = text.substr(start, comma - start);
        selectors.push_back(build(tokenizeSelector(piece), caseSensitive, text));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return selectors;
}

} // namespace quill::dom
