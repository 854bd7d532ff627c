/*
 * Holds the names of view kinds and properties, and the names and numbers of several enumerations,
 * as tables fixed at compile time. Three accessors hand out views of these tables, and
 * viewSchemaJson copies the same tables into one JSON object, so both ways give the same contents.
 * The entry tables reach a caller only through the list of enumerations, which refers to them and
 * must come after them. Nothing here changes at run time, so the calls need no order.
 */
#include "protocol/ViewSchemaJson.h"

#include "protocol/KeyCodes.h"

#include <array>

namespace protocol {

namespace {

// The array takes its length from the list, so a new kind needs one line and no count. The
// explicit conversions give the elements one type, which the deduction of std::array requires. A
// kind missing here is missing from both viewKinds() and the JSON schema.
constexpr std::array kinds {
    std::string_view(ViewKind::view),
    std::string_view(ViewKind::item),
    std::string_view(ViewKind::space),
    std::string_view(ViewKind::touchBar),
    std::string_view(ViewKind::window),
    std::string_view(ViewKind::customItem),
    std::string_view(ViewKind::groupItem),
    std::string_view(ViewKind::scrubber),
    std::string_view(ViewKind::scrubberItemView),
    std::string_view(ViewKind::scrubberImageItemView),
    std::string_view(ViewKind::scrubberTextItemView),
    std::string_view(ViewKind::button),
    std::string_view(ViewKind::linkButton),
    std::string_view(ViewKind::textField),
    std::string_view(ViewKind::imageView),
    std::string_view(ViewKind::popUpButton),
    std::string_view(ViewKind::segmentedControl),
    std::string_view(ViewKind::tableView),
    std::string_view(ViewKind::shortcutRecorder),
    std::string_view(ViewKind::appOverrideCell),
};

// Names from ViewProperty come first and those from ViewField follow, in one flat list: a reader
// of viewPropertyNames() or of the schema cannot tell the two groups apart. Nothing removes
// duplicates, so a field spelled like a property would be listed twice.
constexpr std::array properties {
    std::string_view(ViewProperty::alphaValue),
    std::string_view(ViewProperty::hidden),
    std::string_view(ViewProperty::accessibilityTitle),
    std::string_view(ViewProperty::accessibilityRole),
    std::string_view(ViewProperty::gestureRecognizers),
    std::string_view(ViewProperty::identifier),
    std::string_view(ViewProperty::visibilityPriority),
    std::string_view(ViewProperty::buttonType),
    std::string_view(ViewProperty::title),
    std::string_view(ViewProperty::image),
    std::string_view(ViewProperty::alternateImage),
    std::string_view(ViewProperty::imagePosition),
    std::string_view(ViewProperty::imageScaling),
    std::string_view(ViewProperty::bordered),
    std::string_view(ViewProperty::enabled),
    std::string_view(ViewProperty::state),
    std::string_view(ViewProperty::keyEquivalent),
    std::string_view(ViewProperty::attributedTitle),
    std::string_view(ViewProperty::attributedAlternateTitle),
    std::string_view(ViewProperty::url),
    std::string_view(ViewProperty::frame),
    std::string_view(ViewProperty::titleRect),
    std::string_view(ViewProperty::segments),
    std::string_view(ViewProperty::trackingMode),
    std::string_view(ViewProperty::selectedSegment),
    std::string_view(ViewProperty::segmentStyle),
    std::string_view(ViewProperty::controlSize),
    std::string_view(ViewProperty::items),
    std::string_view(ViewProperty::indexOfSelectedItem),
    std::string_view(ViewProperty::rowHeight),
    std::string_view(ViewProperty::selectedRowIndexes),
    std::string_view(ViewProperty::numberOfRows),
    std::string_view(ViewProperty::numberOfItems),
    std::string_view(ViewProperty::selectedIndex),
    std::string_view(ViewProperty::scrollOffset),
    std::string_view(ViewProperty::visibleWidth),
    std::string_view(ViewProperty::contentWidth),
    std::string_view(ViewProperty::itemAlignment),
    std::string_view(ViewProperty::mode),
    std::string_view(ViewProperty::selectionBackgroundStyle),
    std::string_view(ViewProperty::showsAdditionalContentIndicators),
    std::string_view(ViewProperty::userInterfaceLayoutDirection),
    std::string_view(ViewProperty::stringValue),
    std::string_view(ViewProperty::textColor),
    std::string_view(ViewProperty::defaultItemIdentifiers),
    std::string_view(ViewProperty::principalItemIdentifier),
    std::string_view(ViewProperty::contentSize),
    std::string_view(ViewProperty::toolbarStyle),
    std::string_view(ViewProperty::closable),
    std::string_view(ViewProperty::sheetParent),
    std::string_view(ViewProperty::role),
    std::string_view(ViewProperty::standardWindowButton),
    std::string_view(ViewProperty::windowToolbar),
    std::string_view(ViewProperty::relativeToView),
    std::string_view(ViewProperty::preferredEdge),
    std::string_view(ViewProperty::behavior),
    std::string_view(ViewProperty::relativeToRect),
    std::string_view(ViewProperty::recording),
    std::string_view(ViewProperty::shortcut),
    std::string_view(ViewField::label),
    std::string_view(ViewField::tag),
    std::string_view(ViewField::width),
    std::string_view(ViewField::height),
    std::string_view(ViewField::index),
    std::string_view(ViewField::view),
    std::string_view(ViewField::x),
    std::string_view(ViewField::visible),
    std::string_view(ViewField::keyCode),
    std::string_view(ViewField::modifierFlags),
};

// The length is written out here and in the entry tables below, so it must change along with the
// lines: too many entries do not compile, and too few leave blank ones at the end that would be
// handed out with the rest. The numbers come from the enum itself, so a changed enumerator carries
// through, but the name beside it is a separate string and has to be kept in step by hand.
constexpr std::array<SchemaEntry, 8> buttonTypeEntries { {
    { "momentaryLight", static_cast<std::int64_t>(ButtonType::momentaryLight) },
    { "pushOnPushOff", static_cast<std::int64_t>(ButtonType::pushOnPushOff) },
    { "toggle", static_cast<std::int64_t>(ButtonType::toggle) },
    { "switchButton", static_cast<std::int64_t>(ButtonType::switchButton) },
    { "radio", static_cast<std::int64_t>(ButtonType::radio) },
    { "momentaryChange", static_cast<std::int64_t>(ButtonType::momentaryChange) },
    { "onOff", static_cast<std::int64_t>(ButtonType::onOff) },
    { "momentaryPushIn", static_cast<std::int64_t>(ButtonType::momentaryPushIn) },
} };

// The names are matched to numbers by the pairs alone; the position in the table means nothing, so
// off being second does not make its value 1.
constexpr std::array<SchemaEntry, 3> controlStateValueEntries { {
    { "mixed", static_cast<std::int64_t>(ControlStateValue::mixed) },
    { "off", static_cast<std::int64_t>(ControlStateValue::off) },
    { "on", static_cast<std::int64_t>(ControlStateValue::on) },
} };

// Left and right stand beside leading and trailing as separate entries, so a reader has to handle
// both pairs of names.
constexpr std::array<SchemaEntry, 9> cellImagePositionEntries { {
    { "noImage", static_cast<std::int64_t>(CellImagePosition::noImage) },
    { "imageOnly", static_cast<std::int64_t>(CellImagePosition::imageOnly) },
    { "imageLeft", static_cast<std::int64_t>(CellImagePosition::imageLeft) },
    { "imageRight", static_cast<std::int64_t>(CellImagePosition::imageRight) },
    { "imageBelow", static_cast<std::int64_t>(CellImagePosition::imageBelow) },
    { "imageAbove", static_cast<std::int64_t>(CellImagePosition::imageAbove) },
    { "imageOverlaps", static_cast<std::int64_t>(CellImagePosition::imageOverlaps) },
    { "imageLeading", static_cast<std::int64_t>(CellImagePosition::imageLeading) },
    { "imageTrailing", static_cast<std::int64_t>(CellImagePosition::imageTrailing) },
} };

// The names are case-sensitive strings: minX is found, minx is not.
constexpr std::array<SchemaEntry, 4> rectEdgeEntries { {
    { "minX", static_cast<std::int64_t>(RectEdge::minX) },
    { "minY", static_cast<std::int64_t>(RectEdge::minY) },
    { "maxX", static_cast<std::int64_t>(RectEdge::maxX) },
    { "maxY", static_cast<std::int64_t>(RectEdge::maxY) },
} };

// The table is not sorted by name (six stands before five), so a lookup by name has to go through
// it from the start and cannot use a binary search. Digit keys go by words, such as one, because a
// C++ identifier cannot start with a digit; likewise return and delete are reserved words, and the
// entries are called returnKey and deleteKey. The numbers come from raw() rather than from a cast
// as in the other tables.
constexpr std::array<SchemaEntry, 74> keyCodeEntries { {
    { "a", raw(KeyCode::a) },
    { "s", raw(KeyCode::s) },
    { "d", raw(KeyCode::d) },
    { "f", raw(KeyCode::f) },
    { "h", raw(KeyCode::h) },
    { "g", raw(KeyCode::g) },
    { "z", raw(KeyCode::z) },
    { "x", raw(KeyCode::x) },
    { "c", raw(KeyCode::c) },
    { "v", raw(KeyCode::v) },
    { "b", raw(KeyCode::b) },
    { "q", raw(KeyCode::q) },
    { "w", raw(KeyCode::w) },
    { "e", raw(KeyCode::e) },
    { "r", raw(KeyCode::r) },
    { "y", raw(KeyCode::y) },
    { "t", raw(KeyCode::t) },
    { "one", raw(KeyCode::one) },
    { "two", raw(KeyCode::two) },
    { "three", raw(KeyCode::three) },
    { "four", raw(KeyCode::four) },
    { "six", raw(KeyCode::six) },
    { "five", raw(KeyCode::five) },
    { "equal", raw(KeyCode::equal) },
    { "nine", raw(KeyCode::nine) },
    { "seven", raw(KeyCode::seven) },
    { "minus", raw(KeyCode::minus) },
    { "eight", raw(KeyCode::eight) },
    { "zero", raw(KeyCode::zero) },
    { "rightBracket", raw(KeyCode::rightBracket) },
    { "o", raw(KeyCode::o) },
    { "u", raw(KeyCode::u) },
    { "leftBracket", raw(KeyCode::leftBracket) },
    { "i", raw(KeyCode::i) },
    { "p", raw(KeyCode::p) },
    { "returnKey", raw(KeyCode::returnKey) },
    { "l", raw(KeyCode::l) },
    { "j", raw(KeyCode::j) },
    { "quote", raw(KeyCode::quote) },
    { "k", raw(KeyCode::k) },
    { "semicolon", raw(KeyCode::semicolon) },
    { "backslash", raw(KeyCode::backslash) },
    { "comma", raw(KeyCode::comma) },
    { "slash", raw(KeyCode::slash) },
    { "n", raw(KeyCode::n) },
    { "m", raw(KeyCode::m) },
    { "period", raw(KeyCode::period) },
    { "tab", raw(KeyCode::tab) },
    { "space", raw(KeyCode::space) },
    { "grave", raw(KeyCode::grave) },
    { "deleteKey", raw(KeyCode::deleteKey) },
    { "escape", raw(KeyCode::escape) },
    { "keypadEnter", raw(KeyCode::keypadEnter) },
    { "f5", raw(KeyCode::f5) },
    { "f6", raw(KeyCode::f6) },
    { "f7", raw(KeyCode::f7) },
    { "f3", raw(KeyCode::f3) },
    { "f8", raw(KeyCode::f8) },
    { "f9", raw(KeyCode::f9) },
    { "f11", raw(KeyCode::f11) },
    { "f10", raw(KeyCode::f10) },
    { "f12", raw(KeyCode::f12) },
    { "home", raw(KeyCode::home) },
    { "pageUp", raw(KeyCode::pageUp) },
    { "forwardDelete", raw(KeyCode::forwardDelete) },
    { "f4", raw(KeyCode::f4) },
    { "end", raw(KeyCode::end) },
    { "f2", raw(KeyCode::f2) },
    { "pageDown", raw(KeyCode::pageDown) },
    { "f1", raw(KeyCode::f1) },
    { "leftArrow", raw(KeyCode::leftArrow) },
    { "rightArrow", raw(KeyCode::rightArrow) },
    { "downArrow", raw(KeyCode::downArrow) },
    { "upArrow", raw(KeyCode::upArrow) },
} };

// These names start with a capital, unlike those in the other tables, and reach the schema in that
// spelling. DeviceIndependentMask is listed like the others, so code that goes through the entries
// to name the keys held has to treat it apart.
constexpr std::array<SchemaEntry, 7> modifierFlagsEntries { {
    { "CapsLock", static_cast<std::int64_t>(ModifierFlags::CapsLock) },
    { "Shift", static_cast<std::int64_t>(ModifierFlags::Shift) },
    { "Control", static_cast<std::int64_t>(ModifierFlags::Control) },
    { "Option", static_cast<std::int64_t>(ModifierFlags::Option) },
    { "Command", static_cast<std::int64_t>(ModifierFlags::Command) },
    { "Function", static_cast<std::int64_t>(ModifierFlags::Function) },
    { "DeviceIndependentMask", static_cast<std::int64_t>(ModifierFlags::DeviceIndependentMask) },
} };

// An enumeration becomes visible to callers only by its line here; an entry table alone is not
// enough. The elements refer to tables of different lengths, such as 3 and 74 entries, through one
// common type, and so depend on those tables living as long as the program. The names become keys
// in the JSON schema, so they must differ from one another.
constexpr std::array enumerations {
    SchemaEnumeration { "ButtonType", buttonTypeEntries },
    SchemaEnumeration { "ControlStateValue", controlStateValueEntries },
    SchemaEnumeration { "CellImagePosition", cellImagePositionEntries },
    SchemaEnumeration { "RectEdge", rectEdgeEntries },
    SchemaEnumeration { "KeyCode", keyCodeEntries },
    SchemaEnumeration { "ModifierFlags", modifierFlagsEntries },
};

} // namespace

// The span refers to a constant with static lifetime: nothing is copied, and the caller may keep
// it for the whole run. The order is that of the table.
std::span<const std::string_view> viewKinds() { return kinds; }
std::span<const std::string_view> viewPropertyNames() { return properties; }
// Both levels are views, the list and the entries inside it, so going through them allocates
// nothing.
std::span<const SchemaEnumeration> schemaEnumerations() { return enumerations; }

// Builds a new object on every call, so a caller may change the result without touching the
// tables. The two lists keep the order of their tables, but nlohmann::json sorts object keys by
// default, so enumerations and their entries come out by name: in RectEdge, maxX and maxY stand
// before minX and minY.
nlohmann::json viewSchemaJson()
{
    // The pairs that start with a string make this an object with three keys. Giving the types
    // outright matters for an empty table, which then appears as [] or {} instead of null.
    nlohmann::json schema { { "kinds", nlohmann::json::array() }, { "properties", nlohmann::json::array() }, { "enums", nlohmann::json::object() } };
    for (auto kind : kinds)
        schema["kinds"].push_back(kind);
    for (auto property : properties)
        schema["properties"].push_back(property);
    for (const auto& enumeration : enumerations) {
        // Indexing with a new name inserts a null and returns a reference to it. The reference
        // stays good while it is filled, as nothing else is added to "enums" meanwhile.
        auto& entries = schema["enums"][std::string(enumeration.name)];
        // Replaces that null, so that an enumeration without entries would still be an object. A
        // second enumeration of the same name would start over here and lose the entries of the
        // first.
        entries = nlohmann::json::object();
        // Name to number, as in {"off": number}; a name repeated within one table would keep the
        // number of its last entry.
        for (const auto& entry : enumeration.entries)
            entries[std::string(entry.name)] = entry.value;
    }
    return schema;
}

} // namespace protocol
