#pragma once

#include "desktop/TouchBarServer.h"
#include "platform/foundation/Forward.h"
#include "protocol/ViewTree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class TestDesktop;

// A view as the system shows it, with the process it belongs to.
struct ShownView {
    protocol::ProcessId process { 0 };
    protocol::ViewNode node;

    const std::string& kind() const { return node.kind; }
    // A property of the view, or null.
    nlohmann::json property(const std::string& name) const;
    // The text a person reads on it: title, label text or accessibility title.
    std::optional<std::string> title() const;
};

// Reads what the Touch Bar shows and touches it, through the system's Touch Bar server.
// Every read first runs the loop until idle, so what the processes changed has been
// mirrored; every touch runs it afterwards, so the process has acted on it. A touch, like
// every user action of the test desktop, begins TestDesktop::userActionInterval after
// whatever came before it.
class TouchBarDriver {
public:
    using Bar = desktop::TouchBarServer::Bar;
    using TrayItem = desktop::TouchBarServer::TrayItem;

    explicit TouchBarDriver(TestDesktop& desktop);

    desktop::TouchBarServer& server();

    // ---- what the system shows ----
    std::optional<Bar> shownBar();
    std::vector<Bar> shownBars();
    std::vector<Bar> allBars();
    std::vector<TrayItem> trayItems();
    std::optional<TrayItem> trayItem(const std::string& identifier);
    std::vector<TrayItem> controlStripItems();
    bool controlStripPresence(const std::string& identifier);
    std::optional<nlohmann::json> appOverrides();

    // ---- finding views on the shown bar and in the Control Strip ----
    std::optional<ShownView> find(const std::function<bool(const protocol::ViewNode&)>& matches);
    // The index-th view of this kind ("button", "scrubber", "segmentedControl", ...).
    std::optional<ShownView> findKind(const std::string& kind, std::size_t index = 0);
    std::optional<ShownView> findTitle(const std::string& title);
    // The item with this identifier, on the shown bar or in the Control Strip.
    std::optional<ShownView> findItem(const std::string& identifier);
    // The first button shown in that item.
    std::optional<ShownView> itemButton(const std::string& identifier);
    // The view shown for item `index` of the first scrubber on the shown bar.
    std::optional<ShownView> scrubberItem(std::size_t index);
    // Nodes of a kind below a view, in order.
    static std::vector<protocol::ViewNode> descendants(const protocol::ViewNode& root, const std::string& kind);

    // ---- touching ----
    // Touch down and lift; returns the system's refusal when the view is not touchable.
    base::Result<void> touch(const ShownView& view);
    // The same with exactly these modifier flags held during the touch; the flags held before
    // are held again afterwards.
    base::Result<void> touch(const ShownView& view, std::uint64_t modifiers);
    base::Result<void> touchAt(const ShownView& view, double x);
    base::Result<void> touchSegment(const ShownView& control, std::size_t segment);
    // Touch down, hold for `seconds` of virtual time, lift.
    base::Result<void> pressAndHold(const ShownView& view, double seconds);
    // The system's own close button: the bar on top goes away without its process being told,
    // so the process still believes it is shown. False when no bar is shown.
    bool closeShownBar();
    // Single phases, for tests that look between them.
    base::Result<void> send(const ShownView& view, protocol::TouchInput::Phase phase, double x = 0);

private:
    std::vector<ShownView> roots();

    TestDesktop& m_desktop;
};

} // namespace testsupport
