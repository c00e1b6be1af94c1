#include "quill/dom/event.hpp"

#include "node_access.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quill::dom {

using detail::NodeAccess;

namespace {

// What one visit to a node runs, copied when the visit begins: handlers that register handlers
// or change default actions never touch a list being walked nor destroy the function running,
// and what they add to the node being served waits for the next dispatch.
struct Visit {
    std::vector<EventHandler> handlers;
    EventHandler fallback;
};

// The visit of `node` for `type`: its capturing or bubbling list, with its default action when
// bubbling. Empty when the node has nothing to run.
Visit visitOf(const Element& node, std::string_view type, bool capturing) {
    Visit visit;
    const detail::RareData* rare = NodeAccess::rare(node);
    if (!rare)
        return visit;
    const ListenerMap& map = capturing ? rare->capture : rare->bubble;
    if (const auto it = map.find(type); it != map.end())
        visit.handlers = it->second;
    if (!capturing)
        if (const auto it = rare->defaults.find(type); it != rare->defaults.end())
            visit.fallback = it->second;
    return visit;
}

// The target and its ancestors, the target first, each held for the whole dispatch. Parent links
// that have gone stale can loop (a child list emptied without detaching, then the old child made
// the parent's parent); the path ends before the first node it would visit twice.
std::vector<Ref<Element>> pathFrom(Element& target) {
    constexpr std::size_t kLinearLimit = 64;
    std::vector<Element*> path;
    std::unordered_set<const Element*> seen;
    for (Element* node = &target; node; node = node->parentNode()) {
        if (path.size() < kLinearLimit) {
            if (std::find(path.begin(), path.end(), node) != path.end())
                break;
        } else {
            if (seen.empty())
                seen.insert(path.begin(), path.end());
            if (!seen.insert(node).second)
                break;
        }
        path.push_back(node);
    }
    return {path.begin(), path.end()};
}

// Runs one visit of `node`: its handlers in registration order, then, when bubbling and not
// prevented, its default action.
void serve(Element& node, Event& event, bool capturing) {
    const Visit visit = visitOf(node, event.type(), capturing);
    for (const EventHandler& handler : visit.handlers)
        if (handler)
            handler(node, event);
    if (!event.defaultPrevented() && visit.fallback)
        visit.fallback(node, event);
}

} // namespace

Event::Event(std::string_view type, Ref<Element> target)
    : type_(type)
    , target_(std::move(target)) {}

void Event::preventDefault() {
    defaultPrevented_ = true;
}

void Event::stopPropagation() {
    stopped_ = true;
}

void Event::sendToTarget() {
    if (!target_)
        return;
    const Ref<Element> target = target_;
    serve(*target, *this, false);
}

void Event::propagate() {
    if (!target_)
        return;
    const std::vector<Ref<Element>> path = pathFrom(*target_);

    bubblingPhase_ = false;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        serve(**it, *this, true);
        if (stopped_)
            break;
    }

    bubblingPhase_ = true;
    for (const Ref<Element>& node : path) {
        if (stopped_)
            return;
        serve(*node, *this, false);
    }
}

} // namespace quill::dom
