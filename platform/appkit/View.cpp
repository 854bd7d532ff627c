/*
 * Maintains the view hierarchy and turns it into the tree that is mirrored. A parent owns its
 * subviews and recognizers through shared pointers, while their pointers back to it are raw, so
 * each change and the destructor must update both sides. Every view is also listed by id in a
 * table, through which a touch from the system finds its view. Changes to what is shown end in
 * setNeedsMirroring(), and the clients later call presentedView(), which walks the subtree.
 */
#include "platform/appkit/View.h"

#include "platform/appkit/GestureRecognizer.h"
#include "platform/appkit/TouchBarClient.h"
#include "platform/appkit/WindowClient.h"
#include "protocol/ViewTree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

// Views live on the main thread only, so the table needs no lock.
std::unordered_map<protocol::ViewId, View*>& liveViews()
{
    static std::unordered_map<protocol::ViewId, View*> views;
    return views;
}

} // namespace

protocol::ViewId makeViewId()
{
    // Ids start at 1 and are not reused. Views, items and bars draw on this one counter, so bars
    // and tray items can share a map keyed by id.
    static protocol::ViewId next = 0;
    return ++next;
}

View::View()
    : m_id(makeViewId())
{
    // The table holds a raw pointer and does not keep the view alive; the destructor removes the
    // entry.
    liveViews().emplace(m_id, this);
}

View::~View()
{
    // Subviews and recognizers may be held elsewhere and outlive this view, so their raw pointers
    // back to it are cleared first.
    for (auto& subview : m_subviews)
        subview->m_superview = nullptr;
    for (auto& recognizer : m_recognizers)
        recognizer->setView(nullptr);
    liveViews().erase(m_id);
    // A presented bar holds its views, so one that goes was on no bar: only windows (which may
    // show a view they do not hold) look again.
    WindowClient::setNeedsMirroring();
}

std::shared_ptr<View> View::viewWithId(protocol::ViewId id)
{
    auto found = liveViews().find(id);
    if (found == liveViews().end())
        return nullptr;
    // Locking gives nullptr for a view whose destruction has begun but whose entry is still in the
    // table.
    return found->second->weak_from_this().lock();
}

void View::setAlphaValue(double alpha)
{
    // An equal value returns early, which spares every presented tree a rebuild.
    if (m_alphaValue == alpha)
        return;
    m_alphaValue = alpha;
    setNeedsMirroring();
}

void View::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    setNeedsMirroring();
}

void View::addSubview(std::shared_ptr<View> view)
{
    if (!view || view.get() == this)
        return;
    // Leaving the old parent first keeps a view in one list at a time. Adding a child again moves
    // it to the end: with a, b, adding a gives b, a.
    view->removeFromSuperview();
    view->m_superview = this;
    m_subviews.push_back(std::move(view));
    setNeedsMirroring();
}

void View::removeFromSuperview()
{
    auto* parent = std::exchange(m_superview, nullptr);
    if (!parent)
        return;
    // Keep this view alive while it leaves its parent's list.
    auto self = weak_from_this().lock();
    std::erase_if(parent->m_subviews, [this](const auto& view) { return view.get() == this; });
    parent->setNeedsMirroring();
}

void View::removeSubviews(const std::vector<std::shared_ptr<View>>& views)
{
    std::unordered_set<const View*> leaving;
    for (const auto& view : views) {
        // Views with another parent are skipped, and the set folds duplicates together.
        if (view && view->m_superview == this)
            leaving.insert(view.get());
    }
    if (leaving.empty())
        return;
    // Kept alive until every one has left the list, in one pass over it.
    auto keepAlive = views;
    for (const auto* view : leaving)
        const_cast<View*>(view)->m_superview = nullptr;
    std::erase_if(m_subviews, [&](const auto& view) { return leaving.contains(view.get()); });
    setNeedsMirroring();
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer)
{
    if (!recognizer)
        return;
    // A recognizer belongs to one view at a time, so the previous owner lets go before the new
    // pointer is set; the other order would have it cleared again.
    if (auto* previous = recognizer->view(); previous && previous != this)
        previous->removeGestureRecognizer(recognizer);
    recognizer->setView(this);
    // Adding a recognizer that is already here keeps its place and makes no second entry, so it
    // gets each touch phase once.
    if (std::find(m_recognizers.begin(), m_recognizers.end(), recognizer) == m_recognizers.end())
        m_recognizers.push_back(std::move(recognizer));
    setNeedsMirroring();
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    auto removed = std::erase(m_recognizers, recognizer);
    if (removed && recognizer->view() == this)
        recognizer->setView(nullptr);
    setNeedsMirroring();
}

void View::addProperties(protocol::ViewProperties& properties) const
{
    properties.set(ViewProperty::alphaValue, m_alphaValue);
    // The properties from here on are written only when set, so a tree without one of them means
    // its default.
    if (m_hidden)
        properties.set(ViewProperty::hidden, true);
    if (m_accessibilityTitle)
        properties.set(ViewProperty::accessibilityTitle, *m_accessibilityTitle);
    if (m_accessibilityRole)
        properties.set(ViewProperty::accessibilityRole, *m_accessibilityRole);
    if (!m_recognizers.empty()) {
        properties.write(ViewProperty::gestureRecognizers, [&](protocol::JsonWriter& json) {
            json.beginArray();
            for (const auto& recognizer : m_recognizers)
                recognizer->writeDescription(json);
            json.endArray();
        });
    }
}

protocol::PresentedView View::presentedView() const
{
    protocol::PresentedView view;
    view.id = m_id;
    view.kind = kind();
    addProperties(view.properties);
    auto children = mirroredChildren();
    view.children.reserve(children.size());
    for (const auto& child : children) {
        if (child)
            view.children.push_back(child->presentedView());
    }
    return view;
}

protocol::ViewNode View::viewNode() const
{
    return protocol::toViewNode(presentedView());
}

// Returning false lets the tap travel on: TouchBarClient offers it to the touched view, then to
// each superview, until one returns true.
bool View::performTap(View&, const protocol::TouchInput&)
{
    return false;
}

void View::setNeedsMirroring() const
{
    // A view does not record whether a bar or a window shows it, so both clients are told.
    TouchBarClient::setNeedsMirroring();
    WindowClient::setNeedsMirroring();
}

} // namespace platform
