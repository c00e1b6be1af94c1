/*
 * Exercises how elements store, look up, fold, filter and report attributes, and the layers built
 * on them: class lists, the data-* view and the named properties. Many tests change a small
 * element and compare the string from names(), which checks spelling, values and positions
 * together. Tests about reports attach a Recorder to the document and then read the events it has
 * collected. Tables of cases that need an element make a fresh one for each row, so no row depends
 * on what an earlier one left behind.
 */
#include "node_access.hpp"

#include <quill/dom/document.hpp>
#include <quill/dom/node.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace quill::dom;

namespace {

class AttributesTest : public quill::dom::testing::LeakCheckedTest {
protected:
};

// A document whose names fold to lower case, as loading without case sensitivity makes it.
Document lenientDocument() {
    return Document(std::string(), false, false);
}

// Entries are joined in stored order, so a moved, doubled or missing attribute changes the string:
// a set to 1 and then b set to 2 give "a=1;b=2;".
std::string names(const Element& e) {
    std::string s;
    for (const AttributeView& a : e.attributes())
        s += std::string(a.name) + "=" + std::string(a.value) + ";";
    return s;
}

// Records the attribute reports of a document.
struct Recorder {
    std::vector<DomMutationEvent> events;
    explicit Recorder(Document& doc) {
        // The observer captures this and stays in the document's list. A Recorder must therefore
        // keep its address while the document can still report, and the document must not be
        // changed once the Recorder is gone.
        doc.mutationObservers().push_back([this](DomMutationEvent e) { events.push_back(e); });
    }
};

// A lookup returns an optional, so a missing attribute (nullopt) and one set to "" can be told
// apart. The ASSERT stops the test before the next line would dereference an empty optional.
TEST_F(AttributesTest, AbsentIsDistinctFromEmpty) {
    Ref<Element> e = Element::create("img");
    EXPECT_EQ(e->getAttribute("alt"), std::nullopt);
    EXPECT_FALSE(e->hasAttribute("alt"));
    e->setAttribute("alt", "");
    ASSERT_TRUE(e->getAttribute("alt").has_value());
    EXPECT_EQ(*e->getAttribute("alt"), "");
    EXPECT_TRUE(e->hasAttribute("alt"));
    EXPECT_EQ(&e->removeAttribute("alt"), e.get());
    EXPECT_FALSE(e->hasAttribute("alt"));
}

TEST_F(AttributesTest, InsertionOrderAndReplacedValuesKeepTheirPlace) {
    Ref<Element> e = Element::create("p");
    // Setters return the element itself, which is what makes chaining work.
    e->setAttribute("a", "1").setAttribute("b", "2").setAttribute("c", "3");
    e->setAttribute("b", "two");
    EXPECT_EQ(names(*e), "a=1;b=two;c=3;");
    e->removeAttribute("b");
    EXPECT_EQ(names(*e), "a=1;c=3;");
    // A removed name has lost its place: setting b again appends it after c, whereas replacing the
    // value of a present b left it in the middle.
    e->setAttribute("b", "2");
    EXPECT_EQ(names(*e), "a=1;c=3;b=2;");
    for (int i = 0; i < 40; ++i) // grows past any first capacity
        e->setAttribute("k" + std::to_string(i), std::to_string(i));
    // The three attributes a, c and b plus k0 to k39 make 43. The first entry and the last one
    // added are then read back to show that growth kept both ends of the list.
    EXPECT_EQ(e->attributes().size(), 43u);
    EXPECT_EQ(e->attributes()[0].name, "a");
    EXPECT_EQ(e->getAttribute("k39"), "39");
}

TEST_F(AttributesTest, NamesFoldOnlyInLenientDocuments) {
    Document lenient = lenientDocument();
    Ref<Element> e = lenient.createElement("a");
    // Folding happens on storing as well as on lookup: the list holds "href", and any spelling in
    // later calls is folded before it is compared.
    e->setAttribute("HREF", "a");
    EXPECT_EQ(names(*e), "href=a;");
    EXPECT_EQ(e->getAttribute("Href"), "a");
    EXPECT_TRUE(e->hasAttribute("hREF"));
    e->setAttribute("\xC3\x84X", "1"); // "ÄX" folds by Unicode, not only ASCII
    EXPECT_EQ(e->getAttribute("\xC3\xA4x"), "1");
    e->removeAttribute("HrEf");
    EXPECT_EQ(names(*e), "\xC3\xA4x=1;");

    Document strict;
    // An element created without a document behaves like one from a strict document: HREF and href
    // are two attributes, and Href matches neither.
    for (Ref<Element> other : {strict.createElement("a"), Element::create("a")}) {
        other->setAttribute("HREF", "1").setAttribute("href", "2");
        EXPECT_EQ(names(*other), "HREF=1;href=2;");
        EXPECT_EQ(other->getAttribute("Href"), std::nullopt);
        other->removeAttribute("HREF");
        EXPECT_EQ(names(*other), "href=2;");
    }
}

TEST_F(AttributesTest, ScriptAddressesAreFilteredOnHrefAndSrc) {
    // The prefix is stripped repeatedly, and blanks before it go only together with a prefix.
    // "javascript: vbscript:X" loses the first prefix, then the blank with the second, leaving
    // "X", while "javascript: x" keeps its blank because no prefix follows it. Text in front that
    // is not white space, such as "x" or the byte FF, leaves the value unchanged, and so does a
    // blank inside the word or a missing colon.
    struct {
        const char* name;
        const char* value;
        const char* stored;
    } cases[] = {
        {"href", "JavaScript:alert(1)", "alert(1)"},
        {"src", "vbscript:x", "x"},
        {"title", "javascript:x", "javascript:x"},
        {"href", " javascript:x", "x"},
        {"href", "javascript:javascript:x", "x"},
        {"href", "javascript: vbscript:X", "X"},
        {"href", "javascript: x", " x"},
        {"href", "javascript:x ", "x "},
        {"href", "\xC2\xA0javascript:x", "x"},   // U+00A0
        {"href", "\xE3\x80\x80VBSCRIPT:x", "x"}, // U+3000
        {"href", "javascr\xC4\xB0pt:x", "x"},    // U+0130 lower-cases to "i"
        {"href", "javascript", "javascript"},
        {"href", "java script:x", "java script:x"},
        {"href", "xjavascript:y", "xjavascript:y"},
        {"href", "javascript:", ""},
        {"href", "JaVaScRiPt:AlErT", "AlErT"},
        {"HREF", "javascript:x", "x"}, // the lower-cased name decides
        {"Src", "javascript:x", "x"},
        {"srcset", "javascript:x", "javascript:x"},
        {"href",
         "\xFF"
         "javascript:x",
         "\xFF"
         "javascript:x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        Ref<Element> e = Element::create("a");
        e->setAttribute(c.name, c.value);
        // The lookup repeats the row's own spelling, because an element without a document stores
        // HREF unfolded even though the filter compares the lower-cased name.
        EXPECT_EQ(e->getAttribute(c.name), c.stored);
    }
}

TEST_F(AttributesTest, ChangesAreReported) {
    Document doc = lenientDocument();
    Ref<Element> e = doc.createElement("a");
    Recorder r(doc);
    // The report carries what was stored, not what was passed in: the name folded to "href" and
    // the value filtered to "x".
    e->setAttribute("HREF", "javascript:x");
    // Reads must add no report, so the set and the two removals account for the three events
    // expected below.
    e->getAttribute("href");
    e->hasAttribute("href");
    e->removeAttribute("Title"); // missing: still reported
    e->removeAttribute("href");
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[0].operation, DomMutationOperations::attributeSet);
    EXPECT_EQ(r.events[0].target, e);
    EXPECT_EQ(r.events[0].relatedString, "href");
    EXPECT_EQ(r.events[0].relatedString2, "x");
    EXPECT_FALSE(r.events[0].related);
    EXPECT_EQ(r.events[1].operation, DomMutationOperations::attributeRemoved);
    EXPECT_EQ(r.events[1].relatedString, "title");
    EXPECT_EQ(r.events[1].relatedString2, "");
    EXPECT_EQ(r.events[2].relatedString, "href");
}

TEST_F(AttributesTest, ArgumentsMayViewTheStoredStrings) {
    Document doc;
    Ref<Element> e = doc.createElement("p");
    Recorder r(doc);
    // The text has 36 characters. Dropping 2 leaves 34, and dropping 20 of those leaves 14, which
    // equals the original from position 22 on.
    const std::string longValue = "abcdefghijklmnopqrstuvwxyz0123456789";
    e->setAttribute("v", longValue);
    // The argument points into the very value being replaced, so the setter has to take its copy
    // before the old characters are released or overwritten.
    e->setAttribute("v", e->getAttribute("v")->substr(2)); // same block size
    EXPECT_EQ(e->getAttribute("v"), longValue.substr(2));
    e->setAttribute("v", e->getAttribute("v")->substr(20)); // smaller block
    EXPECT_EQ(e->getAttribute("v"), longValue.substr(22));
    // Here the view belongs to another attribute, v, while adding w may make the list grow; v's
    // characters must stay readable until they are copied.
    e->setAttribute("w", *e->getAttribute("v"));
    EXPECT_EQ(e->getAttribute("w"), longValue.substr(22));

    e->setAttribute("a-rather-long-attribute-name", "1");
    // Drops the reports of the sets above, so the one event counted next is the removal.
    r.events.clear();
    // Index 2 is the long name, after v and w. The argument views the name of the entry being
    // removed, yet the report must still carry it in full.
    e->removeAttribute(e->attributes()[2].name);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].relatedString, "a-rather-long-attribute-name");
    EXPECT_EQ(names(*e), "v=" + longValue.substr(22) + ";w=" + longValue.substr(22) + ";");
}

