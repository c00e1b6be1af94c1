#include "name_text.hpp"

namespace kmlfolders {

bool isListedName(const quill::dom::Element& node, const quill::dom::Element& parent) noexcept {
    return node.tagName() == "name" && parent.tagName() == "Folder";
}

void NameTexts::openRun(const quill::dom::Element& name, std::size_t depth) {
    open_.push_back({&name, depth, texts_.size()});
}

// Ends the runs of the open names at `depth` or deeper: the walk has left their subtrees.
void NameTexts::closeRuns(std::size_t depth) {
    while (!open_.empty() && open_.back().depth >= depth) {
        kept_[open_.back().name] = {open_.back().first, texts_.size()};
        open_.pop_back();
    }
}

} // namespace kmlfolders
