// A test fixture that fails a test which breaks a lifetime invariant, or leaves more regions or
// documents alive than there were at its start: every node and document it made must be freed once
// its handles are gone. Fixtures without documents of their own can check the bytes too
// (checkBytes).
#pragma once

#include <quill/dom/ref.hpp>

#include <gtest/gtest.h>

#include <cstddef>

namespace quill::dom::testing {

class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override {
        diagnostics::trackLifetimes();
        regionsBefore_ = diagnostics::liveRegions();
        bytesBefore_ = diagnostics::liveRegionBytes();
        documentsBefore_ = diagnostics::liveDocuments();
    }
    void TearDown() override {
        EXPECT_EQ(diagnostics::lifetimeViolations(), "");
        EXPECT_EQ(diagnostics::liveRegions(), regionsBefore_) << "regions leaked";
        EXPECT_EQ(diagnostics::liveDocuments(), documentsBefore_) << "documents leaked";
    }
    void checkBytes() const {
        EXPECT_EQ(diagnostics::liveRegionBytes(), bytesBefore_) << "bytes leaked";
    }

private:
    std::size_t regionsBefore_ = 0;
    std::size_t bytesBefore_ = 0;
    std::size_t documentsBefore_ = 0;
};

} // namespace quill::dom::testing
