/*
 * Lays item views from the data source out in one row and keeps the selection and scroll offset
 * valid for that row. reloadData rebuilds m_items, and scrolling, hit testing and mirroring then
 * work from the positions stored there without asking the source again. A tap is turned into an
 * index, which selectItemFromTouch selects before it tells the delegate. The first load can happen
 * during mirroring, through ensureLoaded. Functions that change the selection, offset or width end
 * with setNeedsMirroring.
 */
#include "platform/appkit/Scrubber.h"

#include <algorithm>

namespace platform {

Scrubber::Scrubber() = default;

void Scrubber::reloadData()
{
    // The data source and delegate run arbitrary code below; this reference keeps the scrubber
    // alive if they drop the last other one.
    auto keepAlive = weak_from_this().lock();
    std::vector<std::shared_ptr<View>> previous;
    previous.reserve(m_items.size());
    for (auto& item : m_items)
        previous.push_back(std::move(item.view));
    removeSubviews(previous);
    m_items.clear();
    // Set before the source is asked, so a callback that leads to ensureLoaded does not start a
    // second reload. A reload without a source counts as loaded too.
    m_hasLoaded = true;

    auto source = m_dataSource.lock();
    std::int64_t count = source ? std::max<std::int64_t>(0, source->numberOfItemsForScrubber(*this)) : 0;
    auto delegate = m_delegate.lock();
    // Null when there is no delegate or it is not a flow-layout one; each item then takes the
    // layout's itemSize.
    auto* flowDelegate = dynamic_cast<ScrubberFlowLayoutDelegate*>(delegate.get());
    double x = 0;
    for (std::int64_t index = 0; index < count; ++index) {
        Item item;
        item.view = source->scrubberViewForItemAtIndex(*this, index);
        item.size = flowDelegate ? flowDelegate->scrubberLayoutSizeForItemAtIndex(*this, m_layout, index) : m_layout.itemSize();
        item.x = x;
        x += item.size.width + m_layout.itemSpacing();
        // An item without a view still keeps its slot and width, so positions in m_items stay
        // equal to the data source's indexes.
        if (item.view)
            addSubview(item.view);
        m_items.push_back(std::move(item));
    }
    // Mirrors each item within the content width. Widths 50, 50, 30 with spacing 10 start at 0,
    // 60, 120 in a content width of 150, and become 100, 40, 0. Index order is unchanged, so item
    // 0 is now the rightmost.
    if (m_layoutDirection == UserInterfaceLayoutDirection::rightToLeft) {
        double width = contentWidth();
        for (auto& item : m_items)
            item.x = width - item.x - item.size.width;
    }
    // The selection is kept by index, not by view: it survives a reload as long as the index still
    // exists.
    if (m_selectedIndex >= numberOfItems())
        m_selectedIndex = -1;
    m_scrollOffset = std::clamp(m_scrollOffset, 0.0, maximumScrollOffset());
    setNeedsMirroring();
}

std::shared_ptr<ScrubberItemView> Scrubber::itemViewForItemAtIndex(std::int64_t index) const
{
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)].view;
}

void Scrubber::setSelectedIndex(std::int64_t index)
{
    m_selectedIndex = index >= 0 && index < numberOfItems() ? index : -1;
    setNeedsMirroring();
}

double Scrubber::contentWidth() const
{
    // Without this return, size() - 1 would wrap around to a huge unsigned number. Spacing counts
    // only between items, not after the last.
    if (m_items.empty())
        return 0;
    double width = 0;
    for (const auto& item : m_items)
        width += item.size.width;
    return width + m_layout.itemSpacing() * static_cast<double>(m_items.size() - 1);
}

double Scrubber::maximumScrollOffset() const
{
    // Never negative, so it is a valid upper bound for std::clamp. Content 1000 wide in 685
    // visible gives 315; content that fits gives 0.
    return std::max(0.0, contentWidth() - m_visibleWidth);
}

void Scrubber::scrollItemAtIndexToAlignment(std::int64_t index, ScrubberAlignment alignment)
{
    if (index < 0 || index >= numberOfItems())
        return;
    const auto& item = m_items[static_cast<std::size_t>(index)];
    double offset = m_scrollOffset;
    switch (alignment) {
    case ScrubberAlignment::leading:
        offset = item.x;
        break;
    case ScrubberAlignment::trailing:
        offset = item.x + item.size.width - m_visibleWidth;
        break;
    case ScrubberAlignment::center:
        offset = item.x + item.size.width / 2 - m_visibleWidth / 2;
        break;
    // With offset 100 and visible width 200, an item from 280 to 330 ends past 300, so the offset
    // becomes 130; an item already fully in view leaves it alone.
    case ScrubberAlignment::none:
        // Just enough to bring the item into view.
        if (item.x < offset)
            offset = item.x;
        else if (item.x + item.size.width > offset + m_visibleWidth)
            offset = item.x + item.size.width - m_visibleWidth;
        break;
    }
    // Items near either end may miss the requested alignment, since the row does not scroll past
    // its ends.
    m_scrollOffset = std::clamp(offset, 0.0, maximumScrollOffset());
    setNeedsMirroring();
}