TEST_F(AttributesTest, RepeatedChangesDoNotGrowMemory) {
    Ref<Element> e = Element::create("p");
    // Value lengths run through 0 to 69 and the names through name0 to name6, so the pattern
    // repeats every 70 rounds. A name lives for four rounds: name0 is set in round 0 and removed
    // in round 4, where (4 + 3) % 7 is 0.
    auto churn = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            e->setAttribute("value", std::string(static_cast<std::size_t>(i % 70), 'x'));
            e->setAttribute("name" + std::to_string(i % 7), "v");
            e->removeAttribute("name" + std::to_string((i + 3) % 7));
        }
    };
    // A warm-up of 1000 rounds passes through the pattern fourteen times, so the region has
    // already taken what the pattern needs before it is measured. From then on, freed blocks have
    // to be reused: a small loss per round would add up over the next 100000.
    churn(1000);
    const std::size_t bytes = diagnostics::liveRegionBytes();
    churn(100000);
    EXPECT_EQ(diagnostics::liveRegionBytes(), bytes);
}

// Strings filled in directly (as the parser does) may be shared with other elements: changes
// must never hand them back for reuse. A block handed back has its first bytes overwritten at
// once, so the twin that shares the strings would show it.
TEST_F(AttributesTest, DirectlyFilledStringsAreNeverReused) {
    Document doc;
    Ref<Element> e = doc.createElement("p");
    Ref<Element> twin = doc.createElement("q");
    detail::Region& region = detail::NodeAccess::region(*e);
    // Copies text into a region block and returns a view with its length. No terminator is
    // written, so the result must not be used as a C string.
    auto put = [&](std::string_view text) {
        auto* p = static_cast<char*>(region.allocateBlock(text.size()));
        std::memcpy(p, text.data(), text.size());
        return std::string_view(p, text.size());
    };
    // The name "class" is a string literal and comes from no region at all, so it must not be
    // handed back either.
    const AttributeView filled[] = {
        {put("identifier"), put("a-fairly-long-identifier-value")},
        {"class", put("x y")},
        {put("title-attribute-name"), put("shared title of some length")}};
    // Each element gets its own array, but the entries in both arrays point at the same
    // characters.
    for (Element* target : {e.get(), twin.get()}) {
        auto* attrs = region.allocateArray<AttributeView>(3);
        std::copy(std::begin(filled), std::end(filled), attrs);
        detail::NodeAccess::setAttributeArray(*target, attrs, 3);
    }
    // A std::string copy taken before any change, because views into the twin would change along
    // with damaged characters.
    const std::string original = names(*twin);
    Ref<Element> copy = e->cloneNode(false);

    // Covers removing, replacing, appending and extending a class value in turn. Removing
    // identifier last deals with an entry whose value has been set since, while its name came with
    // the direct fill.
    e->removeAttribute("title-attribute-name");
    e->setAttribute("identifier", "another-fairly-long-value!!");
    e->setAttribute("new", "1").addClass("z");
    e->removeAttribute("identifier");
    EXPECT_EQ(names(*e), "class=x y z;new=1;");
    // The clone was taken before the changes to e, so it still has the three original attributes.
    // Changing it must disturb neither the twin nor e.
    copy->setAttribute("title-attribute-name", "t");
    copy->removeAttribute("identifier");
    EXPECT_EQ(names(*copy), "class=x y;title-attribute-name=t;");
    EXPECT_EQ(names(*twin), original);
}

