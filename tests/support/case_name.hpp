// Names parameterised cases after their `name` field, as GoogleTest wants them: letters, digits
// and underscores only.
#pragma once

#include <cctype>
#include <string>

namespace quill::dom::testing {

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
