// Reading documents from files and saving them back: the common read-edit-write program, file
// failures, and a save that replaces the file whole.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"
#include "support/zip_archive.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quill::dom;

namespace {

namespace fs = std::filesystem;

// Each test works in a temporary directory of its own, whose path carries the process id and the
// test name so that parallel runs do not meet. A test writes its input there with file(), loads or
// saves it through the library, and then checks the tree, the error or the bytes on disk. read()
// uses plain streams, so saved files are checked without relying on the library's own reader, and
// entries() shows whether a save left extra files behind.
class FilesTest : public quill::dom::testing::LeakCheckedTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the directory is made and
        // removed within the span it covers.
        LeakCheckedTest::SetUp();
        dir_ = fs::temp_directory_path() /
               ("quill_files_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that crashed may have left a directory of the same name, and entries()
        // counts on starting from an empty one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        LeakCheckedTest::TearDown();
    }

    // Writes the bytes as given, NUL bytes included, and replaces a file of the same name. The
    // temporary stream closes at the end of its statement, so the content is in the file before
    // the path is returned.
    fs::path file(std::string_view name, std::string_view content) const {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A file that cannot be opened gives an empty string, not a failure, so a comparison with
    // expected text is what reveals it.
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
    // Saves over the file the tree was loaded from. The declaration is written anew, which is why
    // encoding="UTF-8" appears in the result though the input had none.
    saveDocument(kml, path);
    EXPECT_EQ(read(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<kml><Folder><name>Alpes &amp; Jura</name></Folder></kml>");
    EXPECT_EQ(entries(), 1u);

    const fs::path page = file("page.html", "<P>caf\xe9");
    // nullopt asks for detection in place of a fixed encoding. The byte 0xe9 does not form valid
    // UTF-8 here, is read as U+00E9, and comes out as the character reference 233.
    const Document html = loadDocument(page, false, false, std::nullopt);
    EXPECT_EQ(html.root()->toString(), "<p>caf&#233;</p>");
}

TEST_F(FilesTest, LoadFailures) {
    EXPECT_THROW(loadDocument(dir_ / "missing.html", false, false), FileError);
    // A directory is reported as a file error too, and not read as an empty document.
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
        // The message already begins with the path, so what() must not put the name in front a
        // second time.
        EXPECT_EQ(std::string(e.what()), e.message());
    }
    EXPECT_THROW(loadDocument(file("bad.kml", "<a>\xff</a>"), true, true), UtfError);
    EXPECT_THROW(loadXmlDocument(file("open.kml", "<a>")), MarkupError);
    EXPECT_EQ(readFile(file("empty", "")).size(), 0u);
}

// Failures met while loading a file read "PATH:LINE: MESSAGE" (PATH: MESSAGE without a place in
// the text), keep their type and message, and tell the line of the input, not of quill's source.
TEST_F(FilesTest, LoadFailuresNameTheFileAndTheLine) {
    // Selects the load call: xml uses loadXmlDocument, and the other two use loadDocument with
    // detection, either case-sensitive and strict or neither.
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
        // The newline in the file name is deliberate: copied unescaped, it would split the
        // one-line error text. The rows share this name, each overwriting the one before.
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
            // The first ": " ends the place, so for ":2: tag script never closed" the comparison
            // starts at index 2. Later colons inside the message do not matter.
            EXPECT_EQ(": " + e.message(), c.placeAndMessage.substr(c.placeAndMessage.find(": ")));
            EXPECT_EQ(name.find('\n'), std::string::npos);
        }
    }
}

