#include "markup_parser.hpp"

#include "char_classes.hpp"
#include "entity_decoding.hpp"
#include "error_access.hpp"
#include "loose_recovery.hpp"
#include "quill/dom/entities.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/text.hpp"
#include "subtree_names.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

namespace quill::dom::detail {

namespace {

using Kind = NodeAccess::Kind;

constexpr std::string_view kGoneOver = "Gone over the input (is there no root element?), chain: []";

// Past this many attributes in one start tag, repeats are found through a hash index.
constexpr std::size_t kLinearAttributes = 32;

// Name comparison for the short names of markup, without a library call per comparison.
inline bool sameName(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    if (a.size() > 16)
        return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Without a library call: the compiler does not always inline string_view's comparison.
inline bool isParagraph(std::string_view name) noexcept {
    return name.size() == 1 && name[0] == 'p';
}

inline bool isRawTextName(std::string_view name) noexcept {
    return (name.size() == 6 && std::memcmp(name.data(), "script", 6) == 0) ||
           (name.size() == 5 && std::memcmp(name.data(), "style", 5) == 0);
}

struct OpenElement {
    Element* element;
    std::string_view name;
    std::size_t firstChild; // where its finished children start on the scratch stack
    std::size_t tagEnd;     // offset of its start tag's ">", for "opened on line"
    // Loose mode: the NameIndex id of the name, the next outer open element of the same name
    // (a stack index, or NameIndex::npos), and the creation count when it was made.
    std::uint32_t nameId;
    std::uint32_t outerSameName;
    std::uint32_t madeAt;
    // Its group in subtrees_, once that is kept.
    std::uint32_t group = SubtreeNames::none;
    // Some of its children wait on the stack as white-space runs, not nodes.
    bool textRuns = false;
};

// The finished children waiting on one stack for their parent to close. Pushing is the parser's
// most frequent call: it stays inline whatever the compiler's inlining budget for this file.
class ChildStack {
public:
    void reserve(std::size_t n) { items_.resize(n); }
    [[gnu::always_inline]] void push(Element* node) {
        if (size_ == items_.size()) [[unlikely]]
            grow();
        items_[size_++] = node;
    }
    std::size_t size() const noexcept { return size_; }
    Element* const* data() const noexcept { return items_.data(); }
    // Drops the entries from `n` on.
    void shrink(std::size_t n) noexcept { size_ = n; }

private:
    [[gnu::noinline]] void grow() { items_.resize(std::max<std::size_t>(64, items_.size() * 2)); }

    std::vector<Element*> items_;
    std::size_t size_ = 0;
};

// One run of the parser. The recursive reading of elements is flattened into one loop over an
// explicit stack of open elements, so nesting depth costs heap memory, never call stack.
// Finished children wait on one shared scratch stack and move into an exact-size array in the
// region when their parent closes. Names, values and text are views of the input, which is
// decoded and lower-cased in place; the cursor only moves forward, so rewriting bytes already
// consumed never changes what is read as markup.
template <bool Strict, bool Fold, bool Keeping>
class MarkupParser {
public:
    // `copyDecoded`: decode references in copies rather than in the text itself, for text that is
    // better left untouched (a private file mapping copies every page written to).
    MarkupParser(DocumentData& doc, char* text, std::size_t size, bool copyDecoded,
                 ParseExtensions extensions, bool recordSource)
        : doc_(doc)
        , region_(*doc.region)
        , begin_(text)
        , end_(text + size)
        , p_(text)
        , lenient_(doc.lenient)
        , observed_(!doc.observers.empty())
        , copyDecoded_(copyDecoded)
        , html5References_(extensions.html5References)
        , keep_(extensions.keep)
        , keepSource_(keeps(extensions.keep, Keep::sourceForm))
        , recordSource_(recordSource)
        , source_(std::make_unique<SourceText>(text, size))
        , lines_(source_->lines) {
        open_.reserve(256);
        children_.reserve(4096);
        attributes_.reserve(16);
    }

    ParsedTree run() {
        try {
            char* const start = p_;
            while (p_ < end_ && chars::isSpace(*p_))
                ++p_;
            // Kept as a text of its own, so that the text after it is read (and fails) as it
            // would be without keeping.
            if (keepingSource() && p_ != start)
                keepOutside(makeText({start, static_cast<std::size_t>(p_ - start)}, false));
            Element* root = readTopLevel();
            if (!root && !open_.empty())
                root = readContent();
            const auto rootAt = static_cast<std::uint32_t>(outside_.size());
            if (Keeping && root) {
                root_ = root;
                readAfterRoot();
            }
            if (recordSource_)
                region_.keepSource(std::move(source_));
            // The root comes with the one reference its document takes over.
            return {root, nested_, !observersInserted_, std::move(outside_), rootAt};
        } catch (Error& e) {
            // Failures of other layers (entities, observers) and the parser's general ones learn
            // where the parse stopped; those that know a closer place keep it.
            ErrorAccess::setTextPosition(e, here(p_));
            dropOpenElements();
            throw;
        } catch (...) {
            dropOpenElements();
            throw;
        }
    }

private:
    // After a failure, the elements still open let go of their making holds. Without observers
    // nothing else ever saw the nodes, and the caller drops the region whole instead.
    void dropOpenElements() noexcept {
        if (!observed_)
            return;
        const FreesDeferred defer; // the stack is read while its nodes let go
        subtrees_.reset();
        for (const OpenElement& open : open_)
            NodeAccess::releaseMade(*open.element);
        open_.clear();
        if (root_)
            NodeAccess::releaseMade(*std::exchange(root_, nullptr));
        dropMade(outside_);
    }

    // Each node is made with the reference of the one list (or document) it will be in. With
    // observers that reference keeps it while it is open (records hold and let go of it), and
    // its insertion counts for itself, so the making reference is dropped once it is in.
    static constexpr std::uint32_t newRefs() noexcept { return 1; }

    // ---- failures

    TextPosition here(const char* at) const {
        return lines_.positionOf(static_cast<std::size_t>(at - begin_));
    }
    [[noreturn]] void fail(const char* at, MarkupError::Kind kind, std::string_view detail) const {
        failAt(lines_, static_cast<std::size_t>(at - begin_), kind, detail);
    }
    [[noreturn]] void failEnd(std::string_view construct) const {
        fail(end_, MarkupError::Kind::Truncated,
             "unexpected end of text in " + std::string(construct));
    }
    [[noreturn]] void failInputEnded() const {
        throw MarkupError(std::string(kGoneOver), MarkupError::Kind::InputEnded, here(end_));
    }
    [[noreturn]] void failMismatch(std::string_view endName, const OpenElement& open) const {
        fail(p_, MarkupError::Kind::MismatchedTag,
             "mismatched tag: </" + std::string(endName) + "> != <" + std::string(open.name) +
                 "> (opened on line " + std::to_string(lines_.positionOf(open.tagEnd).line) + ")");
    }

    // ---- items outside the root: read for their failures, then dropped

    // The root when it was complete at once; null with an open element on the stack when its
    // content follows; null with an empty stack when loose text holds no element.
    Element* readTopLevel() {
        for (;;) {
            if (p_ == end_) {
                if constexpr (Strict)
                    failInputEnded();
                return nullptr;
            }
            if (*p_ != '<') {
                char* text = p_;
                const std::string_view decoded = readText();
                if (keepingSource())
                    keepOutside(sourced(makeText(decoded, false), text));
                continue;
            }
            char* lt = p_++;
            if (p_ == end_) {
                if constexpr (Strict)
                    fail(end_, MarkupError::Kind::Truncated, "unexpected end of text after <");
                if (keepingSource())
                    keepOutside(sourced(makeText({lt, 1}, false), lt));
                continue;
            }
            switch (*p_) {
            case '!': {
                ++p_;
                std::string_view cdata;
                const Bang bang = readBang(cdata);
                if (bang == Bang::cdata) {
                    if (keepingSource())
                        keepOutside(sourced(makeText(cdata, false), lt));
                } else if (Element* kept = keptNode(bangKind(bang), lt, false)) {
                    keepOutside(kept);
                }
                break;
            }
            case '?':
                ++p_;
                readInstruction();
                if (Element* kept = keptNode(instructionKind(lt), lt, false))
                    keepOutside(kept);
                break;
            case '/': {
                ++p_;
                char* gt = findByte(p_, '>');
                if (gt == end_) {
                    if constexpr (Strict)
                        failEnd("end tag");
                    p_ = end_;
                } else {
                    p_ = gt + 1;
                }
                if (keepingSource())
                    keepOutside(makeLeaf(Kind::raw, "#raw", {lt, std::size_t(p_ - lt)}, false));
                break;
            }
            case ' ':
                if constexpr (Strict)
                    fail(p_, MarkupError::Kind::MisplacedLessThan,
                         "bad markup - improperly placed <");
                if (keepingSource())
                    keepOutside(sourced(makeText({lt, 1}, false), lt));
                break;
            default: {
                bool complete = false;
                Element* element = readStartTag(complete);
                return complete ? element : nullptr;
            }
            }
        }
    }

    // ---- element content

    // Reads until the root closes; returns it.
    Element* readContent() {
        for (;;) {
            if (p_ == end_) {
                if constexpr (Strict)
                    failInputEnded();
                // Each open element receives the end tag of the outermost one in turn, which
                // closes all of them from the inside out.
                for (;;)
                    if (Element* root = close())
                        return root;
            }
            if (*p_ != '<') {
                char* text = p_;
                const std::string_view decoded = readText();
                if constexpr (Strict && !Keeping)
                    if (appendedAsRun(decoded))
                        continue;
                Element* node = newText(decoded);
                if (keepingSource())
                    sourced(node, text);
                append(node);
                continue;
            }
            char* lt = p_++;
            if (p_ == end_) {
                if constexpr (Strict)
                    fail(end_, MarkupError::Kind::Truncated, "unexpected end of text after <");
                append(sourced(newText({lt, 1}), lt));
                continue;
            }
            switch (*p_) {
            case '!': {
                ++p_;
                std::string_view cdata;
                const Bang bang = readBang(cdata);
                if (bang == Bang::cdata)
                    append(sourced(newText(cdata), lt));
                else if (Element* kept = keptNode(bangKind(bang), lt, true))
                    append(kept);
                break;
            }
            case '?':
                ++p_;
                readInstruction();
                if (Element* kept = keptNode(instructionKind(lt), lt, true))
                    append(kept);
                break;
            case '/': {
                ++p_;
                if (Element* root = readEndTag(lt))
                    return root;
                break;
            }
            case ' ':
                if constexpr (Strict)
                    fail(p_, MarkupError::Kind::MisplacedLessThan,
                         "bad markup - improperly placed <");
                // The space stays unread and starts the next text.
                append(sourced(newText({lt, 1}), lt));
                break;
            default: {
                bool complete = false;
                Element* element = readStartTag(complete);
                if (complete)
                    append(element);
                break;
            }
            }
        }
    }

    // After "</". Returns the root when this end tag closed it.
    Element* readEndTag(char* lt) {
        char* nameBegin = p_;
        char* gt = findByte(p_, '>');
        const bool terminated = gt != end_;
        if (!terminated) {
            if constexpr (Strict)
                failEnd("end tag");
        }
        p_ = terminated ? gt + 1 : end_;
        const std::string_view name = foldScanned(nameBegin, gt);
        for (;;) {
            const OpenElement& top = open_.back();
            if (sameName(top.name, name))
                return close();
            if constexpr (Strict) {
                failMismatch(name, top);
            } else {
                const std::uint32_t id = names_.find(name);
                const std::size_t match = innermostOpenBelowTop(id);
                if (match != NodeAccess::npos) {
                    // Everything inside the matching element closes, then the loop closes it.
                    while (open_.size() - 1 > match)
                        close();
                    continue;
                }
                if (!subtreeHolds(top, name, id))
                    append(sourced(strayEndTagText(name, lt, terminated), lt));
                return nullptr;
            }
        }
    }

    // Pops the innermost open element, gives it its children and appends it to its parent.
    // Returns it when it was the root, else null.
    Element* close() {
        const OpenElement top = open_.back();
        open_.pop_back();
        if constexpr (!Strict)
            names_.setInnermostOpen(top.nameId, top.outerSameName);
        if (!observed_) {
            const std::size_t n = children_.size() - top.firstChild;
            if (n) {
                Element** array = region_.allocateArray<Element*>(n);
                std::memcpy(array, children_.data() + top.firstChild, n * sizeof(Element*));
                NodeAccess::setMadeChildArray(*top.element, array, static_cast<std::uint32_t>(n));
                if (top.textRuns)
                    NodeAccess::setHoldsTextRuns(*top.element);
                children_.shrink(top.firstChild);
            }
        }
        if (open_.empty()) {
            subtrees_.reset(); // no end tag is matched against a subtree any more
            return root_ = top.element;
        }
        if (subtrees_)
            subtrees_->closing(top.group, open_.back().group);
        append(top.element);
        if (subtrees_)
            subtrees_->placed(*top.element, top.group);
        return nullptr;
    }

    // Appends a finished node to the innermost open element.
    void append(Element* child) {
        const OpenElement& parent = open_.back();
        if constexpr (!Strict) {
            if (isParagraph(parent.name) && isParagraph(child->tagName()))
                nested_ = true;
        }
        if (!observed_) {
            NodeAccess::madeIntoSlot(
                *child, static_cast<std::uint32_t>(children_.size() - parent.firstChild));
            children_.push(child);
            return;
        }
        appendObserved(*parent.element, *child);
    }

    // With observers, children go into the tree one by one, each reported as it is appended.
    // Observers see open elements (as targets) and may put one below a finished child, which
    // appending that child would turn into a cycle: once they have inserted anything, each
    // append is checked as appendChild checks it.
    void appendObserved(Element& parent, Element& child) {
        // The list's slot holds the child from here on: the making hold goes, also on failure.
        struct Made {
            Element& node;
            ~Made() { NodeAccess::releaseMade(node); }
        } made{child};
        if (observersInserted_)
            NodeAccess::checkInsertable(parent, &child);
        NodeAccess::insertChildAt(parent, NodeAccess::childCount(parent), child);
        NodeAccess::setEmptyElementTag(parent, false);
        NodeAccess::linkInto(parent, child);
        const std::uint64_t insertions = NodeAccess::childInsertions;
        NodeAccess::notify(parent, DomMutationOperations::childAppended, {}, {}, &child);
        if (NodeAccess::childInsertions != insertions)
            observersInserted_ = true;
    }

    // Appends `text` to the innermost open element as a run (child_list.hpp) when it is white
    // space that fits one. Observers get nodes: they are told of each child appended.
    bool appendedAsRun(std::string_view text) {
        if (observed_)
            return false;
        for (const char c : text)
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return false;
        Element* const entry = NodeAccess::textRunEntry(text);
        if (!entry)
            return false;
        children_.push(entry);
        open_.back().textRuns = true;
        return true;
    }

    std::span<Element* const> childrenOf(const OpenElement& open) const {
        if (observed_)
            return {NodeAccess::childData(*open.element), NodeAccess::childCount(*open.element)};
        return {children_.data() + open.firstChild, children_.size() - open.firstChild};
    }

    // The stack index of the innermost element enclosing the innermost open one that is called
    // by the name with NameIndex id `id` (npos for a name never met), or npos.
    std::size_t innermostOpenBelowTop(std::uint32_t id) const noexcept {
        if (id == NameIndex::npos)
            return NodeAccess::npos;
        std::uint32_t i = names_.innermostOpen(id);
        if (i == open_.size() - 1)
            i = open_[i].outerSameName;
        return i == NameIndex::npos ? NodeAccess::npos : i;
    }

    // Whether a node of the open element's subtree is called `name` (NameIndex id `id`). Every
    // node made since the element opened is in its subtree and no other is, unless observers
    // changed the tree: after insertions by them, or with a node of that name made since, the
    // names kept for the open elements' subtrees tell (kept from the first such question on).
    bool subtreeHolds(const OpenElement& open, std::string_view name, std::uint32_t id) {
        if (childrenOf(open).empty())
            return false;
        if (!observersInserted_) {
            if (id == NameIndex::npos || names_.lastMade(id) <= open.madeAt)
                return false;
            if (!observed_)
                return true;
        }
        SubtreeNames& subtrees = subtrees_ ? *subtrees_ : keepSubtreeNames();
        if (subtrees.broken())
            return anyNodeNamed(childrenOf(open), name);
        const bool kept = subtrees.holds(open.group, name);
        // Under the lifetime checker (tests and fuzzers) the answer is checked against a walk
        // wherever the subtree is small.
        if (region_.tracked()) [[unlikely]] {
            const std::optional<bool> walked = anyNodeNamed(childrenOf(open), name, 32);
            if (walked && *walked != kept) {
                std::fprintf(stderr, "quill: the names kept below <%.*s> disagree with a walk\n",
                             static_cast<int>(open.name.size()), open.name.data());
                std::abort();
            }
        }
        return kept;
    }

    SubtreeNames& keepSubtreeNames() {
        std::vector<Element*> elements;
        elements.reserve(open_.size());
        for (const OpenElement& open : open_)
            elements.push_back(open.element);
        SubtreeNames& subtrees = subtrees_.emplace();
        const std::vector<std::uint32_t> groups = subtrees.start(elements);
        for (std::size_t i = 0; i < open_.size(); ++i)
            open_[i].group = groups[i];
        return subtrees;
    }

    // The text "</name>" for an end tag that matches nothing, decoded like any text.
    Element* strayEndTagText(std::string_view name, char* lt, bool terminated) {
        if (terminated && name.data() == lt + 2)
            return newText(decodeInput(lt, p_, !lenient_));
        const std::size_t n = name.size() + 3;
        char* text = region_.allocateArray<char>(n);
        source_->addCopy(text, lt);
        text[0] = '<';
        text[1] = '/';
        std::memcpy(text + 2, name.data(), name.size());
        text[n - 1] = '>';
        if (!std::memchr(text, '&', n))
            return newText({text, n});
        return newText({text, decodeEntities({text, n}, !lenient_, lt)});
    }

    // ---- start tags

    // At the first byte of the tag name. Pushes the element when its content follows.
    Element* readStartTag(bool& complete) {
        char* const lt = p_ - 1;
        const std::string_view name = readName(chars::tagNameEnd);
        if (indexed_) {
            attributeIndex_.clear();
            indexed_ = 0;
        }
        attributes_.clear();
        if (p_ < end_ && chars::isSpace(*p_))
            readAttributes();

        bool emptyTag = false;
        if (p_ < end_ && *p_ == '/') {
            emptyTag = true;
            ++p_;
        } else if constexpr (!Strict) {
            emptyTag = isEmptyTagName(name);
        }
        char* gt;
        if constexpr (Strict) {
            if (p_ == end_)
                failEnd("start tag");
            if (*p_ != '>')
                throw Error("Enforcement failed");
            gt = p_;
        } else {
            gt = findByte(p_, '>');
        }
        const auto tagEnd = static_cast<std::size_t>(gt - begin_);
        p_ = gt == end_ ? end_ : gt + 1;

        Element* element =
            NodeAccess::make(region_, NodeAccess::kindForTag(name), name, &doc_, newRefs());
        NodeAccess::setEmptyElementTag(*element, emptyTag);
        if (!attributes_.empty()) {
            const std::size_t n = attributes_.size();
            AttributeView* array = region_.allocateArray<AttributeView>(n);
            std::copy(attributes_.begin(), attributes_.end(), array);
            NodeAccess::setAttributeArray(*element, array, static_cast<std::uint16_t>(n));
        }
        if (!observed_ && !open_.empty())
            NodeAccess::linkMade(*element, open_.back().element);
        if (keepingSource())
            keepStartTag(*element, {lt, static_cast<std::size_t>(p_ - lt)});

        std::uint32_t nameId = 0;
        std::uint32_t madeAt = 0;
        if constexpr (!Strict) {
            nameId = names_.intern(name);
            madeAt = names_.made(nameId);
        }

        if (isRawTextName(name)) {
            if (!emptyTag)
                readRawText(*element, name);
            complete = true;
            return element;
        }
        complete = emptyTag;
        if (!emptyTag) {
            std::uint32_t outer = NameIndex::npos;
            if constexpr (!Strict) {
                outer = names_.innermostOpen(nameId);
                names_.setInnermostOpen(nameId, static_cast<std::uint32_t>(open_.size()));
            }
            const std::uint32_t group =
                subtrees_ ? subtrees_->opened(*element) : SubtreeNames::none;
            open_.push_back(
                {element, name, children_.size(), tagEnd, nameId, outer, madeAt, group});
        }
        return element;
    }

    // At white space after the tag name; stops at "/", ">" or the end of the text.
    void readAttributes() {
        for (;;) {
            while (p_ < end_ && chars::isSpace(*p_))
                ++p_;
            if (p_ == end_ || *p_ == '/' || *p_ == '>')
                return;
            const char* nameBegin = p_;
            const std::string_view name = readName(chars::attrNameEnd);
            std::string_view value = name;
            if (p_ < end_ && *p_ == '=') {
                ++p_;
                value = readValue();
            }
            storeAttribute(name, value, nameBegin);
        }
    }

    // After "=".
    std::string_view readValue() {
        if (p_ == end_) {
            if constexpr (Strict)
                failEnd("attribute value");
            return {};
        }
        const char quote = *p_;
        if (quote == '"' || quote == '\'') {
            char* valueBegin = ++p_;
            char* close = findByte(p_, quote);
            if (close == end_) {
                if constexpr (Strict)
                    failEnd("attribute value");
                p_ = end_;
            } else {
                p_ = close + 1;
            }
            return decodeInput(valueBegin, close, Strict, true);
        }
        if constexpr (Strict)
            fail(p_, MarkupError::Kind::UnquotedAttribute, "Attributes must be quoted");
        char* valueBegin = p_;
        while (p_ < end_) {
            const char c = *p_;
            if (c == '>' || chars::isSpace(c) || (c == '/' && p_ + 1 < end_ && p_[1] == '>'))
                break;
            ++p_;
        }
        return decodeInput(valueBegin, p_, Strict, true);
    }

    void storeAttribute(std::string_view name, std::string_view value, const char* nameBegin) {
        if (AttributeView* earlier = findAttribute(name)) {
            if constexpr (Strict)
                throw MarkupError("Repeated attribute: " + std::string(name),
                                  MarkupError::Kind::RepeatedAttribute, here(nameBegin));
            earlier->value = value;
            return;
        }
        if (attributes_.size() == std::numeric_limits<std::uint16_t>::max())
            fail(p_, MarkupError::Kind::TooManyAttributes,
                 "more than 65535 attributes in one start tag");
        attributes_.push_back({name, value});
    }

    AttributeView* findAttribute(std::string_view name) {
        const std::size_t n = attributes_.size();
        if (n < kLinearAttributes) {
            for (AttributeView& a : attributes_)
                if (a.name == name)
                    return &a;
            return nullptr;
        }
        for (; indexed_ < n; ++indexed_)
            attributeIndex_.emplace(attributes_[indexed_].name, indexed_);
        const auto it = attributeIndex_.find(name);
        return it == attributeIndex_.end() ? nullptr : &attributes_[it->second];
    }

    // After the ">" of a "script" or "style" start tag: everything up to the closing tag becomes
    // one raw-source child.
    void readRawText(Element& element, std::string_view name) {
        const bool script = name.size() == 6;
        const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        const std::string_view closing = script ? "</script>" : "</style>";
        const char* found = nextClosing(script ? 0 : 2, closing);
        if (found == end_ && lenient_)
            found = nextClosing(script ? 1 : 3, script ? "</SCRIPT>" : "</STYLE>");
        if (found == end_)
            throw Error("tag " + std::string(name) + " never closed");
        const auto at = static_cast<std::size_t>(found - p_);
        Element* raw = NodeAccess::make(region_, Kind::raw, "#raw", &doc_);
        if constexpr (!Strict)
            names_.made(NameIndex::raw);
        NodeAccess::setText(*raw, rest.substr(0, at));
        NodeAccess::setParent(*raw, &element);
        Element** array = region_.allocateArray<Element*>(1);
        array[0] = raw;
        NodeAccess::setChildArray(element, array, 1);
        p_ += at + closing.size();
    }

    // The first `closing` at or after the cursor, or the end of the text. Each of the four
    // closing texts remembers where it was found last (the end when nowhere), so that a search
    // starts over only once the cursor has passed that place: many raw-text elements closed in
    // upper case then cost one pass over the text rather than one pass each.
    const char* nextClosing(std::size_t which, std::string_view closing) {
        const char*& found = closingFound_[which];
        if (found && (found >= p_ || found == end_))
            return found;
        const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        const std::size_t at = rest.find(closing);
        found = at == std::string_view::npos ? end_ : p_ + at;
        return found;
    }

    // ---- comments, CDATA, declarations, processing instructions

    enum class Bang { comment, cdata, declaration };
    static constexpr Kind bangKind(Bang bang) noexcept {
        return bang == Bang::comment ? Kind::comment : Kind::doctype;
    }

    // After "<!". A CDATA section's content is put in `cdata`.
    Bang readBang(std::string_view& cdata) {
        if (end_ - p_ >= 2 && p_[0] == '-' && p_[1] == '-') {
            p_ += 2;
            skipPast("-->", "comment");
            return Bang::comment;
        }
        if (end_ - p_ >= 7 && std::memcmp(p_, "[CDATA[", 7) == 0) {
            p_ += 7;
            char* content = p_;
            char* stop = skipPast("]]>", "CDATA section");
            cdata = {content, static_cast<std::size_t>(stop - content)};
            return Bang::cdata;
        }
        skipPast(">", "declaration");
        return Bang::declaration;
    }

    // The instruction read from `lt` on is the XML declaration: its target is "xml".
    Kind instructionKind(const char* lt) const noexcept {
        const std::string_view read(lt, static_cast<std::size_t>(p_ - lt));
        if (read.size() > 5 && read.starts_with("<?xml") &&
            (chars::isSpace(read[5]) || read[5] == '\r' || read[5] == '?'))
            return Kind::declaration;
        return Kind::instruction;
    }

    // ---- what a load keeps (Keep)

    bool keepsKind(Kind kind) const noexcept {
        switch (kind) {
        case Kind::comment:
            return keeps(keep_, Keep::comments);
        case Kind::instruction:
            return keeps(keep_, Keep::processingInstructions);
        case Kind::declaration:
            return keeps(keep_, Keep::declaration);
        default:
            return keeps(keep_, Keep::doctype);
        }
    }

    // A leaf node holding `text` (a view of the input), made with the hold of the list or
    // document that will take it; linked to the open element when `inContent`.
    Element* makeLeaf(Kind kind, std::string_view tag, std::string_view text, bool inContent) {
        Element* node = NodeAccess::make(region_, kind, tag, &doc_, newRefs());
        NodeAccess::setText(*node, text);
        if (inContent && !observed_)
            NodeAccess::linkMade(*node, open_.back().element);
        return node;
    }
    Element* makeText(std::string_view text, bool inContent) {
        return makeLeaf(Kind::text, "#text", text, inContent);
    }

    // The markup read from `lt` to here as a node of `kind`, when the load keeps it; else null.
    Element* keptNode(Kind kind, char* lt, bool inContent) {
        if (!Keeping || !keepsKind(kind))
            return nullptr;
        return makeLeaf(kind, NodeAccess::keptName(kind), {lt, static_cast<std::size_t>(p_ - lt)},
                        inContent);
    }

    void keepOutside(Element* node) { outside_.push_back(node); }

    // Whether start tags and text keep the form they were read in; known false at compile time
    // for a load that keeps nothing, so that such a load runs the parser it always ran.
    bool keepingSource() const noexcept {
        if constexpr (Keeping)
            return keepSource_;
        else
            return false;
    }

    // Records the text read from `from` to here as the form of text node `node`, when the writer
    // would write it differently (references, CDATA, bytes it escapes) or cannot write it (text
    // that is not UTF-8).
    Element* sourced(Element* node, const char* from) {
        if (!keepingSource())
            return node;
        const std::string_view read(from, static_cast<std::size_t>(p_ - from));
        bool differs = true;
        try {
            scratch_.clear();
            encodeEntities(NodeAccess::textOf(*node), scratch_);
            differs = scratch_.view() != read;
        } catch (const Error&) {
        }
        if (differs)
            NodeAccess::keepSourceForm(*node, read);
        return node;
    }

    // Records `read` as the form of the start tag of `e` when the writer would write it
    // differently (or cannot write it: text that is not UTF-8).
    void keepStartTag(Element& e, std::string_view read) {
        scratch_.clear();
        bool differs = false;
        try {
            scratch_.append('<');
            scratch_.append(e.tagName());
            for (const AttributeView& a : e.attributes()) {
                scratch_.append(' ');
                scratch_.append(a.name);
                scratch_.append("=\"");
                encodeEntities(a.value, scratch_);
                scratch_.append('"');
            }
            scratch_.append(e.emptyElementTag() ? " />" : ">");
            differs = scratch_.view() != read;
        } catch (const Error&) {
            differs = true;
        }
        if (differs)
            NodeAccess::keepSourceForm(e, read);
    }

    // After the root: white space, comments and instructions, as nodes when the load keeps
    // them; with the source form, anything else from there on is kept unread as one raw-source
    // node. Nothing here fails.
    void readAfterRoot() {
        while (p_ < end_) {
            char* const from = p_;
            const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
            if (*p_ != '<') {
                p_ = findByte(p_, '<');
                const std::string_view text(from, static_cast<std::size_t>(p_ - from));
                if (!keepingSource())
                    continue;
                if (text.find('&') != std::string_view::npos)
                    keepOutside(makeLeaf(Kind::raw, "#raw", text, false));
                else
                    keepOutside(sourced(makeText(text, false), from));
                continue;
            }
            std::size_t end = std::string_view::npos;
            Kind kind = Kind::comment;
            if (rest.starts_with("<!--")) {
                end = rest.find("-->", 4);
                if (end != std::string_view::npos)
                    end += 3;
            } else if (rest.starts_with("<?")) {
                end = rest.find("?>", 2);
                if (end != std::string_view::npos)
                    end += 2;
                kind = Kind::instruction;
            }
            if (end == std::string_view::npos)
                break;
            p_ += end;
            if (kind == Kind::instruction)
                kind = instructionKind(from);
            if (Element* kept = keptNode(kind, from, false))
                keepOutside(kept);
        }
        if (keepingSource() && p_ < end_)
            keepOutside(
                makeLeaf(Kind::raw, "#raw", {p_, static_cast<std::size_t>(end_ - p_)}, false));
        p_ = end_;
    }

    // After "<?": a "?" whose next byte is ">" ends it; after any other "?" the next byte is
    // stepped over unexamined.
    void readInstruction() {
        for (;;) {
            char* question = findByte(p_, '?');
            if (end_ - question < 2) {
                if constexpr (Strict)
                    failEnd("processing instruction");
                p_ = end_;
                return;
            }
            p_ = question + 2;
            if (question[1] == '>')
                return;
        }
    }

    // Moves past the next `terminator` and returns where it starts; at the end of the text
    // instead when there is none (strict mode fails).
    char* skipPast(std::string_view terminator, std::string_view construct) {
        const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        const std::size_t at = rest.find(terminator);
        if (at == std::string_view::npos) {
            if constexpr (Strict)
                failEnd(construct);
            p_ = end_;
            return end_;
        }
        char* stop = p_ + at;
        p_ = stop + terminator.size();
        return stop;
    }

    // ---- text and names

    char* findByte(char* from, char c) const noexcept {
        void* found = std::memchr(from, c, static_cast<std::size_t>(end_ - from));
        return found ? static_cast<char*>(found) : end_;
    }

    Element* newText(std::string_view text) {
        Element* node = NodeAccess::make(region_, Kind::text, "#text", &doc_, newRefs());
        if constexpr (!Strict)
            names_.made(NameIndex::text);
        NodeAccess::setText(*node, text);
        if (!observed_)
            NodeAccess::linkMade(*node, open_.back().element);
        return node;
    }

    // The text up to the next "<" or the end, decoded.
    std::string_view readText() {
        char* text = p_;
        p_ = findByte(p_, '<');
        return decodeInput(text, p_, !lenient_);
    }

    // [b, e) of the input with its character references decoded in place (into a copy for the
    // HTML5 names, some of which decode longer than they are written).
    std::string_view decodeInput(char* b, char* e, bool strict, bool attribute = false) {
        const auto n = static_cast<std::size_t>(e - b);
        if (!std::memchr(b, '&', n))
            return {b, n};
        if (html5References_ && !strict)
            return decodeHtml5(b, n, attribute);
        return decodeRewriting(b, n, strict);
    }

    // Kept out of decodeInput, which stays small enough to be inlined into the scans.
    std::string_view decodeHtml5(const char* b, std::size_t n, bool attribute) {
        const std::string_view copy = region_.copy(decodeHtml5References({b, n}, attribute).view());
        if (!attribute && !copy.empty())
            source_->addCopy(copy.data(), b);
        return copy;
    }

    std::string_view decodeRewriting(char* b, std::size_t n, bool strict) {
        if (copyDecoded_) {
            char* copy = region_.allocateArray<char>(n);
            std::memcpy(copy, b, n);
            source_->addCopy(copy, b);
            return {copy, decodeEntities({copy, n}, strict, b)};
        }
        const auto begin = static_cast<std::size_t>(b - begin_);
        lines_.beforeRewrite(begin, begin + n);
        const std::size_t decoded = decodeEntities({b, n}, strict, b);
        lines_.afterRewrite();
        return {b, decoded};
    }

    // Decodes in place; a malformed reference fails at its "&" in the text or value `source`
    // that holds it (the decoder reads the original bytes, so its offsets are the input's).
    std::size_t decodeEntities(std::span<char> text, bool strict, const char* source) {
        std::size_t failedAt = 0;
        try {
            return decodeEntitiesInPlace(text, strict, failedAt);
        } catch (Error& e) {
            ErrorAccess::setTextPosition(e, here(source + failedAt));
            throw;
        }
    }

    // A name of the input, lower-cased when folding; `seen` is the union of its byte classes.
    std::string_view fold(char* b, char* e, std::uint8_t seen) {
        const std::string_view name(b, static_cast<std::size_t>(e - b));
        if constexpr (!Fold)
            return name;
        if (!(seen & (chars::upper | chars::high)))
            return name;
        if (!(seen & chars::high)) {
            for (char* q = b; q < e; ++q)
                if (chars::of(*q) & chars::upper)
                    *q = static_cast<char>(*q + ('a' - 'A'));
            return name;
        }
        return foldUnicode(b, name);
    }

    // Reads a name up to the first byte of class `stop` (or the end), folded when folding is on.
    std::string_view readName(std::uint8_t stop) {
        char* begin = p_;
        std::uint8_t seen = 0;
        while (p_ < end_) {
            const std::uint8_t c = chars::of(*p_);
            if (c & stop)
                break;
            seen |= c;
            ++p_;
        }
        return fold(begin, p_, seen);
    }

    std::string_view foldScanned(char* b, char* e) {
        if constexpr (!Fold)
            return {b, static_cast<std::size_t>(e - b)};
        std::uint8_t seen = 0;
        for (char* q = b; q < e; ++q)
            seen |= chars::of(*q);
        return fold(b, e, seen);
    }

    std::string_view foldUnicode(char* b, std::string_view name) {
        if (!unicode::hasUpper(name))
            return name;
        const std::string lower = unicode::toLower(name);
        if (lower.size() == name.size()) {
            lower.copy(b, lower.size());
            return name;
        }
        const std::string_view copy = region_.copy(lower);
        source_->addCopy(copy.data(), b);
        return copy;
    }

    DocumentData& doc_;
    Region& region_;
    char* const begin_;
    char* const end_;
    char* p_;
    const bool lenient_;
    const bool observed_;
    bool observersInserted_ = false;
    // With observers, the names below each open element, from the first end tag that needs them.
    std::optional<SubtreeNames> subtrees_;
    const bool copyDecoded_;
    const bool html5References_;
    const Keep keep_;
    const bool keepSource_;
    // Whether the region keeps the text's record, for the positions of the nodes.
    const bool recordSource_;
    std::unique_ptr<SourceText> source_;
    LineMap& lines_;
    // Nodes kept before and after the root, each with the hold it was made with.
    std::vector<Element*> outside_;
    TextBuffer scratch_;
    // The root once it is complete (the trailing items may still fail).
    Element* root_ = nullptr;
    bool nested_ = false;
    std::vector<OpenElement> open_;
    ChildStack children_;
    std::vector<AttributeView> attributes_;
    std::unordered_map<std::string_view, std::size_t> attributeIndex_;
    std::size_t indexed_ = 0;
    NameIndex names_;
    // "</script>", "</SCRIPT>", "</style>", "</STYLE>": see nextClosing.
    const char* closingFound_[4] = {};
};

} // namespace

namespace {

template <class Text>
ParsedTree parseAdopted(DocumentData& doc, Text&& text, bool caseSensitive, bool strict,
                        bool copyDecoded, ParseExtensions extensions, bool recordSource) {
    // Node strings hold 32-bit lengths.
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw Error("markup text longer than 4 GiB");
    std::size_t size = 0;
    char* data = doc.region->adoptMutable(std::forward<Text>(text), size);
    // The form things were read in stays readable only if references are decoded elsewhere.
    copyDecoded = copyDecoded || keeps(extensions.keep, Keep::sourceForm);
    auto run = [&]<bool Keeping>() {
        if (strict) {
            if (caseSensitive)
                return MarkupParser<true, false, Keeping>(doc, data, size, copyDecoded, extensions,
                                                          recordSource)
                    .run();
            return MarkupParser<true, true, Keeping>(doc, data, size, copyDecoded, extensions,
                                                     recordSource)
                .run();
        }
        if (caseSensitive)
            return MarkupParser<false, false, Keeping>(doc, data, size, copyDecoded, extensions,
                                                       recordSource)
                .run();
        return MarkupParser<false, true, Keeping>(doc, data, size, copyDecoded, extensions,
                                                  recordSource)
            .run();
    };
    if (extensions.keep == Keep::nothing)
        return run.template operator()<false>();
    return run.template operator()<true>();
}

} // namespace

ParsedTree parseMarkup(DocumentData& doc, std::string text, bool caseSensitive, bool strict,
                       ParseExtensions extensions, bool recordSource) {
    return parseAdopted(doc, std::move(text), caseSensitive, strict, false, extensions,
                        recordSource);
}

// Bytes handed over this way are often a file mapping: writing to it would copy its pages.
ParsedTree parseMarkup(DocumentData& doc, OwnedBytes text, bool caseSensitive, bool strict,
                       ParseExtensions extensions) {
    return parseAdopted(doc, std::move(text), caseSensitive, strict, true, extensions, true);
}

Element* keepAround(DocumentData& doc, std::span<Element* const> nodes) {
    Element* fragment = NodeAccess::make(*doc.region, Kind::fragment, "#fragment", &doc, 1);
    Element** array = doc.region->allocateArray<Element*>(nodes.size());
    std::copy(nodes.begin(), nodes.end(), array);
    NodeAccess::setChildArray(*fragment, array, static_cast<std::uint32_t>(nodes.size()));
    for (Element* node : nodes)
        NodeAccess::releaseMade(*node);
    return fragment;
}

void dropMade(std::vector<Element*>& nodes) noexcept {
    for (Element* node : nodes)
        NodeAccess::releaseMade(*node);
    nodes.clear();
}

} // namespace quill::dom::detail
