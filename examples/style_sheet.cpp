// Applies a style sheet to a small page and prints the resolved style of each element it styles.
#include <quill/dom.hpp>

#include <iostream>

int main() {
    using namespace quill::dom;

    const Document page("<html><body><h1 style='color: black'>Title</h1>"
                        "<p class=note>One</p><p>Two</p>"
                        "<table><tr><td width=40 bgcolor=yellow>cell</td></tr></table>"
                        "</body></html>",
                        /*caseSensitive=*/false, /*strict=*/false);

    const StyleSheet sheet(R"(/* later rules win */
        @import url(print.css);
        h1 { color: navy; margin: 0 4px }
        p { color: gray }
        p.note { color: red !important; padding: 1px 2px 3px }
        td { width: 50 }
    )");

    // Has to run before resolvedStyle() is read below, or the sheet's rules would have no part in
    // what is printed.
    sheet.applyTo(page);
    for (Element& e : page.querySelectorAll("h1, p, td"))
        std::cout << e.tagName() << ":" << e.resolvedStyle().toString() << '\n';

    // front() needs a match, which the first paragraph gives. The list is gone after this
    // statement, but the page still holds the element.
    Element& note = page.querySelectorAll("p.note").front();
    // Three padding values mean top, both sides and bottom, so 1px 2px 3px gives 2px on the left.
    std::cout << "padding-left of the note: "
              << note.resolvedStyle().getPropertyValue("padding-left").value_or("none") << '\n';
    std::cout << sheet.cssRules().front().toString();
}
