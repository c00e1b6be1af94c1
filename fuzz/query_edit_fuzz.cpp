// Edits the query of a link with a fuzzed href, names and values, and builds a form from fuzzed
// field names and values for its URL-encoded data. UriError("URI error") is the only expected
// failure, and it must leave the href as it was. A successful edit must read back: the parameters
// afterwards are those before with the one edit applied (for well-formed UTF-8 text, which the
// encoding keeps decodable). The encoded data must be made of unreserved bytes and escapes only,
// with one pair per distinct field name.
#include "fuzz_support.hpp"

#include <quill/dom.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using namespace quill::dom;
using fuzzsupport::check;

namespace {

std::string hrefOf(const Element& e) {
    return std::string(e.getAttribute("href").value_or(""));
}

// The parameters, or none after the expected failure.
std::optional<QueryParameters> readParameters(const Link& link) {
    try {
        return link.queryParameters();
    } catch (const UriError& e) {
        check(std::string_view(e.what()) == "URI error", "URI error message");
        return std::nullopt;
    }
}

// What reading back a query written from `parameters` gives: the same, except that a lone entry
// with an empty name and value is written as an empty query, which reads as no entries.
QueryParameters afterWriting(QueryParameters parameters) {
    if (parameters.size() == 1 && parameters.begin()->first.empty() &&
        parameters.begin()->second.empty())
        return {};
    return parameters;
}

void editLink(FuzzedDataProvider& in) {
    Ref<Link> link = Link::create(nullptr);
    if (in.ConsumeBool())
        link->setAttribute("href", in.ConsumeRandomLengthString(256));
    for (int step = 0; step < 4 && in.remaining_bytes(); ++step) {
        const std::string name = in.ConsumeRandomLengthString(32);
        const std::string value = in.ConsumeRandomLengthString(32);
        const std::string before = hrefOf(*link);
        const std::optional<QueryParameters> parameters = readParameters(*link);
        const bool wellFormed = utf8::isValid(name) && utf8::isValid(value);
        try {
            switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                const std::optional<std::string> got = link->queryParameter(name);
                check(parameters.has_value(), "queryParameter succeeded on a malformed query");
                check(got == (parameters->get(name)
                                  ? std::optional<std::string>(std::string(*parameters->get(name)))
                                  : std::nullopt),
                      "queryParameter disagrees with queryParameters");
                continue;
            }
            case 1: {
                link->setQueryParameter(name, value);
                check(parameters.has_value(), "setQueryParameter succeeded on a malformed query");
                QueryParameters expected = *parameters;
                expected.set(name, value);
                if (wellFormed && utf8::isValid(before))
                    check(readParameters(*link) == afterWriting(expected),
                          "set parameter does not read back");
                break;
            }
            case 2: {
                link->removeQueryParameter(name);
                check(parameters.has_value(),
                      "removeQueryParameter succeeded on a malformed query");
                QueryParameters expected = *parameters;
                expected.remove(name);
                if (utf8::isValid(before))
                    check(readParameters(*link) == afterWriting(expected),
                          "removal does not read back");
                break;
            }
            default: {
                QueryParameters replacement{{name, value}};
                link->replaceQuery(replacement);
                if (wellFormed)
                    check(readParameters(*link) == afterWriting(replacement),
                          "replaced query does not read back");
                break;
            }
            }
        } catch (const UriError& e) {
            check(std::string_view(e.what()) == "URI error", "URI error message");
            check(!parameters.has_value(), "an edit failed on a well-formed query");
            check(hrefOf(*link) == before, "a failed edit changed the href");
        }
    }
}

bool isEncodedByte(char c) {
    static constexpr std::string_view kept = "-_.!~*'()%=&";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kept.find(c) != std::string_view::npos;
}

void encodeForm(FuzzedDataProvider& in) {
    Document doc("<html><body><form></form></body></html>", false, false);
    Ref<Form> form = refCast<Form>(doc.querySelector("form"));
    check(bool(form), "fixture form");
    std::set<std::string> names;
    static constexpr std::string_view tags[] = {"input", "select", "textarea", "option", "div"};
    const int fields = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < fields; ++i) {
        Ref<Element> field = doc.createElement(tags[in.ConsumeIntegralInRange(0, 4)]);
        const std::string name = in.ConsumeRandomLengthString(16);
        if (in.ConsumeBool()) {
            field->setAttribute("name", name);
            names.insert(name);
        }
        if (in.ConsumeBool())
            field->setAttribute("value", in.ConsumeRandomLengthString(16));
        if (in.ConsumeBool())
            field->setAttribute(in.ConsumeBool() ? "checked" : "selected", "");
        if (in.ConsumeBool())
            field->setAttribute("type", in.ConsumeBool() ? "checkbox" : "radio");
        form->appendChild(field);
        if (in.ConsumeBool()) {
            const std::string value = in.ConsumeRandomLengthString(8);
            const bool create = in.ConsumeBool();
            try {
                form->setFieldValue(name, value, create);
            } catch (const Error& e) {
                check(e.message() == "form field does not exist" && !create,
                      "unexpected setFieldValue failure");
            }
        }
    }
    // Names may have been added by setFieldValue creating fields.
    names.clear();
    for (Element& node : form->subtree())
        if (const auto name = node.getAttribute("name"))
            names.insert(std::string(*name));
    const std::string data = form->encodedFormData();
    std::size_t pairs = data.empty() ? 0 : 1;
    for (const char c : data) {
        check(isEncodedByte(c), "unencoded byte in form data");
        pairs += c == '&';
    }
    check(pairs == names.size(), "not one pair per name");
    for (std::size_t start = 0; start < data.size();) {
        const std::size_t end = std::min(data.find('&', start), data.size());
        const std::string_view pair = std::string_view(data).substr(start, end - start);
        const std::size_t eq = pair.find('=');
        check(eq != std::string_view::npos, "pair without =");
        const std::string_view encodedName = pair.substr(0, eq);
        bool known = false;
        for (const std::string& name : names)
            known = known || encodeURIComponent(name) == encodedName;
        check(known, "pair for an unknown name");
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::RegionBalance balance;
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        editLink(in);
    else
        encodeForm(in);
    return 0;
}
