/*
 * Splits selector text into tokens in one forward pass, for a parser that then works on the
 * finished vector. A loop alternates between dropping comments and reading one token until the end
 * token has been stored. Every helper shares a single read position: the starts-something tests
 * only look ahead from it, while the consuming helpers move it, so a test has to come before its
 * consumer. Malformed input raises no error here; it comes out as replacement characters, a bad
 * string token or plain delimiters.
 */
#include "css_syntax.hpp"
#include "text_bytes.hpp"

#include <cmath>

namespace quill::dom::css::detail {

namespace {

bool isWhitespace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool isHex(char c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Non-ASCII bytes are parts of name code points, so a byte test suffices for UTF-8.
bool isNameStart(char c) noexcept {
    // NUL counts as a name character because it is read as U+FFFD. at() also returns NUL past the
    // end, so callers pair this test with more().
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80 || c == '\0';
}
bool isName(char c) noexcept {
    return isNameStart(c) || isDigit(c) || c == '-';
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text)
        : s_(text) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            skipComments();
            Token t = next();
            const bool done = t.kind == TokenKind::end;
            out.push_back(std::move(t));
            if (done)
                return out;
        }
    }

private:
    // Reading past the end yields NUL, which lets lookahead go several bytes on without bounds
    // checks. Only more() tells that from a real NUL in the text.
    char at(std::size_t i) const noexcept { return i < s_.size() ? s_[i] : '\0'; }
    bool more(std::size_t i) const noexcept { return i < s_.size(); }

    void skipComments() {
        while (at(p_) == '/' && at(p_ + 1) == '*') {
            const std::size_t close = s_.find("*/", p_ + 2);
            p_ = close == std::string_view::npos ? s_.size() : close + 2;
        }
    }

    // A backslash as the very last character passes, since the NUL after it is no line break;
    // consumeEscape then supplies U+FFFD.
    bool validEscape(std::size_t i) const noexcept {
        return at(i) == '\\' && more(i) && at(i + 1) != '\n' && at(i + 1) != '\r' &&
               at(i + 1) != '\f';
    }
    bool startsIdentifier(std::size_t i) const noexcept {
        const char c = at(i);
        if (c == '-')
            return (more(i + 1) && (isNameStart(at(i + 1)) || at(i + 1) == '-')) ||
                   validEscape(i + 1);
        if (c == '\\')
            return validEscape(i);
        return more(i) && isNameStart(c);
    }
    bool startsNumber(std::size_t i) const noexcept {
        const char c = at(i);
        if (c == '+' || c == '-')
            return isDigit(at(i + 1)) || (at(i + 1) == '.' && isDigit(at(i + 2)));
        if (c == '.')
            return isDigit(at(i + 1));
        return isDigit(c);
    }

    // After a backslash (p_ at the character after it): appends the escaped code point.
    void consumeEscape(std::string& out) {
        if (!more(p_)) {
            out += replacementCharacter;
            return;
        }
        if (isHex(at(p_))) {
            char32_t cp = 0;
            // Six digits at most, so the value stays within 0xFFFFFF and cannot overflow. For "\26
            // B" the loop reads 0x26, the space is swallowed below, and the name continues as
            // "&B".
            for (int n = 0; n < 6 && isHex(at(p_)); ++n, ++p_) {
                const char c = at(p_);
                const int d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                cp = cp * 16 + static_cast<char32_t>(d);
            }
            // One whitespace character ends the digits and belongs to the escape; CR LF counts as
            // one.
            if (at(p_) == '\r' && at(p_ + 1) == '\n')
                p_ += 2;
            else if (more(p_) && isWhitespace(at(p_)))
                ++p_;
            if (cp == 0 || !utf8::isEncodable(cp)) {
                out += replacementCharacter;
                return;
            }
            char buffer[4];
            out.append(buffer, utf8::encode(buffer, cp));
            return;
        }
        appendCodePointAt(out);
    }

    // Appends the (possibly multi-byte) character at p_ and moves past it; NUL becomes U+FFFD.
    void appendCodePointAt(std::string& out) {
        const auto lead = static_cast<unsigned char>(at(p_));
        if (lead == 0) {
            out += replacementCharacter;
            ++p_;
            return;
        }
        std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps a sequence cut off by the end of the text from moving p_ beyond it.
        n = std::min(n, s_.size() - p_);
        out.append(s_.substr(p_, n));
        p_ += n;
    }

    // Returns an empty name if no name character stands at p_, so callers test first. Escaped
    // characters are taken whatever they are, so "a\.b" is the single name "a.b".
    std::string consumeName() {
        std::string name;
        for (;;) {
            if (validEscape(p_)) {
                ++p_;
                consumeEscape(name);
            } else if (more(p_) && isName(at(p_))) {
                appendCodePointAt(name);
            } else {
                return name;
            }
        }
    }