TEST_F(AttributesTest, ClassesSplitAtSingleSpaces) {
    // Each space separates two pieces, so n spaces give n + 1 pieces and some may be empty: "nav
    // main" gives "nav", "" and "main". The empty value is the exception, with no pieces at all. A
    // tab is an ordinary character here.
    struct {
        const char* value;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},           {"a", {"a"}},      {"nav  main", {"nav", "", "main"}},
        {"a ", {"a", ""}},  {" a", {"", "a"}}, {" ", {"", ""}},
        {"a\tb", {"a\tb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Ref<Element> e = Element::create("p");
        e->className(c.value);
        EXPECT_EQ(e->className(), c.value);
        EXPECT_EQ(e->classes(), c.pieces);
        EXPECT_EQ(e->classNameList(), c.pieces);
    }
    // Without the attribute, the class readers answer as for an empty value, and asking must not
    // create the attribute.
    Ref<Element> bare = Element::create("p");
    EXPECT_EQ(bare->className(), "");
    EXPECT_TRUE(bare->classes().empty());
    EXPECT_FALSE(bare->hasAttribute("class"));
}

TEST_F(AttributesTest, HasClassMatchesWholePieces) {
    // The name is compared with one piece at a time, so "a b" cannot match although the value
    // contains that text. An empty name matches the empty piece between two spaces in "nav  main",
    // but nothing in an empty value.
    struct {
        const char* value;
        const char* name;
        bool has;
    } cases[] = {
        {"nav  main", "main", true},  {"nav  main", "nav", true}, {"nav  main", "ma", false},
        {"nav  main", "Main", false}, {"nav  main", "", true},    {"", "", false},
        {"a b", "a b", false},        {"x-y", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.name);
        Ref<Element> e = Element::create("p");
        e->className(c.value);
        EXPECT_EQ(e->hasClass(c.name), c.has);
    }
}

TEST_F(AttributesTest, AddAndRemoveClass) {
    // Adding appends the text as given, so "c d" brings two classes at once; removing takes out
    // every matching piece, so "a b a" becomes "b". Inner double spaces survive a removal, but the
    // leading space of " a b" does not. Adding a present name or removing an absent one must
    // neither change nor report anything.
    struct {
        const char* before; // null: no class attribute
        bool add;
        const char* name;
        const char* after;
        bool reported;
    } cases[] = {
        {nullptr, true, "x", "x", true},       {"", true, "x", "x", true},
        {"a b", true, "x", "a b x", true},     {"a b", true, "a", "a b", false},
        {"a b", true, "c d", "a b c d", true}, {"a b a", false, "a", "b", true},
        {"b", false, "a", "b", false},         {"a  b c", false, "c", "a  b", true},
        {" a b", false, "b", "a", true},       {"a", false, "a", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "(none)") + (c.add ? " + " : " - ") +
                     c.name);
        Document doc;
        Ref<Element> e = doc.createElement("p");
        if (c.before)
            e->setAttribute("class", c.before);
        // Attached after the starting value is set, so that this first change is not mistaken for
        // a report of the call under test.
        Recorder r(doc);
        Element& result = c.add ? e->addClass(c.name) : e->removeClass(c.name);
        EXPECT_EQ(&result, e.get());
        // Removing the last class leaves the attribute in place with an empty value: the expected
        // "" would not match nullopt.
        EXPECT_EQ(e->getAttribute("class"), c.after);
        EXPECT_EQ(!r.events.empty(), c.reported);
    }
}

