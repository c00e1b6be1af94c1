#include "markup_writer.hpp"

#include "entity_encoder.hpp"
#include "text_bytes.hpp"

#include "quill/dom/entities.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/markup.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace quill::dom {

using detail::NodeAccess;

namespace {

// The bytes being written, in a fixed block that the writer hands on whenever it is full. Every
// write is checked against room() by the caller; the slack past the block takes the encoder's
// whole-word stores.
class Chunk {
public:
    static constexpr std::size_t kSize = std::size_t(64) << 10;
    static constexpr std::size_t kLongestReplacement = 6; // "&quot;" for one byte
    static_assert(detail::encodedRoom(1) <= kLongestReplacement + 8);

    Chunk()
        : data_(new char[kSize + kSlack]) {}

    std::size_t size() const noexcept { return used_; }
    std::size_t room() const noexcept { return kSize > used_ ? kSize - used_ : 0; }
    bool full() const noexcept { return used_ >= kSize; }
    std::string_view view() const noexcept { return {data_.get(), used_}; }
    void clear() noexcept { used_ = 0; }
    // At most room() bytes.
    void append(char c) noexcept { data_[used_++] = c; }
    void append(std::string_view text) noexcept {
        detail::copyBytes(data_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    // At most room() / kLongestReplacement bytes.
    void appendEscaped(std::string_view text) {
        used_ = static_cast<std::size_t>(detail::encodeEntitiesTo(text, data_.get() + used_) -
                                         data_.get());
    }

private:
    static constexpr std::size_t kSlack = 64;
    std::unique_ptr<char[]> data_;
    std::size_t used_ = 0;
};

// Writes markup into a Chunk and hands each full chunk to `Hand` (hand(view), onOpen(node),
// onClose(node), onElement(element), beforeHandOver()). Strings of the tree are fetched again after
// every hand-over, since a sink may run caller code that changes the tree; without one they are
// read once.
template <class Hand>
class ChunkOutput {
public:
    explicit ChunkOutput(Hand& hand) noexcept
        : hand_(hand) {}

    void open(const Element& e) { hand_.onOpen(e); }
    void close(const Element& e) noexcept { hand_.onClose(e); }
    void element(const Element& e) { hand_.onElement(e); }
    void literal(std::string_view text) { put(text); }
    // "<" and the name.
    void startTag(std::string_view name) {
        if (name.size() + 1 <= chunk_.room()) {
            chunk_.append('<');
            chunk_.append(name);
            return;
        }
        put("<");
        put(name);
    }
    // "</", the name and ">".
    void endTag(std::string_view name) {
        if (name.size() + 3 <= chunk_.room()) {
            chunk_.append('<');
            chunk_.append('/');
            chunk_.append(name);
            chunk_.append('>');
            return;
        }
        put("</");
        put(name);
        put(">");
    }
    void attribute(const Element& e, std::size_t i) {
        auto field = [&e, i](bool value) {
            if (i >= NodeAccess::attributeCount(e))
                return std::string_view();
            const AttributeView& a = NodeAccess::attributeData(e)[i];
            return value ? a.value : a.name;
        };
        put(" ");
        pieces([&] { return field(false); }, false);
        put("=\"");
        pieces([&] { return field(true); }, true);
        put("\"");
    }
    void text(const Element& e) {
        const std::string_view text = NodeAccess::textOf(e);
        // Text that fits whole is written before any hand-over could let the node go.
        if (text.size() <= chunk_.room() / Chunk::kLongestReplacement) {
            chunk_.appendEscaped(text);
            if (chunk_.full())
                flush();
            return;
        }
        hand_.onOpen(e);
        pieces([&e] { return NodeAccess::textOf(e); }, true);
        hand_.onClose(e);
    }
    void raw(const Element& e) {
        const std::string_view text = NodeAccess::textOf(e);
        if (text.size() <= chunk_.room()) {
            chunk_.append(text);
            if (chunk_.full())
                flush();
            return;
        }
        hand_.onOpen(e);
        pieces([&e] { return NodeAccess::textOf(e); }, false);
        hand_.onClose(e);
    }

    // Markup node `e` was read from: it stays as it is while the node lives, which the node's
    // hold sees to.
    void verbatim(const Element& e, std::string_view source) {
        if (source.size() <= chunk_.room()) {
            chunk_.append(source);
            if (chunk_.full())
                flush();
            return;
        }
        hand_.onOpen(e);
        pieces([source] { return source; }, false);
        hand_.onClose(e);
    }

    void finish() {
        if (chunk_.size())
            flush();
    }

private:
    void flush() {
        hand_.beforeHandOver();
        hand_.hand(chunk_.view());
        chunk_.clear();
    }
    // Short pieces (names, fixed text) go in whole; they never change during a walk.
    void put(std::string_view text) {
        if (text.size() > chunk_.room()) {
            if (text.size() > Chunk::kSize) {
                pieces([text] { return text; }, false);
                return;
            }
            flush();
        }
        chunk_.append(text);
    }
    // Writes the string `fetch` returns in slices that fit the chunk, escaped when `escape`,
    // fetching it again after every hand-over.
    template <class Fetch>
    void pieces(Fetch fetch, bool escape) {
        std::size_t done = 0;
        for (;;) {
            const std::string_view whole = fetch();
            if (done >= whole.size())
                return;
            const std::string_view rest = whole.substr(done);
            const std::size_t room = chunk_.room();
            std::size_t take =
                std::min(rest.size(), escape ? room / Chunk::kLongestReplacement : room);
            if (escape && take < rest.size()) {
                // Cut before a UTF-8 continuation byte; an ill-formed run fails in the encoder.
                std::size_t cut = take;
                while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80)
                    --cut;
                if (cut > 0)
                    take = cut;
                else if (chunk_.size() > 0)
                    take = 0; // too little room for the character: hand over what is there
            }
            if (take == 0) {
                flush();
                continue;
            }
            if (escape)
                chunk_.appendEscaped(rest.substr(0, take));
            else
                chunk_.append(rest.substr(0, take));
            done += take;
            if (chunk_.full())
                flush();
            else if (take == rest.size())
                return; // no hand-over since the fetch: the string is as it was
        }
    }

    Hand& hand_;
    Chunk chunk_;
};

// Appends each chunk to a buffer: no caller code runs during the walk.
class ToBuffer {
public:
    explicit ToBuffer(TextBuffer& buffer) noexcept
        : buffer_(buffer) {}
    void onOpen(const Element&) noexcept {}
    void onClose(const Element&) noexcept {}
    // The capacity the writer promises: 512 bytes per child (and one more) before each element.
    void onElement(const Element& e) {
        const std::size_t wanted = 512 * (std::size_t(NodeAccess::childCount(e)) + 1);
        if (buffer_.capacity() < wanted)
            buffer_.reserve(wanted);
    }
    void beforeHandOver() noexcept {}
    void hand(std::string_view bytes) { buffer_.append(bytes); }

private:
    TextBuffer& buffer_;
};

bool isLayoutSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// Elements whose text is their content as written, in HTML and in XML alike.
bool keepsItsText(const Element& e) noexcept {
    const std::string_view name = e.tagName();
    for (std::string_view kept : {"pre", "textarea", "script", "style"})
        if (equalsIgnoringAsciiCase(name, kept))
            return true;
    const AttributeView* space = NodeAccess::findAttribute(e, "xml:space");
    return space && space->value == "preserve";
}

detail::PrettyLayout layoutFor(const PrettyPrint& options) {
    auto spaceOnly = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), isLayoutSpace);
    };
    if (!spaceOnly(options.indent) || !spaceOnly(options.newline))
        throw Error("the indent and the newline of a layout must be white space");
    detail::PrettyLayout layout{options.indent, options.newline, {}};
    layout.inlineNames.assign(options.inlineElements.begin(), options.inlineElements.end());
    std::sort(layout.inlineNames.begin(), layout.inlineNames.end());
    return layout;
}

