/*
 * Turns a view and its properties into JSON text while they are written, and that text into a
 * ViewNode when JSON values are wanted. A property passes through begin, a JsonWriter on the
 * shared buffer, and end; a value written again is appended, and entries find their text by
 * offset. Readers go through properties(), which sorts the entries by name after a write and drops
 * the replaced ones. That order lets appendCompact compare a view with its model in one walk and
 * write just what differs, while toViewNode parses the same texts one by one.
 */
#include "protocol/ViewProperties.h"

#include "protocol/Codec.h"
#include "protocol/JsonParser.h"
#include "protocol/ViewTree.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

namespace protocol {

// ---- JsonWriter ----

void JsonWriter::separate()
{
    // One flag is enough at any depth: closing an object or array sets it again, since what was
    // closed is itself an element of what surrounds it. Writing 1 and then 2 in an array finds the
    // flag false, then true, and gives [1,2.
    if (m_needsComma)
        m_out += ',';
    m_needsComma = true;
}

JsonWriter& JsonWriter::beginObject()
{
    separate();
    m_out += '{';
    m_needsComma = false;
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    m_out += '}';
    m_needsComma = true;
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    separate();
    m_out += '[';
    m_needsComma = false;
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    m_out += ']';
    m_needsComma = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    separate();
    detail::appendScalar(m_out, name);
    m_out += ':';
    m_needsComma = false;
    return *this;
}

JsonWriter& JsonWriter::value(bool value)
{
    separate();
    m_out += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t value)
{
    separate();
    char digits[24];
    // A 64-bit integer takes at most 20 characters, so the buffer is large enough and the error
    // code of to_chars need not be looked at.
    m_out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t value)
{
    separate();
    char digits[24];
    m_out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::value(double value)
{
    separate();
    if (!std::isfinite(value)) {
        m_out += "null";
        return *this;
    }
    // The shortest text that reads back as the same number, and always one that reads as a
    // floating-point number (1.0, not 1), as the JSON library writes it.
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string_view text(digits, static_cast<std::size_t>(end - digits));
    m_out += text;
    // 100.0 comes out as 100 and gets the suffix; 1e+20 already reads as floating-point through
    // its exponent.
    if (text.find_first_of(".e") == std::string_view::npos)
        m_out += ".0";
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view value)
{
    separate();
    detail::appendScalar(m_out, value);
    return *this;
}

JsonWriter& JsonWriter::null()
{
    separate();
    m_out += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view text)
{
    separate();
    m_out += text;
    return *this;
}

// ---- ViewProperties ----

std::string& ViewProperties::begin(std::string_view name, bool table)
{
    // The sorted list holds views into m_text, which the appends below can move, so it is stale
    // from here on.
    m_sortedValid = false;
    if (m_entries.empty()) {
        m_text.reserve(256);
        m_entries.reserve(16);
    }
    Entry entry {};
    // Offsets stay right when the buffer grows and moves, where pointers would not. They are 32
    // bits wide, which bounds the text of one view at 4 GiB.
    entry.nameOffset = static_cast<std::uint32_t>(m_text.size());
    entry.nameLength = static_cast<std::uint32_t>(name.size());
    m_text += name;
    entry.valueOffset = static_cast<std::uint32_t>(m_text.size());
    entry.table = table;
    m_entries.push_back(entry);
    return m_text;
}

// Measures how far the buffer has grown since begin. One property must be finished before another
// is started on the same object: a nested begin would make back() the inner entry and leave the
// outer length at zero.
void ViewProperties::end()
{
    auto& entry = m_entries.back();
    entry.valueLength = static_cast<std::uint32_t>(m_text.size() - entry.valueOffset);
}

void ViewProperties::set(std::string_view name, bool value)
{
    write(name, [&](JsonWriter& json) { json.value(value); });
}

void ViewProperties::set(std::string_view name, std::int64_t value)
{
    write(name, [&](JsonWriter& json) { json.value(value); });
}

void ViewProperties::set(std::string_view name, std::uint64_t value)
{
    write(name, [&](JsonWriter& json) { json.value(value); });
}

void ViewProperties::set(std::string_view name, double value)
{
    write(name, [&](JsonWriter& json) { json.value(value); });
}

void ViewProperties::set(std::string_view name, std::string_view value)
{
    write(name, [&](JsonWriter& json) { json.value(value); });
}

void ViewProperties::set(std::string_view name, const std::vector<std::string>& values)
{
    write(name, [&](JsonWriter& json) {
        json.beginArray();
        for (const auto& value : values)
            json.value(value);
        json.endArray();
    });
}

void ViewProperties::setText(std::string_view name, std::string_view text)
{
    // The text goes in as it is, so anything but one whole JSON value would spoil the tree text
    // around it.
    write(name, [&](JsonWriter& json) { json.raw(text); });
}

void ViewProperties::setNull(std::string_view name)
{
    write(name, [](JsonWriter& json) { json.null(); });
}

// Leaves the text open at the rows: for the columns x and y it ends as {"c":["x","y"],"d":[ and
// finishRows adds the closing brackets. The last bracket is appended by hand because this writer
// ends here and TableRows goes on with the text.
void ViewProperties::writeColumns(std::string& text, std::initializer_list<std::string_view> columns)
{
    JsonWriter json(text);
    json.beginObject().key("c").beginArray();
    for (auto column : columns)
        json.value(column);
    json.endArray().key("d");
    text += '[';
}

ViewProperties::TableRows& ViewProperties::TableRows::row()
{
    // A row is complete only when the next one starts, so it is written here; finishRows does the
    // same for the last one.
    if (m_open)
        finishRow();
    m_open = true;
    return *this;
}

ViewProperties::TableRows& ViewProperties::TableRows::value(bool value)
{
    m_current.push_back({ Cell::Kind::Other, 0, 0, value ? "true" : "false" });
    return *this;
}

ViewProperties::TableRows& ViewProperties::TableRows::value(std::int64_t value)
{
    // Read back, a number without a sign is an unsigned one.
    if (value >= 0)
        m_current.push_back({ Cell::Kind::Unsigned, static_cast<std::uint64_t>(value), 0, {} });
    else
        m_current.push_back({ Cell::Kind::Integer, static_cast<std::uint64_t>(value), 0, {} });
    return *this;
}

ViewProperties::TableRows& ViewProperties::TableRows::value(std::uint64_t value)
{
    m_current.push_back({ Cell::Kind::Unsigned, value, 0, {} });
    return *this;
}

ViewProperties::TableRows& ViewProperties::TableRows::value(double value)
{
    // The null is a cell of kind Other, so a number after it is not predicted and is written out.
    if (!std::isfinite(value))
        return null();
    m_current.push_back({ Cell::Kind::Float, 0, value, {} });
    return *this;
}

ViewProperties::TableRows& ViewProperties::TableRows::value(std::string_view value)
{
    Cell cell;
    // Kept as finished JSON text, so that strings compare by their written form and finishRow can
    // copy them with raw().
    JsonWriter(cell.text).value(value);
    m_current.push_back(std::move(cell));
    return *this;
}

ViewProperties::TableRows& ViewProperties::TableRows::null()
{
    m_current.push_back({ Cell::Kind::Other, 0, 0, "null" });
    return *this;
}

bool ViewProperties::TableRows::Cell::operator==(const Cell& other) const
{
    return kind == other.kind && integer == other.integer && std::bit_cast<std::uint64_t>(number) == std::bit_cast<std::uint64_t>(other.number) && text == other.text;
}

// As the reader predicts (expandViewTable in ViewTree.cpp).
ViewProperties::TableRows::Cell ViewProperties::TableRows::predicted(const Cell& previous, const Cell* beforePrevious)
{
    // With a single row before, or after a change of kind, there is no step to go on by, so the
    // value is expected to repeat.
    if (!beforePrevious || previous.kind != beforePrevious->kind || previous.kind == Cell::Kind::Other)
        return previous;
    // Unsigned arithmetic wraps, so falling and negative numbers need no case of their own: 5 then
    // 3 predicts 3 + (3 - 5) = 1. The kind is copied too, so a sequence that crosses zero does not
    // match there and the cell is written.
    Cell next = previous;
    // The result is compared bit for bit, so rounding counts: after 0.1 and 0.2 it is
    // 0.30000000000000004, and a cell of 0.3 is written out.
    if (previous.kind == Cell::Kind::Float)
        next.number = previous.number + (previous.number - beforePrevious->number);
    else
        next.integer = previous.integer + (previous.integer - beforePrevious->integer);
    return next;
}

// Writes the cells of m_current that the two rows before do not predict. A single column holding
// 0, 10, 20 gives [0,0], then [0,10], since one row only predicts a repeat, then [], since 10 +
// (10 - 0) is 20.
void ViewProperties::TableRows::finishRow()
{
    if (m_rows > 0)
        m_out += ',';
    m_out += '[';
    bool first = true;
    for (std::size_t column = 0; column < m_current.size(); ++column) {
        const auto& cell = m_current[column];
        // The first row has no prediction, nor has a column that the row before lacks; both are
        // written out.
        bool known = m_rows > 0 && column < m_previous.size()
            && predicted(m_previous[column], m_rows >= 2 && column < m_beforePrevious.size() ? &m_beforePrevious[column] : nullptr) == cell;
        if (known)
            continue;
        if (!first)
            m_out += ',';
        first = false;
        // A fresh writer starts without a comma, so the one between cells is added above, while
        // the writer itself puts the one between column and value.
        JsonWriter json(m_out);
        json.value(static_cast<std::uint64_t>(column));
        switch (cell.kind) {
        case Cell::Kind::Unsigned:
            json.value(cell.integer);
            break;
        case Cell::Kind::Integer:
            json.value(static_cast<std::int64_t>(cell.integer));
            break;
        case Cell::Kind::Float:
            json.value(cell.number);
            break;
        case Cell::Kind::Other:
            json.raw(cell.text);
            break;
        }
    }
    m_out += ']';
    ++m_rows;
    // The older row must be replaced first, or the move below would overwrite the row it needs.
    // The clear gives the moved-from vector a known empty state.
    m_beforePrevious = std::move(m_previous);
    m_previous = std::move(m_current);
    m_current.clear();
}

// Writes the row still open, then closes the array and object begun in writeColumns. A table
// without rows ends in "d":[]}.
void ViewProperties::finishRows(TableRows& rows)
{
    if (rows.m_open)
        rows.finishRow();
    rows.m_out += "]}";
}

void ViewProperties::sort() const
{
    m_sorted.clear();
    m_sorted.reserve(m_entries.size());
    std::string_view text(m_text);
    for (const auto& entry : m_entries)
        m_sorted.push_back({ text.substr(entry.nameOffset, entry.nameLength), text.substr(entry.valueOffset, entry.valueLength), entry.table });
    // A name written again replaces its value: of equal names the last written stays.
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const Property& a, const Property& b) { return a.name < b.name; });
    // Going backwards, unique meets the last written of equal names first and keeps it, gathering
    // what it keeps at the end of the list. Of a=1, a=2, b=3 it keeps b=3 and a=2, and the erase
    // drops what lies before them.
    auto last = std::unique(m_sorted.rbegin(), m_sorted.rend(), [](const Property& a, const Property& b) { return a.name == b.name; });
    m_sorted.erase(m_sorted.begin(), last.base());
    m_sortedValid = true;
}

