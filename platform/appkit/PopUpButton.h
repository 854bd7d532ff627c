#pragma once

#include "platform/appkit/View.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MenuItem {
    std::string title;
    std::int64_t tag { 0 };
    std::string keyEquivalent;
};

// A button that pops up a menu and shows the chosen item. Its "selectedTag" binding shows the
// item whose tag equals the bound value, or no item when none does; choosing an item stores
// its tag, then sends the action.
//
// A click routed from the system carries the whole gesture, the press that pops the menu up
// and the release on an item: the button is one row of `rowHeight` points and the menu hangs
// below it, item i in the row i + 1, `y` counted from the button's top edge. A click on the
// button's own row, or past the last item, chooses nothing.
class PopUpButton : public View {
public:
    using Action = std::function<void(PopUpButton&)>;
    static constexpr double rowHeight = 22;

    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }

    const std::vector<MenuItem>& itemArray() const { return m_items; }
    void addItem(MenuItem item);

    // -1 when no item is chosen.
    std::int64_t indexOfSelectedItem() const { return m_selected; }
    std::optional<std::int64_t> selectedTag() const;
    // selectItemWithTag: no item when none has the tag. Stores nothing.
    void selectItemWithTag(std::optional<std::int64_t> tag);

    // The user chose the item at `index`: it shows, its tag goes to the binding and the action
    // is sent. An index out of range does nothing.
    void performSelectItemAtIndex(std::int64_t index);
    // The item under a point of a click, -1 for none.
    std::int64_t itemAtPosition(double y) const;

    bool performTap(View& hit, const protocol::TouchInput& touch) override;

    static void describeClass();

protected:
    std::string_view kind() const override { return ViewKind::popUpButton; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    std::vector<MenuItem> m_items;
    Action m_action;
    std::int64_t m_selected { -1 };
};

} // namespace platform
