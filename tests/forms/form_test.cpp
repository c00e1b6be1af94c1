// Forms: field values by kind of control, URL-encoded data, hidden inputs, labels and removal.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"
#include "support/tree_text.hpp"

#include <string>
#include <vector>

namespace {

using namespace quill::dom;
using quill::dom::testing::LeakCheckedTest;

// Checks how a Form reads, writes, encodes and removes its controls. Nearly every test wraps a
// piece of markup in a Fixture, acts on the form found there, and compares the form's children as
// one string made by contents(). Two tables drive the parameterized suites, one for setFieldValue
// and one for fieldValue; the FormTest cases cover what a table row can't hold, such as
// exceptions, mutation events and ownership. A document is built afresh for each case, so rows can
// be added or reordered freely.
class FormTest : public LeakCheckedTest {};

// A document whose body holds `markup`; `form` is its first form.
struct Fixture {
    explicit Fixture(std::string_view markup)
        : doc("<html><body>" + std::string(markup) + "</body></html>", false, false) {
        // The lookup reads `doc`, which is ready by now because it is set in the initializer list.
        form = refCast<Form>(doc.querySelector("form"));
        // Markup without a form stops the test here, so the tests can dereference `form` without a
        // check.
        if (!form)
            throw std::invalid_argument("no form in fixture");
    }
    // Declared before `form`, so it is destroyed after it: the reference to the form is released
    // while the document still exists.
    Document doc;
    Ref<Form> form;
};

// A node and its subtree in the compact notation.
std::string shape(const Element& node) {
    return quill::dom::testing::treeText(node, quill::dom::testing::TreeNotation::compact);
}

// The shapes of the form's children.
std::string contents(const Form& form) {
    std::string out;
    for (const Element& child : form.childNodes()) {
        // The space goes between children only, so a form without children gives an empty string.
        if (!out.empty())
            out += ' ';
        out += shape(child);
    }
    return out;
}

struct SetCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there.
    const char* name;
    std::string_view form; // the form's inner markup
    std::string_view field;
    // An absent value and an empty string are different inputs: a text input keeps its old value
    // for the first and is emptied by the second.
    std::optional<std::string_view> value;
    std::string_view after; // contents() afterwards
};

class SetFieldValue : public LeakCheckedTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetFieldValue, ChangesTheControlAsItsKindSays) {
    const SetCase& c = GetParam();
    Fixture f("<form>" + std::string(c.form) + "</form>");
    // Called without the third argument, so a row that names a field missing from its markup would
    // throw instead of creating it.
    f.form->setFieldValue(c.field, c.value);
    EXPECT_EQ(contents(*f.form), c.after);
}

// The first radio starts out checked, so each case also shows that the old check is taken away.
constexpr std::string_view radios = "<input type=radio name=r value=a checked>"
                                    "<input type=radio name=r value=b>"
                                    "<input type=radio name=r value=c>";
// One option has a value that differs from its text, and two have the same text and no value, so
// matching by value, matching by text and several matches can all be told apart.
constexpr std::string_view select = "<select name=s><option value=1>one</option>"
                                    "<option>two</option><option>two</option></select>";

