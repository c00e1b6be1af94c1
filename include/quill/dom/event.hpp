/// @file
/// Events dispatched by callers to the handlers registered on the nodes of a tree: to the target
/// alone, or through its ancestor path (capturing from the top down, then bubbling back up, with
/// each node's default action after its bubbling handlers).
///
/// Nothing in the library creates or dispatches an Event by itself. An event holds its target, and
/// a dispatch holds every node of its path, so handlers may move or drop nodes freely. The path is
/// fixed when a dispatch starts; a node's handlers and default action are read when the dispatch
/// reaches it (the target is reached twice by propagate, capturing and bubbling). So what a
/// handler registers or changes on a node still ahead runs in this dispatch, and what it changes
/// on the node being served takes effect from that node's next visit. A handler that throws ends
/// the dispatch; the exception reaches the caller of sendToTarget or propagate. Single-threaded.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/node.hpp"
#include "quill/dom/ref.hpp"

#include <string>
#include <string_view>

namespace quill::dom {

/// An event served to an element's listeners and default actions: its type, its target, and
/// whether propagation was stopped or the default prevented.
class QUILL_API Event {
public:
    /// An event named `type` aimed at `target` (may be null); both flags clear.
    Event(std::string_view type, Ref<Element> target);
    ///@{
    /// Copies are independent events with the same state.
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;
    ///@}
    virtual ~Event() = default;

    /// Whether preventDefault() was called: default actions are skipped from then on.
    bool defaultPrevented() const noexcept { return defaultPrevented_; }
    /// Whether stopPropagation() was called: no further node is visited.
    bool stopped() const noexcept { return stopped_; }
    /// The event name, matched exactly against the names handlers are registered under.
    std::string_view type() const noexcept { return type_; }
    /// The element the event is aimed at, or null.
    Element* target() const noexcept { return target_.get(); }
    /// False while capturing handlers run, true once bubbling has begun.
    bool bubblingPhase() const noexcept { return bubblingPhase_; }

    /// Sets defaultPrevented.
    virtual void preventDefault();
    /// Sets stopped. The handlers of the node being served still run (and, while bubbling, its
    /// default action); only the visit to the next node is cancelled.
    virtual void stopPropagation();
    /// Runs the target's bubbling handlers for type() in registration order (all of them, stopped
    /// or not), then its default action unless defaultPrevented. Nothing when there is no target.
    virtual void sendToTarget();
    /// Visits the path from the target up through its parents (fixed at the start; a parent link
    /// that loops back ends it): the capturing handlers from the top down to the target, stopping
    /// after the node where stopPropagation() was called; then, unless stopped, the bubbling
    /// handlers from the target up, each node's default action right after them unless
    /// defaultPrevented. Nothing when there is no target.
    virtual void propagate();

private:
    bool defaultPrevented_ = false;
    bool stopped_ = false;
    std::string type_;
    Ref<Element> target_;
    bool bubblingPhase_ = false;
};

} // namespace quill::dom
