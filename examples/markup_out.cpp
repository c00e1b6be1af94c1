// Writes a small KML file back laid out with indentation, and a page with its inline elements
// and preformatted text left as they are.
#include <quill/dom.hpp>

#include <iostream>

int main() {
    using namespace quill::dom;

    const XmlDocument kml("<kml><Document><name>Trails</name>"
                          "<Folder><name>North</name><Placemark><name>Ridge</name></Placemark>"
                          "</Folder><description>Mixed <b>content</b> stays</description>"
                          "</Document></kml>");
    std::cout << prettyMarkup(kml);

    PrettyPrint layout = htmlPrettyPrint();
    layout.indent = "\t";
    const Document page("<div><p>Hello <b>you</b></p><ul><li><a href=x>one</a></li></ul>"
                        "<pre>  kept\n  as is</pre></div>",
                        /*caseSensitive=*/false, /*strict=*/false);
    std::cout << prettyMarkup(*page.root(), layout) << '\n';
}
