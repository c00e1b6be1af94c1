// A test fixture that fails a test which leaves more regions alive than there were at its start:
// every node and document it made must be freed once its handles are gone.
#pragma once

#include <quill/dom/ref.hpp>

#include <gtest/gtest.h>

#include <cstddef>

namespace quill::dom::testing {

class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override { regionsBefore_ = diagnostics::liveRegions(); }
    void TearDown() override {
        EXPECT_EQ(diagnostics::liveRegions(), regionsBefore_) << "regions leaked";
    }

private:
    std::size_t regionsBefore_ = 0;
};

} // namespace quill::dom::testing
