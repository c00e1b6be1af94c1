// Documents on several threads at once: each thread with documents of its own, and documents
// handed from one thread to the next (by value, by pointer, through a Ref to one of their nodes),
// also while the handing thread walks a document of its own. The hand-overs race only when the
// handing thread keeps something of the document; ThreadSanitizer (preset tsan) reports that.
#include <quill/dom/document.hpp>
#include <quill/dom/element_stream.hpp>
#include <quill/dom/node.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using namespace quill::dom;

namespace {

constexpr int threadCount = 4;
constexpr int rounds = 150;
constexpr std::size_t items = 12; // folders of a strict document, list items of a loose one

// A strict document whose first name element says the round.
std::string kmlText(int round) {
    std::string text = "<kml><Document><name>round " + std::to_string(round) + "</name>";
    for (std::size_t i = 0; i < items; ++i)
        text += "<Folder id=\"f" + std::to_string(i) + "\"><name>folder " + std::to_string(i) +
                "</name><Placemark><name>place</name><b/></Placemark></Folder>";
    return text + "</Document></kml>";
}

// Upper-case names, a void element and a paragraph the loose reader has to close.
std::string htmlText(int round) {
    std::string text =
        "<HTML><head><title>round " + std::to_string(round) + "</title></head><body><ul>";
    for (std::size_t i = 0; i < items; ++i)
        text += "<LI class=\"item\"><a href=\"/" + std::to_string(i) + "\">link<br></a></li>";
    return text + "</ul><p>end</body></HTML>";
}

void load(Document& doc, int round, bool strict) {
    if (strict)
        doc.parse(kmlText(round), true, true, "UTF-8");
    else
        doc.parseLoose(htmlText(round));
}

// Collects what differed from the expected results, "" when nothing.
struct Problems {
    std::string text;
    void expect(bool ok, std::string_view what) {
        if (!ok)
            (text += what) += "; ";
    }
};

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Queries, edits and writes a document just loaded by load(round, strict) for some round.
std::string exercise(Document& doc, bool strict) {
    Problems p;
    if (strict) {
        NodeList names = doc.querySelectorAll("Folder > name");
        p.expect(names.size() == items, "folder names");
        p.expect(doc.getElementsByTagName("Folder").size() == items, "folders");
        Ref<Element> top = doc.querySelector("Document");
        Ref<Element> first = doc.querySelector("Folder");
        if (!top || !first || names.empty())
            return p.text + "no Document or Folder element";
        top->removeChild(first);
        Ref<Element> added = doc.createElement("Folder");
        added->setAttribute("id", "added").innerHTML("<name>new &amp; shiny</name>");
        top->appendChild(added);
        names.back().innerText("last <one>");
        p.expect(doc.getElementsByTagName("Folder").size() == items, "folders after the edits");
        const std::string written = doc.toString();
        p.expect(!has(written, "id=\"f0\""), "the removed folder written");
        p.expect(has(written, "<Folder id=\"added\"><name>new &amp; shiny</name></Folder>"),
                 "the added folder");
        p.expect(has(written, "<name>last &lt;one&gt;</name>"), "the edited name");
        p.expect(written == std::string(doc.preamble()) + doc.root()->outerHTML(),
                 "document and root written differently");
    } else {
        p.expect(doc.querySelectorAll("li.item a[href]").size() == items, "links");
        p.expect(doc.getElementsByTagName("li").size() == items, "items");
        Ref<Element> list = doc.querySelector("ul");
        Ref<Element> body = doc.body();
        Ref<Element> end = doc.querySelector("body > p");
        if (!list || !body || !end)
            return p.text + "no ul, body or p element";
        list->removeChild(doc.querySelector("li"));
        list->setAttribute("data-left", std::to_string(items - 1));
        Ref<Element> note = doc.createElement("DIV");
        note->innerText("R&D <ok>");
        body->appendChild(note);
        end->innerHTML("<I>it<br></i>");
        p.expect(doc.getElementsByTagName("li").size() == items - 1, "items after the removal");
        const std::string written = body->outerHTML();
        p.expect(!has(written, "href=\"/0\""), "the removed item written");
        p.expect(
            has(written, "<ul data-left=\"11\"><li class=\"item\"><a href=\"/1\">link<br /></a>"),
            "the list");
        p.expect(has(written, "<p><i>it<br /></i></p><div>R&amp;D &lt;ok&gt;</div></body>"),
                 "the paragraph and the note");
        p.expect(has(doc.toString(), written), "document and body written differently");
    }
    return p.text;
}

// What the first name (strict) or the title (loose) says: the round a document was loaded for.
std::string loadedFor(const Document& doc, bool strict) {
    Ref<Element> label = doc.firstElementNamed(strict ? "name" : "title");
    return label ? label->innerText() : "(none)";
}

// Values handed from one thread to the next.
template <class T>
class HandOver {
public:
    void push(T&& value) {
        {
            const std::lock_guard lock(mutex_);
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
    }
    T pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty(); });
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

using Failures = std::vector<std::string>;

// Runs `body(thread, failures)` on threadCount threads and joins them; each thread's failures (an
// exception among them) fail the test.
void onThreads(const std::function<void(int, Failures&)>& body) {
    std::array<Failures, threadCount> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            try {
                body(t, failures[t]);
            } catch (const std::exception& e) {
                failures[t].push_back(std::string("threw: ") + e.what());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        for (const std::string& failure : failures[t])
            ADD_FAILURE() << "thread " << t << ": " << failure;
}

void record(Failures& failures, int round, const std::string& problems) {
    if (!problems.empty())
        failures.push_back("round " + std::to_string(round) + ": " + problems);
}

// What a thread is doing with a document of its own while it works on the others: nothing, a
// range-for over its subtree in whose body the work happens, or a stream it advances before and
// after the work.
enum class Walk { none, loop, stream };

// A thread's document that it walks; the walks count its name elements.
class Walked {
public:
    explicit Walked(int thread)
        : doc_(kmlText(-1 - thread), true, true) {
        for (Element& node : doc_.root()->subtree())
            names_ += isName(node) ? 1 : 0;
    }

    // Runs `work` as `walk` says (after the third name when walking); returns its problems and a
    // walk that missed names.
    std::string around(Walk walk, const std::function<std::string()>& work) const {
        std::string problems;
        std::size_t seen = 0;
        switch (walk) {
        case Walk::none:
            return work();
        case Walk::loop:
            for (Element& node : doc_.root()->subtree())
                if (isName(node) && ++seen == 3)
                    problems = work();
            break;
        case Walk::stream: {
            ElementStream stream = doc_.root()->subtree();
            for (; !stream.atEnd() && seen < 3; stream.advance())
                seen += isName(stream.currentNode()) ? 1 : 0;
            problems = work();
            for (; !stream.atEnd(); stream.advance())
                seen += isName(stream.currentNode()) ? 1 : 0;
            break;
        }
        }
        if (seen != names_)
            problems += "the walk saw " + std::to_string(seen) + " names; ";
        return problems;
    }

private:
    static bool isName(const Element& node) { return node.tagName() == "name"; }

    Document doc_;
    std::size_t names_ = 0;
};

struct WalkCase {
    const char* name;
    Walk walk;
};

void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << c.name;
}

class OwnDocumentsTest : public quill::dom::testing::LeakCheckedTest,
                         public ::testing::WithParamInterface<WalkCase> {};

TEST_P(OwnDocumentsTest, EachThreadLoadsEditsWritesAndDrops) {
    const Walk walk = GetParam().walk;
    onThreads([&](int t, Failures& failures) {
        const Walked walked(t);
        for (int round = 0; round < rounds; ++round)
            record(failures, round, walked.around(walk, [&] {
                Document xml(kmlText(round), true, true);
                Document html;
                load(html, round, false);
                std::string problems = exercise(xml, true) + exercise(html, false);
                // A reload while nodes of the earlier tree are held, then both dropped.
                NodeList held = html.querySelectorAll("a");
                load(html, round + 1, false);
                problems += exercise(html, false);
                if (held.size() != items - 1 || held.front().getAttribute("href") != "/1")
                    problems += "the held links; ";
                return problems;
            }));
    });
}

const WalkCase walks[] = {
    {"Alone", Walk::none},
    {"InsideALoop", Walk::loop},
    {"WhileAStreamIsOpen", Walk::stream},
};

INSTANTIATE_TEST_SUITE_P(threads, OwnDocumentsTest, ::testing::ValuesIn(walks),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                             return std::string(info.param.name);
                         });

