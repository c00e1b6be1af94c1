// Names and namespaces read from the xmlns declarations in scope, and the queries built on them.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>
#include <string_view>

namespace {

using namespace quill::dom;
using quill::dom::testing::LeakCheckedTest;

// The same two addresses are written out again inside the markup below and must stay equal to
// these constants, because namespaces are compared as plain strings.
constexpr std::string_view kmlNs = "http://www.opengis.net/kml/2.2";
constexpr std::string_view gxNs = "http://www.google.com/kml/ext/2.2";

// Every element carries an id, so results can be named.
constexpr std::string_view kml =
    R"(<kml:kml id="root" xmlns:kml="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">
 <kml:Document id="doc">
  <kml:Folder id="f1" gx:drawOrder="1"><kml:name id="n1">One</kml:name>
   <gx:Tour id="tour"><gx:name id="gxn">a tour</gx:name></gx:Tour>
   <kml:Folder id="f2"><kml:name id="n2">Two</kml:name></kml:Folder>
  </kml:Folder>
  <Folder id="f3" xmlns="http://www.opengis.net/kml/2.2"><name id="n3">Three</name>
   <Folder id="f4" xmlns=""><name id="n4">Four</name></Folder>
  </Folder>
  <x:Folder id="f5" xmlns:x="urn:other"><x:name id="n5">Five</x:name></x:Folder>
  <kml:Folder id="f6" xmlns:kml="urn:rebound"><kml:name id="n6">Six</kml:name></kml:Folder>
  <y:Folder id="f7"><name id="n7">Seven</name></y:Folder>
  <xml:Folder id="f8"/>
 </kml:Document>
</kml:kml>)";

// The helper lives in the unnamed namespace, so it does not clash at link time with the one of the
// same name in the selector tests.
std::string ids(const NodeList& nodes) {
    std::string out;
    for (Element& n : nodes) {
        if (!out.empty())
            out += ' ';
        out += n.getAttribute("id").value_or(n.tagName());
    }
    return out;
}

// An empty optional means that the element has no prefix or no namespace, which is a different
// expectation from an empty string.
struct NameCase {
    std::string_view id;
    std::string_view localName;
    std::optional<std::string_view> prefix;
    std::optional<std::string_view> namespaceURI;
};

// NameCase has no PrintTo overload, so the expectations add the id to their messages to tell which
// row failed.
class ElementNames : public LeakCheckedTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ElementNames, ComeFromTheDeclarationsInScope) {
    const NameCase& c = GetParam();
    Document doc{std::string(kml), true, true};
    const Ref<Element> e = doc.getElementById(c.id);
    // ASSERT ends the test here if the id is not found, before the null reference would be used in
    // the lines that follow.
    ASSERT_TRUE(e) << c.id;
    EXPECT_EQ(e->localName(), c.localName) << c.id;
    EXPECT_EQ(e->prefix(), c.prefix) << c.id;
    EXPECT_EQ(e->namespaceURI(), c.namespaceURI) << c.id;
}

// To follow n4 outwards: f4 sets xmlns="" and so ends the default that f3 declared, leaving no
// namespace. For f7 the prefix y is still split off although nothing declares it. The xml prefix
// of f8 needs no declaration, as it is bound by the XML namespaces standard.
INSTANTIATE_TEST_SUITE_P(
    Kml, ElementNames,
    ::testing::Values(
        NameCase{"root", "kml", "kml", kmlNs}, NameCase{"f1", "Folder", "kml", kmlNs},
        NameCase{"tour", "Tour", "gx", gxNs},
        NameCase{"f3", "Folder", std::nullopt, kmlNs},      // its own default declaration
        NameCase{"n3", "name", std::nullopt, kmlNs},        // inherited
        NameCase{"n4", "name", std::nullopt, std::nullopt}, // xmlns="" undeclares the default
        NameCase{"n5", "name", "x", "urn:other"},
        NameCase{"n6", "name", "kml", "urn:rebound"}, // the nearest declaration wins
        NameCase{"f7", "Folder", "y", std::nullopt},  // an undeclared prefix: no namespace
        NameCase{"n7", "name", std::nullopt, std::nullopt},
        NameCase{"f8", "Folder", "xml", "http://www.w3.org/XML/1998/namespace"}));

TEST(Namespaces, LenientDocumentsNeverSplitNames) {
    // Both flags are false, so the colon is an ordinary character in the tag name. An unprefixed
    // xmlns still counts: the circle takes its namespace from the svg element around it, while
    // rect, with no declaration above it, falls back to the XHTML one.
    Document doc{"<html><body><svg:rect id=\"r\"></svg:rect>"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle id=\"c\"></circle></svg>"
                 "</body></html>",
                 false, false};
    const Ref<Element> rect = doc.getElementById("r");
    EXPECT_EQ(rect->localName(), "svg:rect");
    EXPECT_EQ(rect->prefix(), std::nullopt);
    EXPECT_EQ(rect->namespaceURI(), "http://www.w3.org/1999/xhtml");
    EXPECT_EQ(doc.getElementById("c")->namespaceURI(), "http://www.w3.org/2000/svg");
}

