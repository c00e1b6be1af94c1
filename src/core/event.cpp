#include "quill/dom/event.hpp"

#include "node_access.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quill::dom {

using detail::NodeAccess;

namespace {

// What one node of a dispatch runs, copied when the dispatch starts so that handlers which
// register handlers or change default actions never touch a list being walked.
struct Stop {
    std::size_t at = 0; // place in the path, the target at 0
    Ref<Element> node;
    std::vector<EventHandler> capture;
    std::vector<EventHandler> bubble;
    EventHandler fallback;
};

const std::vector<EventHandler>* listFor(const ListenerMap& map, std::string_view type) {
    const auto it = map.find(type);
    return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

// The stop for `node`, or false when it has nothing to run for `type`.
bool snapshot(Element& node, std::string_view type, bool withCapture, Stop& out) {
    const detail::RareData* rare = NodeAccess::rare(node);
    if (!rare)
        return false;
    const auto* capture = withCapture ? listFor(rare->capture, type) : nullptr;
    const auto* bubble = listFor(rare->bubble, type);
    const auto action = rare->defaults.find(type);
    const bool hasAction = action != rare->defaults.end() && action->second;
    if (!capture && !bubble && !hasAction)
        return false;
    out.node = Ref<Element>(node);
    if (capture)
        out.capture = *capture;
    if (bubble)
        out.bubble = *bubble;
    if (hasAction)
        out.fallback = action->second;
    return true;
}

// The target and its ancestors, the target first. Parent links that have gone stale can loop
// (a child list emptied without detaching, then the old child made the parent's parent); the
// path ends before the first node it would visit twice.
std::vector<Element*> pathFrom(Element& target) {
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
    return path;
}

void runAll(const std::vector<EventHandler>& handlers, Element& node, Event& event) {
    for (const EventHandler& handler : handlers)
        if (handler)
            handler(node, event);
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
    Stop stop;
    if (!snapshot(*target_, type_, false, stop))
        return;
    runAll(stop.bubble, *stop.node, *this);
    if (!defaultPrevented_ && stop.fallback)
        stop.fallback(*stop.node, *this);
}

void Event::propagate() {
    if (!target_)
        return;
    const std::vector<Element*> path = pathFrom(*target_);
    std::vector<Stop> stops; // in path order, the target first
    for (std::size_t i = 0; i < path.size(); ++i) {
        Stop stop;
        if (snapshot(*path[i], type_, true, stop)) {
            stop.at = i;
            stops.push_back(std::move(stop));
        }
    }
    const std::size_t top = path.size() - 1;

    bubblingPhase_ = false;
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
        // The capture ends after the node during whose visit `stopped` was set; nodes without
        // handlers cannot set it, so checking before each stop is the same test.
        if (stopped_ && it->at != top)
            break;
        runAll(it->capture, *it->node, *this);
    }

    bubblingPhase_ = true;
    for (Stop& stop : stops) {
        if (stopped_)
            return;
        runAll(stop.bubble, *stop.node, *this);
        if (!defaultPrevented_ && stop.fallback)
            stop.fallback(*stop.node, *this);
    }
}

} // namespace quill::dom