TextBuffer::Span writeInto(const Element& node, bool childrenOnly, TextBuffer& buffer) {
    const std::size_t start = buffer.size();
    ToBuffer hand(buffer);
    ChunkOutput<ToBuffer> out(hand);
    try {
        detail::writeTree(node, childrenOnly, out);
    } catch (...) {
        // The buffer keeps the markup written before the failing text, as when it is filled
        // directly.
        out.finish();
        throw;
    }
    out.finish();
    return {start, buffer.size() - start};
}

// Hands the markup to a sink in chunks, so that memory stays bounded whatever the size of the tree
// or of one text. The sink may run caller code that changes the tree: before each hand-over the
// nodes in progress are held (only then, which keeps the walk cheap).
class ToSink {
public:
    explicit ToSink(const MarkupSink& sink) noexcept
        : sink_(sink) {}
    void onOpen(const Element& e) { path_.push_back(&e); }
    void onElement(const Element&) noexcept {}
    void onClose(const Element&) noexcept {
        if (held_.size() == path_.size())
            held_.pop_back();
        path_.pop_back();
    }
    void beforeHandOver() {
        for (std::size_t i = held_.size(); i < path_.size(); ++i)
            held_.emplace_back(const_cast<Element*>(path_[i]));
    }
    void hand(std::string_view bytes) { sink_(bytes); }

private:
    const MarkupSink& sink_;
    // The nodes being written, outermost first; the first held_.size() of them are held.
    std::vector<const Element*> path_;
    std::vector<Ref<Element>> held_;
};