// How a document goes from one thread to the next.
enum class Handle {
    value,   // moved into the queue
    pointer, // made with new, deleted by the receiver
    ref,     // a Ref to one of its nodes, moved; the document handle dropped by the sender
};

struct Inbox {
    HandOver<Document> documents;
    HandOver<Document*> pointers;
    HandOver<Ref<Element>> refs;
};

// Loads, edits and reloads a document, then hands it to `next`.
std::string send(Handle handle, int round, Inbox& next) {
    const bool strict = round % 2 == 0;
    auto doc = std::make_unique<Document>();
    load(*doc, round, strict);
    std::string problems = exercise(*doc, strict);
    load(*doc, round + 1, strict);
    switch (handle) {
    case Handle::value:
        // The emptied handle is dropped at the end, while the receiver may be using the document.
        next.documents.push(std::move(*doc));
        break;
    case Handle::pointer:
        next.pointers.push(doc.release());
        break;
    case Handle::ref: {
        Ref<Element> held = doc->querySelector(strict ? "Document" : "body");
        doc.reset();
        next.refs.push(std::move(held));
        break;
    }
    }
    return problems;
}

// Takes the document the previous thread sent for `round`, checks and edits it, drops it.
std::string receive(Handle handle, int round, Inbox& inbox) {
    const bool strict = round % 2 == 0;
    auto check = [&](Document& doc) {
        const std::string label = loadedFor(doc, strict);
        const std::string expected = "round " + std::to_string(round + 1);
        return (label == expected ? "" : "loaded for " + label + "; ") + exercise(doc, strict);
    };
    switch (handle) {
    case Handle::value: {
        Document doc = inbox.documents.pop();
        return check(doc);
    }
    case Handle::pointer: {
        const std::unique_ptr<Document> doc(inbox.pointers.pop());
        return check(*doc);
    }
    case Handle::ref: {
        const Ref<Element> held = inbox.refs.pop();
        std::optional<Document> doc = held->ownerDocument();
        if (!doc)
            return "the held node has no document";
        if (doc->querySelector(held->tagName()) != held)
            return "the held node is not in its document";
        return check(*doc);
    }
    }
    return "unknown handle";
}

