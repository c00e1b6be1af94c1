// Loads arbitrary bytes as a document and walks the tree. The first byte picks the way of loading;
// quill::dom::Error is the expected failure for bad input, anything else is a finding. With bit 4
// of that byte set the text is loaded a second time under a mutation observer, which takes the
// parser's other way of building the tree, and both loads must agree. With bit 5 set the observer
// changes the tree while it is built, by a script of actions that the next bytes give. With bit 6
// set it is loaded once more keeping everything (Keep::everything): that load must fail as the
// first did or build the same tree beside the markup it keeps, and a strict, case-sensitive load
// of UTF-8 text must write back exactly the text it read. Whatever
// the load did, nothing may be left alive once its handles are gone, and every lifetime invariant
// must hold.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace quill::dom;
using fuzzsupport::check;
using fuzzsupport::walkLength;

namespace {

struct Load {
    bool strict = false;
    bool caseSensitive = false;
    unsigned way = 0;
};

void load(Document& doc, std::string text, const Load& how, Keep keep = Keep::nothing) {
    const LoadOptions options{.keep = keep};
    switch (how.way) {
    case 0: // declared UTF-8: trusted, not checked
        doc.parse(std::move(text), how.caseSensitive, how.strict, "UTF-8", options);
        break;
    case 1:
        doc.parse(std::move(text), how.caseSensitive, how.strict, std::nullopt, options);
        break;
    case 2:
        doc.parseLoose(std::move(text), options);
        break;
    default:
        doc = XmlDocument(std::move(text), options);
        break;
    }
}

// The tree as text: tags, flags, attributes, texts and nesting, leaving out comments and the like
// (nodeType 7, 8 and 10), which only a load that keeps them makes. Walks with an explicit stack.
std::string dump(Element& root) {
    std::string out;
    std::vector<std::pair<Element*, std::size_t>> stack{{&root, 0}};
    auto open = [&out](Element& n) {
        out += '(';
        out += n.tagName();
        out += n.emptyElementTag() ? "/" : "";
        for (const AttributeView& a : n.attributes()) {
            out += ' ';
            out += a.name;
            out += '=';
            out += a.value;
        }
        out += '|';
        out += n.nodeValue();
    };
    open(root);
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->childNodes().size()) {
            Element& child = node->childNodes()[next++];
            const int type = child.nodeType();
            if (type == 7 || type == 8 || type == 10)
                continue;
            open(child);
            stack.push_back({&child, 0});
        } else {
            out += ')';
            stack.pop_back();
        }
    }
    return out;
}

struct Counts {
    std::size_t nodes = 0;
    std::size_t elements = 0;
    std::size_t links = 0;
    std::size_t raws = 0;
};

// The walks a user makes on a loaded tree, with the facts that tie them together.
Counts walk(const Document& doc, Element& root, bool loose) {
    Counts counts;
    check(root.parentNode() == nullptr, "the root has a parent");
    for (Element& node : root.subtree()) {
        ++counts.nodes;
        counts.elements += node.nodeType() == 1;
        counts.links += node.tagName() == "a";
        counts.raws += node.nodeType() == 100;
        check(node.ownerDocument() == doc, "a node of the tree belongs to another document");
        for (Element& child : node.childNodes())
            check(child.parentNode() == &node, "a child's parentNode is not its parent");
        Element* parent = node.parentNode();
        if (loose && parent && parent->parentNode())
            check(!(node.tagName() == "p" && parent->tagName() == "p"), "nested paragraph left");
    }
    const std::string text = root.innerText();
    check(root.getElementsByTagName("a").size() == counts.links, "getElementsByTagName count");
    check(root.querySelectorAll("*").size() == counts.elements, "querySelectorAll(\"*\") count");

    Ref<Element> copy = root.cloneDeep();
    check(copy && copy->parentNode() == nullptr, "clone is not detached");
    std::size_t copied = 0;
    for ([[maybe_unused]] Element& node : copy->subtree())
        ++copied;
    check(copied == counts.nodes, "clone node count");
    check(copy->innerText() == text, "clone innerText");
    return counts;
}

// What a user may read first, before any walk has read the child lists: the writer and the
// element queries take white space that a strict load stored unmade as it is stored.
std::string firstLook(const Document& doc) {
    std::string out;
    try {
        out = doc.root()->toString(); // the preamble depends on the way of loading
    } catch (const UtfError&) {
        out = "(not UTF-8)";
    }
    out += '|' + std::to_string(doc.querySelectorAll("*").size());
    out += '|' + std::to_string(doc.querySelectorAll("* + *").size());
    out += '|' + std::to_string(doc.getElementsByTagName("a").size());
    out += '|' + std::to_string(css::querySelectorAll(doc, "*").size());
    return out;
}

