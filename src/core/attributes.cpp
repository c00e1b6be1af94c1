#include "node_access.hpp"

#include "quill/dom/error.hpp"
#include "quill/dom/text.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quill::dom {

using detail::NodeAccess;
using detail::Region;

namespace {

constexpr std::size_t kMaxAttributes = UINT16_MAX;

// Arrays are sized so that capacity * entry size is the block handed back later.
std::uint16_t arrayCapacity(std::size_t needed) noexcept {
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(std::bit_ceil(std::max<std::size_t>(needed, 4)), kMaxAttributes));
}

// An owned array keeps its capacity in the entry before its first one: the node has no room
// for it.
AttributeView* allocateArray(Region& region, std::uint16_t capacity) {
    auto* block = static_cast<AttributeView*>(
        region.allocateBlock((std::size_t(capacity) + 1) * sizeof(AttributeView)));
    std::memcpy(static_cast<void*>(block), &capacity, sizeof capacity);
    return block + 1;
}

// The name as looked up: lower-cased in a lenient document. `storage` keeps a folded copy.
std::string_view foldName(const Element& e, std::string_view name, std::string& storage) {
    if (NodeAccess::lenientOwner(e) && unicode::hasUpper(name)) {
        storage = unicode::toLower(name);
        return storage;
    }
    return name;
}

bool equalsAsciiLowered(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i])
            return false;
    }
    return true;
}

bool isScriptAddressAttribute(std::string_view name) {
    // A name that lower-cases to "href" or "src" has at most four code points.
    if (name.size() > 16)
        return false;
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
        return equalsAsciiLowered(name, "href") || equalsAsciiLowered(name, "src");
    const std::string lower = unicode::toLower(name);
    return lower == "href" || lower == "src";
}

// Whether `text` at `pos` begins with the ASCII `prefix` after lower-casing each code point; on
// success `pos` is moved past the matched bytes.
bool matchesLowered(std::string_view text, std::size_t& pos, std::string_view prefix) {
    std::size_t at = pos;
    for (char expected : prefix) {
        if (at >= text.size())
            return false;
        const auto byte = static_cast<unsigned char>(text[at]);
        char32_t cp;
        if (byte < 0x80) {
            cp = byte;
            ++at;
        } else {
            try {
                cp = utf8::decode(text, at);
            } catch (const UtfError&) {
                return false;
            }
        }
        if (unicode::toLower(cp) != static_cast<char32_t>(expected))
            return false;
    }
    pos = at;
    return true;
}

// `value` without every leading "javascript:"/"vbscript:" prefix (each with the white space
// before it); the rest keeps its bytes.
std::string_view stripScriptPrefixes(std::string_view value) {
    for (;;) {
        std::size_t pos = static_cast<std::size_t>(unicode::trim(value).data() - value.data());
        if (!matchesLowered(value, pos, "javascript:") && !matchesLowered(value, pos, "vbscript:"))
            return value;
        value.remove_prefix(pos);
    }
}

} // namespace

namespace detail {

void NodeAccess::copyAttributes(const Element& from, Element& to) {
    const std::uint16_t n = from.attributeCount_;
    if (n == 0)
        return;
    Region& region = to.region();
    if (!from.attributesOwned_ && &from.region() == &to.region()) {
        // Strings nobody hands back can be shared within one region.
        auto* attrs = region.allocateArray<AttributeView>(n);
        std::copy_n(from.attributes_, n, attrs);
        setAttributeArray(to, attrs, n);
        return;
    }
    setOwnedAttributes(to, {from.attributes_, n});
}

std::uint16_t NodeAccess::attributeCapacity(const Element& e) noexcept {
    if (!e.attributesOwned_)
        return e.attributeCount_;
    std::uint16_t capacity;
    std::memcpy(&capacity, static_cast<const void*>(e.attributes_ - 1), sizeof capacity);
    return capacity;
}

void NodeAccess::freeAttributeArray(Element& e) noexcept {
    if (e.attributesOwned_)
        e.region().freeBlock(
            e.attributes_ - 1,
            std::bit_ceil((std::size_t(attributeCapacity(e)) + 1) * sizeof(AttributeView)));
}

void NodeAccess::setOwnedAttributes(Element& to, std::span<const AttributeView> attributes) {
    if (attributes.empty())
        return;
    if (attributes.size() > kMaxAttributes)
        throw Error("too many attributes");
    const auto n = static_cast<std::uint16_t>(attributes.size());
    Region& region = to.region();
    const std::uint16_t capacity = arrayCapacity(n);
    AttributeView* attrs = allocateArray(region, capacity);
    for (std::uint16_t i = 0; i < n; ++i)
        attrs[i] = {region.ownedCopy(attributes[i].name), region.ownedCopy(attributes[i].value)};
    to.attributes_ = attrs;
    to.attributeCount_ = n;
    to.attributesOwned_ = true;
}

} // namespace detail