// An absent value leaves a text input alone but clears a checkbox, radio group, select or
// textarea. A radio alone under its name acts like a checkbox: "zz" checks it although its value
// is "a". Several radios form a group, where only an equal value is checked. An option with a
// value attribute is compared by that and otherwise by its text, so "one" misses the option with
// value=1 and a new option is appended. The type is compared exactly, so CHECKBOX is written like
// a text input.
const SetCase setCases[] = {
    {"textInput", "<input name=t value=old>", "t", "new", "input[name=t value=new]"},
    {"textInputAbsentKeeps", "<input name=t value=old>", "t", std::nullopt,
     "input[name=t value=old]"},
    {"textInputEmpty", "<input name=t value=old>", "t", "", "input[name=t value=]"},
    {"inputWithoutType", "<input name=t>", "t", "v", "input[name=t value=v]"},
    {"checkboxChecks", "<input type=checkbox name=c>", "c", "yes",
     "input[type=checkbox name=c checked=checked]"},
    {"checkboxEmptyUnchecks", "<input type=checkbox name=c checked>", "c", "",
     "input[type=checkbox name=c]"},
    {"checkboxAbsentUnchecks", "<input type=checkbox name=c checked>", "c", std::nullopt,
     "input[type=checkbox name=c]"},
    {"singleRadioChecks", "<input type=radio name=r value=a>", "r", "zz",
     "input[type=radio name=r value=a checked=checked]"},
    {"typeComparedExactly", "<input type=CHECKBOX name=c>", "c", "yes",
     "input[type=CHECKBOX name=c value=yes]"},
    {"radioGroup", radios, "r", "b",
     "input[type=radio name=r value=a] input[type=radio name=r value=b checked=checked] "
     "input[type=radio name=r value=c]"},
    {"radioGroupNoMatch", radios, "r", "zz",
     "input[type=radio name=r value=a] input[type=radio name=r value=b] "
     "input[type=radio name=r value=c]"},
    {"radioGroupAbsentChecksNothing", radios, "r", std::nullopt,
     "input[type=radio name=r value=a] input[type=radio name=r value=b] "
     "input[type=radio name=r value=c]"},
    {"selectByValue", select, "s", "1",
     "select[name=s](option[value=1 selected=selected](\"one\") option(\"two\") "
     "option(\"two\"))"},
    {"selectByTextSelectsEveryMatch", select, "s", "two",
     "select[name=s](option[value=1](\"one\") option[selected=selected](\"two\") "
     "option[selected=selected](\"two\"))"},
    {"selectValueHidesText", select, "s", "one",
     "select[name=s](option[value=1](\"one\") option(\"two\") option(\"two\") "
     "option[selected=selected](\"one\"))"},
    {"selectAppendsMissingOption", "<select name=s><option value=1 selected>one</option></select>",
     "s", "z", "select[name=s](option[value=1](\"one\") option[selected=selected](\"z\"))"},
    {"selectAbsentSelectsNothing", "<select name=s><option value=1 selected>one</option></select>",
     "s", std::nullopt, "select[name=s](option[value=1](\"one\"))"},
    {"selectOptionsInGroups",
     "<select name=s><optgroup><option>a</option><option>b</option></optgroup></select>", "s", "b",
     "select[name=s](optgroup(option(\"a\") option[selected=selected](\"b\")))"},
    {"textarea", "<textarea name=ta>old<b>x</b></textarea>", "ta", "x < y",
     "textarea[name=ta](\"x < y\")"},
    {"textareaAbsentEmpties", "<textarea name=ta>old</textarea>", "ta", std::nullopt,
     "textarea[name=ta](\"\")"},
    {"otherElementsUnchanged", "<button name=b>B</button>", "b", "v", "button[name=b](\"B\")"},
    {"nameComparedExactly", "<input name=T value=1><input name=t value=2>", "t", "v",
     "input[name=T value=1] input[name=t value=v]"},
};

INSTANTIATE_TEST_SUITE_P(Forms, SetFieldValue, ::testing::ValuesIn(setCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, AMissingFieldIsCreatedOrRefused) {
    Fixture f("<form><input name=a></form>");
    // Caught by hand because the message, the qualified name and the source file are checked, not
    // just the type. FAIL() covers the case where nothing is thrown.
    try {
        f.form->setFieldValue("q", "1");
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "form field does not exist");
        EXPECT_EQ(e.qualifiedName(), "quill.dom.Error");
        EXPECT_EQ(e.sourceFile(), "form.cpp");
    }
    // The refused call has left the form as it was.
    EXPECT_EQ(contents(*f.form), "input[name=a]");

    // With the third argument true, a missing field is added as a hidden input at the end of the
    // form. An absent value leaves the value attribute out instead of writing an empty one.
    f.form->setFieldValue("q", "1", true);
    f.form->setFieldValue("n", std::nullopt, true);
    EXPECT_EQ(contents(*f.form),
              "input[name=a] input[name=q value=1 type=hidden] input[name=n type=hidden]");
    Element* created = f.form->lastChild();
    // This flag goes with the " />" ending in the markup below.
    EXPECT_TRUE(created->emptyElementTag());
    EXPECT_EQ(created->outerHTML(), "<input name=\"n\" type=\"hidden\" />");
    EXPECT_TRUE(created->ownerDocument() == f.doc);
    EXPECT_EQ(created->parentNode(), f.form.get());
}