// A const call can rebuild the list, so threads sharing the object must not read it at once while
// it is stale. The list and the views in it hold until the next write.
const std::vector<ViewProperties::Property>& ViewProperties::properties() const
{
    if (!m_sortedValid)
        sort();
    return m_sorted;
}

// A name never written gives nullptr; one written with setNull is found, with the text null. The
// pointer leads into the sorted list and lasts no longer than that.
const ViewProperties::Property* ViewProperties::find(std::string_view name) const
{
    const auto& sorted = properties();
    auto found = std::lower_bound(sorted.begin(), sorted.end(), name, [](const Property& property, std::string_view key) { return property.name < key; });
    if (found == sorted.end() || found->name != name)
        return nullptr;
    return &*found;
}

// ---- the two forms of a tree ----

namespace {

// Writes a node as its difference from the model, then does the same for its children. Without a
// model, the kind and all properties are written.
void appendCompact(std::string& out, const PresentedView& view, const PresentedView* model, std::optional<ViewId> predicted)
{
    JsonWriter json(out);
    json.beginObject();
    // An empty prediction equals no id, so the root's id is always written.
    if (view.id != predicted)
        json.member("i", view.id);
    if (!model || model->kind != view.kind)
        json.member("k", view.kind);
    const auto& properties = view.properties.properties();
    const std::vector<ViewProperties::Property>* modelProperties = model ? &model->properties.properties() : nullptr;
    // Both lists are sorted by name: one walk finds what changed and what went.
    static const std::vector<ViewProperties::Property> none;
    const auto& others = modelProperties ? *modelProperties : none;
    // Kept from node to node; spent before the children are written, which use them again.
    thread_local std::vector<bool> changed;
    thread_local std::vector<std::string_view> removed;
    // Names that only this view has keep the initial true; the walk sets the flag again just for
    // names found in both lists.
    changed.assign(properties.size(), true);
    removed.clear();
    for (std::size_t mine = 0, theirs = 0; mine < properties.size() || theirs < others.size();) {
        if (theirs == others.size() || (mine < properties.size() && properties[mine].name < others[theirs].name)) {
            ++mine;
        } else if (mine == properties.size() || others[theirs].name < properties[mine].name) {
            removed.push_back(others[theirs++].name);
        } else {
            // Values are compared as text, so 1 and 1.0 count as different. A change between plain
            // value and table counts as well, as the two go under different keys.
            changed[mine] = properties[mine].table != others[theirs].table || properties[mine].value != others[theirs].value;
            ++mine;
            ++theirs;
        }
    }
    // Plain values and tables go into separate objects, "p" and "t", so each is gathered in a pass
    // of its own and left out when it would be empty.
    for (bool tables : { false, true }) {
        bool open = false;
        for (std::size_t index = 0; index < properties.size(); ++index) {
            const auto& property = properties[index];
            if (property.table != tables || !changed[index])
                continue;
            if (!open) {
                json.key(tables ? "t" : "p").beginObject();
                open = true;
            }
            json.key(property.name).raw(property.value);
        }
        if (open)
            json.endObject();
    }
    if (!removed.empty()) {
        json.key("r").beginArray();
        for (auto name : removed)
            json.value(name);
        json.endArray();
    }
    if (!view.children.empty()) {
        json.key("c").beginArray();
        for (std::size_t index = 0; index < view.children.size(); ++index) {
            auto [childModel, childId] = compactChildModel(view, model, index);
            // The child starts a writer of its own that knows nothing of its siblings, so the
            // comma between them is added here.
            if (index > 0)
                out += ',';
            appendCompact(out, view.children[index], childModel, childId);
        }
        json.endArray();
    }
    json.endObject();
}

} // namespace

// Builds the node from the property texts, children included. A text that does not parse is left
// out of the node, while a table that parses but cannot be expanded becomes null.
ViewNode toViewNode(const PresentedView& view)
{
    ViewNode node;
    node.id = view.id;
    node.kind = std::string(view.kind);
    for (const auto& property : view.properties.properties()) {
        auto value = parseJson(property.value);
        if (!value)
            continue;
        if (property.table) {
            auto list = expandViewTable(*value);
            node.properties[std::string(property.name)] = list ? list.releaseValue() : nlohmann::json(nullptr);
        } else {
            node.properties[std::string(property.name)] = std::move(*value);
        }
    }
    node.children.reserve(view.children.size());
    for (const auto& child : view.children)
        node.children.push_back(toViewNode(child));
    return node;
}

// The root has no model and no predicted id, so nothing about it is left out; shortening starts
// with the children.
std::string compactTreeText(const PresentedView& view)
{
    std::string text;
    appendCompact(text, view, nullptr, std::nullopt);
    return text;
}

} // namespace protocol