std::optional<std::string_view> Element::getAttribute(std::string_view name) const {
    std::string folded;
    if (const AttributeView* a = NodeAccess::findAttribute(*this, foldName(*this, name, folded)))
        return a->value;
    return std::nullopt;
}

bool Element::hasAttribute(std::string_view name) const {
    std::string folded;
    return NodeAccess::findAttribute(*this, foldName(*this, name, folded)) != nullptr;
}

namespace detail {

AttributeView& NodeAccess::storeAttribute(Element& e, std::string_view key,
                                          std::string_view value) {
    Region& region = e.region();
    AttributeView* entry = NodeAccess::findAttribute(e, key);
    if (!entry && e.attributeCount_ == kMaxAttributes)
        throw Error("too many attributes");
    if (!e.attributesOwned_) {
        // Strings filled in by the parser may be views of the input, shared with other elements
        // or static: take a private copy once and never hand the old storage back.
        const std::uint16_t capacity =
            arrayCapacity(std::size_t(e.attributeCount_) + (entry ? 0 : 1));
        AttributeView* attrs = allocateArray(region, capacity);
        for (std::uint16_t i = 0; i < e.attributeCount_; ++i)
            attrs[i] = {region.ownedCopy(e.attributes_[i].name),
                        region.ownedCopy(e.attributes_[i].value)};
        if (entry)
            entry = attrs + (entry - e.attributes_);
        e.attributes_ = attrs;
        e.attributesOwned_ = true;
    }

    if (entry) {
        entry->value = region.replaceOwned(entry->value, value);
    } else {
        const AttributeView added{region.ownedCopy(key), region.ownedCopy(value)};
        if (e.attributeCount_ == attributeCapacity(e)) {
            const auto capacity = static_cast<std::uint16_t>(
                std::min<std::size_t>(std::size_t{attributeCapacity(e)} * 2, kMaxAttributes));
            AttributeView* attrs = allocateArray(region, capacity);
            std::copy_n(e.attributes_, e.attributeCount_, attrs);
            freeAttributeArray(e);
            e.attributes_ = attrs;
        }
        entry = e.attributes_ + e.attributeCount_++;
        *entry = added;
    }
    return *entry;
}

} // namespace detail

Element& Element::setAttribute(std::string_view name, std::string_view value) {
    std::string folded;
    const std::string_view key = foldName(*this, name, folded);
    if (isScriptAddressAttribute(key))
        value = stripScriptPrefixes(value);
    const AttributeView& entry = NodeAccess::storeAttribute(*this, key, value);
    notifyMutation(DomMutationOperations::attributeSet, entry.name, entry.value);
    return *this;
}

Element& Element::removeAttribute(std::string_view name) {
    std::string folded;
    const std::string_view key = foldName(*this, name, folded);
    AttributeView removed{};
    bool found = false;
    for (std::uint16_t i = 0; i < attributeCount_; ++i) {
        if (attributes_[i].name == key) {
            removed = attributes_[i];
            found = true;
            std::copy(attributes_ + i + 1, attributes_ + attributeCount_, attributes_ + i);
            --attributeCount_;
            break;
        }
    }
    // `key` may be a view of the removed name: hand its block back only after reporting.
    const bool owned = attributesOwned_;
    notifyMutation(DomMutationOperations::attributeRemoved, key);
    if (found && owned) {
        region().freeOwned(removed.name);
        region().freeOwned(removed.value);
    }
    return *this;
}

} // namespace quill::dom
