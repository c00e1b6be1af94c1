/*
 * Reads and writes the values of a form's fields, addressed by name, straight from the element
 * tree. Each access walks the form for the elements with that name, and their number decides the
 * meaning: one element is handled by its tag, while several act as a group in which the "checked"
 * attribute marks the current value. No field state is kept beside the tree, so changes made
 * elsewhere show in the next call. encodedFormData groups all names in one walk and applies the
 * same value rules to each group.
 */
#include "node_access.hpp"
#include "tree_walk.hpp"

#include "quill/dom/document.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/forms.hpp"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quill::dom {

using detail::NodeAccess;
using detail::Visit;
using detail::walkFixedTree;

namespace {

// Only elements can be fields: text and raw-source nodes have no name, and an absent name would
// otherwise make every one of them a field named "".
bool isNamed(const Element& node, std::string_view name) {
    if (!NodeAccess::isElementLike(node))
        return false;
    return node.getAttribute("name").value_or(std::string_view()) == name;
}

// Inputs whose state is the "checked" attribute, so that setting them must leave their "value"
// alone.
bool isCheckable(const Element& input) {
    const std::optional<std::string_view> type = input.getAttribute("type");
    return type == "radio" || type == "checkbox";
}

// Turns a view of an attribute into an owned string, keeping an absent attribute apart from an
// empty one.
std::optional<std::string> copy(std::optional<std::string_view> value) {
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

// The value a field with these elements has.
std::optional<std::string> valueOf(std::span<Element* const> fields) {
    if (fields.empty())
        return std::string();
    if (fields.size() > 1) {
        // The first checked element decides. If it has no "value" the result is nullopt, whereas a
        // group with nothing checked gives an empty string.
        for (Element* field : fields)
            if (field->hasAttribute("checked"))
                return copy(field->getAttribute("value"));
        return std::string();
    }
    Element& field = *fields.front();
    const std::string_view tag = field.tagName();
    if (tag == "input") {
        // Every type but a checkbox, a lone radio button included, gives its "value" whether
        // checked or not.
        if (field.getAttribute("type") != "checkbox")
            return copy(field.getAttribute("value"));
        if (!field.hasAttribute("checked"))
            return std::string();
        const std::optional<std::string_view> value = field.getAttribute("value");
        // A checked box with no value or an empty one still has to differ from an unchecked box,
        // which gives an empty string.
        return std::string(value && !value->empty() ? *value : "checked");
    }
    if (tag == "textarea")
        return field.innerText();
    if (tag == "select") {
        // Stays an empty string when no option is selected; a selected option without a "value"
        // attribute makes it nullopt.
        std::optional<std::string> selected = std::string();
        walkFixedTree(field, true, [&](Element& n, std::size_t) {
            if (n.tagName() != "option" || !n.hasAttribute("selected"))
                return Visit::into;
            selected = copy(n.getAttribute("value"));
            return Visit::stop;
        });
        return selected;
    }
    return std::nullopt;
}

// Selects every option equal to the value and deselects the rest. A null value deselects them all,
// and a value that no option has is added as a new selected option.
void selectOptions(Element& select, std::optional<std::string_view> value) {
    bool matched = false;
    // The options are gathered first, so no attribute changes while the walk is running.
    NodeList options;
    walkFixedTree(select, true, [&](Element& n, std::size_t) {
        if (n.tagName() == "option")
            options.push_back(n);
        return Visit::into;
    });
    for (Element& option : options) {
        bool match = false;
        if (value) {
            const std::optional<std::string_view> own = option.getAttribute("value");
            // An option without a "value" attribute is compared by its text; an empty attribute
            // counts as present and is compared as it is.
            match = own ? *own == *value : option.innerText() == *value;
        }
        if (match) {
            option.setAttribute("selected", "selected");
            matched = true;
        } else {
            option.removeAttribute("selected");
        }
    }
    if (matched || !value)
        return;
    select.appendNewChild("option", *value).setAttribute("selected", "selected");
}

} // namespace

Ref<Form> Form::create(const Document* ownerDocument) {
    if (!ownerDocument)
        return refCast<Form>(Element::create("form"));
    detail::DocumentData* d = NodeAccess::data(*ownerDocument);
    // The cast relies on createElement making a Form for the tag "form".
    return Ref<Form>(static_cast<Form*>(NodeAccess::createElement(*d->region, "form", d)));
}

NodeList Form::fieldElements(std::string_view name) {
    NodeList out;
    walkFixedTree(*this, true, [&](Element& n, std::size_t) {
        if (isNamed(n, name))
            out.push_back(n);
        return Visit::into;
    });
    return out;
}

// Sets a field by the rules valueOf reads it with. A missing field is an error unless
// createIfMissing asks for a hidden input; a lone element with another tag than textarea, input or
// select is left unchanged.
void Form::setFieldValue(std::string_view name, std::optional<std::string_view> value,
                         bool createIfMissing) {
    const NodeList fields = fieldElements(name);
    if (fields.empty()) {
        if (!createIfMissing)
            throw Error("form field does not exist");
        appendInput(name, value, "hidden");
        return;
    }
    if (fields.size() > 1) {
        // In a group the values stay and only the checks move: with values "a" and "b", setting
        // "b" checks the second and unchecks the first. A null value unchecks all.
        for (Element& field : fields) {
            if (value && field.getAttribute("value") == *value)
                field.setAttribute("checked", "checked");
            else
                field.removeAttribute("checked");
        }
        return;
    }
    Element& field = fields.front();
    const std::string_view tag = field.tagName();
    if (tag == "textarea") {
        field.innerText(value.value_or(std::string_view()));
    } else if (tag == "input") {
        // A lone box is not compared with the value: any non-empty text checks it, and null or
        // empty text unchecks it.
        if (isCheckable(field)) {
            if (value && !value->empty())
                field.setAttribute("checked", "checked");
            else
                field.removeAttribute("checked");
        } else if (value) {
            // Reached only with a value, so null leaves the old "value" in place, while for a
            // textarea null clears the text.
            field.setAttribute("value", *value);
        }
    } else if (tag == "select") {
        selectOptions(field, value);
    }
}

// Adds one input per value, in order, and leaves fields that already have this name as they are.
void Form::addHiddenValues(std::string_view name,
                           const std::vector<std::optional<std::string_view>>& values) {
    for (const std::optional<std::string_view>& value : values)
        appendNewChild("input", name, value);
}

std::optional<std::string> Form::fieldValue(std::string_view name) {
    // The temporary list lives until valueOf returns, and the result owns its text, so nothing
    // points into the list afterwards.
    return valueOf(fieldElements(name).pointers());
}

std::string Form::encodedFormData() {
    // One walk groups the fields by name as fieldElements finds them (an unnamed element joins the
    // group of ""), and lists the names that elements carry in the order of first appearance.
    struct Group {
        std::vector<Element*> fields;
        bool listed = false;
    };
    // The keys are views of attribute values, so the tree must not change while they are in use. A
    // std::map never moves its entries, which keeps the pointers in `order` valid as groups are
    // added.
    std::map<std::string_view, Group, std::less<>> groups;
    std::vector<const Group*> order;
    std::vector<std::string_view> names;
    walkFixedTree(*this, true, [&](Element& n, std::size_t) {
        if (!NodeAccess::isElementLike(n))
            return Visit::into;
        const std::optional<std::string_view> name = n.getAttribute("name");
        Group& group = groups[name.value_or(std::string_view())];
        group.fields.push_back(&n);
        // A group is listed once, at its first named element, so the "" group appears only if some
        // element carries an empty name attribute.
        if (name && !group.listed) {
            group.listed = true;
            order.push_back(&group);
            names.push_back(*name);
        }
        return Visit::into;
    });
    std::string out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i)
            out += '&';
        out += encodeURIComponent(names[i]);
        out += '=';
        // A field without a value still appears, as "name=" with nothing after it.
        out += encodeURIComponent(valueOf(order[i]->fields).value_or(std::string()));
    }
    return out;
}

