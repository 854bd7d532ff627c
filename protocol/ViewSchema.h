#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace protocol {

// The view trees that a process presents, declared once: the kinds of node, the names of their
// properties and of the fields inside them, and the enumerations whose raw values they carry.
// Views write through these names; the display page and the end-to-end runner read the same
// declaration (viewSchemaJson, in ViewSchemaJson.h), so a renamed property is a renamed constant everywhere.

namespace ViewKind {
inline constexpr char view[] = "view";
inline constexpr char item[] = "item";
inline constexpr char space[] = "space";
inline constexpr char touchBar[] = "touchBar";
inline constexpr char window[] = "window";
inline constexpr char customItem[] = "customItem";
inline constexpr char groupItem[] = "groupItem";
inline constexpr char scrubber[] = "scrubber";
inline constexpr char scrubberItemView[] = "scrubberItemView";
inline constexpr char scrubberImageItemView[] = "scrubberImageItemView";
inline constexpr char scrubberTextItemView[] = "scrubberTextItemView";
inline constexpr char button[] = "button";
inline constexpr char linkButton[] = "linkButton";
inline constexpr char textField[] = "textField";
inline constexpr char imageView[] = "imageView";
inline constexpr char popUpButton[] = "popUpButton";
inline constexpr char segmentedControl[] = "segmentedControl";
inline constexpr char tableView[] = "tableView";
inline constexpr char shortcutRecorder[] = "shortcutRecorder";
inline constexpr char appOverrideCell[] = "appOverrideCell";
} // namespace ViewKind

namespace ViewProperty {
// Every view.
inline constexpr char alphaValue[] = "alphaValue";
inline constexpr char hidden[] = "hidden";
inline constexpr char accessibilityTitle[] = "accessibilityTitle";
inline constexpr char accessibilityRole[] = "accessibilityRole";
inline constexpr char gestureRecognizers[] = "gestureRecognizers";
// Touch bar items.
inline constexpr char identifier[] = "identifier";
inline constexpr char visibilityPriority[] = "visibilityPriority";
// Buttons.
inline constexpr char buttonType[] = "buttonType";
inline constexpr char title[] = "title";
inline constexpr char image[] = "image";
inline constexpr char alternateImage[] = "alternateImage";
inline constexpr char imagePosition[] = "imagePosition";
inline constexpr char imageScaling[] = "imageScaling";
inline constexpr char bordered[] = "bordered";
inline constexpr char enabled[] = "enabled";
inline constexpr char state[] = "state";
inline constexpr char keyEquivalent[] = "keyEquivalent";
// Link buttons.
inline constexpr char attributedTitle[] = "attributedTitle";
inline constexpr char attributedAlternateTitle[] = "attributedAlternateTitle";
inline constexpr char url[] = "url";
inline constexpr char frame[] = "frame";
inline constexpr char titleRect[] = "titleRect";
// Segmented controls.
inline constexpr char segments[] = "segments";
inline constexpr char trackingMode[] = "trackingMode";
inline constexpr char selectedSegment[] = "selectedSegment";
inline constexpr char segmentStyle[] = "segmentStyle";
inline constexpr char controlSize[] = "controlSize";
// Pop-up buttons (items) and scrubbers (items, one per laid-out item).
inline constexpr char items[] = "items";
inline constexpr char indexOfSelectedItem[] = "indexOfSelectedItem";
inline constexpr char rowHeight[] = "rowHeight";
// Tables.
inline constexpr char selectedRowIndexes[] = "selectedRowIndexes";
inline constexpr char numberOfRows[] = "numberOfRows";
// Scrubbers.
inline constexpr char numberOfItems[] = "numberOfItems";
inline constexpr char selectedIndex[] = "selectedIndex";
inline constexpr char scrollOffset[] = "scrollOffset";
inline constexpr char visibleWidth[] = "visibleWidth";
inline constexpr char contentWidth[] = "contentWidth";
inline constexpr char itemAlignment[] = "itemAlignment";
inline constexpr char mode[] = "mode";
inline constexpr char selectionBackgroundStyle[] = "selectionBackgroundStyle";
inline constexpr char showsAdditionalContentIndicators[] = "showsAdditionalContentIndicators";
inline constexpr char userInterfaceLayoutDirection[] = "userInterfaceLayoutDirection";
// Text fields.
inline constexpr char stringValue[] = "stringValue";
inline constexpr char textColor[] = "textColor";
// Touch bars.
inline constexpr char defaultItemIdentifiers[] = "defaultItemIdentifiers";
inline constexpr char principalItemIdentifier[] = "principalItemIdentifier";
// Windows, their close button and their toolbar.
inline constexpr char contentSize[] = "contentSize";
inline constexpr char toolbarStyle[] = "toolbarStyle";
inline constexpr char closable[] = "closable";
inline constexpr char sheetParent[] = "sheetParent";
inline constexpr char role[] = "role";
inline constexpr char standardWindowButton[] = "standardWindowButton";
inline constexpr char windowToolbar[] = "windowToolbar";
// Popover windows.
inline constexpr char relativeToView[] = "relativeToView";
inline constexpr char preferredEdge[] = "preferredEdge";
inline constexpr char behavior[] = "behavior";
inline constexpr char relativeToRect[] = "relativeToRect";
// Shortcut recorders.
inline constexpr char recording[] = "recording";
inline constexpr char shortcut[] = "shortcut";
} // namespace ViewProperty

// Fields of the objects inside a property: segments, items, sizes and shortcuts.
namespace ViewField {
inline constexpr char label[] = "label";
inline constexpr char tag[] = "tag";
inline constexpr char width[] = "width";
inline constexpr char height[] = "height";
inline constexpr char index[] = "index";
inline constexpr char view[] = "view";
inline constexpr char x[] = "x";
inline constexpr char visible[] = "visible";
inline constexpr char keyCode[] = "keyCode";
inline constexpr char modifierFlags[] = "modifierFlags";
} // namespace ViewField

enum class ButtonType : std::int64_t {
    momentaryLight = 0,
    pushOnPushOff = 1,
    toggle = 2,
    switchButton = 3,
    radio = 4,
    momentaryChange = 5,
    onOff = 6,
    momentaryPushIn = 7,
};

enum class ControlStateValue : std::int64_t {
    mixed = -1,
    off = 0,
    on = 1,
};

enum class CellImagePosition : std::int64_t {
    noImage = 0,
    imageOnly = 1,
    imageLeft = 2,
    imageRight = 3,
    imageBelow = 4,
    imageAbove = 5,
    imageOverlaps = 6,
    imageLeading = 7,
    imageTrailing = 8,
};

// Raw values of the edges of a rectangle.
enum class RectEdge : std::int64_t {
    minX = 0,
    minY = 1,
    maxX = 2,
    maxY = 3,
};

struct SchemaEntry {
    std::string_view name;
    std::int64_t value;
};
struct SchemaEnumeration {
    std::string_view name;
    std::span<const SchemaEntry> entries;
};

std::span<const std::string_view> viewKinds();
// Node properties and the fields inside them, in one list.
std::span<const std::string_view> viewPropertyNames();
// The enumerations above, the key codes and the modifier flags, by name.
std::span<const SchemaEnumeration> schemaEnumerations();

} // namespace protocol