struct HandOverCase {
    const char* name;
    Handle handle;
    Walk walk; // of the sending thread, over a document of its own
};

void PrintTo(const HandOverCase& c, std::ostream* out) {
    *out << c.name;
}

class HandOverTest : public quill::dom::testing::LeakCheckedTest,
                     public ::testing::WithParamInterface<HandOverCase> {};

// Each thread sends to the next one round by round and receives from the one before it, so every
// thread hands over and takes over documents at once.
TEST_P(HandOverTest, TheReceiverOwnsTheWholeDocument) {
    const HandOverCase& c = GetParam();
    std::array<Inbox, threadCount> inboxes;
    onThreads([&](int t, Failures& failures) {
        Inbox& next = inboxes[(t + 1) % threadCount];
        const Walked walked(t);
        for (int round = 0; round < rounds; ++round) {
            std::string problems =
                walked.around(c.walk, [&] { return send(c.handle, round, next); });
            record(failures, round, problems + receive(c.handle, round, inboxes[t]));
        }
    });
}

const HandOverCase handOvers[] = {
    {"Moved", Handle::value, Walk::none},
    {"MovedInsideALoop", Handle::value, Walk::loop},
    {"MovedWhileAStreamIsOpen", Handle::value, Walk::stream},
    {"ByPointer", Handle::pointer, Walk::none},
    {"ByPointerInsideALoop", Handle::pointer, Walk::loop},
    {"ByPointerWhileAStreamIsOpen", Handle::pointer, Walk::stream},
    {"ThroughARef", Handle::ref, Walk::none},
    {"ThroughARefInsideALoop", Handle::ref, Walk::loop},
    {"ThroughARefWhileAStreamIsOpen", Handle::ref, Walk::stream},
};

INSTANTIATE_TEST_SUITE_P(threads, HandOverTest, ::testing::ValuesIn(handOvers),
                         [](const ::testing::TestParamInfo<HandOverCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