    void consumeNumber(Token& t) {
        const std::size_t start = p_;
        t.integer = true;
        if (at(p_) == '+' || at(p_) == '-') {
            t.signed_ = true;
            ++p_;
        }
        while (isDigit(at(p_)))
            ++p_;
        // The dot belongs to the number only with a digit after it: "1." is the number 1 and then
        // a "." delimiter.
        if (at(p_) == '.' && isDigit(at(p_ + 1))) {
            t.integer = false;
            p_ += 2;
            while (isDigit(at(p_)))
                ++p_;
        }
        // Without a digit after the "e" or its sign this is no exponent, which leaves "1em" as 1
        // with the unit "em".
        if ((at(p_) == 'e' || at(p_) == 'E') &&
            (isDigit(at(p_ + 1)) ||
             ((at(p_ + 1) == '+' || at(p_ + 1) == '-') && isDigit(at(p_ + 2))))) {
            t.integer = false;
            // Skips the "e" and the character after it, either a sign or the first digit.
            p_ += 2;
            while (isDigit(at(p_)))
                ++p_;
        }
        t.number = std::strtod(std::string(s_.substr(start, p_ - start)).c_str(), nullptr);
    }

    Token next() {
        Token t;
        t.position = p_;
        if (!more(p_)) {
            t.kind = TokenKind::end;
            return t;
        }
        const char c = at(p_);
        if (isWhitespace(c)) {
            while (more(p_) && isWhitespace(at(p_)))
                ++p_;
            t.kind = TokenKind::whitespace;
            return t;
        }
        if (c == '"' || c == '\'')
            return consumeString(t, c);
        // Comes before the identifier tests so that signs and dots join their digits. "2n+1"
        // becomes the dimension 2 with unit "n" and then the signed number 1, but "2n-1" is one
        // dimension with unit "n-1".
        if (startsNumber(p_)) {
            consumeNumber(t);
            if (startsIdentifier(p_)) {
                t.kind = TokenKind::dimension;
                t.text = consumeName();
            } else if (at(p_) == '%') {
                ++p_;
                t.kind = TokenKind::percentage;
            } else {
                t.kind = TokenKind::number;
            }
            return t;
        }
        // Must precede the identifier test, because "--" also starts an identifier.
        if (c == '-' && at(p_ + 1) == '-' && at(p_ + 2) == '>') {
            p_ += 3;
            t.kind = TokenKind::cdc;
            return t;
        }
        if (startsIdentifier(p_)) {
            t.text = consumeName();
            if (at(p_) == '(') {
                ++p_;
                t.kind = TokenKind::function;
            } else {
                t.kind = TokenKind::ident;
            }
            return t;
        }
        if (c == '#' && more(p_ + 1) && (isName(at(p_ + 1)) || validEscape(p_ + 1))) {
            ++p_;
            // Looked up before consumeName moves p_. "#1a" is still a hash token, but not an
            // identifier, as a digit cannot start one.
            t.hashIsIdentifier = startsIdentifier(p_);
            t.kind = TokenKind::hash;
            t.text = consumeName();
            return t;
        }
        if (c == '@' && startsIdentifier(p_ + 1)) {
            ++p_;
            t.kind = TokenKind::atKeyword;
            t.text = consumeName();
            return t;
        }
        if (c == '<' && s_.substr(p_, 4) == "<!--") {
            p_ += 4;
            t.kind = TokenKind::cdo;
            return t;
        }
        ++p_;
        switch (c) {
        case ':':
            t.kind = TokenKind::colon;
            return t;
        case ';':
            t.kind = TokenKind::semicolon;
            return t;
        case ',':
            t.kind = TokenKind::comma;
            return t;
        case '[':
            t.kind = TokenKind::leftBracket;
            return t;
        case ']':
            t.kind = TokenKind::rightBracket;
            return t;
        case '(':
            t.kind = TokenKind::leftParen;
            return t;
        case ')':
            t.kind = TokenKind::rightParen;
            return t;
        case '{':
            t.kind = TokenKind::leftBrace;
            return t;
        case '}':
            t.kind = TokenKind::rightBrace;
            return t;
        default:
            break;
        }
        // Steps back because appendCodePointAt reads the character at p_ and advances by itself.
        --p_;
        t.kind = TokenKind::delim;
        appendCodePointAt(t.text);
        return t;
    }

    Token& consumeString(Token& t, char quote) {
        ++p_;
        t.kind = TokenKind::string;
        for (;;) {
            if (!more(p_))
                return t; // an unclosed string ends at the end of the text
            const char c = at(p_);
            if (c == quote) {
                ++p_;
                return t;
            }
            // The line break is left unread, so the next token is whitespace.
            if (c == '\n' || c == '\r' || c == '\f') {
                t.kind = TokenKind::badString;
                return t;
            }
            if (c == '\\') {
                // A final backslash adds nothing to the string, unlike in a name.
                if (!more(p_ + 1)) {
                    ++p_;
                    continue;
                }
                // An escaped line break continues the string on the next line and adds nothing to
                // its value; CR LF is skipped as a pair.
                if (at(p_ + 1) == '\n' || at(p_ + 1) == '\f') {
                    p_ += 2;
                    continue;
                }
                if (at(p_ + 1) == '\r') {
                    p_ += at(p_ + 2) == '\n' ? 3 : 2;
                    continue;
                }
                ++p_;
                consumeEscape(t.text);
                continue;
            }
            appendCodePointAt(t.text);
        }
    }

    // A view, so the text must outlive the run; tokens hold their own copies.
    std::string_view s_;
    std::size_t p_ = 0;
};

} // namespace

std::vector<Token> tokenize(std::string_view text) {
    return Tokenizer(text).run();
}

} // namespace quill::dom::css::detail