TEST_F(AttributesTest, DataSetMapsCamelCaseNames) {
    Ref<Element> e = Element::create("div");
    // The view writes through to the element's attributes: userId becomes data-user-id, and get
    // applies the same mapping, so callers keep to the camel-case name.
    DataSet ds = e->dataset();
    EXPECT_EQ(ds.set("userId", "7"), "7");
    EXPECT_EQ(e->getAttribute("data-user-id"), "7");
    EXPECT_EQ(ds.get("userId"), "7");
    EXPECT_EQ(ds.get("missing"), std::nullopt);

    ds["fooBar"] = "x";
    EXPECT_EQ(e->getAttribute("data-foo-bar"), "x");
    // The type is spelled out because indexing returns a helper object that can be assigned to as
    // well as read; naming the optional makes it convert.
    const std::optional<std::string_view> viaIndex = ds["fooBar"];
    EXPECT_EQ(viaIndex, "x");
    EXPECT_EQ(ds["nothing"].value(), std::nullopt);
    // Passes a view of the stored value back to the setter that replaces it, so the value has to
    // survive its own replacement.
    EXPECT_EQ(ds.set("fooBar", *ds.get("fooBar")), "x");
}

TEST_F(AttributesTest, CamelToHyphenated) {
    // Each ASCII capital becomes a hyphen and its lower-case letter, even at the start, so "ABC"
    // gives "-a-b-c". Capitals outside ASCII pass through unchanged.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"fooBar", "foo-bar"},
        {"FooBar", "-foo-bar"},
        {"foo-bar", "foo-bar"},
        {"ABC", "-a-b-c"},
        {"", ""},
        {"\xC3\x84x", "\xC3\x84x"},
        {"a1Z", "a1-z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(camelToHyphenated(c.in), c.out) << c.in;
}

// Every named property: its attribute, its setter and its getter.
using Setter = std::optional<std::string_view> (Element::*)(std::optional<std::string_view>);
using Getter = std::optional<std::string_view> (Element::*)() const;
// Setter and getter share one name in Element; the types of the two members pick the right
// overload when the address is taken.
struct NamedProperty {
    const char* name;
    Setter set;
    Getter get;
};
// The one argument supplies both the attribute's text and the member's name, so it works only for
// properties whose method is spelled like their attribute.
#define QUILL_PROPERTY(name)                                                                       \
    { #name, &Element::name, &Element::name }
// Both tests below loop over this table, so an entry added here is checked for writing and for
// reading.
const NamedProperty kProperties[] = {
    QUILL_PROPERTY(src),  QUILL_PROPERTY(type),  QUILL_PROPERTY(alt),     QUILL_PROPERTY(href),
    QUILL_PROPERTY(rel),  QUILL_PROPERTY(value), QUILL_PROPERTY(name),    QUILL_PROPERTY(content),
    QUILL_PROPERTY(id),   QUILL_PROPERTY(width), QUILL_PROPERTY(height),  QUILL_PROPERTY(bgcolor),
    QUILL_PROPERTY(text), QUILL_PROPERTY(color), QUILL_PROPERTY(checked), QUILL_PROPERTY(selected),
};
#undef QUILL_PROPERTY

TEST_F(AttributesTest, ConvenienceProperties) {
    for (const NamedProperty& c : kProperties) {
        SCOPED_TRACE(c.name);
        Ref<Element> e = Element::create("x");
        // Passing nullopt makes the setter a plain read: it returns the current value and writes
        // nothing. Passing "" does store an empty value, as the later steps show.
        EXPECT_EQ(((*e).*c.set)(std::nullopt), std::nullopt);
        EXPECT_EQ(((*e).*c.set)("v"), "v");
        EXPECT_EQ(e->getAttribute(c.name), "v");
        EXPECT_EQ(((*e).*c.set)(std::nullopt), "v");
        EXPECT_EQ(((*e).*c.set)(""), "");
        EXPECT_TRUE(e->hasAttribute(c.name));
        // A count of one shows that the calls all reached the same attribute and left no stray
        // one.
        EXPECT_EQ(e->attributes().size(), 1u);
    }
    Ref<Element> a = Element::create("a");
    // The return value is the stored text, so it shows the filtering done on href.
    EXPECT_EQ(a->href("javascript:go()"), "go()");
}

TEST_F(AttributesTest, ConveniencePropertiesReadFromAConstElement) {
    for (const NamedProperty& c : kProperties) {
        SCOPED_TRACE(c.name);
        Ref<Element> e = Element::create("x");
        const Element& view = *e;
        EXPECT_EQ((view.*c.get)(), std::nullopt);
        // The getter must tell an empty attribute from a missing one, just as getAttribute does.
        e->setAttribute(c.name, "");
        EXPECT_EQ((view.*c.get)(), "");
        e->setAttribute(c.name, "v");
        EXPECT_EQ((view.*c.get)(), "v");
        EXPECT_EQ(e->attributes().size(), 1u);
    }
}

} // namespace
