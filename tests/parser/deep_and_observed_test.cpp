// Documents nested a million deep, and mutation observers watching a load.
#include "parse_support.hpp"

#include <functional>
#include <iterator>
#include <random>
#include <utility>

namespace parsetest {
namespace {

constexpr std::size_t kDeep = 1'000'000;

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

// The number of elements on the first-child chain from `root`, and the text at its end.
std::pair<std::size_t, std::string> chain(Element& root) {
    std::size_t depth = 0;
    Element* e = &root;
    std::string text;
    while (e && e->nodeType() == 1) {
        ++depth;
        Element* next = e->firstChild();
        if (next && next->nodeType() == 3)
            text = next->nodeValue();
        EXPECT_TRUE(!next || next->parentNode() == e);
        e = next;
    }
    return {depth, text};
}

class DeepNestingTest : public LeakChecked {};

TEST_F(DeepNestingTest, StrictAndLooseParseAMillionLevels) {
    const std::string text = repeated("<a>", kDeep) + "x" + repeated("</a>", kDeep);
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "loose");
        Document doc(text, strict, strict);
        EXPECT_EQ(chain(*doc.root()), std::make_pair(kDeep, std::string("x")));
    }
}

TEST_F(DeepNestingTest, LooseParsingClosesAMillionOpenLevelsAtTheEnd) {
    Document doc(repeated("<a>", kDeep) + "x", false, false);
    EXPECT_EQ(chain(*doc.root()), std::make_pair(kDeep, std::string("x")));
}

TEST_F(DeepNestingTest, LooseParsingClosesAMillionLevelsImplicitly) {
    Document doc("<b>" + repeated("<a>", kDeep) + "x</b>", false, false);
    EXPECT_EQ(chain(*doc.root()), std::make_pair(kDeep + 1, std::string("x")));
}

TEST_F(DeepNestingTest, StrayEndTagsUnderAMillionLevels) {
    Document doc(repeated("<a>", kDeep) + repeated("</c>", 1000) + "x", false, false);
    Element* deepest = doc.root();
    while (deepest->firstChild() && deepest->firstChild()->nodeType() == 1)
        deepest = deepest->firstChild();
    EXPECT_EQ(deepest->childNodes().size(), 1001u);
    EXPECT_EQ(deepest->firstChild()->nodeValue(), "</c>");
}

TEST_F(DeepNestingTest, AMillionNestedParagraphsBecomeSiblings) {
    Document doc("<body>" + repeated("<p>x", kDeep), false, false);
    const ChildList paragraphs = doc.root()->childNodes();
    ASSERT_EQ(paragraphs.size(), kDeep);
    for (Element& p : paragraphs) {
        ASSERT_EQ(p.parentNode(), doc.root());
        ASSERT_EQ(p.childNodes().size(), 1u);
    }
}

TEST_F(DeepNestingTest, StrictFailureAtDepthReportsTheOpeningLine) {
    const std::string text = repeated("<a>\n", kDeep) + "</b>";
    try {
        Document doc(text, true, true);
        FAIL() << "no failure";
    } catch (const MarkupError& e) {
        EXPECT_EQ(e.message(), "char " + std::to_string(text.size()) + " (line " +
                                   std::to_string(kDeep + 1) +
                                   "): mismatched tag: </b> != <a> (opened on line " +
                                   std::to_string(kDeep) + ")");
    }
}

// ---- observers

struct Seen {
    std::string target;
    std::string related;
    std::size_t targetChildren; // the target's child count when the record arrived
    bool relatedParentIsTarget;
};

class ObservedLoadingTest : public LeakChecked {
protected:
    static std::vector<Seen> load(Document& doc, std::string text, bool caseSensitive,
                                  bool strict) {
        auto seen = std::make_shared<std::vector<Seen>>();
        doc.mutationObservers().push_back([seen](DomMutationEvent e) {
            EXPECT_EQ(e.operation, DomMutationOperations::childAppended);
            const std::string related = e.related->nodeType() == 1
                                            ? std::string(e.related->tagName())
                                            : "'" + std::string(e.related->nodeValue()) + "'";
            seen->push_back({std::string(e.target->tagName()), related,
                             e.target->childNodes().size(),
                             e.related->parentNode() == e.target.get()});
        });
        doc.parse(std::move(text), caseSensitive, strict, "UTF-8");
        doc.mutationObservers().clear();
        return *seen;
    }
    static std::string summary(const std::vector<Seen>& seen) {
        std::string out;
        for (const Seen& s : seen) {
            out += s.target + "<-" + s.related + " ";
            EXPECT_TRUE(s.relatedParentIsTarget);
        }
        return out;
    }
};