Ref<Element> Form::labelFor(std::string_view id) {
    Element* found = nullptr;
    walkFixedTree(*this, true, [&](Element& n, std::size_t) {
        // An absent "for" differs from every id, the empty one included.
        if (n.tagName() != "label" || n.getAttribute("for") != id)
            return Visit::into;
        found = &n;
        return Visit::stop;
    });
    return Ref<Element>(found);
}

Element& Form::appendInput(std::optional<std::string_view> name,
                           std::optional<std::string_view> value,
                           std::optional<std::string_view> type) {
    // The Ref keeps the new element alive until appendChild has put it into the form.
    Ref<Element> input(
        NodeAccess::createElement(NodeAccess::region(*this), "input", NodeAccess::owner(*this)));
    if (name)
        input->setAttribute("name", *name);
    if (value)
        input->setAttribute("value", *value);
    if (type)
        input->setAttribute("type", *type);
    return appendChild(input);
}

void Form::removeFieldElements(std::string_view name) {
    // The list is complete before the first removal, so removing nodes cannot disturb the search.
    const NodeList fields = fieldElements(name);
    for (Element& field : fields) {
        Element* parent = field.parentNode();
        // Skips a field that has no parent or that its parent does not list among its children.
        if (parent && NodeAccess::indexOf(*parent, field) != NodeAccess::npos)
            parent->removeChild(Ref<Element>(field));
    }
}

} // namespace quill::dom
