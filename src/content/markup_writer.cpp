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

void writeToSink(const Element* node, std::string_view preamble, const MarkupSink& sink) {
    ToSink hand(sink);
    ChunkOutput<ToSink> out(hand);
    if (!preamble.empty())
        out.literal(preamble);
    if (node) {
        Ref<Element> held(const_cast<Element*>(node));
        detail::writeTree(*node, false, out);
    }
    out.finish();
}

MarkupSink streamSink(std::ostream& stream) {
    return [&stream](std::string_view piece) {
        stream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!stream)
            throw FileError("the output stream failed");
    };
}

} // namespace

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
    TextBuffer buffer;
    buffer.append(preamble());
    if (const Element* top = root())
        top->writeMarkup(buffer);
    return buffer.take();
}

std::string Document::data() const {
    return toString();
}

void writeMarkup(const Element& node, const MarkupSink& sink) {
    writeToSink(&node, {}, sink);
}

void writeMarkup(const Document& document, const MarkupSink& sink) {
    // The preamble is copied: the sink may replace it while the tree is written.
    const std::string preamble(document.preamble());
    writeToSink(document.root(), preamble, sink);
}

void writeMarkup(const Element& node, std::ostream& stream) {
    writeMarkup(node, streamSink(stream));
}

void writeMarkup(const Document& document, std::ostream& stream) {
    writeMarkup(document, streamSink(stream));
}

} // namespace quill::dom