TEST_F(FilesTest, ReadFileRefusesMoreThanTheLimit) {
    const fs::path ten = file("ten", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9.
    EXPECT_EQ(readFile(ten, 10).view(), "0123456789");
    try {
        readFile(ten, 9);
        FAIL() << "no failure";
    } catch (const FileError& e) {
        EXPECT_EQ(e.message(), ten.string() + ": longer than 9 bytes");
    }
    // What cannot be mapped is read one byte past the limit at the most.
    if (::access("/dev/zero", R_OK) == 0) {
        // The device has no end, so the read finishes only because the limit stops it.
        EXPECT_THROW(readFile("/dev/zero", 4096), FileError);
    }
    // Zero bytes do not exceed a limit of zero.
    EXPECT_EQ(readFile(file("empty", ""), 0).size(), 0u);
}

// A loose load through the file helper reads the file as parse with detection does; a strict one
// takes it as UTF-8.
TEST_F(FilesTest, LooseLoadsDetectTheEncoding) {
    using namespace std::string_literals;
    // bytes is a std::string because the UTF-16 and UTF-32 rows contain NUL bytes, which would end
    // a C string early. Their literals carry the s suffix for the same reason.
    struct Case {
        const char* name;
        std::string bytes;
        const char* text; // the root's text after a loose load
    };
    // The literals are split after \x93 because a hex escape takes in as many hex digits as
    // follow, and c, a and f are hex digits.
    const Case cases[] = {
        {"utf8.html", "<p>caf\xc3\xa9</p>", "caf\xc3\xa9"},
        {"meta.html",
         "<html><meta charset=\"windows-1252\"><p>\x93"
         "caf\xe9\x94</p></html>",
         "\xe2\x80\x9c"
         "caf\xc3\xa9\xe2\x80\x9d"},
        {"xml.html", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><p>\xa1</p>", "\xc4\x84"},
        {"fallback.html", "<p>caf\xe9</p>", "caf\xc3\xa9"},
        {"le16.html", "\xff\xfe<\0p\0>\0\xe9\0"s, "\xc3\xa9"},
        // Big-endian marks are read too, where parse refuses them.
        {"be16.html", "\xfe\xff\0<\0p\0>\0\xe9"s, "\xc3\xa9"},
        {"be32.html", "\0\0\xfe\xff\0\0\0<\0\0\0p\0\0\0>\0\0\0\xe9"s, "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = loadDocument(file(c.name, c.bytes), false, false);
        // Stops the row here if nothing was parsed, since the next line dereferences the root.
        ASSERT_TRUE(doc.root());
        EXPECT_EQ(doc.root()->innerText(), c.text);
        EXPECT_TRUE(doc.lenient());
    }
    // The same byte that a loose load reads as U+00E9 is an error in a strict one, which does not
    // fall back to another encoding.
    EXPECT_THROW(loadDocument(file("strict.kml", "<a>caf\xe9</a>"), true, true), UtfError);
    // After the two-byte mark come seven bytes, three full units and half of a fourth, and the
    // incomplete unit is an error.
    EXPECT_THROW(loadDocument(file("odd.html", "\xfe\xff\0<\0p\0>\0"s), false, false), Error);

    Document parsed;
    EXPECT_THROW(parsed.parseLoose("\xfe\xff\0<\0p\0>\0\xe9"s), Error);
}

// Every shared page loads through the helper with its defaults, to the tree parse gives it.
TEST_F(FilesTest, SharedPagesLoadAsParseReadsThem) {
    const char* root = std::getenv("QUILL_SHARED_DATA");
    if (!root || !fs::is_directory(fs::path(root) / "html"))
        GTEST_SKIP() << "QUILL_SHARED_DATA is not set or holds no pages";
    std::size_t pages = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "html")) {
        const std::string name = entry.path().filename().string();
        // Looks for ".html" anywhere in the name, so a page with a further suffix after it is
        // included.
        if (name.find(".html") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        ++pages;
        const Document loaded = loadDocument(entry.path(), false, false);
        std::string text = read(entry.path());
        // Swapping each pair also turns the mark FE FF into FF FE, so the text announces itself as
        // little-endian. An odd last byte would stay where it is.
        if (name.find("utf16be") != std::string::npos) {
            // parse refuses a big-endian mark: it reads the same units little-endian instead.
            for (std::size_t i = 0; i + 1 < text.size(); i += 2)
                std::swap(text[i], text[i + 1]);
        }
        Document parsed;
        parsed.parse(std::move(text), false, false, std::nullopt);
        EXPECT_EQ(loaded.toString(), parsed.toString());
    }
    // Guards against passing on a folder that is nearly empty.
    EXPECT_GE(pages, 20u);
}

TEST_F(FilesTest, KmzArchives) {
    using namespace std::string_literals;
    const std::string kml = "<kml><Document><Folder><name>Zipped</name></Folder></Document></kml>";
    // `kml` compressed with raw deflate.
    const std::string deflated =
        "\xb3\xc9\xce\xcd\xb1\xb3\x71\xc9\x4f\x2e\xcd\x4d\xcd\x2b\xb1\xb3\x71\xcb\xcf\x49\x49\x2d"
        "\xb2\xb3\xc9\x4b\xcc\x4d\xb5\x8b\xca\x2c\x28\x48\x4d\xb1\xd1\x07\x73\x6c\xf4\x61\x72\xfa"
        "\x08\xe5\xfa\x20\xed\x00"s;
    using quill::dom::testing::zipArchive;
    using quill::dom::testing::ZipMember;
    // The fields are the name, the bytes as stored, the ZIP compression method (0 stored, 8
    // deflate) and the uncompressed content.
    const ZipMember image{"files/pin.png", "PNG", 0, "PNG"};
    struct Case {
        const char* name;
        std::vector<ZipMember> members;
        const char* member; // the member read, or null when the archive has none to read
    };
    // In doc-wins.kmz the other member comes first but holds "x", which is not XML, so choosing by
    // position would make the load fail. stored.kmz has no doc.kml, and its places.kml is used.
    const Case cases[] = {
        {"deflated.kmz", {image, {"doc.kml", deflated, 8, kml}}, "doc.kml"},
        {"stored.kmz", {{"places.kml", kml, 0, kml}, image}, "places.kml"},
        {"doc-wins.kmz", {{"a.KML", "x", 0, "x"}, {"doc.kml", kml, 0, kml}}, "doc.kml"},
        {"none.kmz", {image}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.name, zipArchive(c.members));
        EXPECT_TRUE(isZipArchive(read(path)));
        // An archive without a suitable member gives the same message whether or not this build
        // can read archives, so this case is decided first.
        if (!c.member) {
            try {
                loadXmlDocument(path);
                ADD_FAILURE();
            } catch (const FileError& e) {
                EXPECT_EQ(e.message(),
                          path.string() +
                              ": a ZIP archive without a .kml member, so not a KMZ file");
            }
        } else if (kmzArchiveReadable()) {
            EXPECT_EQ(loadXmlDocument(path).querySelector("Folder > name")->innerText(), "Zipped");
            EXPECT_EQ(loadDocument(path, true, true).root()->tagName(), "kml");
        } else {
            try {
                loadDocument(path, false, false);
                ADD_FAILURE();
            } catch (const FileError& e) {
                EXPECT_EQ(e.message(),
                          path.string() +
                              ": a KMZ (ZIP) archive, not KML text: extract its member " +
                              c.member +
                              " and read that file (this build of quill reads no "
                              "archives)");
            }
        }
    }
    if (kmzArchiveReadable()) {
        // A member whose bytes do not match its checksum is refused, not read.
        std::string archive = zipArchive({{"doc.kml", kml, 0, kml}});
        // The member is stored uncompressed, so its text can be found in the archive bytes.
        // Changing one letter after the checksum was made keeps the length and leaves the checksum
        // as the only mismatch.
        archive[archive.find("Zipped")] = 'z';
        try {
            loadXmlDocument(file("damaged.kmz", archive));
            ADD_FAILURE();
        } catch (const FileError& e) {
            EXPECT_NE(e.message().find("member doc.kml of this KMZ archive is damaged"),
                      std::string::npos);
        }
    }
    // The signature marks it as an archive, but nothing readable follows. Below, three of the
    // signature's four bytes are not enough to count as one.
    EXPECT_THROW(loadXmlDocument(file("cut.kmz", "PK\x03\x04 and nothing else")), FileError);
    EXPECT_FALSE(isZipArchive("PK\x03"));
}

TEST_F(FilesTest, SaveReplacesTheFileWholeAndKeepsItsMode) {
    const fs::path path = file("doc.html", "old");
    ::chmod(path.c_str(), 0640);
    const Document doc("<html><body>new</body></html>", false, false);
    saveDocument(doc, path);
    EXPECT_EQ(read(path), "<!DOCTYPE html>\n<html><body>new</body></html>");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. A new file would commonly get 0644, so 0640 shows that
    // the old mode was carried over.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A text that cannot be written leaves the old file as it was, and no stray file.
    Ref<Element> body = doc.querySelector("body");
    // The tree accepts the invalid byte, and the failure comes when the text is written.
    body->appendTextNode("\xff");
    EXPECT_THROW(saveDocument(doc, path), UtfError);
    EXPECT_EQ(read(path), "<!DOCTYPE html>\n<html><body>new</body></html>");
    EXPECT_EQ(entries(), 1u);

    // The document still holds the invalid byte, yet an unusable destination is what gets
    // reported, as a FileError.
    EXPECT_THROW(saveDocument(doc, dir_ / "no" / "such" / "dir.html"), FileError);
    EXPECT_THROW(saveDocument(doc, dir_), FileError);
}

TEST_F(FilesTest, SaveThroughASymbolicLinkKeepsTheLink) {
    const fs::path target = file("target.html", "old");
    const fs::path link = dir_ / "link.html";
    // A relative link target is resolved from the link's own directory, so the bare name is
    // enough. Renaming a new file onto the link would replace the link itself, which the check
    // below rules out.
    fs::create_symlink("target.html", link);
    saveDocument(Document("<p>x</p>", false, false), link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "<!DOCTYPE html>\n<p>x</p>");
}

} // namespace
