// Reading documents from files and saving them back: the common read-edit-write program, file
// failures, and a save that replaces the file whole.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace quill::dom;

namespace {

namespace fs = std::filesystem;

class FilesTest : public quill::dom::testing::LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        dir_ = fs::temp_directory_path() /
               ("quill_files_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        LeakCheckedTest::TearDown();
    }

    fs::path file(std::string_view name, std::string_view content) const {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(FilesTest, ReadEditWrite) {
    const fs::path path = file(
        "places.kml", "<?xml version=\"1.0\"?>\n<kml><Folder><name>Alps</name></Folder></kml>");
    XmlDocument kml = loadXmlDocument(path);
    kml.querySelector("Folder > name")->innerText("Alpes & Jura");
    saveDocument(kml, path);
    EXPECT_EQ(read(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<kml><Folder><name>Alpes &amp; Jura</name></Folder></kml>");
    EXPECT_EQ(entries(), 1u);

    const fs::path page = file("page.html", "<P>caf\xe9");
    const Document html = loadDocument(page, false, false, std::nullopt);
    EXPECT_EQ(html.root()->toString(), "<p>caf&#233;</p>");
}

TEST_F(FilesTest, LoadFailures) {
    EXPECT_THROW(loadDocument(dir_ / "missing.html", false, false), FileError);
    EXPECT_THROW(loadDocument(dir_, false, false), FileError);
    try {
        readFile(dir_ / "missing.html");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.message(), (dir_ / "missing.html").string() + ": No such file or directory");
    }
    try {
        loadXmlDocument(dir_ / "missing.kml");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.inputName(), (dir_ / "missing.kml").string());
        EXPECT_EQ(std::string(e.what()), e.message());
    }
    EXPECT_THROW(loadDocument(file("bad.kml", "<a>\xff</a>"), true, true), UtfError);
    EXPECT_THROW(loadXmlDocument(file("open.kml", "<a>")), MarkupError);
    EXPECT_EQ(readFile(file("empty", "")).size(), 0u);
}

// Failures met while loading a file read "PATH:LINE: MESSAGE" (PATH: MESSAGE without a place in
// the text), keep their type and message, and tell the line of the input, not of quill's source.
TEST_F(FilesTest, LoadFailuresNameTheFileAndTheLine) {
    enum Loader { xml, strictDetected, loose };
    struct Case {
        std::string_view content;
        Loader loader;
        std::string_view type;
        std::string_view placeAndMessage; // after the path
    };
    const Case cases[] = {
        {"<a>\n\xff</a>", xml, "quill.dom.UtfError", ":2: Invalid UTF-8 sequence (at index 4)"},
        {"<a>\n<b></a>", xml, "quill.dom.MarkupError",
         ":2: char 11 (line 2): mismatched tag: </a> != <b> (opened on line 2)"},
        {"<a>\n\nR&D</a>", xml, "quill.dom.Error", ":3: unterminated entity at &D"},
        {"<a>\n<script>", xml, "quill.dom.Error", ":2: tag script never closed"},
        {"<a>\xff</a>", strictDetected, "quill.dom.MarkupError",
         ":1: I couldn't figure out the encoding of this document."},
        {"<p>\n<script>x", loose, "quill.dom.Error", ":2: tag script never closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.placeAndMessage));
        const fs::path path = file("in\nput.xml", c.content);
        try {
            if (c.loader == xml)
                loadXmlDocument(path);
            else
                loadDocument(path, c.loader == loose ? false : true, c.loader != loose,
                             std::nullopt);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            const std::string name = escapeControlCharacters(path.string());
            EXPECT_EQ(e.qualifiedName(), c.type);
            EXPECT_EQ(e.inputName(), name);
            EXPECT_EQ(e.what(), name + std::string(c.placeAndMessage));
            EXPECT_EQ(": " + e.message(), c.placeAndMessage.substr(c.placeAndMessage.find(": ")));
            EXPECT_EQ(name.find('\n'), std::string::npos);
        }
    }
}

TEST_F(FilesTest, SaveReplacesTheFileWholeAndKeepsItsMode) {
    const fs::path path = file("doc.html", "old");
    ::chmod(path.c_str(), 0640);
    const Document doc("<html><body>new</body></html>", false, false);
    saveDocument(doc, path);
    EXPECT_EQ(read(path), "<!DOCTYPE html>\n<html><body>new</body></html>");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A text that cannot be written leaves the old file as it was, and no stray file.
    Ref<Element> body = doc.querySelector("body");
    body->appendTextNode("\xff");
    EXPECT_THROW(saveDocument(doc, path), UtfError);
    EXPECT_EQ(read(path), "<!DOCTYPE html>\n<html><body>new</body></html>");
    EXPECT_EQ(entries(), 1u);

    EXPECT_THROW(saveDocument(doc, dir_ / "no" / "such" / "dir.html"), FileError);
    EXPECT_THROW(saveDocument(doc, dir_), FileError);
}

TEST_F(FilesTest, SaveThroughASymbolicLinkKeepsTheLink) {
    const fs::path target = file("target.html", "old");
    const fs::path link = dir_ / "link.html";
    fs::create_symlink("target.html", link);
    saveDocument(Document("<p>x</p>", false, false), link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "<!DOCTYPE html>\n<p>x</p>");
}

} // namespace
