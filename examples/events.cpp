// Dispatches a click through a small tree: capturing handlers from the top down, bubbling
// handlers back up, and a default action that one handler prevents.
#include <quill/dom.hpp>

#include <iostream>
#include <string>

int main() {
    using namespace quill::dom;

    Document page("<html><body><div id=menu><button id=save>Save</button></div></body></html>",
                  /*caseSensitive=*/false, /*strict=*/false);
    Ref<Element> menu = page.getElementById("menu");
    Ref<Element> save = page.getElementById("save");

    auto trace = [](const std::string& what) {
        return [what](Element& node, Event& event) {
            std::cout << (event.bubblingPhase() ? "bubble " : "capture ") << node.tagName() << ' '
                      << what << '\n';
        };
    };
    page.root()->addEventListener("click", trace("(logging)"), /*useCapture=*/true);
    menu->addEventListener("onclick", trace("(menu)"));
    save->addEventListener("click", trace("(button)"));
    save->defaultActions()["click"] = [](Element& node, Event&) {
        std::cout << "default: " << node.innerText() << " pressed\n";
    };
    menu->defaultActions()["click"] = [](Element&, Event&) { std::cout << "default: menu\n"; };

    Event click("click", save);
    click.propagate();

    // A second click whose menu handler cancels the default actions still left to run.
    menu->addEventListener("click", [](Element&, Event& event) { event.preventDefault(); });
    Event again("click", save);
    again.propagate();
    std::cout << "prevented: " << (again.defaultPrevented() ? "yes" : "no") << '\n';
}
