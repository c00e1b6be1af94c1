// The text of the name elements that kmlfolders lists, in time proportional to the input and the
// output together.
#pragma once

#include <quill/dom/node.hpp>

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kmlfolders {

// innerText() of the "name" children of "Folder" elements under one root, as the pieces it
// concatenates. Reading each name by its own walk costs the size of its subtree, which adds up
// quadratically when names hold folders that hold names; once those walks have visited a fixed
// number of nodes, one walk of the whole tree records the run of text nodes below every name
// instead (the text of a subtree is a run of consecutive text nodes in document order). The tree
// must not change while this is in use.
class NameTexts {
public:
    // `walkBudget`: the nodes that walks of single names may visit in all.
    explicit NameTexts(quill::dom::Element& root,
                       std::size_t walkBudget = std::size_t{1} << 16) noexcept
        : root_(root)
        , budget_(walkBudget) {}

    // Calls `write(piece)` for each text node below `name`, in document order.
    template <class Write>
    void forEachPiece(const quill::dom::Element& name, Write&& write) {
        if (!indexed_ && !collectByWalk(name))
            index();
        if (!indexed_) {
            for (std::string_view piece : pieces_)
                write(piece);
            return;
        }
        const auto run = runs_.find(&name);
        if (run == runs_.end())
            return;
        for (std::size_t i = run->second.first; i < run->second.second; ++i)
            write(texts_[i]);
    }

private:
    // The pieces of `name` into pieces_; false when the walk budget ran out first.
    bool collectByWalk(const quill::dom::Element& name);
    void index();

    quill::dom::Element& root_;
    std::size_t budget_;
    std::vector<std::string_view> pieces_;
    bool indexed_ = false;
    std::vector<std::string_view> texts_;
    std::unordered_map<const quill::dom::Element*, std::pair<std::size_t, std::size_t>> runs_;
};

} // namespace kmlfolders
