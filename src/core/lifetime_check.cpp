// The lifetime checker: recomputes every count of lifetime.hpp from the tracked regions' nodes
// and lists and compares it with what the nodes, regions and documents record.
#include "lifetime.hpp"
#include "lifetime_tracking.hpp"

#include <atomic>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace quill::dom::detail {

// run() returns one line of text per disagreement it finds, or an empty string when the recount
// matches. It must be called between library calls, on regions no other thread is changing: a
// region still queued to be freed is reported, and a making hold still open raises refs_ without
// raising handles_, so it shows as a mismatch.
struct LifetimeCheck {
    static std::string run();
};

// The nodes alive in one region, added as they are made and erased as they are freed. Only regions
// made while tracking is on have one; for the others tracked_ stays null.
struct Region::Tracked {
    std::unordered_set<const Element*> nodes;
};

namespace {

std::atomic<bool> gTracking = false;
// Guards gRegions only. The node sets are changed without it.
std::mutex gMutex;
// Never destroyed: regions may go after static destructors have run.
auto* gRegions = new std::unordered_set<Region*>();

} // namespace

namespace tracking {

void regionMade(Region& r) {
    if (!gTracking.load(std::memory_order_relaxed))
        return;
    r.tracked_ = new Region::Tracked();
    const std::lock_guard lock(gMutex);
    gRegions->insert(&r);
}

// Goes by tracked_ rather than gTracking, so a region made before tracking was turned on, which
// was never entered in gRegions, is passed over.
void regionGone(Region& r) noexcept {
    if (!r.tracked_)
        return;
    {
        const std::lock_guard lock(gMutex);
        gRegions->erase(&r);
    }
    delete std::exchange(r.tracked_, nullptr);
}

void nodeMadeTracked(Region& r, const Element& e) {
    r.tracked_->nodes.insert(&e);
}

void nodeFreedTracked(Region& r, const Element& e) noexcept {
    r.tracked_->nodes.erase(&e);
}

} // namespace tracking

