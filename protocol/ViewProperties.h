#pragma once

#include "protocol/Forward.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace protocol {

// Writes one JSON value as text, straight into a string: what a view property holds when it is
// more than a scalar (an image, a list of segments, a size). Keys and values follow each other
// as in the text; the writer adds the commas and colons.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out)
        : m_out(out) { }

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(bool value);
    JsonWriter& value(std::int64_t value);
    JsonWriter& value(std::uint64_t value);
    JsonWriter& value(int value) { return this->value(static_cast<std::int64_t>(value)); }
    // Not finite: null, as JSON has no such number.
    JsonWriter& value(double value);
    JsonWriter& value(std::string_view value);
    JsonWriter& value(const char* value) { return this->value(std::string_view(value)); }
    JsonWriter& value(const std::string& value) { return this->value(std::string_view(value)); }
    JsonWriter& null();
    // A text that is already one JSON value.
    JsonWriter& raw(std::string_view text);

    template<typename E>
    requires std::is_enum_v<E>
        JsonWriter& value(E value)
    {
        return this->value(static_cast<std::int64_t>(value));
    }
    template<typename T>
    JsonWriter& member(std::string_view name, const T& value)
    {
        key(name);
        return this->value(value);
    }

private:
    void separate();

    std::string& m_out;
    // Whether a value must be preceded by a comma: false right after an opening or a key.
    bool m_needsComma { false };
};

// The properties of one view as it writes them for the system: each a name and the JSON text of
// its value, kept in one buffer. Writing a name again replaces its value. Lists of objects that
// share their keys (a scrubber's laid-out items) are written as tables, one row of values per
// object, so that a thousand rows name their keys once.
class ViewProperties {
public:
    void set(std::string_view name, bool value);
    void set(std::string_view name, std::int64_t value);
    void set(std::string_view name, std::uint64_t value);
    void set(std::string_view name, int value) { set(name, static_cast<std::int64_t>(value)); }
    void set(std::string_view name, double value);
    void set(std::string_view name, std::string_view value);
    void set(std::string_view name, const char* value) { set(name, std::string_view(value)); }
    void set(std::string_view name, const std::string& value) { set(name, std::string_view(value)); }
    void set(std::string_view name, const std::vector<std::string>& values);
    template<typename E>
    requires std::is_enum_v<E>
    void set(std::string_view name, E value)
    {
        set(name, static_cast<std::int64_t>(value));
    }
    void setNull(std::string_view name);
    // A value given as its JSON text (one JSON value).
    void setText(std::string_view name, std::string_view text);
    // The value written by `writer` into the JsonWriter it is given.
    template<typename Write>
    void write(std::string_view name, Write&& writer)
    {
        auto& text = begin(name, false);
        JsonWriter json(text);
        writer(json);
        end();
    }
    // A list of objects that all have the keys `columns`: `writer` is given the TableRows and
    // writes each object as rows.row().value(...)..., one value per column in that order.
    //
    // A row is sent as [column, value, ...] for the cells that differ from their prediction
    // ({"c": columns, "d": rows}): a number goes on by the step between the two rows before it,
    // anything else repeats the row before. A scrubber's items (index, view id, x, width...)
    // mostly follow, so most rows are [].
    class TableRows {
    public:
        // Starts the next row; the values that follow are its cells.
        TableRows& row();
        TableRows& value(bool value);
        TableRows& value(std::int64_t value);
        TableRows& value(std::uint64_t value);
        TableRows& value(int value) { return this->value(static_cast<std::int64_t>(value)); }
        TableRows& value(double value);
        TableRows& value(std::string_view value);
        TableRows& value(const char* value) { return this->value(std::string_view(value)); }
        TableRows& value(const std::string& value) { return this->value(std::string_view(value)); }
        TableRows& null();

    private:
        friend class ViewProperties;
        // A cell as the reader will see it: an unsigned, negative or floating-point number, or
        // any other value by its text.
        struct Cell {
            enum class Kind : std::uint8_t { Unsigned,
                Integer,
                Float,
                Other };
            Kind kind { Kind::Other };
            std::uint64_t integer { 0 };
            double number { 0 };
            std::string text;
            // Numbers by their bits: -0.0 is not 0.0 to the reader.
            bool operator==(const Cell& other) const;
        };
        explicit TableRows(std::string& out)
            : m_out(out) { }
        void finishRow();
        static Cell predicted(const Cell& previous, const Cell* beforePrevious);

        std::string& m_out;
        std::vector<Cell> m_current;
        std::vector<Cell> m_previous;
        std::vector<Cell> m_beforePrevious;
        std::size_t m_rows { 0 };
        bool m_open { false };
    };
    template<typename Write>
    void writeTable(std::string_view name, std::initializer_list<std::string_view> columns, Write&& writer)
    {
        auto& text = begin(name, true);
        writeColumns(text, columns);
        TableRows rows(text);
        writer(rows);
        finishRows(rows);
        end();
    }

    struct Property {
        std::string_view name;
        // The value's JSON text; for a table {"c":[columns...],"r":[[row]...]}.
        std::string_view value;
        bool table { false };
    };
    // By name, each name once.
    const std::vector<Property>& properties() const;
    const Property* find(std::string_view name) const;
    bool empty() const { return m_entries.empty(); }

private:
    struct Entry {
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        std::uint32_t valueOffset;
        std::uint32_t valueLength;
        bool table;
    };
    std::string& begin(std::string_view name, bool table);
    void end();
    static void writeColumns(std::string& text, std::initializer_list<std::string_view> columns);
    static void finishRows(TableRows& rows);
    void sort() const;

    std::string m_text;
    std::vector<Entry> m_entries;
    mutable std::vector<Property> m_sorted;
    mutable bool m_sortedValid { false };
};

// A view as its process writes it for the system: the written form of a ViewNode, made without
// building JSON values. toViewNode gives the ViewNode it stands for; compactTreeText the text a
// process sends, which viewNodeFromJson reads. That text leaves out an id that can be told
// from where the node stands: a first child's id is as far from its parent's as in the parent's
// model, the second child's is the first's plus one, and a later one goes on by the step
// between the two before it.
struct PresentedView {
    ViewId id { 0 };
    std::string_view kind;
    ViewProperties properties;
    std::vector<PresentedView> children;
};

ViewNode toViewNode(const PresentedView& view);
// The compact form of the tree (see toCompactJson in ViewTree.h), as text.
std::string compactTreeText(const PresentedView& view);

} // namespace protocol