std::string describe(const Error& e) {
    return std::string(e.qualifiedName()) + ": " + e.message();
}

// A message "char P (line L): ..." must name a position within `text` and its line there, and
// an "opened on line" no later than that.
void checkPosition(std::string_view message, std::string_view text) {
    unsigned long long position = 0;
    unsigned long long line = 0;
    int consumed = 0;
    const std::string copy(message);
    if (std::sscanf(copy.c_str(), "char %llu (line %llu): %n", &position, &line, &consumed) != 2 ||
        consumed == 0)
        return;
    check(position <= text.size(), "failure position past the end of the text");
    const auto feeds = std::count(text.begin(), text.begin() + static_cast<long>(position), '\n');
    check(line == 1 + static_cast<unsigned long long>(feeds), "failure line is wrong");
    const std::size_t opened = message.rfind("(opened on line ");
    if (opened != std::string_view::npos) {
        const unsigned long long openLine = std::strtoull(copy.c_str() + opened + 16, nullptr, 10);
        check(openLine >= 1 && openLine <= line, "opened-on line is wrong");
    }
}

// An observer that changes the tree while it is being loaded, by a script of actions taken from
// the input: the load may fail with Error, but must end, and leave a tree every walk can finish.
class MeddlingObserver {
public:
    MeddlingObserver(Document& doc, std::string_view script)
        : doc_(doc)
        , script_(script) {}

    void operator()(const DomMutationEvent& event) {
        // Actions append too; the records they cause get no actions of their own past one level.
        // Every other record gets one: stray end tags stay linear whatever the observer does.
        if (script_.empty() || depth_ > 1)
            return;
        const auto action = static_cast<unsigned char>(script_[calls_++ % script_.size()]);
        ++depth_;
        try {
            act(action, event);
        } catch (const Error&) {
        }
        --depth_;
    }

    // From now on only takes nodes out: an observer that appends on every append would make the
    // clone of the walks endless, by its own doing, but one that removes must not break it.
    void onlyRemove() { onlyRemove_ = true; }
    // Stops meddling and drops the stashed nodes.
    void stop() {
        script_ = {};
        stash_.fill(nullptr);
    }

private:
    void act(unsigned action, const DomMutationEvent& event) {
        Element& target = *event.target;
        Element* related = event.related.get();
        Ref<Element>& stashed = stash_[(action >> 4) % stash_.size()];
        // Each node put into a second list can double the length of every walk over it.
        const unsigned kind = action % 16;
        if (kind >= 3 && kind <= 5 && ++shares_ > 6)
            return;
        if (onlyRemove_ && !(kind >= 6 && kind <= 9) && kind < 14)
            return;
        switch (kind) {
        case 1:
            stashed = event.target;
            break;
        case 2:
            stashed = event.related;
            break;
        case 3:
            if (related && stashed)
                related->appendChild(stashed);
            break;
        case 4:
            if (stashed)
                target.appendChild(stashed);
            break;
        case 5:
            if (stashed && related)
                stashed->appendChild(event.related);
            break;
        case 6:
            if (related)
                target.removeChild(event.related);
            break;
        case 7:
            if (related)
                related->remove();
            break;
        case 8:
            target.clearChildren();
            break;
        case 9:
            doc_.reset();
            break;
        case 10:
            doc_.parse("<r><p>x<p>y</p></p><s/></r>", false, false, "UTF-8");
            break;
        case 11:
            target.setAttribute("k", "v");
            target.removeAttribute("k");
            break;
        case 12:
            target.appendChild(doc_.createElement("p"));
            break;
        case 13:
            if (related)
                related->wrapWith(doc_.createElement("p"));
            break;
        case 14:
            if (stashed)
                stashed->clearChildren();
            break;
        case 15:
            if (stashed)
                stashed->remove();
            break;
        default:
            break;
        }
    }

    Document& doc_;
    std::string_view script_;
    std::size_t calls_ = 0;
    int depth_ = 0;
    int shares_ = 0;
    bool onlyRemove_ = false;
    std::array<Ref<Element>, 4> stash_;
};

// The walks of `walk`, for a tree that a meddling observer may have made strange: nodes in two
// child lists, stale parent links. Only termination and sanity are checked. Shared subtrees can
// make a walk exponentially long without anything being wrong; such trees are not walked.
void walkAny(Element& root) {
    constexpr std::size_t limit = 100000;
    const std::size_t length = walkLength(root, limit);
    if (length > limit)
        return;
    std::size_t nodes = 0;
    for ([[maybe_unused]] Element& node : root.subtree())
        ++nodes;
    check(nodes == length, "the walk visits a wrong number of nodes");
    (void)root.innerText();
    (void)root.getElementsByTagName("a");
    (void)root.querySelectorAll("*");
    (void)root.cloneDeep();
}