TEST_F(ObservedLoadingTest, OneRecordPerAppendedChildAsEachCompletes) {
    struct Case {
        std::string_view input;
        bool strict;
        std::string_view expected;
    };
    const Case cases[] = {
        {"<a><b>x</b>y</a>", true, "b<-'x' a<-b a<-'y' "},
        {"<a><script>s</script><br/></a>", true, "a<-script a<-br "},
        {"<div><span>x</div>", false, "span<-'x' div<-span "},
        {"<div>a</span>b</div>", false, "div<-'a' div<-'</span>' div<-'b' "},
        {"<a><b><c>", false, "b<-c a<-b "},
        {"<div><p>a<p>b</div>", false, "p<-'a' p<-'b' p<-p div<-p "},
        {"no element", false, "html<-head html<-body "},
        {"<a/>", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.input));
        Document doc;
        EXPECT_EQ(summary(load(doc, std::string(c.input), c.strict, c.strict)), c.expected);
    }
}

TEST_F(ObservedLoadingTest, EachRecordSeesTheTreeAsBuiltSoFar) {
    Document doc;
    const std::vector<Seen> seen = load(doc, "<a><b>1</b><c>2</c>3</a>", true, true);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].target, "a");
    EXPECT_EQ(seen[1].targetChildren, 1u); // a<-b
    EXPECT_EQ(seen[3].targetChildren, 2u); // a<-c
    EXPECT_EQ(seen[4].targetChildren, 3u); // a<-'3'
}

TEST_F(ObservedLoadingTest, ObservedAndUnobservedLoadsBuildTheSameTree) {
    const std::string_view inputs[] = {
        "<r a='1'><x>t</x><y/><![CDATA[c]]><script>s</script></r>",
        "<div><p>a<p>b</p>c</p><span>x</div></q>",
        "<ul><li>1<li>2</ul><br>",
        "<body><p>1<p>2<p>3</p>4<p>5</p></p>6</body>",
    };
    for (std::string_view input : inputs) {
        SCOPED_TRACE(escaped(input));
        Document plain(std::string(input), false, false);
        Document observed;
        load(observed, std::string(input), false, false);
        ASSERT_NE(observed.root(), nullptr);
        EXPECT_EQ(treeText(*observed.root()), treeText(*plain.root()));
    }
}

// Observers see open elements as targets. One that puts an open element below a child that is
// finished but not yet appended must make the load fail as appendChild would, not close a cycle
// that every later walk would run around forever.
TEST_F(ObservedLoadingTest, AnObserverCannotMakeTheLoadCloseACycle) {
    struct Case {
        bool strict;
        std::string_view input;
    };
    const Case cases[] = {
        {true, "<o><x/><t><c/></t></o>"},
        {false, "<o><x/><t><c/></t></o>"},
        {false, "<o><x/><t><c/></t>"}, // closed by the end of the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Ref<Element> open; // o, the target of the first record
        int records = 0;
        Document doc;
        doc.mutationObservers().push_back([&](DomMutationEvent e) {
            if (++records == 1)
                open = e.target;
            else if (records == 2) // t <- c, while o is open
                e.related->appendChild(open);
        });
        try {
            doc.parse(std::string(c.input), true, c.strict, "UTF-8");
            ADD_FAILURE() << "the load succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "cannot insert a node into its own descendant");
        }
        EXPECT_EQ(doc.root(), nullptr);
        doc.mutationObservers().clear();
    }
}

