#pragma once

#include "platform/appkit/Geometry.h"
#include "platform/appkit/ScrubberFlowLayout.h"
#include "platform/appkit/ScrubberItemView.h"
#include "platform/appkit/View.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Scrubber;

enum class ScrubberAlignment : std::int64_t {
    none = 0,
    leading = 1,
    trailing = 2,
    center = 3,
};

enum class ScrubberMode : std::int64_t {
    fixed = 0,
    free = 1,
};

enum class ScrubberSelectionStyle {
    outlineOverlay,
    roundedBackground,
};

enum class UserInterfaceLayoutDirection : std::int64_t {
    leftToRight = 0,
    rightToLeft = 1,
};

class ScrubberDataSource {
public:
    virtual ~ScrubberDataSource() = default;
    virtual std::int64_t numberOfItemsForScrubber(Scrubber& scrubber) = 0;
    virtual std::shared_ptr<ScrubberItemView> scrubberViewForItemAtIndex(Scrubber& scrubber, std::int64_t index) = 0;
};

class ScrubberDelegate {
public:
    virtual ~ScrubberDelegate() = default;
    // The user touched the item at `index`; the selected index is already `index`.
    virtual void scrubberDidSelectItemAtIndex(Scrubber&, std::int64_t) { }
};

// A delegate that also gives each item its size in the flow layout.
class ScrubberFlowLayoutDelegate : public ScrubberDelegate {
public:
    virtual Size scrubberLayoutSizeForItemAtIndex(Scrubber& scrubber, ScrubberFlowLayout& layout, std::int64_t index) = 0;
};

// A horizontally scrolling row of item views from a data source. reloadData asks the data
// source for every item view at once and keeps them until the next reload, so the view at an
// index stays the same object in between. Scrolling is an offset into the row, which is
// `visibleWidth` points wide on the bar.
class Scrubber : public View {
public:
    static constexpr double defaultVisibleWidth = 685;

    Scrubber();

    void setDataSource(std::weak_ptr<ScrubberDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    std::shared_ptr<ScrubberDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDelegate(std::weak_ptr<ScrubberDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ScrubberDelegate> delegate() const { return m_delegate.lock(); }
    ScrubberFlowLayout& scrubberLayout() { return m_layout; }

    void reloadData();
    // The item count as of the last reload.
    std::int64_t numberOfItems() const { return static_cast<std::int64_t>(m_items.size()); }
    // The view shown at `index` since the last reload; nullptr out of range or when the data
    // source gave none.
    std::shared_ptr<ScrubberItemView> itemViewForItemAtIndex(std::int64_t index) const;

    // -1 for no selection. Setting it does not call the delegate.
    std::int64_t selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(std::int64_t index);
    void scrollItemAtIndexToAlignment(std::int64_t index, ScrubberAlignment alignment);
    double scrollOffset() const { return m_scrollOffset; }

    ScrubberAlignment itemAlignment() const { return m_itemAlignment; }
    void setItemAlignment(ScrubberAlignment alignment) { setMirrored(m_itemAlignment, alignment); }
    ScrubberMode mode() const { return m_mode; }
    void setMode(ScrubberMode mode) { setMirrored(m_mode, mode); }
    std::optional<ScrubberSelectionStyle> selectionBackgroundStyle() const { return m_selectionBackgroundStyle; }
    void setSelectionBackgroundStyle(std::optional<ScrubberSelectionStyle> style) { setMirrored(m_selectionBackgroundStyle, style); }
    bool showsAdditionalContentIndicators() const { return m_showsAdditionalContentIndicators; }
    void setShowsAdditionalContentIndicators(bool shows) { setMirrored(m_showsAdditionalContentIndicators, shows); }
    UserInterfaceLayoutDirection userInterfaceLayoutDirection() const { return m_layoutDirection; }
    void setUserInterfaceLayoutDirection(UserInterfaceLayoutDirection direction) { setMirrored(m_layoutDirection, direction); }
    double visibleWidth() const { return m_visibleWidth; }
    void setVisibleWidth(double width);

    // What a touch on the item at `index` does: select it and tell the delegate.
    void selectItemFromTouch(std::int64_t index);
    bool performTap(View& hit, const protocol::TouchInput& touch) override;

protected:
    std::string_view kind() const override { return ViewKind::scrubber; }
    void addProperties(protocol::ViewProperties& properties) const override;
    std::vector<std::shared_ptr<View>> mirroredChildren() const override;

private:
    struct Item {
        std::shared_ptr<ScrubberItemView> view;
        double x { 0 };
        Size size;
    };
    void ensureLoaded() const;
    double contentWidth() const;
    double maximumScrollOffset() const;
    std::int64_t indexOfItemContaining(const View& hit) const;
    std::int64_t indexAtPosition(double x) const;

    std::weak_ptr<ScrubberDataSource> m_dataSource;
    std::weak_ptr<ScrubberDelegate> m_delegate;
    ScrubberFlowLayout m_layout;
    std::vector<Item> m_items;
    bool m_hasLoaded { false };
    std::int64_t m_selectedIndex { -1 };
    double m_scrollOffset { 0 };
    double m_visibleWidth { defaultVisibleWidth };
    ScrubberAlignment m_itemAlignment { ScrubberAlignment::none };
    ScrubberMode m_mode { ScrubberMode::fixed };
    std::optional<ScrubberSelectionStyle> m_selectionBackgroundStyle;
    bool m_showsAdditionalContentIndicators { false };
    UserInterfaceLayoutDirection m_layoutDirection { UserInterfaceLayoutDirection::leftToRight };
};

} // namespace platform
