// Reads its input as a program of public calls over a few document handles and detached nodes:
// create, append, insert, prepend, remove, clear, replace, wrap, move, clone, take children,
// attributes and text, queries, walks that remove as they go, handles held and dropped, and
// mutation observers that change the tree in turn. Document handles are loaded, reset, reloaded,
// copied and dropped mid-program while nodes of them stay held; nodes are made in one document
// and put under another's, both ways, and the content of nodes whose documents are gone is
// dropped. quill::dom::Error is the expected refusal of a call. After every call no node may be
// its own ancestor through child lists, every held node must be sound to read and every lifetime
// invariant must hold; at the end, with every handle gone, no region may be left alive.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

// Walks over trees whose nodes sit in several lists can grow exponentially by the program's own
// doing; calls that walk are skipped beyond this many visits, and creation stops past the cap.
constexpr std::size_t kWalkLimit = 20000;
constexpr std::size_t kNodeCap = 1000;

constexpr std::string_view kTags[] = {"p", "div", "b", "a", "table", "tr", "td", "form", "i"};
constexpr std::string_view kTexts[] = {"", "x", "a b", "&amp;", "<p>"};
constexpr std::string_view kSelectors[] = {
    "*",           "p",        "div > b",      "p + p", "a ~ i", "i:first-child", "i:last-child",
    ":only-child", "[k]",      "[k=v]",        ".c",    "#x",    "p:empty",       ":root",
    "b:odd-child", "div p, b", "td:even-child"};