TEST_F(ObservedLoadingTest, ChangesOfObserversThatCloseNoCycleStay) {
    Document doc;
    bool added = false;
    doc.mutationObservers().push_back([&](DomMutationEvent e) {
        if (!std::exchange(added, true))
            e.target->appendChild(Element::create("extra"));
    });
    doc.parse("<a><b/><c><d/></c></a>", true, true, "UTF-8");
    ASSERT_NE(doc.root(), nullptr);
    EXPECT_EQ(treeText(*doc.root()), "(a (b/) (extra) (c (d/)))");
    doc.mutationObservers().clear();
}

// An observer that takes nodes out leaves the parser's own bookkeeping behind: an end tag is
// ignored only for a node still in the subtree.
// A stray end tag is ignored exactly when the open element's subtree, as observers have left it,
// holds a node of that name; otherwise it becomes text. Each observer acts once per record it
// gets, not on the records of its own changes.
TEST_F(ObservedLoadingTest, EndTagsSeeTheSubtreeAsObserversLeftIt) {
    using Act = std::function<void(Document&, const DomMutationEvent&, Ref<Element>&)>;
    const auto named = [](const DomMutationEvent& e, std::string_view name) {
        return e.related->tagName() == name;
    };
    const struct {
        const char* name;
        std::string_view input;
        Act act;
        std::string_view tree;
    } cases[] = {
        {"removedElement", "<r><d>y<b></b></b>x<i></i></i></d></r>",
         [&](Document&, const DomMutationEvent& e, Ref<Element>&) {
             if (named(e, "b"))
                 e.related->remove();
         },
         "(r (d \"y\" \"</b>\" \"x\" (i)))"},
        {"wrappedElement", "<r><d><b></b></b>t</d></r>",
         [&](Document& doc, const DomMutationEvent& e, Ref<Element>&) {
             if (named(e, "b"))
                 e.related->wrapWith(doc.createElement("em"));
         },
         "(r (d (em (b)) \"t\"))"},
        {"insertedIntoTheOpenElement", "<r><d><i></i></x></d></r>",
         [&](Document& doc, const DomMutationEvent& e, Ref<Element>&) {
             if (named(e, "i"))
                 e.target->appendChild(doc.createElement("x"));
         },
         "(r (d (i) (x)))"},
        {"insertedDeeper", "<r><d><i></i></x></d></r>",
         [&](Document& doc, const DomMutationEvent& e, Ref<Element>&) {
             if (named(e, "i"))
                 e.related->appendChild(doc.createElement("p")).appendChild(doc.createElement("x"));
         },
         "(r (d (i (p (x)))))"},
        {"insertedThenTakenOut", "<r><d><i></i></x></d></r>",
         [&](Document& doc, const DomMutationEvent& e, Ref<Element>&) {
             if (named(e, "i"))
                 e.target->appendChild(doc.createElement("x")).remove();
         },
         "(r (d (i) \"</x>\"))"},
        {"insertedUnderATakenOutNode", "<r><d><i></i></x></d></r>",
         [&](Document& doc, const DomMutationEvent& e, Ref<Element>& stash) {
             if (!named(e, "i"))
                 return;
             e.related->remove();
             e.related->appendChild(doc.createElement("x"));
             stash = e.related;
         },
         "(r (d \"</x>\"))"},
        {"clearedOpenElement", "<r><d><b></b><i></i></b></d></r>",
         [&](Document&, const DomMutationEvent& e, Ref<Element>&) {
             if (named(e, "i"))
                 e.target->clearChildren();
         },
         "(r (d \"</b>\"))"},
        // A node taken from a subtree closed before and shared into the open element.
        {"sharedFromOutside", "<r><s><x></x></s><d><i></i></x></d></r>",
         [&](Document&, const DomMutationEvent& e, Ref<Element>& stash) {
             if (named(e, "s"))
                 stash = e.related;
             if (named(e, "i"))
                 e.target->appendChild(stash);
         },
         "(r (s (x)) (d (i) (s (x))))"},
        // The open element put into a closed subtree: what it holds is still its own.
        {"openElementInsertedElsewhere", "<r><s></s><d><x></x></x></d></r>",
         [&](Document&, const DomMutationEvent& e, Ref<Element>& stash) {
             if (named(e, "s"))
                 stash = e.related;
             if (named(e, "x"))
                 stash->appendChild(e.target);
         },
         "(r (s (d (x))) (d (x)))"},
        // Taken out of the inner element after it closed: the outer one no longer holds it.
        {"takenOutAfterTheInnerClosed", "<r><d><b></b></d></b></r>",
         [&](Document&, const DomMutationEvent& e, Ref<Element>& stash) {
             if (named(e, "b"))
                 stash = e.related;
             if (named(e, "d"))
                 stash->remove();
         },
         "(r (d) \"</b>\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        Ref<Element> stash;
        bool inside = false;
        doc.mutationObservers().push_back([&](DomMutationEvent e) {
            if (std::exchange(inside, true))
                return;
            c.act(doc, e, stash);
            inside = false;
        });
        doc.parse(std::string(c.input), false, false, "UTF-8");
        ASSERT_NE(doc.root(), nullptr);
        EXPECT_EQ(treeText(*doc.root()), c.tree);
        doc.mutationObservers().clear();
    }
}

// Paragraph repair has a one-pass walk for trees that only the parser and observers that
// inserted nothing have built, and the general walk for the others. Both must agree.
TEST_F(ObservedLoadingTest, ParagraphRepairIsTheSameWhoeverBuiltTheTree) {
    const std::string_view pieces[] = {"<p>", "</p>", "<div>", "</div>",
                                       "x",   "<b>",  "</b>",  "<x/>"};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string input = "<body>";
        for (int n = 2 + static_cast<int>(random() % 14); n > 0; --n)
            input += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(input);
        const Document plain(input, false, false);
        // Removing the "x" elements and inserting into a detached node each take one walk.
        Document removing;
        removing.mutationObservers().push_back([](DomMutationEvent e) {
            if (e.related->tagName() == "x")
                e.related->remove();
        });
        removing.parse(input, false, false, "UTF-8");
        removing.mutationObservers().clear();
        Document inserting;
        const Ref<Element> aside = Element::create("aside");
        inserting.mutationObservers().push_back([&](DomMutationEvent e) {
            if (e.related->tagName() == "x")
                aside->appendChild(e.related);
        });
        inserting.parse(input, false, false, "UTF-8");
        inserting.mutationObservers().clear();
        EXPECT_EQ(treeText(*inserting.root()), treeText(*plain.root()));
        // An "x" is never moved and moves nothing: taking it out before repair or after is one.
        for (Element& x : plain.getElementsByTagName("x"))
            x.remove();
        EXPECT_EQ(treeText(*removing.root()), treeText(*plain.root()));
    }
}