TEST(Namespaces, DetachedNodesAndOtherKinds) {
    const Ref<Element> e = Element::create("a:b");
    EXPECT_EQ(e->localName(), "b");
    EXPECT_EQ(e->prefix(), "a");
    // The prefix is split off even without a document, but nothing declares it yet, so there is no
    // namespace.
    EXPECT_EQ(e->namespaceURI(), std::nullopt);
    // The element's own declaration is in scope for itself. The answer changes on an existing
    // element, so the namespace follows the current attributes and is not fixed at creation.
    e->setAttribute("xmlns:a", "urn:a");
    EXPECT_EQ(e->namespaceURI(), "urn:a");
    EXPECT_EQ(e->lookupNamespaceURI("a"), "urn:a");
    EXPECT_EQ(e->lookupNamespaceURI("xmlns"), "http://www.w3.org/2000/xmlns/");
    // An empty optional asks for the default namespace, and declaring the prefix a does not set
    // one.
    EXPECT_EQ(e->lookupNamespaceURI(std::nullopt), std::nullopt);
    // Names that only look prefixed keep their tag name whole.
    for (std::string_view tag : {":a", "a:", "#text"}) {
        // The three tags have nothing before the colon, nothing after it, or no colon at all, so
        // none of them can be divided into a prefix and a local name.
        const Ref<Element> odd = Element::create(tag);
        EXPECT_EQ(odd->localName(), tag);
        EXPECT_EQ(odd->prefix(), std::nullopt);
    }
    Document doc;
    const Ref<TextNode> text = doc.createTextNode("x");
    EXPECT_EQ(text->localName(), "#text");
    EXPECT_EQ(text->namespaceURI(), std::nullopt);
}

// An empty optional and "" both ask for elements in no namespace, whereas "*" accepts any
// namespace, including none.
struct TagNsCase {
    std::optional<std::string_view> ns;
    std::string_view localName;
    std::string_view expected;
};

class TagNameNS : public LeakCheckedTest, public ::testing::WithParamInterface<TagNsCase> {};

TEST_P(TagNameNS, FindsByNamespaceAndLocalName) {
    const TagNsCase& c = GetParam();
    Document doc{std::string(kml), true, true};
    EXPECT_EQ(ids(doc.getElementsByTagNameNS(c.ns, c.localName)), c.expected);
}

// The URI decides, not the prefix as written: f3 has no prefix yet is found under the KML
// namespace, while f6 is written kml:Folder but rebinds that prefix and is left out. The last row
// is empty because a local name does not include the prefix.
INSTANTIATE_TEST_SUITE_P(
    Kml, TagNameNS,
    ::testing::Values(TagNsCase{kmlNs, "Folder", "f1 f2 f3"}, TagNsCase{kmlNs, "name", "n1 n2 n3"},
                      TagNsCase{"*", "Folder", "f1 f2 f3 f4 f5 f6 f7 f8"},
                      TagNsCase{std::nullopt, "Folder", "f4 f7"}, TagNsCase{"", "name", "n4 n7"},
                      TagNsCase{gxNs, "*", "tour gxn"}, TagNsCase{"urn:other", "*", "f5 n5"},
                      TagNsCase{kmlNs, "kml:Folder", ""}));

struct SelectorCase {
    std::string_view selector;
    std::string_view expected;
    // The default value lets most rows give two strings and leave the flag out.
    bool defaultKml = false;
};

void PrintTo(const SelectorCase& c, std::ostream* os) {
    *os << '"' << c.selector << '"';
}

class NamespaceSelectors : public LeakCheckedTest,
                           public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(NamespaceSelectors, MatchByPrefixMap) {
    const SelectorCase& c = GetParam();
    Document doc{std::string(kml), true, true};
    // These prefixes belong to the query and not to the document, which uses kml where this map
    // says k, so a match has to go through the URI. Mapping "none" to an empty string makes it
    // mean no namespace.
    css::NamespacePrefixes prefixes{
        {"k", std::string(kmlNs)}, {"gx", std::string(gxNs)}, {"none", ""}};
    // The empty key sets the default namespace for unprefixed type selectors. It narrows "*" as
    // well, as the row with eight ids shows.
    if (c.defaultKml)
        prefixes[""] = kmlNs;
    EXPECT_EQ(ids(css::querySelectorAll(doc, c.selector, prefixes)), c.expected) << c.selector;
}

// In the last row f1 drops out because f3 is a later sibling of the same type. The siblings f5 to
// f8 are each in a different namespace or none, so each is the last of its own type, and f2 and f4
// are the sole folders inside their parents.
INSTANTIATE_TEST_SUITE_P(
    Kml, NamespaceSelectors,
    ::testing::Values(
        SelectorCase{"k|Folder", "f1 f2 f3"}, SelectorCase{"k|Folder > k|name", "n1 n2 n3"},
        SelectorCase{"*|Folder", "f1 f2 f3 f4 f5 f6 f7 f8"},
        SelectorCase{"Folder", "f1 f2 f3 f4 f5 f6 f7 f8"}, // no default namespace: any
        SelectorCase{"Folder", "f1 f2 f3", true},
        SelectorCase{"*", "root doc f1 n1 f2 n2 f3 n3", true}, SelectorCase{"|Folder", "f4 f7"},
        SelectorCase{"none|name", "n4 n7"}, SelectorCase{"gx|*", "tour gxn"},
        SelectorCase{"k|*:has(> gx|Tour)", "f1"}, SelectorCase{"[gx|drawOrder]", "f1"},
        SelectorCase{"[*|drawOrder]", "f1"},
        SelectorCase{"[drawOrder]", ""}, // an unprefixed name is an attribute in no namespace
        SelectorCase{"[|id=f2]", "f2"},
        SelectorCase{"[xmlns]", ""}, // declarations are in the xmlns namespace
        SelectorCase{"[*|xmlns]", "f3 f4"},
        // An element's type is its namespace and local name: f1 and f3 are of one type.
        SelectorCase{"k|Folder:nth-of-type(2)", "f3"},
        SelectorCase{"Folder:last-of-type", "f2 f3 f4 f5 f6 f7 f8"}));

} // namespace