// Works in three passes: documents give roots and pins, lists and parent links give slots, parent
// holds and crossings, then each region's records are compared with those sums. A last walk over
// the regions looks for cycles, which matching counts cannot reveal.
std::string LifetimeCheck::run() {
    const std::lock_guard lock(gMutex);
    std::ostringstream out;
    std::size_t reported = 0;
    auto fail = [&](const auto&... parts) {
        // Failures past the fortieth are counted but not written: 45 of them give 40 lines and
        // then "5 more".
        if (++reported <= 40)
            ((out << parts), ...) << '\n';
    };

    std::unordered_map<const Element*, Region*> home;
    for (Region* r : *gRegions)
        for (const Element* e : r->tracked_->nodes)
            home.emplace(e, r);
    // Looks the address up without reading through it, so a pointer to a freed node can be tested.
    // Test it before each home[...]: operator[] would add a null entry for an unknown node, which
    // would then pass as known, and could rehash the map while a loop is walking it.
    auto known = [&](const Element* e) { return home.count(e) != 0; };

    // Documents seen through the regions, and their roots.
    std::unordered_set<DocumentData*> documents;
    for (Region* r : *gRegions) {
        if (r->document)
            documents.insert(r->document);
        for (const auto& [doc, count] : r->ownerCounts_)
            documents.insert(doc);
    }
    std::unordered_map<const Element*, std::uint32_t> roots;
    std::unordered_map<const Region*, std::uint64_t> crossIn;
    std::unordered_map<const Region*, std::uint64_t> pins;
    for (DocumentData* d : documents) {
        // A dead document may still be named by regions through weak references, but it has let go
        // of its root, the nodes around it and its region, so it adds no pins or roots.
        if (d->dead) {
            if (d->root || d->outside || d->region)
                fail("a dead document keeps its root or region");
            continue;
        }
        if (!d->region) {
            fail("a live document without a region");
            continue;
        }
        // Each live document accounts for one pin on its region. Its root and outside nodes each
        // carry a root hold, which crosses when the node lives in another region.
        ++pins[d->region];
        for (const Element* top : {d->root, d->outside}) {
            if (!top)
                continue;
            ++roots[top];
            if (!known(top))
                fail("a document's root is not a live node");
            else if (home[top] != d->region)
                ++crossIn[home[top]];
        }
    }

    // What the lists and parent links say.
    std::unordered_map<const Element*, std::uint32_t> slots;
    std::unordered_map<const Element*, std::uint32_t> parentHolds;
    std::unordered_map<const Region*, std::unordered_map<const Element*, std::uint32_t>> crossOut;
    for (const auto& [e, r] : home) {
        if (e->hasChildStorage()) {
            if (e->lazyText_ && e->childBlock_)
                fail("a list holding white-space runs has been changed: ", e->tagName());
            for (std::uint32_t i = 0; i < e->childCount_; ++i) {
                const Element* c = e->children_[i];
                // A run is not a node and takes no hold, so it must be sorted out before the
                // lookup below, which would report it as a node that is not alive.
                if (NodeAccess::isTextRun(c)) {
                    if (!e->lazyText_)
                        fail("a white-space run in a list not marked as holding runs: ",
                             e->tagName());
                    continue;
                }
                if (!known(c)) {
                    fail("a list holds a node that is not alive: ", e->tagName());
                    continue;
                }
                // Counts places, not distinct holders: a node listed twice gets two slots. A list
                // in region A with three children in region B adds 3 to A's crossOut for that
                // list's owner and 3 to B's crossIn.
                ++slots[c];
                if (home[c] != r) {
                    ++crossOut[r][e];
                    ++crossIn[home[c]];
                }
            }
        }
        if (e->parentNode_ && !known(e->parentNode_))
            fail("a parent link names a node that is not alive: ", e->tagName(), " (refs ",
                 e->refs_, ", slots ", e->slots_, ", parent hold ", e->backHeld_, ")");
        if (e->backHeld_) {
            if (!e->parentNode_ || !known(e->parentNode_)) {
                fail("a parent hold without a live parent: ", e->tagName());
                continue;
            }
            ++parentHolds[e->parentNode_];
            if (home[e->parentNode_] != r)
                ++crossIn[home[e->parentNode_]];
        }
    }

    for (Region* r : *gRegions) {
        std::uint64_t handles = 0;
        std::unordered_map<DocumentData*, std::uint32_t> owners;
        const std::unordered_set<const Element*> zombies(r->zombies_.begin(), r->zombies_.end());
        for (const Element* e : r->tracked_->nodes) {
            const auto count = [](const auto& map, const Element* key) -> std::uint32_t {
                const auto it = map.find(key);
                return it == map.end() ? 0 : it->second;
            };
            const std::uint32_t listed = count(slots, e);
            if (e->slots_ != listed)
                fail(e->tagName(), ": slots_ ", e->slots_, " but ", listed, " list places");
            // What remains after slots, roots and parent holds must be handles: refs_ 5 with one
            // slot, one root and one parent hold leaves 2. The sum is signed so that a refs_ that
            // is too low shows as negative instead of wrapping to a huge count.
            const std::int64_t outside =
                std::int64_t(e->refs_) - e->slots_ - count(roots, e) - count(parentHolds, e);
            if (outside < 0)
                fail(e->tagName(), ": refs_ ", e->refs_, " below its slots, roots and children");
            else
                handles += static_cast<std::uint64_t>(outside);
            // A parent hold lasts only as long as the node itself is held from outside the lists,
            // which is what refs_ > slots_ says.
            if (e->backHeld_ && !(e->parentNode_ && e->refs_ > e->slots_))
                fail(e->tagName(), ": a parent hold without a parent or a hold of its own");
            if (e->refs_ == 0 && !e->zombie_)
                fail(e->tagName(), ": unreferenced but not waiting to be freed");
            // A zombie taken up again keeps its flag until the region next reclaims.
            if (e->zombie_ && !zombies.count(e))
                fail(e->tagName(), ": flagged as waiting to be freed but on no list");
            // Freeing a node consults these flags to decide which side tables to clean, so a clear
            // flag beside a live entry would leave the entry behind, keyed by a freed address.
            if (e->foreignOwner_ != (r->foreignOwners_.count(e) != 0))
                fail(e->tagName(), ": foreign-owner flag and table disagree");
            if (e->hasRare_ != (r->rare_.count(e) != 0))
                fail(e->tagName(), ": rare-data flag and table disagree");
            if (e->sourceForm_ != (r->sourceForms.count(e) != 0))
                fail(e->tagName(), ": source-form flag and table disagree");
        }
        for (const auto& [node, doc] : r->foreignOwners_) {
            if (!r->tracked_->nodes.count(node))
                fail("a foreign-owner entry for a node that is not alive");
            // A node owned by no document has an entry with null, which ownerCounts_ does not
            // count.
            if (doc)
                ++owners[doc];
        }
        // Equal sizes together with the match of each expected entry below also rule out surplus
        // entries in the recorded table. The crossOut check works the same way.
        if (owners.size() != r->ownerCounts_.size())
            fail("owner counts name ", r->ownerCounts_.size(), " documents, the entries ",
                 owners.size());
        for (const auto& [doc, n] : owners) {
            const auto it = r->ownerCounts_.find(doc);
            if (it == r->ownerCounts_.end() || it->second != n)
                fail("an owner count disagrees with the foreign-owner entries");
        }
        for (const Element* z : r->zombies_)
            if (!r->tracked_->nodes.count(z) || !z->zombie_)
                fail("a zombie entry for a node that is not a zombie");
        if (r->handles_ != handles)
            fail("region handles ", r->handles_, " but its nodes have ", handles);
        if (r->crossIn_ != crossIn[r])
            fail("region crossIn ", r->crossIn_, " but ", crossIn[r], " holds cross into it");
        const auto& expectedOut = crossOut[r];
        if (r->crossOut_.size() != expectedOut.size())
            fail("region crossOut names ", r->crossOut_.size(), " nodes, the lists ",
                 expectedOut.size());
        for (const auto& [parent, n] : expectedOut) {
            const auto it = r->crossOut_.find(const_cast<Element*>(parent));
            if (it == r->crossOut_.end() || it->second != n)
                fail("a crossOut count disagrees with the list of ", parent->tagName());
        }
        // Loads pin the region they build in, so they are added to the documents' pins.
        if (r->pins_ != pins[r] + r->loads_)
            fail("region pins ", r->pins_, " but ", pins[r], " documents and ", r->loads_,
                 " loads build there");
        if ((r->handles_ != 0) != !r->heldDocuments_.empty() && r->document && !r->document->dead)
            fail("a region with handles does not hold its document, or one without does");
        if (r->dying_)
            fail("a region left waiting to be freed between calls");
        if (r->handles_ == 0 && r->pins_ == 0 && r->crossIn_ == 0)
            fail("a region nothing refers to is still alive");
    }
    // Regions are kept by handles and documents, directly or through the slots, roots and parent
    // holds that cross into them; any other live region is kept only by a cycle: a leak.
    std::unordered_map<const Region*, std::vector<const Region*>> edges;
    // If a list in region A holds a node of B and a list in B holds a node of A, each crossIn_ is
    // rightly 1 and the checks above pass. Following the crossing holds from the held regions
    // shows that nothing reaches either.
    for (const auto& [e, r] : home) {
        if (e->hasChildStorage())
            for (std::uint32_t i = 0; i < e->childCount_; ++i)
                if (known(e->children_[i]) && home[e->children_[i]] != r)
                    edges[r].push_back(home[e->children_[i]]);
        if (e->backHeld_ && e->parentNode_ && known(e->parentNode_) && home[e->parentNode_] != r)
            edges[r].push_back(home[e->parentNode_]);
    }
    for (DocumentData* d : documents)
        for (const Element* top : {d->root, d->outside})
            if (!d->dead && d->region && top && known(top) && home[top] != d->region)
                edges[d->region].push_back(home[top]);
    std::unordered_set<const Region*> kept;
    std::vector<const Region*> work;
    for (Region* r : *gRegions)
        if (r->handles_ != 0 || r->pins_ != 0)
            if (kept.insert(r).second)
                work.push_back(r);
    while (!work.empty()) {
        const Region* r = work.back();
        work.pop_back();
        // Several holds between the same two regions give repeated edges; insert() lets each
        // region be queued once, which also ends the walk on cycles.
        for (const Region* next : edges[r])
            if (kept.insert(next).second)
                work.push_back(next);
    }
    for (Region* r : *gRegions)
        if (!kept.count(r))
            fail("a region kept only by regions nothing keeps (a cycle)");
    if (reported > 40)
        out << (reported - 40) << " more\n";
    return out.str();
}

} // namespace quill::dom::detail

namespace quill::dom::diagnostics {

// Call this before making the documents to be checked. Regions made earlier stay untracked, and
// their nodes would be reported as not alive wherever a tracked region refers to them.
void trackLifetimes() noexcept {
    detail::gTracking.store(true, std::memory_order_relaxed);
}

std::string lifetimeViolations() {
    return detail::LifetimeCheck::run();
}

} // namespace quill::dom::diagnostics
