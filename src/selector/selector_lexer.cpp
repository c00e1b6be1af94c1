/*
 * Cuts selector text into the flat token list that the parser reads. The text is copied and
 * trimmed, line feeds become spaces, and a space beside a combinator character is folded into it,
 * so that a space still standing between two names can act as a combinator itself. The copy is
 * then split wherever tokenAt finds an operator, and the bytes between two operators come out as
 * one identifier token.
 */
#include "quill/dom/selector.hpp"

#include "quill/dom/text.hpp"

#include <array>

namespace quill::dom {

namespace {

// Every occurrence of `from` (two bytes) replaced by `to` (one byte), left to right, without
// rescanning what a replacement produced.
void replaceAll(std::string& text, std::string_view from, char to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos)
        return;
    // The rewrite happens in place: a match shrinks two bytes to one, so `write` never overtakes
    // `read`.
    std::size_t write = at;
    for (std::size_t read = at; read < text.size();) {
        if (text.compare(read, from.size(), from) == 0) {
            text[write++] = to;
            read += from.size();
        } else {
            text[write++] = text[read++];
        }
    }
    text.resize(write);
}

// The bytes at which some operator token starts, so that identifier bytes cost one lookup.
constexpr std::array<bool, 256> tokenStarts = [] {
    std::array<bool, 256> starts{};
    for (std::string_view token : selectorTokens)
        starts[static_cast<unsigned char>(token.front())] = true;
    return starts;
}();

} // namespace

int tokenAt(std::string_view text, std::size_t position) noexcept {
    if (position >= text.size() || !tokenStarts[static_cast<unsigned char>(text[position])])
        return -1;
    const std::string_view rest = text.substr(position);
    // The first matching entry wins, so in selectorTokens a longer token has to stand before one
    // that is its prefix.
    for (std::size_t i = 0; i < selectorTokens.size(); ++i)
        if (rest.starts_with(selectorTokens[i]))
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> tokenizeSelector(std::string_view text) {
    std::string normal(unicode::trim(text));
    for (char& c : normal)
        if (c == '\n')
            c = ' ';
    // Each absorbs exactly one space on one side of a combinator character.
    replaceAll(normal, " >", '>');
    // With "a > b" the line above gives "a> b" and this one "a>b".
    replaceAll(normal, "> ", '>');
    replaceAll(normal, " +", '+');
    replaceAll(normal, "+ ", '+');
    replaceAll(normal, " ~", '~');
    replaceAll(normal, "~ ", '~');
    replaceAll(normal, " <", '<');
    replaceAll(normal, "< ", '<');

    std::vector<std::string> tokens;
    const std::string_view view = normal;
    // npos means that no identifier is open.
    std::size_t identifierStart = std::string_view::npos;
    for (std::size_t pos = 0; pos < view.size();) {
        const int token = tokenAt(view, pos);
        if (token < 0) {
            if (identifierStart == std::string_view::npos)
                identifierStart = pos;
            ++pos;
            continue;
        }
        if (identifierStart != std::string_view::npos) {
            tokens.emplace_back(view.substr(identifierStart, pos - identifierStart));
            identifierStart = std::string_view::npos;
        }
        const std::string_view op = selectorTokens[static_cast<std::size_t>(token)];
        tokens.emplace_back(op);
        pos += op.size();
    }
    // An identifier at the very end has no operator after it to close it.
    if (identifierStart != std::string_view::npos)
        tokens.emplace_back(view.substr(identifierStart));
    return tokens;
}

} // namespace quill::dom
