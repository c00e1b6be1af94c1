// The parts of kmlfolders tested in process: reading names' text, and the input size limit.
#include "name_text.hpp"
#include "platform.hpp"

#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using quill::dom::Document;
using quill::dom::Element;

// Every listed name's text through NameTexts, one line per name, folders in the listing's order.
std::string listed(const Document& document, std::size_t budget) {
    kmlfolders::NameTexts names(*document.root(), budget);
    std::string out;
    for (Element& folder : document.getElementsByTagName("Folder"))
        for (Element& child : folder.childNodes())
            if (child.tagName() == "name") {
                names.forEachPiece(child, [&](std::string_view piece) { out += piece; });
                out += '\n';
            }
    return out;
}

std::string listedByInnerText(const Document& document) {
    std::string out;
    for (Element& folder : document.getElementsByTagName("Folder"))
        for (Element& child : folder.childNodes())
            if (child.tagName() == "name")
                out += child.innerText() + '\n';
    return out;
}

TEST(NameTexts, GiveInnerTextWithAndWithoutTheIndex) {
    const char* const inputs[] = {
        "<Folder><name>plain</name><name/><name>a<![CDATA[b]]>c</name></Folder>",
        "<Folder><name>a<b>b<c>c</c></b>d</name><x><name>not listed</name></x></Folder>",
        ("<Folder><name>a<Folder><name>b<Folder><name>c</name></Folder></name></Folder>d</name>"
         "<name>e</name><Folder><name>f</name></Folder></Folder>"),
        "<Folder><name><Folder><name></name></Folder></name></Folder>",
        "<k><Folder><name>1<i/>2</name></Folder><Folder><y/><name>3<j>4</j></name></Folder></k>",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        const Document document(std::string(input), true, true);
        const std::string expected = listedByInnerText(document);
        for (std::size_t budget : {std::size_t{0}, std::size_t{3}, std::size_t{1} << 22})
            EXPECT_EQ(listed(document, budget), expected) << "budget " << budget;
    }
}

TEST(ReadFile, StopsReadingAnEndlessStreamPastTheLimit) {
    if (::access("/dev/zero", R_OK) != 0)
        GTEST_SKIP() << "no /dev/zero";
    try {
        kmlfolders::readFile("/dev/zero", 100000);
        FAIL() << "no failure";
    } catch (const quill::dom::FileError& e) {
        EXPECT_STREQ(e.what(), "/dev/zero: longer than 100000 bytes, the most this tool reads");
    }
}

TEST(ReadFile, RefusesARegularFileOverTheLimitAndReadsOneAtIt) {
    char name[] = "/tmp/kmlfolders-parts-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
    EXPECT_EQ(kmlfolders::readFile(name, 10).view(), "0123456789");
    EXPECT_THROW(kmlfolders::readFile(name, 9), quill::dom::FileError);
    std::remove(name);
}

} // namespace
