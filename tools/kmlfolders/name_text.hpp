// The text of the name elements that kmlfolders lists, in time proportional to the input and the
// output together.
#pragma once

#include <quill/dom/element_stream.hpp>
#include <quill/dom/node.hpp>

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kmlfolders {

// innerText() of the "name" children of "Folder" elements, as the pieces it concatenates. Each
// name is read by a walk of its subtree; the text of a subtree is a run of consecutive text nodes
// in document order, so the walk also keeps the runs of the listed names it passes (names that
// hold folders that hold names), and those are answered from what it kept. In the listing's order
// a listed name inside another is asked for after it, so no node is walked twice; an ordinary file
// keeps nothing. The tree must not change while this is in use.
class NameTexts {
public:
    // Calls `write(piece)` for each text node below `name`, in document order.
    template <class Write>
    void forEachPiece(quill::dom::Element& name, Write&& write) {
        if (!kept_.empty()) {
            const auto run = kept_.find(&name);
            if (run != kept_.end()) {
                const auto [first, last] = run->second;
                kept_.erase(run);
                for (std::size_t i = first; i < last; ++i)
                    write(texts_[i]);
                if (kept_.empty())
                    texts_.clear();
                return;
            }
        }
        walk(name, [&](std::string_view piece) { write(piece); });
    }

private:
    template <class Write>
    void walk(quill::dom::Element& name, Write&& write);
    void openRun(const quill::dom::Element& name, std::size_t depth);
    void closeRuns(std::size_t depth);

    struct Open {
        const quill::dom::Element* name;
        std::size_t depth; // of the name in the walk
        std::size_t first; // its first piece in texts_
    };
    std::vector<Open> open_;
    // The pieces of kept runs, and each kept name's run in it.
    std::vector<std::string_view> texts_;
    std::unordered_map<const quill::dom::Element*, std::pair<std::size_t, std::size_t>> kept_;
};

// True for a "name" element whose parent is a "Folder".
bool isListedName(const quill::dom::Element& node, const quill::dom::Element& parent) noexcept;

template <class Write>
void NameTexts::walk(quill::dom::Element& name, Write&& write) {
    quill::dom::ElementStream stream(name);
    for (stream.advance(); !stream.atEnd(); stream.advance()) {
        quill::dom::Element& node = stream.currentNode();
        const std::size_t depth = stream.pending().size();
        if (!open_.empty())
            closeRuns(depth);
        if (node.nodeType() == static_cast<int>(quill::dom::NodeType::Text)) {
            const std::string_view piece = node.nodeValue();
            if (!open_.empty())
                texts_.push_back(piece);
            write(piece);
        } else if (isListedName(node, *stream.pending().peek().node)) {
            openRun(node, depth);
        }
    }
    closeRuns(0);
}

} // namespace kmlfolders
