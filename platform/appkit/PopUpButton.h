#pragma once

#include "platform/appkit/View.h"

#include <cstdint>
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
// its tag.
class PopUpButton : public View {
public:
    const std::vector<MenuItem>& itemArray() const { return m_items; }
    void addItem(MenuItem item);
    void removeAllItems();

    // -1 when no item is chosen.
    std::int64_t indexOfSelectedItem() const { return m_selected; }
    std::optional<std::int64_t> selectedTag() const;
    // selectItemWithTag: no item when none has the tag. Stores nothing.
    void selectItemWithTag(std::optional<std::int64_t> tag);

    // The user chose the item at `index`: it shows and its tag goes to the binding.
    void performSelectItemAtIndex(std::int64_t index);

    static void describeClass();

protected:
    std::string_view kind() const override { return "popUpButton"; }
    void addProperties(nlohmann::json& properties) const override;

private:
    std::vector<MenuItem> m_items;
    std::int64_t m_selected { -1 };
};

} // namespace platform