void Scrubber::setVisibleWidth(double width)
{
    m_visibleWidth = std::max(0.0, width);
    // A wider window lowers the maximum: content 1000 at offset 315 moves to 200 when the width
    // becomes 800.
    m_scrollOffset = std::clamp(m_scrollOffset, 0.0, maximumScrollOffset());
    setNeedsMirroring();
}

void Scrubber::selectItemFromTouch(std::int64_t index)
{
    // A touch that hit no item arrives as -1 and ends here, leaving the selection as it was,
    // whereas setSelectedIndex would clear it.
    if (index < 0 || index >= numberOfItems())
        return;
    auto keepAlive = weak_from_this().lock();
    setSelectedIndex(index);
    // Called even when the item was already selected.
    if (auto delegate = m_delegate.lock())
        delegate->scrubberDidSelectItemAtIndex(*this, index);
}

std::int64_t Scrubber::indexOfItemContaining(const View& hit) const
{
    // Climbs to the direct child of the scrubber that holds the hit view, then matches it by
    // identity. A direct child that is no item's view gives -1.
    const View* item = &hit;
    while (item && item->superview() != this)
        item = item->superview();
    if (!item)
        return -1;
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        if (m_items[index].view.get() == item)
            return static_cast<std::int64_t>(index);
    }
    return -1;
}

std::int64_t Scrubber::indexAtPosition(double x) const
{
    // Turns a position in the visible part into one in the row. With 50-wide items, spacing 10 and
    // offset 20, x 40 becomes 60 and hits item 1, while x 35 becomes 55, falls in the gap and
    // gives -1.
    double contentX = x + m_scrollOffset;
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        const auto& item = m_items[index];
        if (contentX >= item.x && contentX < item.x + item.size.width)
            return static_cast<std::int64_t>(index);
    }
    return -1;
}

bool Scrubber::performTap(View& hit, const protocol::TouchInput& touch)
{
    // A hit on the scrubber itself names no item view, so the position decides; otherwise the hit
    // view's ancestors do.
    auto index = &hit == this ? indexAtPosition(touch.x) : indexOfItemContaining(hit);
    selectItemFromTouch(index);
    return true;
}

// Const because the mirroring functions that call it are. While the data source is gone nothing is
// marked as loaded, so a later call tries again.
void Scrubber::ensureLoaded() const
{
    // A scrubber that has never loaded loads when it is first shown, as the data source
    // expects to be asked once the scrubber is on a bar.
    if (!m_hasLoaded && !m_dataSource.expired())
        const_cast<Scrubber*>(this)->reloadData();
}

void Scrubber::addProperties(protocol::ViewProperties& properties) const
{
    ensureLoaded();
    View::addProperties(properties);
    properties.writeTable(ViewProperty::items, { ViewField::index, ViewField::view, ViewField::x, ViewField::width, ViewField::height, ViewField::visible },
        [&](protocol::ViewProperties::TableRows& rows) {
            for (std::size_t index = 0; index < m_items.size(); ++index) {
                const auto& item = m_items[index];
                // Strict comparisons: an item that only touches an edge of the visible range is
                // not visible.
                bool visible = item.x + item.size.width > m_scrollOffset && item.x < m_scrollOffset + m_visibleWidth;
                auto& row = rows.row().value(static_cast<std::uint64_t>(index));
                // Values are matched to the field list by order, so a missing view must still
                // write a null.
                if (item.view)
                    row.value(item.view->viewId());
                else
                    row.null();
                row.value(item.x).value(item.size.width).value(item.size.height).value(visible);
            }
        });
    properties.set(ViewProperty::numberOfItems, numberOfItems());
    properties.set(ViewProperty::selectedIndex, m_selectedIndex);
    properties.set(ViewProperty::scrollOffset, m_scrollOffset);
    properties.set(ViewProperty::visibleWidth, m_visibleWidth);
    properties.set(ViewProperty::contentWidth, contentWidth());
    properties.set(ViewProperty::itemAlignment, static_cast<std::int64_t>(m_itemAlignment));
    properties.set(ViewProperty::mode, static_cast<std::int64_t>(m_mode));
    if (m_selectionBackgroundStyle)
        properties.set(ViewProperty::selectionBackgroundStyle, *m_selectionBackgroundStyle == ScrubberSelectionStyle::roundedBackground ? "roundedBackground" : "outlineOverlay");
    else
        properties.setNull(ViewProperty::selectionBackgroundStyle);
    properties.set(ViewProperty::showsAdditionalContentIndicators, m_showsAdditionalContentIndicators);
    properties.set(ViewProperty::userInterfaceLayoutDirection, static_cast<std::int64_t>(m_layoutDirection));
}

std::vector<std::shared_ptr<View>> Scrubber::mirroredChildren() const
{
    ensureLoaded();
    std::vector<std::shared_ptr<View>> children;
    for (const auto& item : m_items) {
        // Items without a view are skipped, so a place in this list can differ from the item's
        // index.
        if (item.view)
            children.push_back(item.view);
    }
    return children;
}

} // namespace platform