constexpr std::string_view kMarkup[] = {
    "<html><body><p>a<p>b</p></p><div id=x><b>t</b></div></body></html>",
    // Indented: a strict load without observers stores the white space between elements
    // unmade, until a call reads or changes the list.
    "<r>\n <a/>\n <b>t<i/>u</b>\t<a k='v'/>\n</r>",
    "<r></r>",
};
// For innerHTML; the last is refused (an unclosed script), which must change nothing.
constexpr std::string_view kFragments[] = {"", "<p>x</p>", "<b>t<i></i></b>u", "<script>x"};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size) {}
    bool empty() const noexcept { return at_ >= size_; }
    unsigned byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t below(std::size_t n) noexcept { return byte() % n; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class Program;

// Changes the tree while a change is reported, by actions the program gives it.
class MeddlingObserver {
public:
    explicit MeddlingObserver(Program& program)
        : program_(&program) {}
    void operator()(const DomMutationEvent& event);
    void setScript(unsigned script) noexcept { script_ = script; }

private:
    Program* program_;
    unsigned script_ = 0;
    unsigned calls_ = 0;
    int depth_ = 0;
};

class Program {
public:
    static constexpr std::size_t kSlots = 12;
    static constexpr std::size_t kDocuments = 3;
    static constexpr std::size_t kLists = 3;

    explicit Program(Input& in)
        : in_(in) {
        for (std::size_t d = 0; d < kDocuments; ++d)
            docs_[d].emplace();
        docs_[0]->parse(std::string(kMarkup[0]), false, false, "UTF-8");
        docs_[1]->parse(std::string(kMarkup[1]), true, true, "UTF-8");
        for (std::size_t d = 0; d < kDocuments; ++d)
            observers_[d] = std::make_shared<MeddlingObserver>(*this);
    }

    ~Program() { stopObservers(); }

    void run() {
        for (std::size_t steps = 0; !in_.empty() && steps < 2000; ++steps) {
            try {
                step();
            } catch (const Error&) {
            }
            checkHeld();
            fuzzsupport::checkLifetimes();
        }
        stopObservers();
    }

    // For observers: a held node, or null.
    Element* slot(unsigned i) const { return slots_[i % kSlots].get(); }
    Ref<Element>& slotRef(unsigned i) { return slots_[i % kSlots]; }
    // A document handle, or null where the program dropped it.
    Document* document(unsigned i) { return present(docs_[i % kDocuments]); }
    bool mayCreate() const noexcept { return created_ < kNodeCap; }
    void counted(std::size_t n) noexcept { created_ += n; }

private:
    // Operands are held for the call: an observer may drop the slot meanwhile.
    Ref<Element> pick() { return slots_[in_.below(kSlots)]; }
    Ref<Element> pickRef() { return pick(); }
    Ref<Element>& target() { return slots_[in_.below(kSlots)]; }
    Document* pickDocument() { return present(docs_[in_.below(kDocuments)]); }
    std::optional<Document>& pickSlot() { return docs_[in_.below(kDocuments)]; }
    static Document* present(std::optional<Document>& slot) { return slot ? &*slot : nullptr; }
    std::string_view tag() { return kTags[in_.below(std::size(kTags))]; }
    std::string_view text() { return kTexts[in_.below(std::size(kTexts))]; }

    // Whether a walk from `node` stays within the limit (and so may be taken).
    static bool walkable(Element& node) {
        return fuzzsupport::walkLength(node, kWalkLimit) <= kWalkLimit;
    }

    void step() {
        const unsigned op = in_.byte() % 48;
        switch (op) {
        // Where the program dropped the document handle, creation makes detached nodes.
        case 0:
            if (mayCreate()) {
                Ref<Element>& out = target();
                Document* doc = pickDocument();
                const std::string_view name = tag();
                out = doc ? doc->createElement(name) : Element::create(name);
                counted(1);
            }
            break;
        case 1:
            if (mayCreate()) {
                Ref<Element>& out = target();
                Document* doc = pickDocument();
                const std::string_view contents = text();
                out = doc ? doc->createTextNode(contents) : TextNode::create(nullptr, contents);
                counted(1);
            }
            break;
        case 2:
            if (mayCreate()) {
                Ref<Element>& out = target();
                out = Element::create(tag());
                counted(1);
            }
            break;
        case 3:
            if (mayCreate()) {
                Ref<Element>& out = target();
                Document* doc = pickDocument();
                out = doc ? doc->createDocumentFragment() : DocumentFragment::create();
                counted(1);
            }
            break;
        case 4: {
            const Ref<Element> parent = pick();
            Ref<Element> node = pickRef();
            if (parent)
                parent->appendChild(node);
            break;
        }
        case 5: {
            const Ref<Element> parent = pick();
            Ref<Element> reference = pickRef();
            Ref<Element> node = pickRef();
            if (parent)
                parent->insertBefore(reference, node);
            break;
        }
        case 6: {
            const Ref<Element> parent = pick();
            Ref<Element> reference = pickRef();
            Ref<Element> node = pickRef();
            if (parent)
                parent->insertAfter(reference, node);
            break;
        }
        case 7: {
            const Ref<Element> parent = pick();
            Ref<Element> node = pickRef();
            if (parent)
                parent->prepend(node);
            break;
        }
        case 8: {
            const Ref<Element> parent = pick();
            Ref<Element> node = pickRef();
            if (parent)
                parent->removeChild(node);
            break;
        }
        case 9:
            if (const Ref<Element> node = pick())
                node->remove();
            break;
        case 10:
            if (const Ref<Element> node = pick())
                node->clearChildren();
            break;
        case 11: {
            const Ref<Element> parent = pick();
            Ref<Element> existing = pickRef();
            Ref<Element> replacement = pickRef();
            if (parent)
                parent->replaceChild(existing, replacement);
            break;
        }
        case 12: {
            const Ref<Element> parent = pick();
            Ref<Element> existing = pickRef();
            NodeList replacements;
            for (unsigned n = in_.byte() % 3; n > 0; --n)
                if (const Ref<Element> node = pick())
                    replacements.push_back(*node);
            if (parent)
                parent->replaceChild(existing, replacements);
            break;
        }
        case 13: {
            const Ref<Element> parent = pick();
            Ref<Element> existing = pickRef();
            Ref<Element> replacement = pickRef();
            if (parent)
                parent->swapChild(existing, replacement);
            break;
        }
        case 14: {
            const Ref<Element> node = pick();
            Ref<Element> wrapper = pickRef();
            if (node)
                node->wrapWith(wrapper);
            break;
        }
        case 15: {
            const Ref<Element> node = pick();
            Ref<Element> replacement = pickRef();
            if (node)
                node->replaceWith(replacement);
            break;
        }
        case 16: {
            const Ref<Element> node = pick();
            Ref<Element> parent = pickRef();
            if (node)
                node->moveTo(parent);
            break;
        }
        case 17: {
            const Ref<Element> node = pick();
            const bool deep = in_.byte() & 1;
            Ref<Element>& out = target();
            if (node && mayCreate() && walkable(*node)) {
                counted(deep ? fuzzsupport::walkLength(*node, kWalkLimit) : 1);
                out = node->cloneNode(deep);
            }
            break;
        }
        case 18: {
            const Ref<Element> node = pick();
            Ref<Element> source = pickRef();
            Ref<Element> before = in_.byte() & 1 ? pickRef() : Ref<Element>();
            if (node)
                lists_[in_.below(kLists)] = node->takeChildrenFrom(source, before);
            break;
        }
        case 19:
            if (const Ref<Element> node = pick())
                lists_[in_.below(kLists)] = node->removeChildren();
            break;
        case 20:
            if (const Ref<Element> node = pick())
                node->setAttribute(in_.byte() & 1 ? "k" : "class", in_.byte() & 1 ? "v" : "c");
            break;
        case 21:
            if (const Ref<Element> node = pick())
                node->removeAttribute(in_.byte() & 1 ? "k" : "class");
            break;
        case 22:
            if (const Ref<Element> node = pick())
                if (node->nodeType() == static_cast<int>(NodeType::Text))
                    static_cast<TextNode&>(*node).contents(text());
            break;
        case 23: {
            const Ref<Element> node = pick();
            const std::string_view selector = kSelectors[in_.below(std::size(kSelectors))];
            const std::size_t list = in_.below(kLists);
            if (node && walkable(*node)) {
                if (in_.byte() & 1)
                    lists_[list] = node->querySelectorAll(selector);
                else if (Ref<Element> found = node->querySelector(selector))
                    lists_[list] = NodeList{found};
            }
            break;
        }
        case 24: {
            const Ref<Element> node = pick();
            const std::size_t list = in_.below(kLists);
            if (node && walkable(*node))
                lists_[list] = node->getElementsByTagName(tag());
            break;
        }
        case 25: {
            const Ref<Element> node = pick();
            Ref<Element>& out = target();
            if (!node)
                break;
            switch (in_.byte() % 6) {
            case 0:
                out = Ref<Element>(node->firstChild());
                break;
            case 1:
                out = Ref<Element>(node->lastChild());
                break;
            case 2:
                out = Ref<Element>(node->parentNode());
                break;
            case 3:
                out = Ref<Element>(node->nextSibling());
                break;
            case 4:
                out = Ref<Element>(node->previousSibling("*"));
                break;
            default:
                if (const std::optional<Document> owner = node->ownerDocument())
                    out = Ref<Element>(owner->root());
                break;
            }
            break;
        }
        case 26:
            target() = nullptr;
            break;
        case 27:
            lists_[in_.below(kLists)] = NodeList();
            break;
        case 28: {
            const std::size_t list = in_.below(kLists);
            if (!lists_[list].empty())
                target() = Ref<Element>(&lists_[list][in_.below(lists_[list].size())]);
            break;
        }
        case 29: {
            // A load into a dropped handle's slot makes a new document there.
            std::optional<Document>& slot = pickSlot();
            switch (in_.byte() % 4) {
            case 0:
                if (slot)
                    slot->reset();
                break;
            case 1: {
                const std::string_view markup = kMarkup[in_.below(std::size(kMarkup))];
                (slot ? *slot : slot.emplace()).parse(std::string(markup), false, false, "UTF-8");
                break;
            }
            case 2:
                (slot ? *slot : slot.emplace()).parse(std::string(kMarkup[1]), true, true, "UTF-8");
                break;
            default:
                if (Ref<Element>& out = target(); slot)
                    out = Ref<Element>(slot->root());
                break;
            }
            break;
        }
        case 30: {
            // Replaces one document handle by a new document; held nodes of the old stay valid.
            std::optional<Document>& slot = pickSlot();
            if (slot)
                slot->mutationObservers().clear();
            slot = Document();
            break;
        }
        case 31:
            if (const Ref<Element> node = pick())
                node->replaceWithChildren();
            break;
        case 32: {
            const Ref<Element> node = pick();
            const std::size_t list = in_.below(kLists);
            if (node)
                node->appendAll(lists_[list]);
            break;
        }
        case 33:
            if (const Ref<Element> node = pick(); node && mayCreate()) {
                counted(1);
                target() = Ref<Element>(&node->outerText(text()));
            }
            break;
        case 34:
            if (const Ref<Element> node = pick(); node && mayCreate()) {
                counted(1);
                node->rawContent("<x>");
            }
            break;
        case 35: {
            const Ref<Element> node = pick();
            Ref<Element> child = pickRef();
            if (node && mayCreate()) {
                counted(1);
                target() = Ref<Element>(&node->appendNewChild(tag(), child));
            }
            break;
        }
        case 36: {
            const Ref<Element> parent = pick();
            Ref<Element> node = pickRef();
            Ref<Element> reference = pickRef();
            if (parent)
                parent->placeAfter(node, reference);
            break;
        }
        case 37:
            if (const Ref<Element> node = pick(); node && walkable(*node))
                removeWhileWalking(*node, in_.byte());
            break;
        case 38: {
            // Observers: one per document, steered by the next byte (0 removes it).
            const std::size_t d = in_.below(kDocuments);
            const unsigned script = in_.byte();
            if (!docs_[d])
                break;
            auto& observers = docs_[d]->mutationObservers();
            observers.clear();
            if (script) {
                observers_[d]->setScript(script);
                observers.push_back([o = observers_[d]](DomMutationEvent e) { (*o)(e); });
            }
            break;
        }
        case 39:
            if (const Ref<Element> node = pick(); node && walkable(*node)) {
                (void)node->innerText();
                (void)node->elementChildren();
            }
            break;
        case 40:
            // The handle goes, its observers stay: the document lives on while its nodes are
            // held, and what they still report reaches them.
            pickSlot().reset();
            break;
        case 41: {
            // Two slots then share one document, which outlives either handle alone; copying an
            // empty slot drops the handle.
            std::optional<Document>& to = pickSlot();
            to = pickSlot();
            break;
        }
        case 42: {
            // A new document in the slot, by the text constructors; other copies of the slot's
            // handle keep the old one. A refused strict load leaves the slot as it was.
            std::optional<Document>& slot = pickSlot();
            const unsigned how = in_.byte();
            if (how & 1)
                slot = XmlDocument(std::string(kMarkup[1]));
            else
                slot = Document(std::string(kMarkup[(how >> 3) % std::size(kMarkup)]),
                                (how & 2) != 0, (how & 4) != 0);
            break;
        }
        case 43: {
            // A chain of new nodes under a held node, made by two documents in turn (detached
            // where a handle is dropped): links that cross regions both ways, which nothing but
            // the chain holds unless the last is kept.
            const Ref<Element> parent = pick();
            Document* first = pickDocument();
            Document* second = pickDocument();
            const unsigned how = in_.byte();
            Ref<Element>& out = target();
            if (!parent)
                break;
            const std::string_view name = kTags[(how >> 3) % std::size(kTags)];
            Ref<Element> at = parent;
            for (unsigned i = 0; i <= how % 4 && mayCreate(); ++i) {
                Document* doc = i % 2 ? second : first;
                Ref<Element> next = doc ? doc->createElement(name) : Element::create(name);
                counted(1);
                at->appendChild(next);
                at = std::move(next);
            }
            if (how & 4)
                out = at;
            break;
        }
        case 44: {
            // Moves a held node, of whichever document, into a document's tree.
            Ref<Element> node = pickRef();
            Document* doc = pickDocument();
            if (doc && doc->root())
                doc->root()->appendChild(node);
            break;
        }
        case 45: {
            const Ref<Element> node = pick();
            const unsigned how = in_.byte();
            if (node && mayCreate())
                dropContent(*node, how);
            break;
        }
        case 46: {
            // Once documents are gone, what their nodes hold is dropped from every held node.
            const unsigned how = in_.byte();
            for (const Ref<Element>& slot : slots_) {
                const Ref<Element> node = slot; // held: an observer may drop the slot
                if (!node || !mayCreate())
                    continue;
                try {
                    dropContent(*node, how);
                } catch (const Error&) {
                }
                fuzzsupport::checkLifetimes();
            }
            break;
        }
        default: {
            // Lets go of every handle but one node's: the other nodes, the lists, the documents.
            const std::size_t keep = in_.below(kSlots);
            for (std::size_t i = 0; i < kSlots; ++i)
                if (i != keep)
                    slots_[i] = nullptr;
            for (NodeList& list : lists_)
                list = NodeList();
            for (std::optional<Document>& doc : docs_)
                doc.reset();
            break;
        }
        }
    }

    // The calls that drop a node's children, picked by `how`.
    void dropContent(Element& node, unsigned how) {
        counted(3);
        switch (how % 5) {
        case 0:
            node.clearChildren();
            break;
        case 1:
            node.innerHTML(kFragments[(how / 5) % std::size(kFragments)]);
            break;
        case 2:
            node.innerText(kTexts[(how / 5) % std::size(kTexts)]);
            break;
        case 3:
            node.rawContent("<x>");
            break;
        default:
            (void)node.removeChildren();
            break;
        }
    }

    // The documented way to take nodes out during a walk: take the current node out of the
    // list the walk found it in, then announce it. Removes the nodes whose position in the walk
    // has the bits of `pattern`, where that is the node's first place in that list.
    void removeWhileWalking(Element& start, unsigned pattern) {
        const Ref<Element> hold(start);
        ElementStream walk(start);
        for (unsigned i = 0; !walk.atEnd(); ++i) {
            Element& node = walk.currentNode();
            if (&node != &start && ((pattern >> (i % 8)) & 1)) {
                const ElementStream::Current& at = walk.pending().peek();
                Element& parent = *at.node;
                std::size_t first = 0;
                while (&parent.childNodes()[first] != &node)
                    ++first;
                if (first == static_cast<std::size_t>(at.childIndex)) {
                    parent.removeChild(Ref<Element>(node));
                    walk.currentRemoved();
                }
            }
            walk.advance();
        }
    }

    // Every held node reads soundly, and no node reachable from one is its own ancestor.
    void checkHeld() {
        acyclic_.clear();
        for (const Ref<Element>& held : slots_)
            if (held)
                checkNode(*held);
        for (const NodeList& list : lists_)
            for (Element& node : list)
                checkNode(node);
        for (const std::optional<Document>& doc : docs_)
            if (Element* root = doc ? doc->root() : nullptr)
                checkNode(*root);
    }

    void checkNode(Element& node) {
        const int type = node.nodeType();
        check(type == 1 || type == 3 || type == 100, "a held node has a strange type");
        std::size_t sum = node.tagName().size() + node.nodeValue().size();
        for (const AttributeView& a : node.attributes())
            sum += a.name.size() + a.value.size();
        if (Element* parent = node.parentNode())
            sum += parent->tagName().size();
        if (const std::optional<Document> owner = node.ownerDocument())
            sum += owner->root() != nullptr;
        check(sum < (std::size_t{1} << 40), "a held node reads absurd sizes");
        checkAcyclicFrom(node);
    }

    // A depth-first search over child lists from `start`, sharing what earlier searches of the
    // same check finished: meeting a node that is still open is meeting an ancestor.
    void checkAcyclicFrom(Element& start) {
        if (!acyclic_.try_emplace(&start, false).second)
            return;
        std::vector<std::pair<Element*, std::size_t>> stack{{&start, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const ChildList children = node->childNodes();
            if (next == children.size()) {
                acyclic_[node] = true;
                stack.pop_back();
                continue;
            }
            Element& child = children[next++];
            const auto [it, fresh] = acyclic_.try_emplace(&child, false);
            if (fresh)
                stack.push_back({&child, 0});
            else
                check(it->second, "a node is its own ancestor");
        }
    }

    void stopObservers() {
        for (std::size_t d = 0; d < kDocuments; ++d) {
            if (docs_[d])
                docs_[d]->mutationObservers().clear();
            if (observers_[d])
                observers_[d]->setScript(0);
        }
    }

    Input& in_;
    std::array<std::optional<Document>, kDocuments> docs_;
    std::array<std::shared_ptr<MeddlingObserver>, kDocuments> observers_;
    std::array<Ref<Element>, kSlots> slots_;
    std::array<NodeList, kLists> lists_;
    std::size_t created_ = 0;
    std::unordered_map<const Element*, bool> acyclic_; // node -> search finished
};

void MeddlingObserver::operator()(const DomMutationEvent& event) {
    // The changes they make are reported too; those get no changes of their own.
    if (!script_ || depth_ > 0 || !event.target)
        return;
    ++depth_;
    const unsigned action = (script_ >> (2 * (calls_++ % 4))) & 3;
    const unsigned kind = (script_ + calls_) % 6;
    try {
        Element& target = *event.target;
        Element* related = event.related.get();
        switch (action ? kind : 6) {
        case 0:
            if (Document* doc = program_->document(calls_); doc && program_->mayCreate()) {
                program_->counted(1);
                target.appendChild(doc->createElement("p"));
            }
            break;
        case 1:
            if (related)
                related->remove();
            break;
        case 2:
            target.clearChildren();
            break;
        case 3:
            target.setAttribute("k", "v");
            break;
        case 4:
            program_->slotRef(calls_) = event.related ? event.related : event.target;
            break;
        case 5:
            if (Element* held = program_->slot(calls_))
                target.appendChild(Ref<Element>(held));
            break;
        default:
            break;
        }
    } catch (const Error&) {
    }
    --depth_;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    diagnostics::trackLifetimes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::LifetimeCheck lifetimes;
    const std::size_t regions = diagnostics::liveRegions();
    const std::size_t bytes = diagnostics::liveRegionBytes();
    const std::size_t documents = diagnostics::liveDocuments();
    {
        Input in(data, size);
        Program program(in);
        program.run();
    }
    check(diagnostics::liveRegions() == regions, "regions left alive");
    check(diagnostics::liveRegionBytes() == bytes, "region bytes left alive");
    check(diagnostics::liveDocuments() == documents, "documents left alive");
    return 0;
}
