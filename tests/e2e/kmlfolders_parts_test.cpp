// The parts of kmlfolders tested in process: reading names' text, and the input size limit.
#include "name_text.hpp"
#include "platform.hpp"

#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quill::dom::Document;
using quill::dom::Element;

// The listed names in the listing's order: folders in document order, each folder's name children.
std::vector<Element*> listedNames(const Document& document) {
    // The pointers refer into the document, which must outlive the list. A folder inside a name is
    // visited later in its own right, so one listed element can lie inside another.
    std::vector<Element*> names;
    for (Element& folder : document.getElementsByTagName("Folder"))
        for (Element& child : folder.childNodes())
            if (child.tagName() == "name")
                names.push_back(&child);
    return names;
}

// Each name's text through one NameTexts, asked in the given order.
std::vector<std::string> textsOf(const std::vector<Element*>& names) {
    // A single NameTexts serves the whole list, so whatever it keeps from one name is present when
    // the next is asked for.
    kmlfolders::NameTexts texts;
    std::vector<std::string> out;
    for (Element* name : names) {
        // The entry is added before the walk, so a name that yields no piece still has its empty
        // text and the results stay aligned with the names.
        out.emplace_back();
        texts.forEachPiece(*name, [&](std::string_view piece) { out.back() += piece; });
    }
    return out;
}

TEST(NameTexts, GiveInnerTextInAnyOrder) {
    // Several inputs put folders inside names, which makes listed names overlap. The third lists
    // abcd, e, bc, c and f, in that order.
    const char* const inputs[] = {
        "<Folder><name>plain</name><name/><name>a<![CDATA[b]]>c</name></Folder>",
        "<Folder><name>a<b>b<c>c</c></b>d</name><x><name>not listed</name></x></Folder>",
        ("<Folder><name>a<Folder><name>b<Folder><name>c</name></Folder></name></Folder>d</name>"
         "<name>e</name><Folder><name>f</name></Folder></Folder>"),
        "<Folder><name><Folder><name></name></Folder></name></Folder>",
        "<Folder><name><Folder><name>a</name><name>b</name></Folder>c</name><name>d</name></"
        "Folder>",
        "<k><Folder><name>1<i/>2</name></Folder><Folder><y/><name>3<j>4</j></name></Folder></k>",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        const Document document(std::string(input), true, true);
        std::vector<Element*> names = listedNames(document);
        std::vector<std::string> expected;
        for (Element* name : names)
            expected.push_back(name->innerText());
        EXPECT_EQ(textsOf(names), expected);
        // Inner names first: each is walked, and the outer walks keep their runs again.
        std::reverse(names.begin(), names.end());
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(textsOf(names), expected);
    }
}

TEST(ReadFile, StopsReadingAnEndlessStreamPastTheLimit) {
    // This device never reaches an end, so only the limit can stop the read.
    if (::access("/dev/zero", R_OK) != 0)
        GTEST_SKIP() << "no /dev/zero";
    try {
        kmlfolders::readFile("/dev/zero", 100000);
        // Reached only if readFile returns instead of throwing.
        FAIL() << "no failure";
    } catch (const quill::dom::FileError& e) {
        EXPECT_STREQ(e.what(), "/dev/zero: longer than 100000 bytes, the most this tool reads");
    }
}

TEST(ReadFile, RefusesARegularFileOverTheLimitAndReadsOneAtIt) {
    char name[] = "/tmp/kmlfolders-parts-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    // Exactly ten bytes are written, so a limit of 10 is met without being passed and a limit of 9
    // is passed by one.
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
    EXPECT_EQ(kmlfolders::readFile(name, 10).view(), "0123456789");
    EXPECT_THROW(kmlfolders::readFile(name, 9), quill::dom::FileError);
    std::remove(name);
}

} // namespace
