// A program that uses quill the way an outside project does: installed headers, one target or
// one pkg-config name, and no C++ standard of its own beyond what quill asks for.
#include <quill/dom.hpp>
#include <quill/version.hpp>

#include <iostream>
#include <string>

static_assert(QUILL_VERSION_MAJOR == 0, "the consumers test the 0.x series");

int main() {
    std::string kml = "<kml><Document><Folder><name>Alps</name></Folder></Document></kml>";
    const quill::dom::Document doc(std::move(kml), /*caseSensitive=*/true, /*strict=*/true);
    for (quill::dom::Element& folder : doc.getElementsByTagName("Folder"))
        for (quill::dom::Element& child : folder.childNodes())
            if (child.tagName() == "name")
                std::cout << child.innerText() << '\n';
    try {
        const quill::dom::Document broken(std::string("<a><b></a>"), true, true);
    } catch (const quill::dom::MarkupError& e) {
        std::cout << e.what() << '\n';
    }
    std::cout << "quill " << QUILL_VERSION_STRING << '\n';
    return 0;
}
