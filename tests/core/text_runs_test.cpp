// White space between elements that a strict load stores as runs must answer every public call
// exactly as the text nodes a load makes otherwise. The oracle is the same text loaded so that no
// run is stored: keeping processing instructions (the inputs hold none, so the tree is the same)
// or with a mutation observer attached before the load. Each probe runs first on a fresh load,
// while every list still holds its runs; the whole tree is compared after it as well.
#include <quill/dom.hpp>

#include "child_list.hpp"

#include <gtest/gtest.h>

#include "support/case_name.hpp"
#include "support/leak_checked_test.hpp"
#include "support/shared_data.hpp"
#include "support/tree_text.hpp"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace quill::dom;
using detail::ChildArray;
using quill::dom::testing::escaped;

namespace {

// ---- loading

void releaseHeap(char* data, std::size_t) noexcept {
    // Must match the malloc in adopted. The length that comes with the pointer is of no use to
    // free.
    std::free(data);
}

// Copies the text into a malloc buffer and hands that buffer to OwnedBytes together with
// releaseHeap, so the caller's string need not outlive the load.
OwnedBytes adopted(std::string_view text) {
    // The extra byte keeps the request above zero for an empty text, where malloc could return
    // null. It is not written, and the size passed on does not count it.
    char* data = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(data, text.data(), text.size());
    return OwnedBytes(data, text.size(), releaseHeap);
}

// The strict loads that store runs, each with the oracle loads that do not.
enum class Way { text, bytes, xmlDocument, folded, foldedHtml5 };
// The two ways of loading without runs: keepInstructions changes a load option, observed attaches
// an observer to an empty document and parses afterwards.
enum class Oracle { keepInstructions, observed };

// Makes the load under test. The folded ways differ from the text way in the first flag, which is
// false for them; the second flag is true for each Document built here. loadWithoutRuns has to
// repeat these flags exactly, or the two trees would differ for reasons that have nothing to do
// with runs.
Document loadWithRuns(Way way, const std::string& text) {
    switch (way) {
    case Way::text:
        return Document(text, true, true);
    case Way::bytes:
        return Document(adopted(text), true, true);
    case Way::xmlDocument:
        return XmlDocument(text);
    case Way::folded:
        return Document(text, false, true);
    case Way::foldedHtml5:
        return Document(text, false, true, LoadOptions{.html5References = true});
    }
    // Each enumerator returns from the switch; this return is for a value outside the enumeration,
    // since a function that returns a Document must not run off its end.
    return {};
}

// The counterpart of loadWithRuns: same text, same flags, same reference handling, with one thing
// added that turns runs off. A new Way needs a case here as well as there.
Document loadWithoutRuns(Way way, Oracle oracle, const std::string& text) {
    if (oracle == Oracle::observed) {
        Document doc;
        // The callback does nothing; that an observer is present during the parse is what counts,
        // so it has to be attached before parse is called.
        doc.mutationObservers().push_back([](DomMutationEvent) {});
        // On this route the way only picks the first flag and the HTML5 option. The bytes and
        // xmlDocument ways would be parsed like plain text here, so kPairings must not combine
        // them with observed.
        const bool folded = way == Way::folded || way == Way::foldedHtml5;
        doc.parse(text, !folded, true, "UTF-8",
                  LoadOptions{.html5References = way == Way::foldedHtml5});
        // The observer has done its work once the tree is built. Left attached, it would make this
        // document differ from the other one while the probes change both.
        doc.mutationObservers().clear();
        return doc;
    }
    // These options are passed unchanged by the cases below, except for foldedHtml5, which builds
    // its own options and takes over the keep value from here.
    const LoadOptions keep{.keep = Keep::processingInstructions};
    switch (way) {
    case Way::text:
        return Document(text, true, true, keep);
    case Way::bytes:
        return Document(adopted(text), true, true, keep);
    case Way::xmlDocument:
        return XmlDocument(text, keep);
    case Way::folded:
        return Document(text, false, true, keep);
    case Way::foldedHtml5:
        return Document(text, false, true, LoadOptions{.html5References = true, .keep = keep.keep});
    }
    return {};
}

// One comparison: how to load, what to compare with, and the label that names the pair in a
// failure. The order of the table below matters, because the sample file test takes its first two
// entries and relies on both being plain text loads.
struct Pairing {
    Way way;
    Oracle oracle;
    const char* name;
};
// An XmlDocument cannot have an observer before its load, and an observed Document has another
// content type and preamble: the observed route is compared for the Document loads only.
constexpr Pairing kPairings[] = {
    {Way::text, Oracle::keepInstructions, "text/kept"},
    {Way::text, Oracle::observed, "text/observed"},
    {Way::bytes, Oracle::keepInstructions, "bytes/kept"},
    {Way::xmlDocument, Oracle::keepInstructions, "xml/kept"},
    {Way::folded, Oracle::keepInstructions, "folded/kept"},
    {Way::folded, Oracle::observed, "folded/observed"},
    // References decoded into copies of the input (HTML5 names such as "&Tab;").
    {Way::foldedHtml5, Oracle::keepInstructions, "html5/kept"},
    {Way::foldedHtml5, Oracle::observed, "html5/observed"},
};

// ---- reading lists as stored, without making nodes

// The lists at and below `top` that hold runs, read as stored.
std::size_t listsHoldingRuns(const Element& top) {
    // Walks with a list of pending elements instead of recursion, so deep nesting costs heap and
    // not call stack. The order of the visit does not matter for a count.
    std::size_t lists = 0;
    std::vector<const Element*> todo{&top};
    while (!todo.empty()) {
        const Element& e = *todo.back();
        todo.pop_back();
        // The test yields true or false, so each list adds one or nothing, however many runs it
        // holds.
        lists += ChildArray::holdsTextRuns(e);
        // Reads the raw entries on purpose: going through a public reader that hands out children
        // would turn the runs into nodes and change the very thing being counted.
        Element* const* stored = ChildArray::storedChildren(e);
        // An entry that is a run is no element to follow, so each entry is tested with isTextRun
        // before it is pushed.
        for (std::uint32_t i = 0; i < ChildArray::childCount(e); ++i)
            if (!ChildArray::isTextRun(stored[i]))
                todo.push_back(stored[i]);
    }
    return lists;
}

// A document without a root has no lists and counts as zero.
std::size_t listsHoldingRuns(const Document& doc) {
    return doc.root() ? listsHoldingRuns(*doc.root()) : 0;
}

// Child indices from the root to the first element below the root (pre-order) whose list holds
// runs and an element; read as stored, so that the list keeps its runs. Empty (the root itself)
// for none.
std::vector<std::uint32_t> holderPath(const Element& root) {
    // An element still to be visited, with the child indices that lead to it from the root. The
    // indices count stored entries, runs included, so they also fit the oracle tree, where a text
    // node stands in place of each run.
    struct Frame {
        const Element* node;
        std::vector<std::uint32_t> path;
    };
    // Starts at the root with an empty path. For the "indented" input the root's entries are run,
    // a, run, b, run; a sits at index 1 and holds runs and elements itself, so the answer is the
    // path {1}.
    std::vector<Frame> todo{{&root, {}}};
    while (!todo.empty()) {
        // Moved out before pop_back destroys the entry; the loop below pushes to the same vector,
        // so a reference into it would not last.
        Frame f = std::move(todo.back());
        todo.pop_back();
        Element* const* stored = ChildArray::storedChildren(*f.node);
        const std::uint32_t n = ChildArray::childCount(*f.node);
        // Runs are tested first in the condition below because nodeType may only be asked of a
        // real node; type 1 is an element.
        bool anyElement = false;
        for (std::uint32_t i = 0; i < n; ++i)
            anyElement =
                anyElement || (!ChildArray::isTextRun(stored[i]) && stored[i]->nodeType() == 1);
        // The test for an empty path passes over the root, which serves only as the fallback when
        // no element below it qualifies.
        if (!f.path.empty() && ChildArray::holdsTextRuns(*f.node) && anyElement)
            return f.path;
        // Pushed from last to first, so that the first child is popped next and the search goes in
        // document order.
        for (std::uint32_t i = n; i-- > 0;) {
            if (ChildArray::isTextRun(stored[i]))
                continue;
            // Each child needs a path of its own, since its siblings extend the same parent path
            // with other indices.
            std::vector<std::uint32_t> path = f.path;
            path.push_back(i);
            todo.push_back({stored[i], std::move(path)});
        }
    }
    // An empty path leads nodeAt back to the root, so a probe has an element to work on for each
    // input.
    return {};
}

// The node at `path` below `root`, reached through stored entries only (the path names nodes).
Element& nodeAt(Element& root, const std::vector<std::uint32_t>& path) {
    // The path is worked out on the document with runs and then followed in both documents. That
    // holds as long as one run takes exactly one entry, the place of one text node. An empty path
    // gives the root.
    Element* node = &root;
    for (std::uint32_t i : path)
        node = ChildArray::storedChildren(*node)[i];
    return *node;
}

// The first element child of `e`, found through the stored entries; null for none.
Element* firstElementChild(const Element& e) {
    // Leaves the list as it is stored, so that a probe can pick its child and still be the first
    // to meet the runs.
    Element* const* stored = ChildArray::storedChildren(e);
    for (std::uint32_t i = 0; i < ChildArray::childCount(e); ++i)
        if (!ChildArray::isTextRun(stored[i]) && stored[i]->nodeType() == 1)
            return stored[i];
    return nullptr;
}

// ---- describing what the public calls answer

// Names every node reachable from the document (and from `extra`, under their own marks) by its
// child-index path, so that answers of two documents compare.
class Paths {
public:
    // Names the document's tree first and then the extra trees. The walk reads the children of
    // each node and so turns runs into text nodes; a probe must therefore gather its answers
    // before it builds a Paths, or it would no longer be testing runs.
    explicit Paths(const Document& doc,
                   std::vector<std::pair<std::string, const Element*>> extra = {}) {
        if (doc.root())
            add(*doc.root(), "/");
        // A null top is passed over, and one that already has a name within the document keeps it,
        // so the mark shows only on trees outside the document.
        for (const auto& [mark, top] : extra)
            if (top && !paths_.count(top))
                add(*top, mark);
    }
    // Gives the path of a known node, "null" for none, and a question mark with the tag name for a
    // node outside the named trees. A removed element n thus reads "?n" in both documents, where
    // an address would differ.
    std::string of(const Element* node) const {
        if (!node)
            return "null";
        const auto it = paths_.find(node);
        return it == paths_.end() ? "?" + std::string(node->tagName()) : it->second;
    }
    std::string of(const Ref<Element>& node) const { return of(node.get()); }
    // Keeps the order of the list, and duplicates too, so two lists that hold the same nodes in
    // another order do not compare equal.
    std::string of(const NodeList& nodes) const {
        std::string out = "[";
        for (const Element& n : nodes)
            out += of(&n) + ' ';
        return out + ']';
    }
    std::string of(const std::vector<Element*>& nodes) const {
        std::string out = "[";
        for (const Element* n : nodes)
            out += of(n) + ' ';
        return out + ']';
    }
    // The nodes in pre-order, as found.
    const std::vector<const Element*>& order() const { return order_; }

private:
    // Names a tree in pre-order. With the mark "/" the root is "/", its second child "/1/" and the
    // first child of that one "/1/0/". Text nodes are counted like other children, so a missing or
    // additional text node shifts the names after it.
    void add(const Element& top, const std::string& mark) {
        std::vector<std::pair<const Element*, std::string>> todo{{&top, mark}};
        while (!todo.empty()) {
            // A copy, not a reference: pop_back destroys the entry on the next line.
            auto [node, path] = todo.back();
            todo.pop_back();
            // emplace leaves an existing entry alone. A node met a second time keeps its first
            // name, and its subtree is not walked again.
            if (!paths_.emplace(node, path).second)
                continue;
            order_.push_back(node);
            const ChildList children = node->children();
            // Counts down so that child 0 is popped first, which makes order_ follow the document.
            for (std::size_t i = children.size(); i-- > 0;)
                todo.emplace_back(&children[i], path + std::to_string(i) + '/');
        }
    }
    // The keys are bare addresses that keep no node alive, so a Paths may be used only while the
    // trees it names exist.
    std::unordered_map<const Element*, std::string> paths_;
    std::vector<const Element*> order_;
};

// Writes offset, line and column with colons between them, or a dash for a node that has no source
// position, so that having none is compared as well.
std::string position(const Element& n) {
    const std::optional<TextPosition> at = n.sourcePosition();
    if (!at)
        return "-";
    return std::to_string(at->offset) + ':' + std::to_string(at->line) + ':' +
           std::to_string(at->column);
}

// One line per node: what it is, where it is, and every way of navigating from it.
std::string describeNodes(const Document& doc, const Paths& paths) {
    // Takes the nodes in the order in which Paths found them, including those of the extra trees.
    // Every pointer is written as a path, which is what makes the text of two separate loads
    // comparable.
    std::string out;
    for (const Element* n : paths.order()) {
        // The slash after the tag name records emptyElementTag, a property that could differ while
        // name, children and value agree. Values are escaped, which keeps white space visible in a
        // failure.
        out += paths.of(n) + " type=" + std::to_string(n->nodeType()) +
               " tag=" + std::string(n->tagName()) + (n->emptyElementTag() ? "/" : "") +
               " value=\"" + escaped(n->nodeValue()) + "\" at=" + position(*n);
        for (const AttributeView& a : n->attributes())
            out += " @" + std::string(a.name) + "=" + escaped(a.value);
        const std::optional<Document> owner = n->ownerDocument();
        // Writes only how the owner relates to the described document, since the two loads have
        // different documents. A node without an owner is told apart from one that belongs
        // elsewhere.
        out += " owner=" + std::string(!owner ? "none" : *owner == doc ? "doc" : "other");
        out += " parent=" + paths.of(n->parentNode()) + " first=" + paths.of(n->firstChild()) +
               " last=" + paths.of(n->lastChild()) + " next=" + paths.of(n->nextSibling()) +
               " prev=" + paths.of(n->previousSibling()) +
               " next*=" + paths.of(n->nextSibling("*")) +
               " prev*=" + paths.of(n->previousSibling("*")) +
               " children=" + std::to_string(n->children().size()) +
               " elements=" + paths.of(n->elementChildren());
        // The text getters are asked of elements only; for other nodes the value above already
        // holds the content.
        if (n->nodeType() == 1)
            out += " own=\"" + escaped(n->ownText()) + "\" leading=\"" + escaped(n->leadingText()) +
                   "\" inner=\"" + escaped(n->innerText()) + "\"";
        out += '\n';
    }
    return out;
}

// Joins the tree text of the document with the line for each node. Nodes in extra, such as clones
// that are in no tree, appear in the second part only. This reads each list, so it belongs at the
// end of a probe.
std::string describe(const Document& doc,
                     std::vector<std::pair<std::string, const Element*>> extra = {}) {
    const Paths paths(doc, extra);
    std::string out = doc.root() ? quill::dom::testing::treeText(*doc.root()) + '\n' : "no root\n";
    return out + describeNodes(doc, paths);
}

// ---- probes: each reads or changes a fresh load and says what it saw

using Probe = std::function<std::string(Document& doc, const std::vector<std::uint32_t>& holder)>;

// Tag names of the inputs below and of the sample files.
constexpr std::string_view kNames[] = {"a",    "b",      "c",         "d",     "e",     "r",
                                       "name", "Folder", "Placemark", "Point", "Style", "kml"};

// Selectors for the library's own query calls. What each one matches is not stated anywhere here;
// only that both loads agree is checked, so a selector that finds nothing in some input does no
// harm. Entries can be added freely, since dialectQueries works out its labels from the position.
const std::vector<std::string> kDialectSelectors = {"*",
                                                    ":first-child",
                                                    ":last-child",
                                                    ":only-child",
                                                    ":odd-child",
                                                    ":even-child",
                                                    ":empty",
                                                    ":root",
                                                    "* + *",
                                                    "* ~ *",
                                                    "* > *",
                                                    "* < *",
                                                    "* *",
                                                    "a + b",
                                                    "b ~ c",
                                                    "a > b",
                                                    "b < a",
                                                    "a b",
                                                    ":empty + *",
                                                    "*:first-child:last-child",
                                                    "#x",
                                                    "[id]",
                                                    ".k",
                                                    "Folder > name",
                                                    "Placemark ~ Placemark",
                                                    "name + *",
                                                    "name < Placemark",
                                                    "Placemark:last-child",
                                                    "Folder :odd-child",
                                                    "Document > *:empty",
                                                    "b:first-child + *",
                                                    "c:last-child",
                                                    "a:root > b:even-child"};

// Selectors for the css calls. Many depend on sibling position or emptiness, where a text node
// must not count as an element and yet must be seen by :empty, so a run that is treated wrongly
// would change the answer.
const std::vector<std::string> kStandardSelectors = {"*",
                                                     ":empty",
                                                     ":first-child",
                                                     ":last-child",
                                                     ":nth-child(2)",
                                                     ":nth-last-child(2)",
                                                     ":only-child",
                                                     ":first-of-type",
                                                     ":last-of-type",
                                                     ":only-of-type",
                                                     ":nth-of-type(2)",
                                                     ":root",
                                                     "* + *",
                                                     "* ~ *",
                                                     "* > *",
                                                     "a + b",
                                                     "b ~ c",
                                                     "a > b",
                                                     ":not(b)",
                                                     ":not(:empty)",
                                                     ":has(> *)",
                                                     ":has(+ *)",
                                                     ":is(:first-child, :last-child)",
                                                     "#x",
                                                     "[id]",
                                                     ".k",
                                                     ":nth-child(odd of *)",
                                                     "Folder > name",
                                                     "Placemark + Placemark",
                                                     "name ~ *",
                                                     "Folder:has(> Folder)",
                                                     "*|*",
                                                     ":scope > *"};

// Runs every query first and turns the answers into text afterwards. Only the first query is sure
// to meet an untouched tree; the later ones do so as long as the queries before them leave the
// runs stored.
std::string dialectQueries(Document& doc, const std::vector<std::uint32_t>& holder) {
    Element& root = *doc.root();
    Element& scope = nodeAt(root, holder);
    std::vector<NodeList> lists;
    std::vector<Ref<Element>> firsts;
    // Each selector adds three lists and two single answers, always in this order. The labels
    // below depend on that, so a call added here needs the divisors there changed.
    for (const std::string& s : kDialectSelectors) {
        lists.push_back(doc.querySelectorAll(s));
        firsts.push_back(doc.querySelector(s));
        lists.push_back(scope.querySelectorAll(s));
        firsts.push_back(scope.querySelector(s));
        lists.push_back(compileSelector(s).select(root));
    }
    // These are plain pointers into the tree, which stay good because nothing in this probe
    // changes the document.
    std::vector<std::vector<Element*>> collected;
    for (const std::string& s : kDialectSelectors)
        collected.push_back(collectMatches(compileSelector(s).steps, root));
    // Built after the last query, because naming the nodes reads each list.
    const Paths paths(doc);
    std::string out;
    // Three lists for each selector: entries 0 to 2 belong to "*", entries 3 to 5 to
    // ":first-child".
    for (std::size_t i = 0; i < lists.size(); ++i)
        out += kDialectSelectors[i / 3] + " " + paths.of(lists[i]) + "\n";
    // Two single answers for each selector, so entries 2 and 3 both carry the label
    // ":first-child".
    for (std::size_t i = 0; i < firsts.size(); ++i)
        out += kDialectSelectors[i / 2] + " first " + paths.of(firsts[i]) + "\n";
    for (std::size_t i = 0; i < collected.size(); ++i)
        out += kDialectSelectors[i] + " collected " + paths.of(collected[i]) + "\n";
    return out;
}

// The same plan as dialectQueries with the css calls: queries first, then naming, then a second
// round that tests single nodes.
std::string standardQueries(Document& doc, const std::vector<std::uint32_t>& holder) {
    Element& root = *doc.root();
    Element& scope = nodeAt(root, holder);
    std::vector<NodeList> lists;
    std::vector<Ref<Element>> firsts;
    for (const std::string& s : kStandardSelectors) {
        // One parsed list serves three of the four calls; the query below the holder parses the
        // string itself, so that entry point is covered too.
        const css::SelectorList list(s);
        lists.push_back(list.querySelectorAll(doc));
        lists.push_back(css::querySelectorAll(scope, s));
        firsts.push_back(list.querySelector(doc));
        // Starts at the holder and looks upwards, where the other calls search downwards.
        firsts.push_back(list.closest(scope));
    }
    const Paths paths(doc);
    std::string out;
    for (std::size_t i = 0; i < lists.size(); ++i)
        out += kStandardSelectors[i / 2] + " " + paths.of(lists[i]) + "\n";
    for (std::size_t i = 0; i < firsts.size(); ++i)
        out += kStandardSelectors[i / 2] + " first/closest " + paths.of(firsts[i]) + "\n";
    // Matching each node afterwards reads every list.
    for (const std::string& s : kStandardSelectors) {
        const css::SelectorList list(s);
        out += s + " matches ";
        // Writes one digit for each node in document order. Nodes that are not elements get 0
        // without being asked, which keeps the digits lined up with the node order.
        for (const Element* n : paths.order())
            out += n->nodeType() == 1 && list.matches(*n) ? '1' : '0';
        out += '\n';
    }
    return out;
}

// Collects lists and single nodes under a label each, so calls can be added without any index
// arithmetic. Naming comes last, as in the other queries.
std::string nameQueries(Document& doc, const std::vector<std::uint32_t>& holder) {
    Element& root = *doc.root();
    Element& scope = nodeAt(root, holder);
    std::vector<std::pair<std::string, NodeList>> lists;
    // Looking for "#text" asks for the text nodes themselves, which a tree with runs has to answer
    // with nodes it did not have until then. The upper case form is asked further down.
    for (std::string_view name : {std::string_view("*"), std::string_view("#text")})
        lists.emplace_back(std::string(name), doc.getElementsByTagName(name));
    for (std::string_view name : kNames) {
        lists.emplace_back(std::string(name), doc.getElementsByTagName(name));
        lists.emplace_back("scope " + std::string(name), scope.getElementsByTagName(name));
        lists.emplace_back("ns " + std::string(name), doc.getElementsByTagNameNS("*", name));
        lists.emplace_back("class " + std::string(name), root.getElementsByClassName(name));
    }
    lists.emplace_back("#TEXT", doc.getElementsByTagName("#TEXT"));
    lists.emplace_back("ns * *", doc.getElementsByTagNameNS("*", "*"));
    lists.emplace_back("ns none *", doc.getElementsByTagNameNS(std::nullopt, "*"));
    std::vector<std::pair<std::string, Ref<Element>>> ones;
    // The empty id is a case of its own, because a node without an id can answer it, and "nothing"
    // is an id that no input holds.
    for (std::string_view id : {"", "x", "y", "nothing"}) {
        ones.emplace_back("id " + std::string(id), doc.getElementById(id));
        ones.emplace_back("scope id " + std::string(id), scope.getElementById(id));
    }
    for (std::string_view name : kNames)
        ones.emplace_back("named " + std::string(name), doc.firstElementNamed(name));
    // The predicate takes an Element reference, so a run has to become a node before it can be
    // passed; type 3 is a text node.
    ones.emplace_back("first text",
                      doc.firstMatching([](Element& n) { return n.nodeType() == 3; }));
    ones.emplace_back("first blank", doc.firstMatching([](Element& n) {
        // Finding no other character means the value is blank; an empty value passes as well.
        return n.nodeType() == 3 &&
               n.nodeValue().find_first_not_of(" \t\r\n") == std::string_view::npos;
    }));
    // Read before the nodes are named, while the lists are as the calls above left them.
    const std::string title = doc.title();
    const Paths paths(doc);
    std::string out = "title " + escaped(title) + "\n";
    for (const auto& [what, list] : lists)
        out += what + " " + paths.of(list) + "\n";
    for (const auto& [what, one] : ones)
        out += what + " " + paths.of(one) + "\n";
    return out;
}

// Sends the same markup through each way out: strings, a buffer, a callback and a stream. No Paths
// is needed, because the results are text already.
std::string writing(Document& doc, const std::vector<std::uint32_t>& holder) {
    Element& root = *doc.root();
    Element& scope = nodeAt(root, holder);
    std::string out = "doc " + doc.toString() + "\nroot " + root.toString() + "\nscope inner " +
                      scope.innerHTML() + "\nscope outer " + scope.outerHTML() + "\n";
    // Receives the children and then the whole element in one buffer, so the second call must
    // append to what the first one wrote.
    TextBuffer buffer;
    scope.writeChildrenMarkup(buffer);
    scope.writeMarkup(buffer);
    out += "buffer " + std::string(buffer.view()) + "\n";
    // The callback may get the markup in pieces of any size; they are joined before comparing, so
    // the way it is cut plays no part.
    std::string sunk;
    writeMarkup(doc, [&sunk](std::string_view piece) { sunk += piece; });
    writeMarkup(scope, [&sunk](std::string_view piece) { sunk += piece; });
    std::ostringstream stream;
    writeMarkup(doc, stream);
    writeMarkup(scope, stream);
    out += "sink " + sunk + "\nstream " + stream.str() + "\n";
    return out;
}

// Layout depends on where white space stands, so this compares default, HTML and custom settings
// for the document and for the holder.
std::string prettyWriting(Document& doc, const std::vector<std::uint32_t>& holder) {
    Element& scope = nodeAt(*doc.root(), holder);
    // Settings unlike the defaults used below: tabs, CRLF line ends and b as an inline element.
    // Several inputs put a b next to white space, so the inline rule has something to act on.
    PrettyPrint tabs;
    tabs.indent = "\t";
    tabs.newline = "\r\n";
    tabs.inlineElements = {"b"};
    std::string out = "pretty " + prettyMarkup(doc) + "\nscope " + prettyMarkup(scope) + "\nhtml " +
                      prettyMarkup(doc, htmlPrettyPrint()) + "\ntabs " + prettyMarkup(scope, tabs) +
                      "\n";
    std::string sunk;
    writeMarkup(
        doc, [&sunk](std::string_view piece) { sunk += piece; }, tabs);
    std::ostringstream stream;
    writeMarkup(scope, stream, PrettyPrint{});
    return out + "sink " + sunk + "\nstream " + stream.str() + "\n";
}

// Reads the inner text twice: once before the nodes are named and once after, when Paths has
// turned all runs into nodes. Both readings go into the answer.
std::string texts(Document& doc, const std::vector<std::uint32_t>& holder) {
    Element& root = *doc.root();
    Element& scope = nodeAt(root, holder);
    const NodeList rootElements = root.elementChildren();
    const NodeList scopeElements = scope.elementChildren();
    const std::string inner = root.innerText();
    const std::string scopeInner = scope.innerText();
    const Paths paths(doc);
    return "elements " + paths.of(rootElements) + " " + paths.of(scopeElements) + "\nfirst inner " +
           escaped(inner) + "|" + escaped(scopeInner) + "\ninner " + escaped(root.innerText()) +
           "\nouter " + escaped(root.outerText()) + "\nown " + escaped(root.ownText()) +
           "\nleading " + escaped(root.leadingText()) + "\nscope " + escaped(scope.innerText()) +
           "|" + escaped(scope.ownText()) + "|" + escaped(scope.leadingText()) + "\n";
}

// Records each node the walk stops at and how many entries are pending at that moment, so the
// inner state of the walk is compared along with its result.
std::string stream(Document& doc, const std::vector<std::uint32_t>&) {
    // Nodes are kept as pointers and named after the walk; naming them on the way would turn the
    // runs into nodes under the stream.
    std::vector<Element*> seen;
    std::vector<std::size_t> depths;
    ElementStream walk(*doc.root());
    for (; !walk.atEnd(); walk.advance()) {
        seen.push_back(&walk.currentNode());
        depths.push_back(walk.pending().size());
    }
    const Paths paths(doc);
    std::string out;
    for (std::size_t i = 0; i < seen.size(); ++i)
        out += paths.of(seen[i]) + "@" + std::to_string(depths[i]) + " ";
    return out;
}

std::string navigation(Document& doc, const std::vector<std::uint32_t>& holder) {
    // From an element child of a list that holds runs, before the list is read.
    Element& scope = nodeAt(*doc.root(), holder);
    Element* const element = firstElementChild(scope);
    // Happens for an input such as "root_only_space", where the holder is the root and has no
    // element in it. Both loads then give the same fixed answer.
    if (!element)
        return "no element child";
    Element& child = *element;
    // The first question about a neighbour is the one that meets the runs; the answers after it
    // may already come from nodes. The results are kept as pointers until all questions are asked.
    Element* next = child.nextSibling();
    Element* nextElement = child.nextSibling("*");
    Element* previous = child.previousSibling();
    Element* first = scope.firstChild();
    Element* last = scope.lastChild();
    const Paths paths(doc);
    return paths.of(next) + " " + paths.of(nextElement) + " " + paths.of(previous) + " " +
           paths.of(first) + " " + paths.of(last) + " " + position(child);
}

// Changes to a list that holds runs, made before anything reads it.
std::string changing(const std::function<void(Document&, Element& scope, Element& child)>& change,
                     Document& doc, const std::vector<std::uint32_t>& holder) {
    // Finds the holder and its first element through the stored entries, so the change itself is
    // the first thing to touch the list. Without an element child there is no change, and the
    // description alone is compared.
    Element& scope = nodeAt(*doc.root(), holder);
    if (Element* child = firstElementChild(scope))
        change(doc, scope, *child);
    return describe(doc);
}

// Turns a change into a probe. The function is captured by value because the probe is stored in
// the table and outlives this call.
Probe change(std::function<void(Document&, Element& scope, Element& child)> f) {
    return [f](Document& doc, const std::vector<std::uint32_t>& holder) {
        return changing(f, doc, holder);
    };
}

// What a copy of the list's element holds, with the document it went to.
std::string copies(Document& doc, const std::vector<std::uint32_t>& holder) {
    // The deep clone comes first and so copies a list that still holds its runs; the calls after
    // it copy whatever that one left behind.
    Element& scope = nodeAt(*doc.root(), holder);
    const Ref<Element> deep = scope.cloneNode(true);
    const Ref<Element> shallow = scope.cloneNode(false);
    const Ref<Element> cloned = scope.cloneDeep();
    Document other("<other/>", true, true);
    const Ref<Element> imported = other.importNode(scope, true);
    const Ref<Element> importedShallow = other.importNode(scope, false);
    // The deep import goes into the other tree and is described from there; the shallow one stays
    // outside both trees and is therefore listed as an extra.
    other.root()->appendChild(imported);
    // The copies are held by the references above, which must live until the description is
    // written, as Paths holds addresses only.
    return describe(doc, {{"deep:", deep.get()},
                          {"shallow:", shallow.get()},
                          {"clone:", cloned.get()},
                          {"shallowImport:", importedShallow.get()}}) +
           describe(other);
}

// The element that holds runs goes to another document unread; its children are read there.
std::string moved(Document& doc, const std::vector<std::uint32_t>& holder) {
    // The target has a white space child of its own, so the moved element joins a list that may
    // itself hold a run.
    Document other("<other> </other>", true, true);
    // The reference keeps the element for the last line, where it is written after its first
    // document has gone.
    Ref<Element> scope(&nodeAt(*doc.root(), holder));
    other.root()->appendChild(scope);
    // Described once while the source document exists and once after it has gone: text that still
    // depended on the source would show up in the second description.
    std::string out = describe(other);
    doc = Document(); // the source goes, the moved element stays in other
    return out + describe(other) + scope->toString();
}

// The element that holds runs is held while its document goes, then read.
std::string heldAfterTheDocument(Document& doc, const std::vector<std::uint32_t>& holder) {
    // The reference is taken before the document is dropped; from then on it is what keeps the
    // element in use.
    Ref<Element> scope(&nodeAt(*doc.root(), holder));
    doc = Document();
    // Writing comes before describing, because describing turns the runs into nodes.
    const std::string written = scope->toString();
    const Ref<Element> top(scope);
    // describe needs a document. One without a root adds only "no root", so the lines that follow
    // are those of the held element.
    Document empty;
    return written + describe(empty, {{"held:", top.get()}});
}

// The element is removed (and dropped) with its runs unread.
std::string removedUnread(Document& doc, const std::vector<std::uint32_t>& holder) {
    {
        // The inner block ends the reference before the description, so the element is given up
        // while nothing has read its list.
        Ref<Element> scope(&nodeAt(*doc.root(), holder));
        scope->remove();
    }
    return describe(doc);
}

// The document goes with every run unread; the tree's memory goes with it.
std::string droppedUnread(Document& doc, const std::vector<std::uint32_t>&) {
    // Asks one query, which leaves runs stored as the last test here shows, so that the answer
    // says something about the document before it goes. For "kml_like" it is "placemarks", for an
    // input without that tag it is empty.
    const std::string written = doc.getElementsByTagName("Placemark").empty() ? "" : "placemarks";
    doc = Document();
    return written;
}

// Changes under an observer attached after the load: the reports name the same nodes.
std::string observedChanges(Document& doc, const std::vector<std::uint32_t>& holder) {
    // Makes a few changes with an observer listening and writes the reports down as paths.
    Element& scope = nodeAt(*doc.root(), holder);
    std::vector<DomMutationEvent> seen;
    // The callback refers to the local vector, so it has to be taken off the document before this
    // function returns.
    doc.mutationObservers().push_back([&seen](DomMutationEvent e) { seen.push_back(e); });
    Ref<Element> child(firstElementChild(scope));
    if (child) {
        // Appending a child that is already in the list moves it to the end, so the reports cover
        // a move, an insertion and an attribute in turn.
        scope.appendChild(child);
        scope.insertBefore(child, doc.createElement("n"));
        child->setAttribute("k", "v");
    }
    // Stands outside the condition, so a list without an element child gets a change to report
    // too.
    scope.appendChild(doc.createElement("m"));
    doc.mutationObservers().clear();
    // Nodes are named by where they stand after all changes, not at the time of each report.
    const Paths paths(doc);
    std::string out;
    for (const DomMutationEvent& e : seen)
        out += std::to_string(static_cast<int>(e.operation)) + " " + paths.of(e.target) + " " +
               paths.of(e.related) + " " + e.relatedString + "=" + e.relatedString2 + "\n";
    return out;
}

// The name serves as the end of the test name and as the trace label, so it has to be unique
// within the table.
struct ProbeCase {
    const char* name;
    Probe probe;
};

// GoogleTest finds this by argument lookup and prints the name; otherwise it would fall back to
// dumping the bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

// The one table of probes, built at the first call and shared by both parameterised suites and the
// long run test. A probe added here runs in all of them, so it has to cope with a holder that is
// the root and with a list that has no element.
const std::vector<ProbeCase>& probes() {
    static const std::vector<ProbeCase> all = {
        {"dump", [](Document& doc, const std::vector<std::uint32_t>&) { return describe(doc); }},
        {"names_and_ids", nameQueries},
        {"dialect_selectors", dialectQueries},
        {"standard_selectors", standardQueries},
        {"writing", writing},
        {"pretty_writing", prettyWriting},
        {"texts", texts},
        {"element_stream", stream},
        {"navigation", navigation},
        {"remove_child", change([](Document&, Element& scope, Element& child) {
             scope.removeChild(Ref<Element>(&child));
         })},
        {"append_child", change([](Document&, Element& scope, Element& child) {
             scope.appendChild(Ref<Element>(&child));
         })},
        {"append_new", change([](Document& doc, Element& scope, Element&) {
             scope.appendChild(doc.createElement("n"));
         })},
        {"insert_before", change([](Document& doc, Element& scope, Element& child) {
             scope.insertBefore(Ref<Element>(&child), doc.createElement("n"));
         })},
        {"replace_child", change([](Document& doc, Element& scope, Element& child) {
             scope.replaceChild(Ref<Element>(&child), doc.createElement("n"));
         })},
        {"swap_child", change([](Document& doc, Element& scope, Element& child) {
             scope.swapChild(Ref<Element>(&child), doc.createElement("n"));
         })},
        {"prepend", change([](Document& doc, Element& scope, Element&) {
             scope.prepend(doc.createElement("n"));
         })},
        {"append_text",
         change([](Document&, Element& scope, Element&) { scope.appendTextNode(" "); })},
        {"append_markup",
         change([](Document&, Element& scope, Element&) { scope.appendMarkup("<m> </m> "); })},
        {"inner_html",
         change([](Document&, Element& scope, Element&) { scope.innerHTML("<x/> <y></y>"); })},
        {"outer_html",
         change([](Document&, Element&, Element& child) { child.outerHTML("<x/> "); })},
        {"inner_text", change([](Document&, Element& scope, Element&) { scope.innerText("t"); })},
        {"own_text", change([](Document&, Element& scope, Element&) { scope.ownText("t"); })},
        {"raw_content",
         change([](Document&, Element& scope, Element&) { scope.rawContent("<raw/>"); })},
        {"clear_children",
         change([](Document&, Element& scope, Element&) { scope.clearChildren(); })},
        {"remove_children", change([](Document&, Element& scope, Element&) {
             // Takes all children out and puts the returned list back, so what were runs must come
             // through both steps as nodes.
             const NodeList removed = scope.removeChildren();
             scope.appendAll(removed);
         })},
        {"child_remove", change([](Document&, Element&, Element& child) { child.remove(); })},
        {"child_move_to_root", change([](Document& doc, Element&, Element& child) {
             child.moveTo(Ref<Element>(doc.root()));
         })},
        {"child_wrap", change([](Document& doc, Element&, Element& child) {
             child.wrapWith(doc.createElement("w"));
         })},
        {"child_outer_text",
         change([](Document&, Element&, Element& child) { child.outerText("o"); })},
        {"replace_with_children", change([](Document&, Element& scope, Element&) {
             // The holder may be the root, which has no parent to receive its children; nothing is
             // changed then.
             if (scope.parentNode())
                 scope.replaceWithChildren();
         })},
        {"take_children", change([](Document& doc, Element& scope, Element&) {
             // With the root as the source, the box appended below would be one of the children to
             // take and would end up inside itself.
             if (&scope == doc.root())
                 return;
             Ref<Element> box = doc.createElement("box");
             doc.root()->appendChild(box);
             box->takeChildrenFrom(Ref<Element>(&scope));
         })},
        {"place_after", change([](Document& doc, Element& scope, Element& child) {
             scope.placeAfter(doc.createElement("n"), Ref<Element>(&child));
         })},
        {"insert_sibling",
         change([](Document&, Element&, Element& child) { child.insertNewSibling("s"); })},
        {"observed_changes", observedChanges},
        {"copies", copies},
        {"moved_to_another_document", moved},
        {"held_after_the_document", heldAfterTheDocument},
        {"removed_unread", removedUnread},
        {"dropped_unread", droppedUnread},
    };
    return all;
}

// ---- comparing

// Fails with the first line where `actual` and `expected` part, and a few lines around it.
void expectSameText(const std::string& actual, const std::string& expected) {
    // Finds where the two texts part instead of printing both whole, since the description of a
    // large tree is far too long to read.
    if (actual == expected)
        return;
    // Ends at the length of the shorter text when one is the beginning of the other.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Goes back to the start of the line that holds the difference. For "ab\ncd" against "ab\ncx"
    // the texts part at 4, the search from 3 finds the line feed at 2, and the excerpt starts at
    // 3. Starting one byte before the difference keeps a differing line feed with the line it
    // ends; position 0 is handled apart because subtracting from it would wrap.
    const std::size_t lineStart = [&] {
        const std::size_t feed = actual.rfind('\n', at == 0 ? 0 : at - 1);
        return feed == std::string::npos || at == 0 ? 0 : feed + 1;
    }();
    // The start is never past the point where the texts part, so it lies within both strings and
    // substr cannot throw.
    auto excerpt = [&](const std::string& s) { return escaped(s.substr(lineStart, 400)); };
    // Does not stop the test, so compare goes on to the whole trees and the remaining pairings.
    ADD_FAILURE() << "the answers part at byte " << at << " (sizes " << actual.size() << " and "
                  << expected.size() << ")\n  with runs: " << excerpt(actual)
                  << "\n  without:   " << excerpt(expected);
}

// Loads `text` with and without runs in every pairing and compares what `probe` sees, then the
// whole trees. `expectRuns`: the strict load must have stored runs.
void compare(const std::string& text, const Probe& probe, bool expectRuns,
             std::span<const Pairing> pairings = kPairings) {
    // A failed ASSERT below leaves compare at once and skips the pairings that remain, but the
    // caller carries on with its next file or probe.
    for (const Pairing& pairing : pairings) {
        SCOPED_TRACE(pairing.name);
        // Both loads fail alike, or neither does.
        std::string failedWith, failedWithout;
        // Declared outside the try blocks, so that a load that throws leaves an empty document and
        // the messages can be compared afterwards.
        Document withRuns, without;
        try {
            withRuns = loadWithRuns(pairing.way, text);
        } catch (const Error& e) {
            failedWith = e.what();
        }
        try {
            without = loadWithoutRuns(pairing.way, pairing.oracle, text);
        } catch (const Error& e) {
            failedWithout = e.what();
        }
        // Equal messages mean both loads failed for the same reason; an empty string on one side
        // shows that only the other failed.
        ASSERT_EQ(failedWith, failedWithout);
        if (!failedWith.empty())
            continue;
        ASSERT_TRUE(withRuns.root() && without.root());
        // Guards the oracle: if it stored runs too, the comparison would set runs against runs and
        // prove nothing.
        ASSERT_EQ(listsHoldingRuns(without), 0u);
        // The opposite guard: without any run in the tested load, the probes would pass without
        // testing anything.
        if (expectRuns) {
            ASSERT_GT(listsHoldingRuns(withRuns), 0u) << "the load stored no runs";
        }
        // Worked out once, on the tested document and without reading its lists through public
        // calls, and then used for both, so that the probes work on the same element.
        const std::vector<std::uint32_t> holder = holderPath(*withRuns.root());
        const std::string seen = probe(withRuns, holder);
        const std::string expected = probe(without, holder);
        expectSameText(seen, expected);
        expectSameText(describe(withRuns), describe(without));
        // Asked while both documents still exist and once for each pairing, so that the trace
        // names the load concerned.
        EXPECT_EQ(diagnostics::lifetimeViolations(), "");
    }
}

// A named text and whether a load of it is expected to store runs. Only an input without white
// space between its elements sets that to false, which turns off the check for runs in compare.
struct Input {
    const char* name;
    const char* text;
    bool runs = true;
};

void PrintTo(const Input& c, std::ostream* os) {
    *os << c.name;
}

// The first entry must stay first: the last test picks it by index and counts on its two b
// elements and its two lists with runs. No text here may hold a processing instruction, because
// one of the oracles would keep it as a node.
const Input kInputs[] = {
    {"indented", "<r>\n  <a id=\"x\">\n    <b/>\n    <c>t</c>\n  </a>\n  <b class=\"k\"/>\n</r>"},
    {"crlf", "<r>\r\n\t<a>\r\n\t\t<b/>\r\n\t</a>\r\n\t<c/>\r\n</r>\r\n"},
    {"tabs", "<r>\t<a>\t\t<b/>\t</a>\t<b/>\t<c/>\t</r>"},
    {"mixed_text", "<r>\n <a> x <b/> y </a>\n <b>\n  <c/>\n  z\n </b>\n</r>"},
    {"empty_elements", "<r>\n  <a/>\n  <b></b>\n  <c> </c>\n  <d>\n  </d>\n</r>"},
    {"nested", "<r><a>\n <b>\n  <c>\n   <d>\n    <e/>\n   </d>\n  </c>\n </b>\n</a></r>"},
    {"cdata_next_to_space",
     "<r>\n  <a> <![CDATA[ ]]> </a>\n  <![CDATA[x]]>\n  <b><![CDATA[]]>\n</b>\n</r>"},
    {"space_at_both_ends_of_the_root", "<r> <a> <b/> </a> </r>"},
    {"root_only_space", "<r>\n \t\r\n </r>"},
    {"references_to_space", "<r>&#32;<a>&#x20;&#9;</a>&#10;<b>&#13;</b>\n</r>"},
    {"siblings_for_positions", "<a>\n <b id=\"y\"/>\n <b/>\n <c/>\n <b><c/>\n <c/> </b>\n <c "
                               "class=\"k\">\n  <b/>\n </c>\n</a>"},
    {"declaration_and_outside_space",
     "<?xml version=\"1.0\"?>\n\n<r>\n  <a>\n    <b/>\n  </a>\n</r>\n\n"},
    {"kml_like",
     "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n    <Folder>\n"
     "      <name>F</name>\n      <Placemark>\n        <name>P</name>\n"
     "        <Point> <coordinates>1,2</coordinates> </Point>\n      </Placemark>\n"
     "      <Placemark/>\n    </Folder>\n    <Folder> </Folder>\n  </Document>\n</kml>"},
    {"xml_space_preserve",
     "<r>\n  <a xml:space=\"preserve\">\n    <b/>\n  </a>\n  <pre> <b/> </pre>\n</r>"},
    {"html5_references_to_space", "<r>&Tab;<a>&NewLine;&#32;<b/>&Tab;</a>\n</r>"},
    // getElementById("") finds the first node without an id: here a text node.
    {"ids_everywhere", "<r id=\"1\">\n  <a id=\"2\">\n    <b id=\"3\"/>\n  </a>\n</r>"},
    {"no_white_space", "<r><a><b/></a><c>t</c></r>", false},
};

// Runs as long as a run can be and one byte longer (which is a text node at once).
const std::string kLongRuns = "<r>" + std::string(0x7fff, ' ') + "<a>" + std::string(0x8000, '\t') +
                              "<b/>" + std::string(0x7fff, '\n') + "</a>\n</r>";

// Each test gets one input and one probe, so a failure names both, and a probe that changes its
// document cannot affect another test.
class TextRunsTest : public quill::dom::testing::LeakCheckedTest,
                     public ::testing::WithParamInterface<std::tuple<Input, ProbeCase>> {};

TEST_P(TextRunsTest, AnswersAsTextNodesWould) {
    const auto& [input, probe] = GetParam();
    compare(input.text, probe.probe, input.runs);
}

INSTANTIATE_TEST_SUITE_P(Inputs, TextRunsTest,
                         ::testing::Combine(::testing::ValuesIn(kInputs),
                                            ::testing::ValuesIn(probes())),
                         [](const auto& info) {
                             // Joins the two names, as in "indented_dump", and passes them through
                             // the helper, since GoogleTest accepts only unique names made of
                             // certain characters.
                             return quill::dom::testing::nameFromText(
                                 std::string(std::get<0>(info.param).name) + "_" +
                                 std::get<1>(info.param).name);
                         });

// Whether `text` holds a processing instruction other than the XML declaration.
bool holdsInstruction(std::string_view text) {
    // A plain text search: a "<?" inside a comment or a CDATA section counts too, which costs no
    // more than leaving out that file.
    for (std::size_t at = text.find("<?"); at != std::string_view::npos;
         at = text.find("<?", at + 2)) {
        const std::string_view rest = text.substr(at + 2);
        // The name has to end after "xml" to be the declaration. In "<?xml version" a space
        // follows and the search goes on; in "<?xml-stylesheet" a hyphen follows, so it is an
        // instruction. The length is tested first because rest[3] is read after it.
        if (rest.size() < 4 || rest.substr(0, 3) != "xml" ||
            std::string_view(" \t\r\n?").find(rest[3]) == std::string_view::npos)
            return true;
    }
    return false;
}

// Takes only the probe as its parameter; the files are looked up when the test runs, so that they
// need not exist when the tests are registered.
class TextRunsSampleTest : public quill::dom::testing::LeakCheckedTest,
                           public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(TextRunsSampleTest, AnswersAsTextNodesWouldOnTheSampleFiles) {
    const std::vector<std::filesystem::path> files =
        quill::dom::testing::sharedSamples("kml", ".kml");
    if (files.empty())
        GTEST_SKIP() << "no KML samples";
    for (const std::filesystem::path& file : files) {
        // The parameter does not say which file is being read, so the trace has to.
        SCOPED_TRACE(file.filename().string());
        const std::string text = quill::dom::testing::readWhole(file);
        if (holdsInstruction(text))
            continue; // the oracle would keep it
        // This load only sorts out files that a strict parse rejects. A file that gets past it
        // goes to compare with runs expected, so a sample without any white space stored as a run
        // would fail there.
        try {
            Document strict(text, true, true);
        } catch (const Error&) {
            continue; // not well-formed
        }
        // The sample files are large: the other ways of loading are covered by the inputs above.
        compare(text, GetParam().probe, true, std::span(kPairings).first(2));
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, TextRunsSampleTest, ::testing::ValuesIn(probes()),
                         [](const auto& info) { return std::string(info.param.name); });

// The point of runs: element queries and the writer read them where they are stored.
class TextRunsStayStoredTest : public quill::dom::testing::LeakCheckedTest {};

TEST_F(TextRunsStayStoredTest, LongestRunsAnswerAsTextNodesWould) {
    // In this text the root holds a run of 32767 spaces, a and a short run, while a holds a text
    // node of 32768 tabs, b and a run of 32767 line feeds. The holder is therefore a, whose list
    // mixes a stored run with a real text node.
    for (const ProbeCase& probe : probes()) {
        SCOPED_TRACE(probe.name);
        compare(kLongRuns, probe.probe, true);
    }
}

TEST_F(TextRunsStayStoredTest, ElementQueriesAndTheWriterLeaveRunsStored) {
    // Builds the text that toString should give: the input itself, with a space before each "/>".
    std::string written = kInputs[0].text;
    // After the insertion the "/>" stands one byte further on, so the search resumes at at + 3,
    // behind it. For "<b/>" found at 2 the text becomes "<b />" and the search goes on from 5;
    // from a lower start it would find the same tag again and not end.
    for (std::size_t at = written.find("/>"); at != std::string::npos;
         at = written.find("/>", at + 3))
        written.insert(at, " ");
    // Each call also checks its own answer, so that a query that finds nothing cannot count as one
    // that left the runs alone. The input has two b elements, one inside a and one beside it.
    const std::vector<std::pair<const char*, std::function<bool(const Document&)>>> calls = {
        {"getElementsByTagName",
         [](const Document& d) { return d.getElementsByTagName("b").size() == 2; }},
        {"getElementsByTagNameNS",
         [](const Document& d) { return d.getElementsByTagNameNS("*", "b").size() == 2; }},
        {"getElementById", [](const Document& d) { return bool(d.getElementById("x")); }},
        {"querySelectorAll", [](const Document& d) { return d.querySelectorAll("b").size() == 2; }},
        {"querySelector", [](const Document& d) { return bool(d.querySelector("c")); }},
        {"standard querySelectorAll",
         [](const Document& d) { return css::querySelectorAll(d, "b").size() == 2; }},
        {"toString", [&](const Document& d) { return d.root()->toString() == written; }},
    };
    for (const auto& [name, call] : calls) {
        // A fresh load for each call, because the end of the loop body turns one list into nodes.
        Document doc(kInputs[0].text, true, true);
        const std::size_t lists = listsHoldingRuns(doc);
        // The two lists are those of r and a; c holds only the letter t. Reading the root's first
        // child below leaves just the list of a, so the count falls to 1.
        ASSERT_EQ(lists, 2u);
        EXPECT_TRUE(call(doc)) << name;
        EXPECT_EQ(listsHoldingRuns(doc), lists) << name;
        // Any reader that hands out a child makes the nodes of that list, and only of that list.
        (void)doc.root()->firstChild();
        EXPECT_EQ(listsHoldingRuns(doc), lists - 1) << name;
    }
}

} // namespace
