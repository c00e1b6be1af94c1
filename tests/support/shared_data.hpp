// The sample corpora that some tests read live outside the repository (their licences vary), in
// the folder named by QUILL_SHARED_DATA. Without them those tests skip, loudly: the notice names
// the missing folder. Where the corpora must be present (CI sets QUILL_REQUIRE_SHARED_DATA), a
// missing folder fails the test instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace quill::dom::testing {

// The corpus folder `folder` (such as "kml"), or none after the notice (and, where required, a
// test failure) when it is missing. The caller then skips.
inline std::optional<std::filesystem::path> sharedDataFolder(std::string_view folder) {
    const char* root = std::getenv("QUILL_SHARED_DATA");
    const std::filesystem::path path =
        std::filesystem::path(root && *root ? root : "(QUILL_SHARED_DATA not set)") / folder;
    std::error_code error;
    if (root && *root && std::filesystem::is_directory(path, error))
        return path;
    const std::string notice =
        "sample corpus folder " + path.string() + " is missing: the tests that read it do not run";
    std::cerr << "NOTICE: " << notice << '\n';
    const char* required = std::getenv("QUILL_REQUIRE_SHARED_DATA");
    if (required && *required && std::string_view(required) != "0")
        ADD_FAILURE() << notice << " (QUILL_REQUIRE_SHARED_DATA is set)";
    return std::nullopt;
}

} // namespace quill::dom::testing
