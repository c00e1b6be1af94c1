// The README's tour as a program: parse, query, change and walk a small HTML page.
#include <quill/dom.hpp>

#include <iostream>
#include <string>

int main() {
    using namespace quill::dom;

    std::string kmlText = "<kml><Document><Folder><name>Alps</name></Folder></Document></kml>";
    Document kml(std::move(kmlText), /*caseSensitive=*/true, /*strict=*/true);
    for (Element& folder : kml.getElementsByTagName("Folder"))
        for (Element& child : folder.childNodes())
            if (child.tagName() == "name")
                std::cout << child.innerText() << '\n';

    const std::string html = "<HTML><body><A href=a.html>one<a href='b.html'>two</body>";
    Document page(html, /*caseSensitive=*/false, /*strict=*/false);
    for (Element& a : page.querySelectorAll("a[href]"))
        std::cout << a.getAttribute("href").value_or("") << '\n';

    Ref<Element> p = page.createElement("p");
    p->appendChild(page.createTextNode("hello"));
    p->addClass("intro").setAttribute("data-user-id", "7");
    if (Ref<Element> body = page.querySelector("body"))
        body->appendChild(p);

    for (Element& node : page.root()->subtree())
        if (node.nodeType() == 3)
            std::cout << node.nodeValue();
    std::cout << '\n' << p->dataset()["userId"].value().value_or("") << '\n';
}
