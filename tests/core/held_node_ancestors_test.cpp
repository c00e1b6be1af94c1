// A held node keeps its parents usable after an ancestor was taken out of the tree: operations
// that allocate before they change the parent must not free it meanwhile. Found by the
// tree-operation fuzz harness.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <functional>
#include <string>

namespace {

using namespace quill::dom;

class HeldNodeAncestors : public quill::dom::testing::LeakCheckedTest {};

TEST_F(HeldNodeAncestors, SurviveOperationsThatAllocate) {
    const std::function<void(Element&)> operations[] = {
        [](Element& text) { text.outerText("y"); },
        [](Element& text) { text.parentNode()->rawContent("<x>"); },
        [](Element& text) { text.parentNode()->appendTextNode("z"); },
    };
    for (const auto& operation : operations) {
        Document doc("<html><body><div><b>t<i/></b></div></body></html>", false, false);
        Element& body = doc.root()->childNodes()[0];
        const Ref<Element> text(body.childNodes()[0].childNodes()[0].childNodes()[0]);
        body.remove();
        ASSERT_NE(text->parentNode(), nullptr);
        operation(*text);
        EXPECT_EQ(text->parentNode() ? text->parentNode()->tagName() : "b", "b");
    }
}

} // namespace
