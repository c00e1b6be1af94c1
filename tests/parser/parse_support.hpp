// Helpers for the parser tests: the outcome of a parse as text (the tree in the markup notation
// of support/tree_text.hpp, or the failure), and a fixture that checks every region made during
// a test is gone at its end.
#pragma once

#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"
#include "support/tree_text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace parsetest {

using namespace quill::dom;

using quill::dom::testing::escaped;
using quill::dom::testing::treeText;

// "!" + qualified type name + ": " + message for a failure of the library.
inline std::string failure(const Error& e) {
    return "!" + std::string(e.qualifiedName()) + ": " + e.message();
}

// The dump of the root after parsing `text` as declared UTF-8, or the failure.
inline std::string outcome(std::string_view text, bool caseSensitive, bool strict) {
    try {
        Document doc;
        doc.parse(std::string(text), caseSensitive, strict, "UTF-8");
        if (!doc.root())
            return "no root";
        return treeText(*doc.root());
    } catch (const Error& e) {
        return failure(e);
    }
}

using LeakChecked = quill::dom::testing::LeakCheckedTest;

} // namespace parsetest
