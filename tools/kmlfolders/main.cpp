// kmlfolders PATH: one line per name of a KML folder: a tab, the name's text, CR LF.
#include "name_text.hpp"
#include "platform.hpp"
#include <quill/dom.hpp>

#include <new>

// Failure reports name the line of the Document lookup below; keep it on line 12.
static void listFolders(quill::dom::OwnedBytes text, kmlfolders::CrLfOutput& out) {
    const quill::dom::Document document(std::move(text), true, true);
    quill::dom::Element& root = *document.root();
    root.requireFirstMatch("Document");
    kmlfolders::NameTexts names;
    for (quill::dom::Element& folder : document.getElementsByTagName("Folder")) {
        for (quill::dom::Element& child : folder.elementChildren()) {
            if (child.tagName() != "name")
                continue;
            out.put('\t');
            names.forEachPiece(child, [&](std::string_view piece) { out.write(piece); });
            out.put('\n');
        }
    }
    out.flush();
}

// The input's path as reports write it, set before anything large is allocated: running out of
// memory leaves none to make it then.
static std::string gReportedPath;

// The entry operation: catches nothing; failures reach main's report.
static int run(int argc, char** argv) {
    const std::vector<std::string> args = kmlfolders::arguments(argc, argv);
    if (args.empty())
        throw quill::dom::Error("usage: kmlfolders PATH");
    gReportedPath = quill::dom::escapeControlCharacters(args.front());
    quill::dom::OwnedBytes text = kmlfolders::readFile(args.front());
    if (quill::dom::isZipArchive(text.view()))
        text = quill::dom::kmzDocument(text.view(), args.front());
    quill::dom::utf8::validate(text.view());
    kmlfolders::CrLfOutput out;
    try {
        listFolders(std::move(text), out);
    } catch (...) {
        // Lines already written stay written and come before the report.
        try {
            out.flush();
        } catch (...) {
        }
        throw;
    }
    return 0;
}

int main(int argc, char** argv) {
    kmlfolders::prepareProcess();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc& e) {
        // Written in pieces, without allocating: "std.bad_alloc: PATH: what".
        kmlfolders::writeRaw("std.bad_alloc: ");
        if (!gReportedPath.empty()) {
            kmlfolders::writeRaw(gReportedPath);
            kmlfolders::writeRaw(": ");
        }
        kmlfolders::writeRaw(e.what());
        kmlfolders::writeRaw("\n");
        return 1;
    } catch (...) {
        kmlfolders::writeRaw(quill::dom::failureReport(std::current_exception()));
        return 1;
    }
}
