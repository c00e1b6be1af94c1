// Written markup reads back as the same tree: every shared sample file, loaded (HTML loosely,
// KML strictly), written, loaded again and written again gives the same text the second time.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"
#include "support/shared_data.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

namespace fs = std::filesystem;
using quill::dom::testing::sharedSamples;

class RoundTripTest : public quill::dom::testing::LeakCheckedTest {
protected:
    // Loads `file`, writes it, loads that and writes again; empty when both writes agree, else
    // what went wrong.
    static std::string roundTrip(const fs::path& file, bool caseSensitive, bool strict) {
        try {
            const Document first =
                loadDocument(file, caseSensitive, strict,
                             strict ? std::optional<std::string_view>("UTF-8") : std::nullopt);
            const std::string written = first.toString();
            const Document second(written, caseSensitive, strict);
            const std::string again = second.toString();
            if (again == written)
                return "";
            const auto diff =
                std::mismatch(written.begin(), written.end(), again.begin(), again.end());
            const std::size_t at = static_cast<std::size_t>(diff.first - written.begin());
            return "differs at byte " + std::to_string(at) + ": " +
                   written.substr(at > 40 ? at - 40 : 0, 80);
        } catch (const Error& e) {
            return std::string(e.qualifiedName()) + ": " + e.message();
        }
    }

    static void checkAll(const std::vector<fs::path>& files, bool caseSensitive, bool strict,
                         const std::map<std::string, std::string>& exceptions) {
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.filename().string());
            const auto expected = exceptions.find(file.filename().string());
            EXPECT_EQ(roundTrip(file, caseSensitive, strict),
                      expected == exceptions.end() ? "" : expected->second);
        }
    }
};

TEST_F(RoundTripTest, HtmlSamplesLoadedLooselyReachAFixedPoint) {
    const std::vector<fs::path> files = sharedSamples("html", ".html");
    if (files.empty())
        GTEST_SKIP() << "no samples";
    checkAll(files, false, false,
             {
                 // Big-endian UTF-16 is not among the known encodings: it does not load at all.
                 {"jsoup-bom_utf16be.html",
                  "quill.dom.Error: I don't know how to convert utf16be to UTF-8"},
             });
}

TEST_F(RoundTripTest, KmlSamplesLoadedStrictlyReachAFixedPoint) {
    const std::vector<fs::path> files = sharedSamples("kml", ".kml");
    if (files.empty())
        GTEST_SKIP() << "no samples";
    checkAll(files, true, true,
             {
                 // Deliberately broken: a line of text, no element at all.
                 {"kmlsamples-catalina-lookats.kml",
                  "quill.dom.MarkupError: Gone over the input (is there no root element?), "
                  "chain: []"},
             });
}

} // namespace
