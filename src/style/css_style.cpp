/*
 * Keeps CSS declarations in a list, filled from rule text or set one at a time, and looks them up
 * by name. read stores the written declarations and then expands the shorthands margin, padding,
 * border and outline into their sides; setProperty expands them too. expandShorthand stores each
 * side through setProperty, and that recursion stops there because a side name is no shorthand.
 * Sides made this way are marked as not explicit, so lookups find them while toString leaves them
 * out.
 */
#include "quill/dom/style.hpp"
#include "quill/dom/text.hpp"

#include "style_text.hpp"

#include <algorithm>
#include <array>

namespace quill::dom {

namespace detail {

// `from` must not be empty: an empty needle is found at offset 0 each time, nothing would be
// removed, and the loop would not end.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const std::size_t at = text.find(from);
        if (at == std::string_view::npos) {
            out += text;
            return out;
        }
        out += text.substr(0, at);
        out += to;
        text.remove_prefix(at + from.size());
    }
}

} // namespace detail

namespace {

constexpr std::string_view kImportant = "!important";

std::string joinImportant(std::string_view value) {
    return detail::replaceAll(value, "! important", kImportant);
}

// The constructor's cleaning: the importance marker goes, and is not recorded.
std::string cleanValue(std::string_view value) {
    if (value.find('!') == std::string_view::npos)
        return std::string(unicode::trim(value));
    // Trimming comes last because removing the marker exposes the space before it: "red
    // !important" becomes "red " and then "red".
    const std::string removed = detail::replaceAll(joinImportant(value), kImportant, {});
    return std::string(unicode::trim(removed));
}

} // namespace

CssStyle::CssStyle(std::string_view selectorText, std::string_view declarationText) {
    read(selectorText, declarationText);
}

void CssStyle::read(std::string_view selectorText, std::string_view declarationText) {
    const std::string_view selector = unicode::trim(selectorText);
    const std::string_view text = unicode::trim(declarationText);
    // Returning here leaves selectorText_ unset too, so a rule with an empty block reports no
    // selector.
    if (text.empty())
        return;
    selectorText_ = std::string(selector);
    styleSpecificity_ = ruleSpecificity(selectorText_);

    const std::size_t first = declarations_.size();
    detail::forEachPiece(text, ';', [&](std::string_view piece) {
        piece = unicode::trim(piece);
        // The first colon separates, so "a: b:c" has the value "b:c". Pieces without a colon are
        // dropped.
        const std::size_t colon = piece.find(':');
        if (piece.empty() || colon == std::string_view::npos)
            return;
        add({true, std::string(unicode::trim(piece.substr(0, colon))),
             cleanValue(piece.substr(colon + 1)), styleSpecificity_});
    });
    // Shorthands go last, so that they win over their sides wherever those were written.
    const std::size_t end = declarations_.size();
    // The bound is taken before expanding, so that sides appended by the loop are not visited
    // themselves.
    for (std::size_t i = first; i < end; ++i) {
        const Property declaration = declarations_[i]; // expansion may grow the list
        expandShorthand(declaration, styleSpecificity_);
    }
}

std::string CssStyle::toString() const {
    const bool rule = !selectorText_.empty();
    std::string out;
    if (rule) {
        out += selectorText_;
        out += " {";
    }
    for (const Property& d : declarations_) {
        if (!d.isExplicit)
            continue;
        out += rule ? "\n\t" : " ";
        out += d.name;
        out += ": ";
        out += d.value;
        out += ';';
    }
    if (rule)
        out += "\n}\n";
    return out;
}

Specificity CssStyle::ruleSpecificity(std::string_view) const {
    return {};
}

// Returns the first declaration of that name, or npos. Short lists are searched directly and
// longer ones through the index; both must agree on the first place, since read may store a name
// twice.
std::size_t CssStyle::firstNamed(std::string_view name) const {
    if (declarations_.size() <= kIndexFrom) {
        for (std::size_t i = 0; i < declarations_.size(); ++i)
            if (declarations_[i].name == name)
                return i;
        return npos;
    }
    const auto it = firstByName_.find(name);
    return it == firstByName_.end() ? npos : it->second;
}

