#include "platform/appkit/TouchBarClient.h"

#include "base/NeverDestroyed.h"
#include "platform/appkit/Connection.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/GestureRecognizer.h"
#include "platform/appkit/PerConnection.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/appkit/View.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/TouchBarMessages.h"
#include "protocol/ViewProperties.h"

#include <algorithm>

namespace platform {

namespace {

// Never destroyed: the client holds the presented bars, whose views may still be released (and
// mark trees dirty) while the process exits, after a destroyed client would have gone.
PerConnection<TouchBarClient>& clients()
{
    static base::NeverDestroyed<PerConnection<TouchBarClient>> slot;
    return *slot;
}

// Counts the changes that may show in a presented tree. A tree built when the count was what
// it is now is what would be built again, so it is neither rebuilt nor compared.
std::uint64_t& changeCount()
{
    static std::uint64_t count = 1;
    return count;
}

} // namespace

TouchBarClient& TouchBarClient::shared()
{
    return clients().get([] { return std::unique_ptr<TouchBarClient>(new TouchBarClient()); });
}

TouchBarClient::TouchBarClient()
{
    // The handler captures this, so its token is kept in the client rather than discarded. A body
    // that does not decode is answered with an error and reaches no view.
    m_touchEvents = Connection::shared().onEventRaw(protocol::TouchEvent::name, [this](const nlohmann::json& body) -> Result<void> {
        auto event = protocol::decode<protocol::TouchEvent>(body);
        if (!event)
            return Error::make(std::string("malformed ") + protocol::TouchEvent::name + ": " + event.error().message);
        return handleTouch(event->touch);
    });
}

TouchBarClient::~TouchBarClient() = default;

void TouchBarClient::setNeedsMirroring()
{
    ++changeCount();
    auto* client = clients().existing();
    if (client && !client->m_roots.empty())
        client->scheduleMirroring();
}

void TouchBarClient::scheduleMirroring()
{
    clients().postOnce(*this, &TouchBarClient::m_mirroringScheduledOn, &TouchBarClient::mirrorNow);
}

std::string TouchBarClient::buildTree(Root& root)
{
    return protocol::compactTreeText(root.bar ? root.bar->presentedView() : root.item->presentedView());
}

void TouchBarClient::mirrorNow()
{
    std::vector<protocol::ViewId> ids;
    for (const auto& [id, root] : m_roots)
        ids.push_back(id);
    for (auto id : ids) {
        auto found = m_roots.find(id);
        if (found == m_roots.end() || found->second.sentAtChange == changeCount())
            continue;
        auto tree = buildTree(found->second);
        // Building may load what had not been (a scrubber's items): the tree shows that too.
        auto builtAt = changeCount();
        found = m_roots.find(id);
        if (found == m_roots.end())
            continue;
        if (found->second.sent == tree) {
            found->second.sentAtChange = builtAt;
            continue;
        }
        protocol::UpdateTreeText update { { std::move(tree) } };
        // A failed update leaves the system with the older tree; the next change tries again.
        bool updated = Connection::shared().request(update).ok();
        found = m_roots.find(id);
        if (found == m_roots.end())
            continue;
        found->second.sent = updated ? std::move(update.tree.text) : std::string();
        found->second.sentAtChange = updated ? builtAt : 0;
    }
}

void TouchBarClient::presentSystemModal(const std::shared_ptr<TouchBar>& bar, std::int64_t placement, const std::string& trayIdentifier)
{
    // The bars this one replaces (their trees, views and what was sent of them) are let go once
    // the new bar is on its way: the system reads it meanwhile.
    std::vector<Root> replaced;
    std::erase_if(m_roots, [&](auto& entry) {
        auto& root = entry.second;
        if (!root.bar || root.bar == bar || root.trayIdentifier != trayIdentifier || root.placement != placement)
            return false;
        replaced.push_back(std::move(root));
        return true;
    });
    protocol::PresentSystemModalText request { { protocol::compactTreeText(bar->presentedView()) }, placement, trayIdentifier };
    auto builtAt = changeCount();
    if (!Connection::shared().request(request)) {
        m_roots.erase(bar->viewId());
        return;
    }
    m_roots[bar->viewId()] = Root { bar, nullptr, trayIdentifier, placement, std::move(request.bar.text), builtAt };
}

// The system refuses only a bar it does not show (already dismissed, or never presented over
// this link): then there is nothing left to minimise, dismiss or remove, and the process's own
// record is updated either way. So these are sent without waiting for the answer.
void TouchBarClient::minimizeSystemModal(const std::shared_ptr<TouchBar>& bar)
{
    (void)Connection::shared().post(protocol::MinimizeSystemModalRequest { bar->viewId() });
}

void TouchBarClient::dismissSystemModal(const std::shared_ptr<TouchBar>& bar)
{
    (void)Connection::shared().post(protocol::DismissSystemModalRequest { bar->viewId() });
    // This gives up the client's own reference to the bar, and later mirroring passes no longer
    // visit it.
    m_roots.erase(bar->viewId());
}

void TouchBarClient::addSystemTrayItem(const std::shared_ptr<TouchBarItem>& item)
{
    std::erase_if(m_roots, [&](const auto& entry) {
        const auto& root = entry.second;
        return root.item && root.item != item && root.item->identifier() == item->identifier();
    });
    protocol::AddSystemTrayItemText request { item->identifier(), { protocol::compactTreeText(item->presentedView()) } };
    auto builtAt = changeCount();
    if (!Connection::shared().request(request)) {
        m_roots.erase(item->viewId());
        return;
    }
    m_roots[item->viewId()] = Root { nullptr, item, {}, 0, std::move(request.item.text), builtAt };
}

void TouchBarClient::removeSystemTrayItem(const std::shared_ptr<TouchBarItem>& item)
{
    (void)Connection::shared().post(protocol::RemoveSystemTrayItemRequest { item->identifier() });
    // The match is by identifier and not by object: passing another item with the same identifier
    // also removes the one in the tray.
    std::erase_if(m_roots, [&](const auto& entry) { return entry.second.item && entry.second.item->identifier() == item->identifier(); });
}

bool TouchBarClient::isPresented(const TouchBar& bar) const
{
    auto found = m_roots.find(bar.viewId());
    // The address is compared as well as the id. An entry that belongs to a tray item has a null
    // bar and so gives false.
    return found != m_roots.end() && found->second.bar.get() == &bar;
}

bool TouchBarClient::isInTray(const TouchBarItem& item) const
{
    auto found = m_roots.find(item.viewId());
    return found != m_roots.end() && found->second.item.get() == &item;
}

Result<void> TouchBarClient::handleTouch(const nlohmann::json& json)
{
    auto touch = protocol::touchInputFromJson(json);
    if (!touch)
        return Error::make("malformed touch: " + touch.error().message);
    handleTouch(*touch);
    return {};
}

void TouchBarClient::handleTouch(const protocol::TouchInput& touch)
{
    CurrentEvent current(touch.modifierFlags);
    auto hit = View::viewWithId(touch.view);
    if (!hit) {
        m_activeTouches.erase(touch.view);
        return;
    }
    std::vector<std::shared_ptr<View>> chain;
    for (auto view = hit; view; view = view->superview() ? view->superview()->weak_from_this().lock() : nullptr)
        chain.push_back(view);

    auto takeRecognizers = [&] {
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        if (auto found = m_activeTouches.find(touch.view); found != m_activeTouches.end()) {
            for (const auto& weak : found->second) {
                if (auto recognizer = weak.lock())
                    recognizers.push_back(recognizer);
            }
        }
        return recognizers;
    };

    switch (touch.phase) {
    case protocol::TouchInput::Phase::Began: {
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        std::vector<std::weak_ptr<GestureRecognizer>> tracked;
        for (const auto& view : chain) {
            for (const auto& recognizer : view->gestureRecognizers()) {
                if (recognizer->accepts(touch)) {
                    recognizers.push_back(recognizer);
                    tracked.push_back(recognizer);
                }
            }
        }
        m_activeTouches[touch.view] = std::move(tracked);
        for (const auto& recognizer : recognizers)
            recognizer->touchBegan(touch);
        break;
    }
    case protocol::TouchInput::Phase::Moved:
        for (const auto& recognizer : takeRecognizers())
            recognizer->touchMoved(touch);
        break;
    case protocol::TouchInput::Phase::Ended: {
        auto recognizers = takeRecognizers();
        m_activeTouches.erase(touch.view);
        bool claimed = std::any_of(recognizers.begin(), recognizers.end(), [](const auto& recognizer) { return recognizer->ownsTouch(); });
        for (const auto& recognizer : recognizers)
            recognizer->touchEnded(touch);
        if (claimed)
            break;
        for (const auto& view : chain) {
            if (view->performTap(*hit, touch))
                break;
        }
        break;
    }
    case protocol::TouchInput::Phase::Cancelled:
        for (const auto& recognizer : takeRecognizers())
            recognizer->touchCancelled(touch);
        m_activeTouches.erase(touch.view);
        break;
    }
}

} // namespace platform
