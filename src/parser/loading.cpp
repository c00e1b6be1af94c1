#include "markup_parser.hpp"
#include "node_access.hpp"
#include "quill/characterencodings.hpp"
#include "quill/dom/entities.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/text.hpp"

#include <algorithm>
#include <optional>

namespace quill::dom {

namespace {

// Where a name found in the text ends for the web's labels: labels hold none of these bytes, and
// none is longer than this.
constexpr std::string_view kLabelEnd = "\"'; \t\n\r\f>/";
constexpr std::size_t kLongestLabel = 64;

// The encoding a text names for itself: an XML declaration's encoding near the start, else a
// charset anywhere; at most 12 bytes, up to the next double quote. With `webLabels`, a name also
// ends where a label cannot go on, and may be longer ("x-mac-cyrillic").
std::optional<std::string> encodingNamedIn(std::string_view text, bool webLabels) {
    constexpr std::string_view kEncoding = "encoding=\"";
    constexpr std::string_view kCharset = "charset=";
    std::size_t start = std::string_view::npos;
    const std::size_t encoding = text.find(kEncoding);
    if (encoding != std::string_view::npos && encoding + kEncoding.size() <= 100) {
        start = encoding + kEncoding.size();
    } else {
        const std::size_t charset = text.find(kCharset);
        if (charset == std::string_view::npos)
            return std::nullopt;
        start = charset + kCharset.size();
        if (start < text.size() && text[start] == '"')
            ++start;
    }
    if (webLabels) {
        const std::size_t end = std::min(text.find_first_of(kLabelEnd, start), text.size());
        return std::string(text.substr(start, std::min(end - start, kLongestLabel)));
    }
    const std::size_t quote = std::min(text.find('"', start), text.size());
    return std::string(text.substr(start, std::min<std::size_t>(quote - start, 12)));
}

} // namespace

void Document::parseLoose(std::string text) {
    parse(std::move(text), false, false, std::nullopt);
}

void Document::parseLoose(std::string text, const LoadOptions& options) {
    parse(std::move(text), false, false, std::nullopt, options);
}

void Document::parse(std::string text, bool caseSensitive, bool strict,
                     std::optional<std::string_view> declaredEncoding) {
    parse(std::move(text), caseSensitive, strict, declaredEncoding, LoadOptions{});
}

void Document::parse(std::string text, bool caseSensitive, bool strict,
                     std::optional<std::string_view> declaredEncoding, const LoadOptions& options) {
    std::optional<std::string> encoding;
    bool knownValid = false;
    if (declaredEncoding) {
        encoding.emplace(*declaredEncoding);
    } else if (auto detected = characterencodings::detectEncoding(text)) {
        knownValid = *detected == "UTF-8";
        encoding.emplace(*detected);
    } else {
        encoding = encodingNamedIn(text, options.webEncodings);
    }
    if (!encoding) {
        if (strict)
            throw MarkupError("I couldn't figure out the encoding of this document.",
                              MarkupError::Kind::UnknownEncoding, {});
        encoding.emplace("Windows 1252");
    }
    if (!strict) {
        *encoding = characterencodings::normalizeEncodingName(*encoding);
        if (*encoding == "utf8" && !knownValid && !utf8::isValid(text))
            *encoding = "Windows 1252";
    }
    // UTF-8 under any spelling converts to itself.
    if (*encoding != "UTF-8" && *encoding != "utf8")
        text = options.webEncodings ? characterencodings::webTextToUtf8(std::move(text), *encoding)
                                    : characterencodings::textToUtf8(std::move(text), *encoding);

    loadUtf8(std::move(text), caseSensitive, strict, options);
}

Document::Document(OwnedBytes text, bool caseSensitive, bool strict)
    : Document() {
    loadUtf8(std::move(text), caseSensitive, strict);
}

Document::Document(OwnedBytes text, bool caseSensitive, bool strict, const LoadOptions& options)
    : Document() {
    loadUtf8(std::move(text), caseSensitive, strict, options);
}

template <class Text>
void Document::loadUtf8(Text&& text, bool caseSensitive, bool strict, const LoadOptions& options) {
    // Observers run during the load and may drop this handle's document, assign another one to
    // it, or load into it again: the load keeps its document and the region it builds in alive
    // by itself. Frees are not deferred meanwhile, so that nodes observers take out of the tree
    // go (and their memory is reused) while the load goes on.
    const Document keep(*this);
    detail::DocumentData& d = keep.state();
    d.dropTree();
    d.lenient = !caseSensitive;
    const detail::RegionLoading loading(*d.region);
    detail::ParsedTree tree;
    try {
        tree =
            detail::parseMarkup(d, std::forward<Text>(text), caseSensitive, strict,
                                {.html5References = options.html5References, .keep = options.keep});
    } catch (...) {
        // What was parsed goes with its region (at once, unless an observer kept a node of it).
        try {
            d.dropTree();
        } catch (...) {
        }
        throw;
    }
    std::optional<detail::RegionLoading> skeleton;
    if (!tree.root) {
        // Loose text without any element: the document becomes the empty skeleton, loaded
        // case-insensitively.
        if (d.root) {
            detail::dropMade(tree.outside);
            d.dropTree();
        }
        d.lenient = true;
        std::vector<Element*> around = std::move(tree.outside);
        skeleton.emplace(*d.region);
        // Its nodes stand for no place in the text that was loaded: they report none.
        tree = detail::parseMarkup(d, std::string("<html><head></head><body></body></html>"), false,
                                   false, {}, false);
        tree.outside = std::move(around);
        tree.rootAt = static_cast<std::uint32_t>(tree.outside.size());
    }
    const detail::FreesDeferred defer;
    // A load started by an observer meanwhile finished first; this one, finishing last, wins.
    if (d.root)
        d.dropTree();
    d.setRoot(tree.root);
    detail::NodeAccess::releaseMade(*tree.root);
    if (keeps(options.keep, Keep::declaration | Keep::doctype))
        d.preamble.clear();
    if (!tree.outside.empty()) {
        Element* around = detail::keepAround(d, tree.outside);
        d.setOutside(around, tree.rootAt);
        detail::NodeAccess::releaseMade(*around);
    }
    if (tree.nestedParagraphs)
        detail::repairParagraphs(*tree.root, tree.builtByParserAlone);
}

XmlDocument::XmlDocument(OwnedBytes text)
    : Document(Xml{}) {
    loadUtf8(std::move(text), true, true);
}

XmlDocument::XmlDocument(OwnedBytes text, const LoadOptions& options)
    : Document(Xml{}) {
    loadUtf8(std::move(text), true, true, options);
}

Ref<TextNode> TextNode::fromMarkupText(const Document* ownerDocument, std::string_view text) {
    const bool strict = ownerDocument && !ownerDocument->lenient();
    const DecodedText decoded = decodeEntities(text, strict);
    return TextNode::create(ownerDocument, decoded.view());
}

} // namespace quill::dom
