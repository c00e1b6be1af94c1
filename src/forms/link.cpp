/*
 * Reads and edits the query part of a link's "href" attribute. Reading cuts the query out, splits
 * it at "&" and "=" and decodes the pieces into QueryParameters. Every edit reads all parameters,
 * changes the set and writes the whole query back encoded, so the attribute is the only state, and
 * an edit may also respell parameters it does not concern.
 */
#include "node_access.hpp"

#include "quill/dom/document.hpp"
#include "quill/dom/forms.hpp"

#include <optional>
#include <string>

namespace quill::dom {

using detail::NodeAccess;

namespace {

// The query of `href`: after the first "?" that comes before the fragment, up to the fragment.
// A "?" inside the fragment belongs to it, as replaceQuery writes it back there unchanged.
std::string_view queryOf(std::string_view href) noexcept {
    // Without a "#" find gives npos and substr keeps everything. "p?a=1#x?b" is cut to "p?a=1",
    // which leaves "a=1" as the query.
    const std::string_view beforeFragment = href.substr(0, href.find('#'));
    const std::size_t question = beforeFragment.find('?');
    if (question == std::string_view::npos)
        return {};
    return beforeFragment.substr(question + 1);
}

} // namespace

Ref<Link> Link::create(const Document* ownerDocument) {
    if (!ownerDocument)
        return refCast<Link>(Element::create("a"));
    detail::DocumentData* d = NodeAccess::data(*ownerDocument);
    // The cast relies on createElement making a Link for the tag "a".
    return Ref<Link>(static_cast<Link*>(NodeAccess::createElement(*d->region, "a", d)));
}

Ref<Link> Link::create(std::string_view target, std::string_view text) {
    Ref<Link> link = refCast<Link>(Element::create("a"));
    link->setAttribute("href", target);
    link->innerText(text);
    return link;
}

QueryParameters Link::queryParameters() const {
    QueryParameters parameters;
    const std::optional<std::string_view> href = getAttribute("href");
    if (!href)
        return parameters;
    const std::string_view query = queryOf(*href);
    if (query.empty())
        return parameters;
    // Runs once more after the last "&", so the final piece is taken too: "a=1&b&c=x=y" sets a to
    // "1", b to an empty value and c to "x=y".
    for (std::size_t start = 0;;) {
        const std::size_t amp = query.find('&', start);
        const std::string_view piece = query.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        // Only the first "=" splits, and it does so before decoding, so an encoded "=" inside a
        // name or value does not count as a separator.
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            parameters.set(decodeURIComponent(piece), {});
        else
            parameters.set(decodeURIComponent(piece.substr(0, eq)),
                           decodeURIComponent(piece.substr(eq + 1)));
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return parameters;
}

std::optional<std::string> Link::queryParameter(std::string_view name) const {
    const QueryParameters parameters = queryParameters();
    const std::optional<std::string_view> value = parameters.get(name);
    if (!value)
        return std::nullopt;
    // The value is a view into the local parameters, so it has to be copied before they go.
    return std::string(*value);
}

void Link::replaceQuery(const QueryParameters& parameters) {
    const std::string_view href = getAttribute("href").value_or(std::string_view());
    const std::size_t hash = href.find('#');
    // The fragment keeps its "#", so it can be appended unchanged.
    const std::string_view fragment =
        hash == std::string_view::npos ? std::string_view() : href.substr(hash);
    const std::string_view beforeFragment = href.substr(0, hash);
    // Built in a string of its own, because the views above point into the attribute that
    // setAttribute replaces at the end.
    std::string target(beforeFragment.substr(0, beforeFragment.find('?')));
    bool first = true;
    for (const auto& [name, value] : parameters) {
        target += first ? '?' : '&';
        first = false;
        target += encodeURIComponent(name);
        // An empty value is written as the bare name, so "?a=" comes back as "?a"; both read as
        // the same parameter.
        if (!value.empty()) {
            target += '=';
            target += encodeURIComponent(value);
        }
    }
    target += fragment;
    setAttribute("href", target);
}

void Link::setQueryParameter(std::string_view name, std::string_view value) {
    QueryParameters parameters = queryParameters();
    parameters.set(name, value);
    replaceQuery(parameters);
}

void Link::removeQueryParameter(std::string_view name) {
    QueryParameters parameters = queryParameters();
    // When the last parameter goes, replaceQuery writes no "?" either.
    parameters.remove(name);
    replaceQuery(parameters);
}

} // namespace quill::dom