struct ValueCase {
    const char* name;
    std::string_view form;
    std::string_view field;
    // Absent means that fieldValue returns no string at all, which the test tells apart from an
    // empty one.
    std::optional<std::string_view> value;
};

class FieldValue : public LeakCheckedTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(FieldValue, ReadsTheControlAsItsKindSays) {
    const ValueCase& c = GetParam();
    Fixture f("<form>" + std::string(c.form) + "</form>");
    const std::optional<std::string> got = f.form->fieldValue(c.field);
    // Presence is compared first, and the text only when both sides have one, so a mismatch is
    // reported without reading an empty optional.
    EXPECT_EQ(got.has_value(), c.value.has_value());
    if (got && c.value) {
        EXPECT_EQ(*got, *c.value);
    }
}

// An empty string stands for an unknown field, an unchecked checkbox, or a select or radio group
// with nothing chosen. An absent result means that the control, chosen option or checked radio has
// no value attribute, or that the element is no field, like the button. A checked checkbox whose
// value is missing or empty reads "checked". A single radio gives its value even when it isn't
// checked. For a select the option's text is not used: the selected "two" without a value reads as
// absent.
const ValueCase valueCases[] = {
    {"noSuchField", "<input name=a value=1>", "q", ""},
    {"textInput", "<input name=t value=v>", "t", "v"},
    {"inputWithoutValue", "<input name=t>", "t", std::nullopt},
    {"checkedCheckboxWithValue", "<input type=checkbox name=c value=yes checked>", "c", "yes"},
    {"checkedCheckboxWithoutValue", "<input type=checkbox name=c checked>", "c", "checked"},
    {"checkedCheckboxEmptyValue", "<input type=checkbox name=c value='' checked>", "c", "checked"},
    {"uncheckedCheckbox", "<input type=checkbox name=c value=yes>", "c", ""},
    {"singleRadioReadsValue", "<input type=radio name=r value=a>", "r", "a"},
    {"textarea", "<textarea name=ta>a<b>b</b>c</textarea>", "ta", "abc"},
    {"selectSelectedValue",
     "<select name=s><option value=1>one</option><option value=2 selected>two</option></select>",
     "s", "2"},
    {"selectSelectedWithoutValue", "<select name=s><option selected>two</option></select>", "s",
     std::nullopt},
    {"selectNoneSelected", "<select name=s><option value=1>one</option></select>", "s", ""},
    {"radioGroupChecked",
     "<input type=radio name=r value=a><input type=radio name=r value=b checked>", "r", "b"},
    {"radioGroupNoneChecked", "<input type=radio name=r value=a><input type=radio name=r value=b>",
     "r", ""},
    {"radioGroupCheckedWithoutValue",
     "<input type=radio name=r value=a><input type=radio name=r checked>", "r", std::nullopt},
    {"otherElementIsAbsent", "<button name=b value=v>B</button>", "b", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Forms, FieldValue, ::testing::ValuesIn(valueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, TheMarkupShowsTheValues) {
    Fixture f("<form><textarea name=ta>old</textarea><input type=checkbox name=c>"
              "<select name=s><option>a</option></select></form>");
    // Values are stored as plain text and escaped only in the markup: "x < y" appears with an
    // entity for its angle bracket, as does the ampersand in the hidden value. No option reads
    // "b", so the select gains one.
    f.form->setFieldValue("ta", "x < y");
    f.form->setFieldValue("c", "on");
    f.form->setFieldValue("s", "b");
    f.form->addHiddenValues("h", {"1 & 2"});
    EXPECT_EQ(
        f.form->innerHTML(),
        "<textarea name=\"ta\">x &lt; y</textarea>"
        "<input type=\"checkbox\" name=\"c\" checked=\"checked\" />"
        "<select name=\"s\"><option>a</option><option selected=\"selected\">b</option></select>"
        "<input type=\"hidden\" name=\"h\" value=\"1 &amp; 2\" />");
}

TEST_F(FormTest, SettingThenReadingRoundTrips) {
    Fixture f("<form><input type=checkbox name=c>"
              "<input type=radio name=r value=a><input type=radio name=r value=b>"
              "<select name=s><option>x</option><option>y</option></select></form>");
    // The word passed in isn't kept. It only checks the box, and a checked box without a value
    // attribute reads as "checked".
    f.form->setFieldValue("c", "yes");
    EXPECT_EQ(f.form->fieldValue("c"), "checked");
    f.form->setFieldValue("c", "");
    EXPECT_EQ(f.form->fieldValue("c"), "");
    f.form->setFieldValue("r", "b");
    EXPECT_EQ(f.form->fieldValue("r"), "b");
    // Selected by text; the option has no value attribute, so the value reads as absent.
    f.form->setFieldValue("s", "y");
    EXPECT_EQ(f.form->fieldValue("s"), std::nullopt);
}

TEST_F(FormTest, EncodedFormDataHasOnePairPerNameAtItsFirstPosition) {
    // Names and values are percent-encoded byte by byte: a space becomes %20, not a plus sign, and
    // the two UTF-8 bytes C3 A9 become %C3%A9. A repeated name gives one pair, read with the rules
    // for a group: the text inputs with 1 and 3 have nothing checked, so the result is "a=", while
    // the radios give the checked "y" at the place of the first. An absent value is written as an
    // empty one.
    const struct {
        std::string_view form;
        std::string_view data;
    } cases[] = {
        {"", ""},
        {"<p>no fields</p>", ""},
        {"<input name=q value='a b&c'>", "q=a%20b%26c"},
        {"<input name=q value='\xC3\xA9'>", "q=%C3%A9"},
        {"<input name=a value=1><input name=b value=2><input name=a value=3>", "a=&b=2"},
        {"<input type=radio name=r value=x><input name=b value=2>"
         "<input type=radio name=r value=y checked>",
         "r=y&b=2"},
        {"<input name=t>", "t="},
        {"<input name='a=b' value='+/?'>", "a%3Db=%2B%2F%3F"},
        {"<textarea name=ta>line\nnext</textarea>", "ta=line%0Anext"},
        {"<div><input name=inner value=1></div><input name=outer value=2>", "inner=1&outer=2"},
    };
    for (const auto& c : cases) {
        Fixture f("<form>" + std::string(c.form) + "</form>");
        EXPECT_EQ(f.form->encodedFormData(), c.data) << c.form;
    }
    // The form element is itself among the named elements, so its own name yields a pair. It has
    // no field value, hence "main=".
    Fixture named("<form name=main><input name=x value=1></form>");
    EXPECT_EQ(named.form->encodedFormData(), "main=&x=1");
}

TEST_F(FormTest, FieldElementsAreElementsOnly) {
    Fixture f("<form id=f>text<input name=a><p>more<input name=''><input name=a></p></form>");
    // Matches come in document order from any depth: the first is a child of the form, the second
    // sits inside the paragraph.
    const NodeList a = f.form->fieldElements("a");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].parentNode(), f.form.get());
    EXPECT_EQ(a[1].parentNode()->tagName(), "p");
    // An empty name matches the elements with an empty or absent name, never text nodes.
    std::string unnamed;
    for (const Element& e : f.form->fieldElements(""))
        unnamed += std::string(e.tagName()) + ' ';
    // The form is listed as well, since it has an id but no name; both inputs called "a" are left
    // out.
    EXPECT_EQ(unnamed, "form p input ");
    EXPECT_TRUE(f.form->fieldElements("b").empty());
}

