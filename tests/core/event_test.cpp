/*
 * Checks in which order an Event visits the nodes between the root and its target, and which
 * handlers and default actions run at each stop. Several tests share a three-node tree whose
 * handlers append labels to one log; a test dispatches through propagate or sendToTarget and
 * compares the log with an expected text. Other tests change handler lists, default actions or the
 * tree itself from inside a running handler, so the log shows what the dispatch had read already
 * and what it reads on arrival. The last one builds a loop of parent links and requires that
 * propagate still ends.
 */
#include <quill/dom/document.hpp>
#include <quill/dom/error.hpp>
#include <quill/dom/event.hpp>
#include <quill/dom/node.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace quill::dom;

namespace {

class EventTest : public quill::dom::testing::LeakCheckedTest {};

// root > a > b. Every node gets two capturing and two bubbling handlers and a default action for
// "click", each logging "<node>.<handler>" (with "/b" when bubblingPhase was set); the handler
// named `actor` then calls stopPropagation or preventDefault.
struct Path {
    // These handles keep the three nodes alive for as long as the Path. The handlers capture
    // `this` and write to `log`, so a Path must stay where it was built and outlive each dispatch
    // on its nodes.
    Ref<Element> root = Element::create("root");
    Ref<Element> a = Element::create("a");
    Ref<Element> b = Element::create("b");
    std::vector<std::string> log;