// What an observer takes out of the tree during a load is freed during the load, and the nodes
// made next reuse its memory: the region grows by a window, not by the input.
TEST_F(ObservedLoadingTest, NodesTakenOutDuringALoadAreFreedMeanwhile) {
    const std::string text = "<r>" + repeated("<p><b>bold</b> and <i>it</i></p>", 20'000) + "</r>";
    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict);
        // The most the region holds beyond what it held at the first record.
        const auto growth = [&](bool prune) {
            Document doc;
            std::size_t first = 0;
            std::size_t most = 0;
            doc.mutationObservers().push_back([&](DomMutationEvent e) {
                const std::size_t now = diagnostics::liveRegionBytes();
                if (first == 0)
                    first = now;
                most = std::max(most, now);
                if (prune && e.related->tagName() == "p")
                    e.related->remove();
            });
            doc.parse(text, true, strict, "UTF-8");
            EXPECT_EQ(doc.root()->childNodes().size(), prune ? 0u : 20'000u);
            return most - first;
        };
        const std::size_t kept = growth(false);
        const std::size_t pruned = growth(true);
        EXPECT_GT(kept, 20'000u * 5 * 64);
        EXPECT_LT(pruned * 20, kept) << pruned << " bytes beside " << kept;
    }
}

TEST_F(ObservedLoadingTest, ObserversSurviveLoading) {
    Document doc;
    int calls = 0;
    doc.mutationObservers().push_back([&calls](DomMutationEvent) { ++calls; });
    doc.parse("<a><b/></a>", true, true, "UTF-8");
    doc.parse("<a><b/><c/></a>", true, true, "UTF-8");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(doc.mutationObservers().size(), 1u);
    doc.mutationObservers().clear();
}

} // namespace
} // namespace parsetest