TEST_F(FormTest, RemoveFieldElements) {
    // One radio is nested in a paragraph. Both radios go, while the paragraph around the second
    // one stays, now empty.
    Fixture group("<form><input type=radio name=r value=a><b>x</b>"
                  "<p><input type=radio name=r value=b></p></form>");
    group.form->removeFieldElements("r");
    EXPECT_EQ(contents(*group.form), "b(\"x\") p");

    // The empty name removes unnamed elements only: text stays, and so do named fields.
    Fixture unnamed("<form>lead<div><input name=keep>inner</div>tail<span></span></form>");
    // Holding a reference keeps the div alive after its removal, so its content can still be
    // examined.
    const Ref<Element> div = unnamed.doc.querySelector("div");
    unnamed.form->removeFieldElements("");
    EXPECT_EQ(contents(*unnamed.form), "\"lead\" \"tail\"");
    // The div leaves as a whole: its named input is neither removed from it nor moved up into the
    // form.
    EXPECT_EQ(shape(*div), "div(input[name=keep] \"inner\")");
    EXPECT_EQ(div->parentNode(), nullptr);

    // A form carrying the name and having no parent is skipped, not an error.
    Ref<Form> detached = Form::create(nullptr);
    detached->setAttribute("name", "f");
    detached->appendInput("f", "1", std::nullopt);
    detached->removeFieldElements("f");
    EXPECT_EQ(contents(*detached), "");
}

