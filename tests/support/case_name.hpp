// Names parameterised cases as GoogleTest wants them (letters, digits and underscores only), so
// that the test runner lists names a person can read.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quill::dom::testing {

// `text` with every run of other characters than letters and digits made one underscore, and
// none at either end.
inline std::string nameFromText(std::string_view text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// Names a case after its `name` field.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }
};

} // namespace quill::dom::testing