NodeList oneNode(const Element& node) {
    NodeList out;
    out.push_back(const_cast<Element&>(node));
    return out;
}

// Writes `nodes` compactly, or laid out by `layout`. With `lines` (a document's nodes), each but
// white-space text, which the layout replaces, ends with the layout's newline.
template <class Out>
void writeNodes(const NodeList& nodes, const detail::PrettyLayout* layout, bool lines, Out& out) {
    for (Element& node : nodes) {
        if (!layout) {
            detail::writeTree(node, false, out);
            continue;
        }
        if (lines && detail::PrettyLayout::replacedByLayout(node))
            continue;
        detail::writePrettyTree(node, *layout, out);
        if (lines)
            out.literal(layout->newline);
    }
}

// The preamble, then `nodes` (held by the list meanwhile).
void writeToSink(const NodeList& nodes, std::string_view preamble,
                 const detail::PrettyLayout* layout, bool lines, const MarkupSink& sink) {
    ToSink hand(sink);
    ChunkOutput<ToSink> out(hand);
    if (!preamble.empty())
        out.literal(preamble);
    writeNodes(nodes, layout, lines, out);
    out.finish();
}

std::string writeToString(const NodeList& nodes, std::string_view preamble,
                          const detail::PrettyLayout* layout, bool lines) {
    TextBuffer buffer;
    buffer.append(preamble);
    ToBuffer hand(buffer);
    ChunkOutput<ToBuffer> out(hand);
    writeNodes(nodes, layout, lines, out);
    out.finish();
    return buffer.take();
}

MarkupSink streamSink(std::ostream& stream) {
    return [&stream](std::string_view piece) {
        stream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!stream)
            throw FileError("the output stream failed");
    };
}

} // namespace

bool detail::PrettyLayout::isInline(std::string_view tagName) const noexcept {
    return std::binary_search(inlineNames.begin(), inlineNames.end(), tagName);
}

bool detail::PrettyLayout::replacedByLayout(const Element& node) noexcept {
    if (NodeAccess::kind(node) != NodeAccess::Kind::text)
        return false;
    const std::string_view text = NodeAccess::textOf(node);
    return std::all_of(text.begin(), text.end(), isLayoutSpace);
}

bool detail::PrettyLayout::laidOut(const Element& e) const noexcept {
    const NodeAccess::Kind kind = NodeAccess::kind(e);
    if (kind == NodeAccess::Kind::text || kind == NodeAccess::Kind::raw || e.emptyElementTag())
        return false;
    if (kind != NodeAccess::Kind::fragment && (isInline(e.tagName()) || keepsItsText(e)))
        return false;
    bool anyElement = false;
    for (std::uint32_t i = 0; i < NodeAccess::childCount(e); ++i) {
        const Element* entry = NodeAccess::storedChild(e, i);
        if (NodeAccess::isTextRun(entry))
            continue; // white space, which the layout replaces
        const Element& child = *entry;
        if (replacedByLayout(child))
            continue;
        if (NodeAccess::isKeptMarkup(child))
            continue;
        if (!NodeAccess::isElementLike(child) || isInline(child.tagName()))
            return false;
        anyElement = true;
    }
    return anyElement;
}