TEST_F(FormTest, HiddenValuesAndInputs) {
    Fixture f("<form></form>");
    // Makes one input per entry. An absent entry gives an input without a value attribute, an
    // empty string gives an empty attribute.
    f.form->addHiddenValues("h", {"1", std::nullopt, ""});
    EXPECT_EQ(contents(*f.form), "input[type=hidden name=h value=1] input[type=hidden name=h] "
                                 "input[type=hidden name=h value=]");
    // An absent name leaves the name attribute out. The reference returned is the appended input
    // itself, so it can be changed further.
    Element& input = f.form->appendInput(std::nullopt, "v", "text");
    EXPECT_EQ(shape(input), "input[value=v type=text]");
    EXPECT_TRUE(input.emptyElementTag());
    EXPECT_TRUE(input.ownerDocument() == f.doc);
    for (const Element& hidden : f.form->childNodes()) {
        EXPECT_TRUE(hidden.emptyElementTag());
        EXPECT_TRUE(hidden.ownerDocument() == f.doc);
    }
    // The three inputs called "h" are read as a group with nothing checked, so they give a single
    // pair with an empty value. The unnamed text input adds no pair.
    EXPECT_EQ(f.form->encodedFormData(), "h=");
}

TEST_F(FormTest, ChangesAreReportedToTheDocument) {
    Fixture f("<form><input name=t></form>");
    std::vector<std::string> seen;
    f.doc.mutationObservers().push_back([&](DomMutationEvent e) {
        // Each event is written as its operation number, a colon and the related string, which is
        // the attribute's name for a change of attribute and empty for an insertion.
        seen.push_back(std::to_string(static_cast<int>(e.operation)) + ":" + e.relatedString);
    });
    f.form->setFieldValue("t", "x");
    f.form->addHiddenValues("h", {"1"});
    f.form->appendInput("n", std::nullopt, std::nullopt);
    // Setting "t" reports its value attribute. addHiddenValues reports only the insertion, whereas
    // appendInput reports the name attribute first and then the insertion.
    EXPECT_EQ(seen, (std::vector<std::string>{"0:value", "2:", "0:name", "2:"}));
}

TEST_F(FormTest, LabelFor) {
    Fixture f("<form><label>none</label><label for=x>first</label><p><label for=x>second</label>"
              "</p><label for=y>other</label></form>");
    // Two labels point at "x"; the first in document order is returned, and the one nested in the
    // paragraph is passed over.
    const Ref<Element> label = f.form->labelFor("x");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->innerText(), "first");
    EXPECT_EQ(f.form->labelFor("y")->innerText(), "other");
    EXPECT_FALSE(f.form->labelFor("z"));
    // An empty id doesn't match the label that has no for attribute.
    EXPECT_FALSE(f.form->labelFor(""));
}

TEST_F(FormTest, FormsOfTheDocument) {
    Document doc("<html><body><form id=a></form><div><form id=b></form></div></body></html>", false,
                 false);
    const NodeList forms = doc.forms();
    // The form nested in the div counts too, and the list follows document order.
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[1].getAttribute("id"), "b");
    // The parser creates form elements as Form objects, which is what the cast in Fixture depends
    // on.
    EXPECT_NE(dynamic_cast<Form*>(&forms[0]), nullptr);
    // A new form belongs to the document from the start but has no parent, so it is not part of
    // the tree until it is inserted.
    Ref<Form> made = doc.newForm();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->tagName(), "form");
    EXPECT_TRUE(made->ownerDocument() == doc);
    EXPECT_FALSE(made->parentNode());
    EXPECT_TRUE(Document().forms().empty());
    EXPECT_TRUE(Form::create(&doc)->ownerDocument() == doc);
}

} // namespace
