// The README's tour as a program: parse, query, change, walk and write a small KML file and an
// HTML page, and the read-edit-write round of a file.
#include <quill/dom.hpp>

#include <filesystem>
#include <iostream>
#include <string>

int main() {
    using namespace quill::dom;

    std::string kmlText = "<kml><Document><Folder><name>Alps</name></Folder></Document></kml>";
    XmlDocument kml(std::move(kmlText));
    // Only direct children of a Folder are looked at, so a name nested deeper would not be
    // printed.
    for (Element& folder : kml.getElementsByTagName("Folder"))
        for (Element& child : folder.childNodes())
            if (child.tagName() == "name")
                std::cout << child.innerText() << '\n';

    const std::string html = "<HTML><body><A href=a.html>one<a href='b.html'>two</body>";
    // The page has unquoted values, mixed-case tags and unclosed links, so it is loaded without
    // regard to case and not strictly.
    Document page(html, /*caseSensitive=*/false, /*strict=*/false);
    for (Element& a : page.querySelectorAll("a[href]"))
        std::cout << a.getAttribute("href").value_or("") << '\n';

    // The element is outside the tree until appendChild(). The Ref keeps it usable below even if
    // no body is found.
    Ref<Element> p = page.createElement("p");
    p->innerText("hello");
    p->addClass("intro").setAttribute("data-user-id", "7");
    if (Ref<Element> body = page.querySelector("body"))
        body->appendChild(p);

    for (Element& node : page.root()->subtree())
        if (node.nodeType() == static_cast<int>(NodeType::Text))
            std::cout << node.nodeValue();
    // Dataset keys drop the data- prefix and turn a hyphen and letter into a capital: data-user-id
    // is read as userId.
    std::cout << '\n' << p->dataset()["userId"].value().value_or("") << '\n';

    // Replaces the text hello, while appendMarkup() then adds after the new content.
    p->innerHTML("<b>bold</b> &amp; plain");
    p->appendMarkup("<br>");
    std::cout << p->outerHTML() << '\n';

    saveDocument(kml, "places.kml");
    XmlDocument places = loadXmlDocument("places.kml");
    // The ampersand is given as plain text, so it must be escaped on saving for the reload below
    // to parse.
    places.querySelector("Folder > name")->innerText("Alpes & Jura");
    saveDocument(places, "places.kml");
    std::cout << loadXmlDocument("places.kml").toString() << '\n';
    std::filesystem::remove("places.kml");
}