PrettyPrint htmlPrettyPrint() {
    PrettyPrint layout;
    layout.inlineElements = {
        "a",      "abbr",     "audio",  "b",      "bdi",     "bdo",      "br",    "button",
        "canvas", "cite",     "code",   "data",   "del",     "dfn",      "em",    "embed",
        "i",      "iframe",   "img",    "input",  "ins",     "kbd",      "label", "map",
        "mark",   "meter",    "object", "output", "picture", "progress", "q",     "ruby",
        "s",      "samp",     "select", "small",  "span",    "strong",   "sub",   "sup",
        "svg",    "textarea", "time",   "u",      "var",     "video",    "wbr"};
    return layout;
}

std::string prettyMarkup(const Element& node, const PrettyPrint& options) {
    const detail::PrettyLayout layout = layoutFor(options);
    return writeToString(oneNode(node), {}, &layout, false);
}

std::string prettyMarkup(const Document& document, const PrettyPrint& options) {
    const detail::PrettyLayout layout = layoutFor(options);
    return writeToString(document.childNodes(), document.preamble(), &layout, true);
}

// The layout's strings are copied, and the preamble: the sink may change them meanwhile.
void writeMarkup(const Element& node, const MarkupSink& sink, const PrettyPrint& options) {
    const PrettyPrint copy = options; // NOLINT(performance-unnecessary-copy-initialization)
    const detail::PrettyLayout layout = layoutFor(copy);
    writeToSink(oneNode(node), {}, &layout, false, sink);
}

void writeMarkup(const Document& document, const MarkupSink& sink, const PrettyPrint& options) {
    const PrettyPrint copy = options; // NOLINT(performance-unnecessary-copy-initialization)
    const detail::PrettyLayout layout = layoutFor(copy);
    const std::string preamble(document.preamble());
    writeToSink(document.childNodes(), preamble, &layout, true, sink);
}

void writeMarkup(const Element& node, std::ostream& stream, const PrettyPrint& options) {
    writeMarkup(node, streamSink(stream), options);
}

void writeMarkup(const Document& document, std::ostream& stream, const PrettyPrint& options) {
    writeMarkup(document, streamSink(stream), options);
}

TextBuffer::Span Element::writeMarkup(TextBuffer& buffer) const {
    return writeInto(*this, false, buffer);
}

TextBuffer::Span Element::writeChildrenMarkup(TextBuffer& buffer) const {
    return writeInto(*this, true, buffer);
}

TextBuffer::Span TextNode::writeMarkup(TextBuffer& buffer) const {
    return writeInto(*this, false, buffer);
}

TextBuffer::Span RawSource::writeMarkup(TextBuffer& buffer) const {
    return writeInto(*this, false, buffer);
}

TextBuffer::Span DocumentFragment::writeMarkup(TextBuffer& buffer) const {
    return writeChildrenMarkup(buffer);
}

std::string Element::toString() const {
    TextBuffer buffer;
    writeMarkup(buffer);
    return buffer.take();
}

std::string Element::innerHTML() const {
    TextBuffer buffer;
    writeChildrenMarkup(buffer);
    return buffer.take();
}

std::string Element::outerHTML() const {
    return toString();
}

std::string Document::toString() const {
    if (!NodeAccess::data(*this)->outside) {
        TextBuffer buffer;
        buffer.append(preamble());
        if (const Element* top = root())
            top->writeMarkup(buffer);
        return buffer.take();
    }
    return writeToString(childNodes(), preamble(), nullptr, false);
}

std::string Document::data() const {
    return toString();
}

void writeMarkup(const Element& node, const MarkupSink& sink) {
    writeToSink(oneNode(node), {}, nullptr, false, sink);
}

void writeMarkup(const Document& document, const MarkupSink& sink) {
    // The preamble is copied: the sink may replace it while the tree is written.
    const std::string preamble(document.preamble());
    writeToSink(document.childNodes(), preamble, nullptr, false, sink);
}

void writeMarkup(const Element& node, std::ostream& stream) {
    writeMarkup(node, streamSink(stream));
}

void writeMarkup(const Document& document, std::ostream& stream) {
    writeMarkup(document, streamSink(stream));
}

} // namespace quill::dom
