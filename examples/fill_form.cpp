// Fills the first form of an HTML page and prints what the browser would submit.
//
//   fill_form PAGE [NAME=VALUE]...
//
// Each NAME=VALUE sets one field as a user would: text for inputs and text areas, a value or the
// option text for a select, the chosen value of a radio group, any non-empty value to check a
// checkbox ("" unchecks it). A NAME that no field carries is added as a hidden input.
#include <quill/dom.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    using namespace quill::dom;
    if (argc < 2) {
        std::cerr << "usage: fill_form PAGE [NAME=VALUE]...\n";
        return 2;
    }
    try {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file)
            throw FileError(std::string("cannot open ") + argv[1]);
        std::stringstream bytes;
        bytes << file.rdbuf();
        Document page;
        page.parseLoose(bytes.str());

        const NodeList forms = page.forms();
        if (forms.empty())
            throw Error("the page has no form");
        Form& form = static_cast<Form&>(forms.front());
        for (int i = 2; i < argc; ++i) {
            const std::string_view setting = argv[i];
            const std::size_t eq = setting.find('=');
            if (eq == std::string_view::npos)
                throw Error("expected NAME=VALUE, got " + std::string(setting));
            form.setFieldValue(setting.substr(0, eq), setting.substr(eq + 1),
                               /*createIfMissing=*/true);
        }
        std::cout << form.getAttribute("action").value_or("") << '?' << form.encodedFormData()
                  << '\n';
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << failureReport(failure);
        return 1;
    }
}
