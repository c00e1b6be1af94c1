// The markup writer and the markup setters on arbitrary bytes.
//
// 1. The input is loaded loosely and written; what is written must load back to the same text
//    (a fixed point), and the sink writer must hand over exactly that text. Elements with an
//    empty tag name are the one exception: "< x>" cannot be read back as an element, so such a
//    tree may reach its fixed point later, or write text that does not load. Laid out by the
//    indenting writer (for HTML), it must load back with the same elements and the same text but
//    for the white space between elements.
// 2. The input, cut at every 0x01 byte, is a script of setter calls on a fixed tree: the first
//    byte of a piece picks the operation and the node, the rest is the markup. Each call either
//    succeeds and leaves a valid tree (parent links and owner documents right), or throws
//    quill::dom::Error and leaves the tree's text unchanged. Nothing may leak, and every lifetime
//    invariant must hold after the input.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

bool hasEmptyTagName(Element& root) {
    for (Element& node : root.subtree())
        if (node.nodeType() == 1 && node.tagName().empty())
            return true;
    return false;
}

bool blank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// The tags and attributes of the elements and the texts that are not blank, in document order.
std::string outline(Element& root) {
    std::string out;
    for (Element& node : root.subtree()) {
        if (node.nodeType() == 3) {
            if (!blank(node.nodeValue()))
                out.append("|").append(node.nodeValue());
            continue;
        }
        out.append("<").append(node.tagName());
        for (const AttributeView& a : node.attributes())
            out.append(" ").append(a.name).append("=").append(a.value);
    }
    return out;
}

std::string viaSink(const Document& doc) {
    std::string out;
    writeMarkup(doc, [&out](std::string_view piece) {
        check(!piece.empty() && piece.size() <= 64 * 1024, "sink piece size");
        out += piece;
    });
    return out;
}

void fixedPoint(std::string_view text) {
    std::string first;
    bool late = false;
    try {
        const Document doc(std::string(text), false, false);
        first = doc.toString();
        late = hasEmptyTagName(*doc.root());
        check(viaSink(doc) == first, "sink and toString differ");
    } catch (const Error&) {
        return;
    }
    if (late) {
        // What such an element writes is not markup of an element; it may not even load.
        try {
            const std::string second = Document(first, false, false).toString();
            const std::string third = Document(second, false, false).toString();
            check(Document(third, false, false).toString() == third, "no fixed point");
        } catch (const Error&) {
        }
        return;
    }
    check(Document(first, false, false).toString() == first,
          "written markup reads back differently");
    const Document compact(first, false, false);
    const Document pretty(prettyMarkup(compact, htmlPrettyPrint()), false, false);
    check(outline(*pretty.root()) == outline(*compact.root()), "laid out, the markup reads back "
                                                               "with other elements or text");
}

// Every node of the tree names its parent, and no node names another document (nodes made by
// the element factory's content arguments may name none).
void checkTree(const Document& doc) {
    for (Element& node : doc.root()->subtree()) {
        const auto owner = node.ownerDocument();
        check(!owner || *owner == doc, "node of another document in the tree");
        for (Element& child : node.childNodes())
            check(child.parentNode() == &node, "child does not name its parent");
    }
}

// Everything below `node` (and `node` itself unless `below`) names `owner`, the owner document
// of the element the markup was set on.
void checkOwned(Element& node, const std::optional<Document>& owner, bool below = false) {
    for (Element& n : node.subtree()) {
        if (below && &n == &node)
            continue;
        check(n.ownerDocument() == owner, "parsed node not given the document");
    }
}

void setters(std::string_view script) {
    Document doc("<html><body><div id=a><p>x<b>y</b></p><br></div><ul><li>1</li></ul>"
                 "<script>s</script></body></html>",
                 false, false);
    std::size_t steps = 0;
    while (!script.empty() && steps++ < 16) {
        const std::size_t cut = script.find('\x01');
        std::string_view piece = script.substr(0, cut);
        script = cut == std::string_view::npos ? std::string_view() : script.substr(cut + 1);
        if (piece.empty())
            continue;
        const auto control = static_cast<unsigned char>(piece[0]);
        const std::string markup(piece.substr(1));
        // Text setters store their text unchecked, and the writer refuses ill-formed UTF-8.
        if ((control & 7) >= 5 && !utf8::isValid(markup))
            continue;

        std::vector<Ref<Element>> nodes;
        for (Element& node : doc.root()->subtree())
            nodes.emplace_back(&node);
        Element& target = *nodes[(control >> 3) % nodes.size()];
        const std::string before = doc.toString();
        const std::optional<Document> owner = target.ownerDocument();
        try {
            switch (control & 7) {
            case 0:
                target.innerHTML(markup);
                for (Element& child : target.childNodes())
                    checkOwned(child, owner);
                break;
            case 1:
                target.innerHTML(Html{markup});
                for (Element& child : target.childNodes())
                    checkOwned(child, owner);
                break;
            case 2:
                // The new nodes take the parent's document; what is below them, the target's.
                for (Element& node : target.outerHTML(markup))
                    checkOwned(node, owner, true);
                check(!target.parentNode() || target.nodeType() != 1, "replaced node attached");
                break;
            case 3:
                for (Element& node : target.appendMarkup(markup)) {
                    check(node.parentNode() == &target, "appended node without its parent");
                    checkOwned(node, owner);
                }
                break;
            case 4:
                checkOwned(target.appendNewChild("q", Html{markup}), owner);
                break;
            case 5:
                target.innerText(markup);
                check(target.innerText() == markup, "innerText does not read back");
                break;
            case 6:
                target.ownText(markup);
                break;
            default:
                target.insertNewSibling("q", markup, markup);
                break;
            }
        } catch (const Error&) {
            check(doc.toString() == before, "a failed setter changed the tree");
        }
        checkTree(doc);
        check(viaSink(doc) == doc.toString(), "sink and toString differ after setters");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    diagnostics::trackLifetimes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::LifetimeCheck lifetimes;
    fuzzsupport::RegionBalance balance;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fixedPoint(text);
    setters(text);
    return 0;
}
