#include "name_text.hpp"

namespace kmlfolders {

namespace {

using quill::dom::ChildList;
using quill::dom::Element;

bool isText(const Element& node) {
    return node.nodeType() == static_cast<int>(quill::dom::NodeType::Text);
}

struct Frame {
    ChildList children;
    std::size_t next;
};

} // namespace

bool NameTexts::collectByWalk(const Element& name) {
    pieces_.clear();
    std::vector<Frame> stack{{name.childNodes(), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        if (budget_ == 0)
            return false;
        --budget_;
        const Element& node = top.children[top.next++];
        if (isText(node))
            pieces_.push_back(node.nodeValue());
        else if (!node.childNodes().empty())
            stack.push_back({node.childNodes(), 0});
    }
    return true;
}

void NameTexts::index() {
    indexed_ = true;
    pieces_ = {};
    struct Open {
        ChildList children;
        std::size_t next;
        const Element* name; // a listed name whose run ends with this frame, or null
    };
    std::size_t namesOpen = 0;
    std::vector<Open> stack{{root_.childNodes(), 0, nullptr}};
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == top.children.size()) {
            if (top.name) {
                runs_[top.name].second = texts_.size();
                --namesOpen;
            }
            stack.pop_back();
            continue;
        }
        const Element* parent = stack.size() == 1 ? &root_ : nullptr;
        if (!parent) {
            const Open& below = stack[stack.size() - 2];
            parent = &below.children[below.next - 1];
        }
        const Element& node = top.children[top.next++];
        if (isText(node)) {
            if (namesOpen)
                texts_.push_back(node.nodeValue());
            continue;
        }
        const bool listed = node.tagName() == "name" && parent->tagName() == "Folder";
        if (listed)
            runs_[&node] = {texts_.size(), texts_.size()};
        if (node.childNodes().empty())
            continue;
        if (listed)
            ++namesOpen;
        stack.push_back({node.childNodes(), 0, listed ? &node : nullptr});
    }
}

} // namespace kmlfolders