// New declarations must go through here to keep the index complete. When the list first exceeds
// kIndexFrom all entries are indexed, afterwards just the new one. try_emplace ignores a name it
// already has, which preserves the first place, and stored positions stay right as long as entries
// are only appended.
void CssStyle::add(Property declaration) {
    declarations_.push_back(std::move(declaration));
    const std::size_t n = declarations_.size();
    if (n == kIndexFrom + 1)
        for (std::size_t i = 0; i < n; ++i)
            firstByName_.try_emplace(declarations_[i].name, i);
    else if (n > kIndexFrom + 1)
        firstByName_.try_emplace(declarations_.back().name, n - 1);
}

// The result views the stored string, so a later setProperty can leave it dangling.
std::optional<std::string_view> CssStyle::getPropertyValue(std::string_view name) const {
    const std::size_t at = firstNamed(name);
    if (at == npos)
        return std::nullopt;
    return std::string_view(declarations_[at].value);
}

// Returns the value without its importance marker, even when a stronger declaration keeps its
// place and nothing is stored.
std::string CssStyle::setProperty(std::string_view name, std::string_view value,
                                  Specificity specificity, bool isExplicit) {
    // Copies first: `name` and `value` may view declarations of this very style.
    std::string cleaned =
        value.find('!') == std::string_view::npos ? std::string(value) : joinImportant(value);
    if (cleaned.find(kImportant) != std::string::npos) {
        specificity = specificity.withImportance();
        cleaned = std::string(unicode::trim(detail::replaceAll(cleaned, kImportant, {})));
    }
    const std::size_t at = firstNamed(name);
    if (at != npos) {
        Property& existing = declarations_[at];
        // Only a strictly higher specificity resists; on a tie the later call wins.
        if (existing.specificity > specificity)
            return cleaned;
        existing.isExplicit = isExplicit;
        existing.value = cleaned;
        // Expanding may append to the list and move its elements, so a copy is passed instead of
        // the reference.
        const Property updated = existing;
        expandShorthand(updated, specificity);
        return cleaned;
    }
    add({isExplicit, std::string(name), cleaned, styleSpecificity_});
    const Property added = declarations_.back();
    expandShorthand(added, styleSpecificity_);
    return cleaned;
}

void CssStyle::expandShorthand(const Property& declaration, Specificity specificity) {
    const std::string& name = declaration.name;
    const bool box = name == "margin" || name == "padding";
    if (!box && name != "border" && name != "outline")
        return;
    const std::string base = name;
    const std::string value = declaration.value;
    // Because a side goes through setProperty, one that already has a higher specificity keeps its
    // own value.
    auto set = [&](std::string_view side, std::string_view sideValue) {
        setProperty(base + std::string(side), sideValue, specificity, false);
    };
    // These give the whole value to each side: "border: 1px solid" sets border-left to "1px
    // solid".
    if (!box) {
        for (std::string_view side : {"-left", "-right", "-top", "-bottom"})
            set(side, value);
        return;
    }
    // Counted before splitting because `parts` has four places: n spaces make n + 1 pieces, and a
    // fifth would be written past the end.
    const std::size_t count =
        static_cast<std::size_t>(std::count(value.begin(), value.end(), ' ')) + 1;
    if (count > 4)
        return;
    std::array<std::string_view, 4> parts;
    std::size_t n = 0;
    detail::forEachPiece(value, ' ', [&](std::string_view part) { parts[n++] = part; });
    // The box rule: a missing right repeats top, a missing bottom repeats top, a missing left
    // repeats right.
    const std::string_view top = parts[0];
    // For "1px 2px 3px" this gives top 1px, right 2px, bottom 3px and left 2px.
    const std::string_view right = n >= 2 ? parts[1] : top;
    const std::string_view bottom = n >= 3 ? parts[2] : top;
    const std::string_view left = n >= 4 ? parts[3] : right;
    if (n <= 2) {
        set("-left", left);
        set("-right", right);
        set("-top", top);
        set("-bottom", bottom);
    } else {
        set("-top", top);
        set("-right", right);
        set("-bottom", bottom);
        set("-left", left);
    }
}

} // namespace quill::dom
