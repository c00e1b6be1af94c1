/*
 * Exercises the array behind an element's child list: where insertions and removals make or use
 * free room, when a child's recorded position may be relied on, and how long white space from a
 * strict load stays unexpanded. The tests change the list directly through ChildArray and look at
 * the outcome through children() and the array's header. Reading can itself change this state: a
 * search rewrites recorded positions and children() turns stored text into nodes, so the order of
 * the checks matters.
 */
#include <quill/dom/css.hpp>
#include <quill/dom/document.hpp>
#include <quill/dom/node.hpp>

#include "child_list.hpp"

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <functional>
#include <string>
#include <vector>

using namespace quill::dom;
using detail::ChildArray;

namespace {

class ChildListTest : public quill::dom::testing::LeakCheckedTest {
protected:
    // A detached root with children named c0, c1, ... appended one by one.
    static Ref<Element> rootWith(int count) {
        Ref<Element> root = Element::create("root");
        // The temporary Ref ends with the statement, so from then on the list itself keeps the
        // child alive.
        for (int i = 0; i < count; ++i)
            root->appendChild(Element::create("c" + std::to_string(i)));
        return root;
    }
    static std::vector<std::string> names(const Element& e) {
        std::vector<std::string> out;
        for (const Element& child : e.children())
            out.emplace_back(child.tagName());
        return out;
    }
    // Every child's recorded position names its index, so no lookup has to search.
    static void expectPositionsRecorded(const Element& e) {
        // Asks recordedIndex and not indexOf, because a search by indexOf would write fresh
        // positions and so hide stale ones.
        for (std::size_t i = 0; i < ChildArray::childCount(e); ++i)
            EXPECT_EQ(ChildArray::recordedIndex(e, *ChildArray::child(e, i)), i) << "child " << i;
    }
};

TEST_F(ChildListTest, InsertingNearTheFrontOfALongListLeavesRoomThere) {
    // Free room in front appears from 8 children on, and only for an index in the front half. With
    // 8 children, index 3 lies below half of 8 and makes room, while index 4 does not; with 7 even
    // a prepend just shifts.
    struct Case {
        int count;
        std::size_t index;
        bool frontRoom;
    } cases[] = {
        {7, 0, false}, // short lists just shift
        {8, 0, true},  // prepending
        {8, 3, true},  // after an early child
        {8, 4, false}, // the back half shifts the back
        {20, 19, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", index " + std::to_string(c.index));
        Ref<Element> root = rootWith(c.count);
        Ref<Element> added = Element::create("new");
        ChildArray::insertChildAt(*root, c.index, *added);
        // A front above zero means that free slots lie before the first child. Indexes passed to
        // ChildArray and children() still count from the first child, not from the first slot.
        EXPECT_EQ(ChildArray::childHeader(*root).front > 0, c.frontRoom);
        EXPECT_EQ(root->children()[c.index].tagName(), "new");
        EXPECT_EQ(ChildArray::childCount(*root), static_cast<std::uint32_t>(c.count + 1));
        // Erasing the new child must restore the list, whether or not front room was left; a
        // freshly built list serves for comparison.
        ChildArray::eraseChildAt(*root, c.index);
        EXPECT_EQ(names(*rootWith(c.count)), names(*root));
    }
}

TEST_F(ChildListTest, InsertionsNearTheFrontUseItsRoomAndKeepOrderAndPositions) {
    Ref<Element> root = rootWith(8);
    std::vector<Ref<Element>> added;
    // Even rounds prepend and odd rounds insert at index 2. The first three give p0 c0, then p0 c0
    // p1, then p2 p0 c0 p1, each followed by the remaining children.
    for (int i = 0; i < 6; ++i) {
        added.push_back(Element::create("p" + std::to_string(i)));
        ChildArray::insertChildAt(*root, i % 2 ? 2 : 0, *added.back()); // 2: the first two move
    }
    EXPECT_EQ(names(*root), (std::vector<std::string>{"p4", "p2", "p5", "p0", "p3", "c0", "p1",
                                                      "c1", "c2", "c3", "c4", "c5", "c6", "c7"}));
    expectPositionsRecorded(*root);
}

TEST_F(ChildListTest, PositionsStayTrueAfterRemovalsAtTheFront) {
    Ref<Element> root = rootWith(16);
    for (int removed = 1; removed <= 6; ++removed) {
        // Alternates between index 1 and index 0, so c1, c0, c3, c2, c5 and c4 go in that order
        // and c6 ends up first. Checking after each removal also catches a position that is wrong
        // only for a while.
        ChildArray::eraseChildAt(*root, static_cast<std::size_t>(removed % 2)); // first or second
        SCOPED_TRACE("after " + std::to_string(removed) + " removals");
        expectPositionsRecorded(*root);
    }
    EXPECT_GT(ChildArray::childHeader(*root).front, 0u) << "the front moved, not the nodes";
    EXPECT_EQ(names(*root), (std::vector<std::string>{"c6", "c7", "c8", "c9", "c10", "c11", "c12",
                                                      "c13", "c14", "c15"}));
}

TEST_F(ChildListTest, ARecordedPositionIsTrustedOnlyWhereItHolds) {
    Ref<Element> root = rootWith(12);
    // This is c10, which will be behind the insertion point and so gets shifted.
    Element& late = root->children()[10];
    ASSERT_EQ(ChildArray::recordedIndex(*root, late), 10u);

    // An insertion in the back half shifts the later nodes without noting it.
    Ref<Element> added = Element::create("new");
    // Index 6 of 12 is in the back half, so c10 moves to 11 while its record still says 10, a slot
    // that now holds c9. The mismatch is what makes recordedIndex answer npos.
    ChildArray::insertChildAt(*root, 6, *added);
    EXPECT_EQ(ChildArray::recordedIndex(*root, late), ChildArray::npos);
    // A search finds it and notes every child's position.
    EXPECT_EQ(ChildArray::indexOf(*root, late), 11u);
    // Must come after the indexOf call above, whose search repaired the records that the insertion
    // had left stale.
    expectPositionsRecorded(*root);

    // A node in two lists names neither: both are searched.
    Ref<Element> other = rootWith(3);
    // Appending here does not take the node out of root's list, so it now sits at 11 in root and
    // at 3 in other. One record cannot serve both lists.
    other->appendChild(Ref<Element>(&late));
    EXPECT_EQ(ChildArray::recordedIndex(*root, late), ChildArray::npos);
    EXPECT_EQ(ChildArray::recordedIndex(*other, late), ChildArray::npos);
    EXPECT_EQ(ChildArray::indexOf(*root, late), 11u);
    EXPECT_EQ(ChildArray::indexOf(*other, late), 3u);

    // A node in no list of root's is not found.
    EXPECT_EQ(ChildArray::indexOf(*root, *other), ChildArray::npos);
    EXPECT_EQ(ChildArray::recordedIndex(*root, *other), ChildArray::npos);
}

TEST_F(ChildListTest, SpliceReplacesARangeAndRecordsTheNewPositions) {
    Ref<Element> root = rootWith(10);
    Ref<Element> x = Element::create("x");
    Ref<Element> y = Element::create("y");
    // The array holds bare pointers; x and y keep the nodes alive while they are spliced in and
    // after the list is cleared.
    Element* const nodes[] = {x.get(), y.get()};
    // Starting at index 2, three children (c2, c3, c4) give way to two, so c5 moves from 5 to 4
    // and nine children remain.
    ChildArray::spliceChildren(*root, 2, 3, nodes);
    EXPECT_EQ(names(*root),
              (std::vector<std::string>{"c0", "c1", "x", "y", "c5", "c6", "c7", "c8", "c9"}));
    EXPECT_EQ(ChildArray::recordedIndex(*root, *x), 2u);
    EXPECT_EQ(ChildArray::recordedIndex(*root, *y), 3u);
    ChildArray::clearChildList(*root);
    EXPECT_EQ(ChildArray::childCount(*root), 0u);
}

// White space between elements of a strict load stays a stored run while only element readers
// and writers touch the list: what keeps an indented file small. Any reader that hands out a
// child gets nodes, in place.
TEST_F(ChildListTest, WhiteSpaceRunsStayStoredUntilAChildIsHandedOut) {
    // Folder holds two elements with white space before, between and after them, one run with a
    // carriage return and a tab. Expanded, that makes five children.
    const std::string text = "<kml>\n  <Folder>\n    <name>A</name>\r\n\t<Placemark/>\n  "
                             "</Folder>\n</kml>";
    using Read = std::function<void(const Document&)>;
    // Each reader here must do its work without expanding the runs, even those that depend on
    // neighbours or positions, such as "name + *" and ":first-child".
    const struct {
        const char* what;
        Read read;
    } keepRuns[] = {
        {"getElementsByTagName", [](const Document& d) { d.getElementsByTagName("Placemark"); }},
        {"getElementById", [](const Document& d) { d.root()->getElementById("x"); }},
        {"dialect query", [](const Document& d) { d.root()->querySelectorAll("Folder > name"); }},
        {"sibling query", [](const Document& d) { d.root()->querySelectorAll("name + *"); }},
        {"position query",
         [](const Document& d) { d.root()->querySelectorAll("Placemark:first-child"); }},
        {"standard selector",
         [](const Document& d) {
             css::querySelectorAll(*d.root(), "Folder > :last-child:not(:empty)");
         }},
        {"toString", [](const Document& d) { (void)d.toString(); }},
        {"innerText", [](const Document& d) { (void)d.root()->innerText(); }},
        {"elementChildren", [](const Document& d) { d.root()->elementChildren(); }},
    };
    for (const auto& c : keepRuns) {
        SCOPED_TRACE(c.what);
        // A fresh load for each reader, since one that expanded the runs would spoil the check for
        // those after it.
        const Document doc(text, true, true);
        c.read(doc);
        // This lookup is itself in the table, so using it to find Folder does not disturb what is
        // checked next.
        const Element& folder = *doc.getElementsByTagName("Folder").begin();
        EXPECT_TRUE(ChildArray::holdsTextRuns(*doc.root()));
        EXPECT_TRUE(ChildArray::holdsTextRuns(folder));
    }

    const Document doc(text, true, true);
    // Taken while the runs are still stored, so the comparison at the end can show that expanding
    // them changes nothing in the output.
    const std::string written = doc.toString();
    const Element& folder = *doc.getElementsByTagName("Folder").begin();
    // This call to children() is what expands Folder's runs. The root's list has not been read
    // this way and must keep its own.
    ASSERT_EQ(folder.children().size(), 5u);
    EXPECT_FALSE(ChildArray::holdsTextRuns(folder));
    EXPECT_TRUE(ChildArray::holdsTextRuns(*doc.root())); // only the list read
    const std::vector<std::string> texts = {"\n    ", "\r\n\t", "\n  "};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Texts and elements alternate, so the three runs are at 0, 2 and 4, with name at 1 and
        // Placemark at 3.
        const Element& node = folder.children()[2 * i];
        EXPECT_EQ(node.nodeType(), static_cast<int>(NodeType::Text));
        EXPECT_EQ(node.nodeValue(), texts[i]);
        EXPECT_EQ(node.parentNode(), &folder);
        // The new text nodes must be complete members of the tree, with a parent and a recorded
        // position, without any search having run first.
        EXPECT_EQ(ChildArray::recordedIndex(folder, node), 2 * i);
    }
    EXPECT_EQ(doc.toString(), written);
}

} // namespace
