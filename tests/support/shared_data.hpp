// The sample corpora that some tests read live outside the repository (their licences vary), in
// the folder named by QUILL_SHARED_DATA. Without them those tests skip, loudly: the notice names
// the missing folder. Where the corpora must be present (CI sets QUILL_REQUIRE_SHARED_DATA), a
// missing folder fails the test instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// The files of corpus folder `folder` whose name ends in `extension` or holds it before a
// further one ("page.html.gz"), sorted; none, after sharedDataFolder's notice, when the folder
// is missing.
inline std::vector<std::filesystem::path> sharedSamples(std::string_view folder,
                                                        std::string_view extension) {
    std::vector<std::filesystem::path> out;
    const std::optional<std::filesystem::path> dir = sharedDataFolder(folder);
    if (!dir)
        return out;
    for (const auto& entry : std::filesystem::directory_iterator(*dir))
        if (entry.path().extension() == extension ||
            entry.path().filename().string().find(std::string(extension) + ".") !=
                std::string::npos)
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The bytes of the file at `path`.
inline std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace quill::dom::testing