    // With the default empty actor no handler acts, since a label always contains a node name and
    // a dot and so never equals the empty string.
    Path(const std::string& actor = "", const std::string& action = "") {
        root->appendChild(a);
        a->appendChild(b);
        // The first element spells out std::pair so that the list has a type; the other two are
        // converted to it.
        for (auto [node, name] : {std::pair{root.get(), "root"}, {a.get(), "a"}, {b.get(), "b"}}) {
            // A factory in two steps: the outer lambda fixes the node name, the inner one the
            // handler name, so node "a" with "b1" gives the label "a.b1". Names are captured by
            // value because the stored handlers run long after this loop's variables are gone.
            auto handler = [this, actor, action, who = std::string(name)](const char* which) {
                return [this, actor, action, label = who + "." + which](Element&, Event& e) {
                    // The entry is written before the handler acts, so the actor itself shows up
                    // in the log. The "/b" is not part of the label, which is why a case names its
                    // actor "b.b1" and never "b.b1/b".
                    log.push_back(label + (e.bubblingPhase() ? "/b" : ""));
                    if (label == actor)
                        action == "stop" ? e.stopPropagation() : e.preventDefault();
                };
            };
            // The third argument puts a handler on the capturing list; without it the handler goes
            // on the bubbling list. The expected texts rely on each list running in the order of
            // registration.
            node->addEventListener("click", handler("c1"), true);
            node->addEventListener("click", handler("c2"), true);
            node->addEventListener("click", handler("b1"));
            node->addEventListener("click", handler("b2"));
            // The default action has a map of its own, keyed by event type, and not a place in the
            // handler lists.
            node->defaultActions()["click"] = handler("d");
        }
    }
    // A space goes before each entry except the first, which is recognised by `out` still being
    // empty. An empty log gives an empty string.
    std::string joined() const {
        std::string out;
        for (const std::string& entry : log)
            out += (out.empty() ? "" : " ") + entry;
        return out;
    }
};

// Capturing goes down from the root and includes the target, then bubbling goes back up from the
// target, so b is visited twice: b.c1 b.c2 and later b.b1 b.b2. Each node's default action follows
// its own bubbling handlers. A stop takes effect between visits, not between the handlers of one
// node.
TEST_F(EventTest, PropagateOrderPhasesStopsAndDefaults) {
    const struct {
        const char* actor;
        const char* action;
        const char* expected;
    } cases[] = {
        {"", "",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        // The rest of a's capturing list still runs; b and the whole bubbling phase do not.
        {"a.c1", "stop", "root.c1 root.c2 a.c1 a.c2"},
        // b's other handlers and its default still run; a and the root are not visited.
        {"b.b1", "stop", "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b"},
        {"b.d", "stop", "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b"},
        // No default runs anywhere once prevented; bubbling handlers still do.
        {"b.b1", "prevent",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b a.b1/b a.b2/b "
         "root.b1/b root.b2/b"},
        {"a.b2", "prevent",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b "
         "a.b2/b root.b1/b root.b2/b"},
        // Preventing while capturing suppresses every default.
        {"root.c1", "prevent",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b a.b1/b a.b2/b "
         "root.b1/b root.b2/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.actor) + " " + c.action);
        // A new tree for each case, because the actor is fixed when the handlers are made and the
        // log has to start empty.
        Path path(c.actor, c.action);
        Event event("click", path.b);
        event.propagate();
        EXPECT_EQ(path.joined(), c.expected);
        // The flag remains set after the dispatch. That holds for the "a.c1" stop row as well,
        // where no bubbling handler ran at all.
        EXPECT_TRUE(event.bubblingPhase());
    }
}

// The ancestors and the capturing lists are left out, and the event does not enter the bubbling
// phase, so the labels carry no "/b" although it is the bubbling list that runs. Preventing still
// suppresses the default action.
TEST_F(EventTest, SendToTargetRunsOnlyTheTargetsBubblingHandlersAndDefault) {
    const struct {
        const char* actor;
        const char* action;
        const char* expected;
    } cases[] = {
        {"", "", "b.b1 b.b2 b.d"},
        {"b.b1", "stop", "b.b1 b.b2 b.d"}, // stopped is not consulted
        {"b.b1", "prevent", "b.b1 b.b2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.actor) + " " + c.action);
        Path path(c.actor, c.action);
        Event event("click", path.b);
        event.sendToTarget();
        EXPECT_EQ(path.joined(), c.expected);
        EXPECT_FALSE(event.bubblingPhase());
    }
}

// Only a keeps its default action here. It has to appear right after a.b2 and before root.b1,
// which shows that a default action belongs to the visit of its node and does not wait for the end
// of bubbling.
TEST_F(EventTest, DefaultActionOfAnAncestorRunsAfterItsBubblingHandlersOnly) {
    Path path;
    path.root->defaultActions().clear();
    path.b->defaultActions().clear();
    Event event("click", path.b);
    event.propagate();
    EXPECT_EQ(path.joined(), "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b a.b1/b a.b2/b "
                             "a.d/b root.b1/b root.b2/b");
}

TEST_F(EventTest, NoTargetDoesNothingAndOtherTypesReachNoHandler) {
    Path path;
    // A null target is a valid argument: both ways of dispatching return without running anything,
    // and target() reports null.
    Event none("click", nullptr);
    none.propagate();
    none.sendToTarget();
    EXPECT_EQ(none.target(), nullptr);
    // Every handler and default action in the tree is registered for "click", so another type
    // finds nothing on any node. The one check of the log at the end covers both events.
    Event other("dblclick", path.b);
    other.propagate();
    other.sendToTarget();
    EXPECT_TRUE(path.log.empty());
}

TEST_F(EventTest, OnPrefixIsDroppedAtRegistrationNotAtDispatch) {
    Ref<Element> e = Element::create("p");
    int calls = 0;
    // Registered as "onclick", the handler is filed under "click", and the click event below finds
    // it.
    e->addEventListener("onclick", [&](Element&, Event&) { ++calls; });
    Event click("click", e);
    click.sendToTarget();
    EXPECT_EQ(calls, 1);
    // The event type is looked up exactly as given. If dispatch dropped the prefix too, these two
    // calls would raise the count from 1 to 3.
    Event onclick("onclick", e);
    onclick.propagate();
    onclick.sendToTarget();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(click.type(), "click");
    EXPECT_EQ(click.target(), e.get());
}

TEST_F(EventTest, AThrowingHandlerEndsTheDispatch) {
    Path path;
    // This handler comes third on a's capturing list, after c1 and c2, so both are logged before
    // it throws. The exception leaves propagate, and neither b nor the bubbling phase is reached.
    path.a->addEventListener(
        "click", [](Element&, Event&) { throw std::runtime_error("handler failed"); }, true);
    Event event("click", path.b);
    EXPECT_THROW(event.propagate(), std::runtime_error);
    EXPECT_EQ(path.joined(), "root.c1 root.c2 a.c1 a.c2");
}

// A node's handlers and default action are read when the dispatch reaches it: a change to a node
// still ahead counts in this dispatch, a change to the node being served (or one already left)
// from the next. The changer is one more handler on `where`, after the others of its list; it
// acts once, on `node`, and what it adds logs "new" or "replaced".
TEST_F(EventTest, HandlerListsAreReadWhenEachNodeIsServed) {
    enum class Change { addCapture, addBubble, setDefault, clearDefault };
    const struct {
        const char* where;
        bool capturing;
        const char* node;
        Change change;
        // The logs of two dispatches in a row. They are equal where the change was in time for the
        // first one, and differ where the changed node was being served or already left.
        const char* first;
        const char* second;
    } cases[] = {
        {"b", false, "a", Change::addBubble,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b new a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b new a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        {"root", true, "a", Change::addCapture,
         "root.c1 root.c2 a.c1 a.c2 new b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 new b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        // The root is served again when bubbling.
        {"root", true, "root", Change::addBubble,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b new root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b new root.d/b"},
        // So is the target: capturing and bubbling are two visits.
        {"b", true, "b", Change::addBubble,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b new b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b new b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        {"a", true, "a", Change::addCapture,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 new b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        {"b", false, "b", Change::addBubble,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b new b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        {"a", true, "root", Change::addCapture,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 new a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        {"b", false, "a", Change::setDefault,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b replaced "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b replaced "
         "root.b1/b root.b2/b root.d/b"},
        // The default action of the node being served was read with its handlers.
        {"b", false, "b", Change::setDefault,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b replaced a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b"},
        {"root", true, "a", Change::clearDefault,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b "
         "root.b1/b root.b2/b root.d/b"},
        {"a", false, "a", Change::clearDefault,
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b a.d/b "
         "root.b1/b root.b2/b root.d/b",
         "root.c1 root.c2 a.c1 a.c2 b.c1 b.c2 b.b1/b b.b2/b b.d/b a.b1/b a.b2/b "
         "root.b1/b root.b2/b root.d/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + (c.capturing ? " capturing, " : " bubbling, ") +
                     c.node);
        Path path;
        // Returns a handle by value; any name other than "root" and "a" means b.
        const auto named = [&](std::string_view name) {
            return name == "root" ? path.root : name == "a" ? path.a : path.b;
        };
        Ref<Element> node = named(c.node);
        // The changer stays registered for the second dispatch, so this flag keeps it from acting
        // again. Without it a second "new" would be added, and a change still ahead would log
        // twice in the second run.
        bool done = false;
        // Path has already registered its handlers, so the changer comes last in its list. It logs
        // nothing itself, and only its effect shows in the expected text. The locals it captures
        // by reference outlive both dispatches.
        named(c.where)->addEventListener(
            "click",
            [&](Element&, Event&) {
                if (std::exchange(done, true))
                    return;
                // Makes the handler or default action to install. `what` is captured by value
                // because the stored function runs after this call has returned, while `path`
                // lives until the end of the case.
                const auto log = [&](const char* what) {
                    return [&path, what](Element&, Event&) { path.log.push_back(what); };
                };
                switch (c.change) {
                case Change::addCapture:
                    node->addEventListener("click", log("new"), true);
                    break;
                case Change::addBubble:
                    node->addEventListener("click", log("new"));
                    break;
                case Change::setDefault:
                    node->defaultActions()["click"] = log("replaced");
                    break;
                case Change::clearDefault:
                    node->defaultActions().clear();
                    break;
                }
            },
            c.capturing);
        // Each dispatch gets an Event of its own, so no flag of the first can influence the
        // second; only the tree carries the change over.
        Event("click", path.b).propagate();
        EXPECT_EQ(path.joined(), c.first);
        path.log.clear();
        Event("click", path.b).propagate();
        EXPECT_EQ(path.joined(), c.second);
    }
}

// When the dispatch starts, a has no handler at all, and b's handler adds the first one. A path
// that left out nodes without handlers when it was built would skip a and log only "b".
TEST_F(EventTest, ANodeWithoutHandlersWhenTheDispatchStartsIsStillServed) {
    Document doc("<root><a><b>x</b></a></root>", true, true);
    Ref<Element> a = doc.querySelector("a");
    Ref<Element> b = doc.querySelector("b");
    std::vector<std::string> log;
    b->addEventListener("click", [&](Element&, Event&) {
        log.push_back("b");
        a->addEventListener("click", [&](Element&, Event&) { log.push_back("a"); });
    });
    Event("click", b).propagate();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

// The functions a visit runs are copies it holds: a default action may erase itself, and a
// handler replace the default action read with it, and both go on using what they captured.
TEST_F(EventTest, AHandlerThatReplacesWhatRunsKeepsRunning) {
    for (const bool viaPropagate : {true, false}) {
        SCOPED_TRACE(viaPropagate);
        std::vector<std::string> log;
        Ref<Element> node = Element::create("b");
        const std::string label(64, 'd'); // held by the closure, out of any small buffer
        // Clearing the map destroys the stored function, and `label` is read after that. This
        // works only because the visit runs its own copy of the closure.
        node->defaultActions()["click"] = [&log, label](Element& self, Event&) {
            self.defaultActions().clear();
            log.push_back(label);
        };
        // Runs before the default action and replaces the map entry while the visit already holds
        // the old one. It logs just the first character of the label, "d", to tell its entry from
        // the default action's 64 characters.
        node->addEventListener("click", [&log, label](Element& self, Event&) {
            self.defaultActions()["click"] = [&log](Element&, Event&) { log.push_back("next"); };
            log.push_back(label.substr(0, 1));
        });
        const auto dispatch = [&] {
            Event event("click", node);
            viaPropagate ? event.propagate() : event.sendToTarget();
        };
        // The handler installs "next", but the visit still runs the default action it read at the
        // start. That one then clears the map, "next" included, which leaves it empty for the
        // second dispatch.
        dispatch();
        EXPECT_EQ(log, (std::vector<std::string>{"d", label}));
        log.clear();
        dispatch(); // the map was empty when the visit began
        EXPECT_EQ(log, (std::vector<std::string>{"d"}));
        log.clear();
        // The second dispatch left "next" in the map, so this visit reads it together with the
        // handler and runs it.
        dispatch();
        EXPECT_EQ(log, (std::vector<std::string>{"d", "next"}));
    }
}

TEST_F(EventTest, TheDispatchHoldsItsPathWhenHandlersDropTheTree) {
    std::vector<std::string> log;
    // Held in an optional so that the handler below can drop the handle in the middle of a
    // dispatch.
    std::optional<Ref<Element>> root = Element::create("root");
    Ref<Element> b = Element::create("b");
    (*root)->appendChild(b);
    (*root)->addEventListener(
        "click", [&](Element& node, Event&) { log.push_back(std::string(node.tagName())); });
    b->addEventListener("click", [&](Element& node, Event&) {
        // Once b is out of the tree and the optional is empty, no handle in the test leads to the
        // root. Its handler must still run and read its tag name, so the dispatch itself has to
        // hold the nodes of its path.
        node.remove();
        root.reset(); // the last handle on the root
        log.push_back(std::string(node.tagName()));
    });
    Event event("click", b);
    event.propagate();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "root"}));
}

TEST_F(EventTest, APathWhoseParentLinksLoopEnds) {
    // A child list emptied by clearChildren keeps its old children's parent links, so the old
    // child can become an ancestor of its old parent.
    for (const std::size_t length : {2u, 100u}) {
        SCOPED_TRACE(length);
        Document doc;
        std::vector<Ref<Element>> chain; // chain[0] the target, each the child of the next
        for (std::size_t i = 0; i < length; ++i)
            chain.push_back(doc.createElement("n" + std::to_string(i)));
        for (std::size_t i = 0; i + 1 < length; ++i)
            chain[i + 1]->appendChild(chain[i]);
        // Empties the child list of chain[1], while chain[0] goes on naming it as parent.
        chain[1]->clearChildren();
        // Closes the loop. With length 2, n0 still names n1 as its parent and n1 now names n0, so
        // following parent links never reaches null.
        chain[0]->appendChild(chain.back());
        ASSERT_EQ(chain.back()->parentNode(), chain[0].get());
        std::vector<std::string> log;
        for (const Ref<Element>& node : chain) {
            node->addEventListener("go", [&](Element& n, Event& e) {
                log.push_back(std::string(n.tagName()) + (e.bubblingPhase() ? "/b" : ""));
            });
        }
        // Only the node farthest from the target gets a capturing handler; its entry must come
        // first, since capturing starts at the far end of the path.
        chain.back()->addEventListener(
            "go", [&](Element& n, Event&) { log.push_back(std::string(n.tagName()) + "/c"); },
            true);
        Event event("go", chain[0]);
        event.propagate();
        // One bubbling entry per node plus the single capturing one: for length 2 the log is n1/c
        // n0/b n1/b. A node visited twice would make it longer.
        ASSERT_EQ(log.size(), length + 1);
        EXPECT_EQ(log.front(), "n" + std::to_string(length - 1) + "/c");
        EXPECT_EQ(log[1], "n0/b");
        EXPECT_EQ(log.back(), "n" + std::to_string(length - 1) + "/b");
    }
}

} // namespace
