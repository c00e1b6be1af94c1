// Standard CSS selectors beside the library's dialect: lists, :not(), :has(), An+B, attribute
// flags, matches() and closest().
#include <quill/dom.hpp>

#include <iostream>

int main() {
    using namespace quill::dom;
    const Document page(R"(<ul id="menu">
        <li><a href="https://example.org/a.PDF">Report</a></li>
        <li class="sep"></li>
        <li><a href="/b">Contact</a></li>
        <li><a>Soon</a></li>
      </ul>)",
                        false, false);
    for (Element& a : css::querySelectorAll(page, "li:not(.sep):nth-child(odd) > a[href]"))
        std::cout << a.innerText() << '\n'; // Report, Contact
    for (Element& li : css::querySelectorAll(page, "li:has(> a[href$='.pdf' i])"))
        std::cout << li.innerText() << '\n'; // Report
    const Ref<Element> soon = css::querySelector(page, "a:not(:link)");
    std::cout << soon->innerText() << ' ' << soon->matches("li:last-child > a") << ' '
              << soon->closest("ul")->getAttribute("id").value_or("") << '\n'; // Soon 1 menu
    try {
        (void)css::querySelectorAll(page, "li:hover");
    } catch (const css::SelectorSyntaxError& e) {
        std::cout << e.message() << '\n';
    }
}