// Loads `text` under a meddling observer driven by `script`.
void meddle(std::string text, std::string_view script, const Load& how) {
    fuzzsupport::RegionBalance balance;
    Document doc;
    auto observer = std::make_shared<MeddlingObserver>(doc, script);
    doc.mutationObservers().push_back([observer](DomMutationEvent e) { (*observer)(e); });
    try {
        load(doc, std::move(text), how.way == 3 ? Load{true, true, 0} : how);
        observer->onlyRemove();
        if (Element* root = doc.root())
            walkAny(*root);
    } catch (const Error&) {
    }
    observer->stop();
    doc.mutationObservers().clear();
}

// Loads `text` keeping everything, given how the same load without keeping went.
void keepEverything(const std::string& text, const Load& how,
                    const std::optional<std::string>& tree, const std::string& failure) {
    try {
        Document doc;
        load(doc, text, how, Keep::everything);
        check(tree.has_value(), "a load keeping markup succeeds where the plain one fails");
        Element* root = doc.root();
        check(root != nullptr, "a load that succeeds sets a root");
        check(dump(*root) == *tree, "keeping markup changes the tree that loading builds");
        for (Element& node : doc.childNodes())
            check(&node == root || node.parentNode() == nullptr,
                  "a node around the root has a parent");
        const bool verbatim = how.strict && how.caseSensitive && (how.way == 0 || how.way == 3);
        if (verbatim && utf8::isValid(text))
            check(doc.toString() == text, "a strict load keeping everything writes another text");
        try {
            // Text that is not UTF-8 cannot be escaped; written as it was read, it needs not be.
            (void)prettyMarkup(doc);
            (void)root->cloneDeep()->toString();
        } catch (const UtfError&) {
        }
    } catch (const Error& e) {
        check(!tree && describe(e) == failure, "keeping markup changes how a load fails");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    diagnostics::trackLifetimes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::LifetimeCheck lifetimes;
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const Load how{(mode & 1) != 0, (mode & 2) != 0, (mode >> 2) & 3};
    const bool observed = mode & 16;
    if (mode & 32) {
        if (size < 2)
            return 0;
        const std::size_t scriptSize = std::min<std::size_t>(data[1] % 8, size - 2);
        const std::string_view script(reinterpret_cast<const char*>(data + 2), scriptSize);
        meddle(std::string(reinterpret_cast<const char*>(data + 2 + scriptSize),
                           size - 2 - scriptSize),
               script, how);
        return 0;
    }
    const bool loose = how.way == 2 || (!how.strict && how.way != 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    fuzzsupport::RegionBalance balance;
    std::optional<std::string> tree;
    std::string looked;
    std::string failure;
    try {
        Document doc;
        load(doc, text, how);
        Element* root = doc.root();
        check(root != nullptr, "a load that succeeds sets a root");
        looked = firstLook(doc);
        walk(doc, *root, loose);
        tree = dump(*root);
    } catch (const Error& e) {
        failure = describe(e);
        // The positions count in the text as loaded: unchanged when it was taken as UTF-8.
        if (how.way == 0 || how.way == 3 || utf8::isValid(text))
            checkPosition(e.message(), text);
    }
    if (mode & 64)
        keepEverything(text, how, tree, failure);
    if (!observed)
        return 0;

    std::size_t appended = 0;
    try {
        Document doc;
        doc.mutationObservers().push_back([&appended](DomMutationEvent event) {
            appended += event.operation == DomMutationOperations::childAppended;
        });
        // An XmlDocument is a new document, without the observer: load the same way in place.
        load(doc, text, how.way == 3 ? Load{true, true, 0} : how);
        check(tree.has_value(), "a load fails without an observer, not with one");
        // Counted before the walk, whose clone reports appends of its own.
        const std::size_t appendedByLoad = appended;
        Element* root = doc.root();
        check(root != nullptr, "a load that succeeds sets a root");
        check(firstLook(doc) == looked, "an observer changes what the first reads see");
        const Counts counts = walk(doc, *root, loose);
        check(dump(*root) == *tree, "an observer changes the tree that loading builds");
        check(appendedByLoad == counts.nodes - 1 - counts.raws, "observer missed appends");
    } catch (const Error& e) {
        check(!tree && describe(e) == failure, "an observer changes how a load fails");
    }
    return 0;
}
