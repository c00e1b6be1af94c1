// Every shared sample file loads loosely, and every KML sample strictly except the one that is
// deliberately broken.
#include "parse_support.hpp"
#include "support/shared_data.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace parsetest {
namespace {

namespace fs = std::filesystem;
using quill::dom::testing::readWhole;
using quill::dom::testing::sharedSamples;

class SampleFilesTest : public LeakChecked {};

// The load of `text`: the number of nodes of the tree, or the failure.
std::string load(std::string text, bool caseSensitive, bool strict) {
    try {
        Document doc;
        doc.parse(std::move(text), caseSensitive, strict,
                  strict ? std::optional<std::string_view>("UTF-8") : std::nullopt);
        std::size_t nodes = 0;
        for (Element& node : doc.root()->subtree()) {
            (void)node;
            ++nodes;
        }
        return nodes > 1 ? "loaded" : "a lone root";
    } catch (const Error& e) {
        return failure(e);
    }
}

void checkAll(const std::vector<fs::path>& files, bool caseSensitive, bool strict,
              const std::map<std::string, std::string>& failures) {
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto expected = failures.find(file.filename().string());
        EXPECT_EQ(load(readWhole(file), caseSensitive, strict),
                  expected == failures.end() ? "loaded" : expected->second);
    }
}

TEST_F(SampleFilesTest, EveryFileLoadsLoosely) {
    std::vector<fs::path> files = sharedSamples("html", ".html");
    const std::vector<fs::path> kml = sharedSamples("kml", ".kml");
    files.insert(files.end(), kml.begin(), kml.end());
    if (files.empty())
        GTEST_SKIP() << "no sample files (see the notice above)";
    // Case-insensitive reading turns KML's "Style" into the raw-text element "style", whose
    // content must then end with "</style>" or "</STYLE>"; KML closes it with "</Style>".
    const std::string styleNeverClosed = "!quill.dom.Error: tag style never closed";
    checkAll(files, false, false,
             {
                 // Big-endian UTF-16 is not among the known encodings.
                 {"jsoup-bom_utf16be.html",
                  "!quill.dom.Error: I don't know how to convert utf16be to UTF-8"},
                 {"etskml22-Document-clean.kml", styleNeverClosed},
                 {"giscore-badCoord.kml", styleNeverClosed},
                 {"kmlfiles-ZCOR_1_NEW_11.kml", styleNeverClosed},
                 {"kmlsamples-0catalina.kml", styleNeverClosed},
                 {"kmlsamples-KML_Samples.kml", styleNeverClosed},
                 {"kmlsamples-Touring.Complete_Demo.kml", styleNeverClosed},
                 {"kmlsamples-h.kml", styleNeverClosed},
                 {"kmlsamples-radio-folder.kml", styleNeverClosed},
                 {"libkml-lines.kml", styleNeverClosed},
                 {"libkml-polygons2d.kml", styleNeverClosed},
                 {"libkml-time.kml", styleNeverClosed},
             });
}

TEST_F(SampleFilesTest, KmlFilesLoadLooselyWithCaseKept) {
    const std::vector<fs::path> files = sharedSamples("kml", ".kml");
    if (files.empty())
        GTEST_SKIP() << "no sample files (see the notice above)";
    // Text without any element gives the skeleton document.
    checkAll(files, true, false, {});
}

TEST_F(SampleFilesTest, KmlFilesLoadStrictly) {
    const std::vector<fs::path> files = sharedSamples("kml", ".kml");
    if (files.empty())
        GTEST_SKIP() << "no sample files (see the notice above)";
    checkAll(files, true, true,
             {
                 // Deliberately broken: a line of text, no element at all.
                 {"kmlsamples-catalina-lookats.kml",
                  "!quill.dom.MarkupError: Gone over the input (is there no root element?), "
                  "chain: []"},
             });
}

} // namespace
} // namespace parsetest
