#pragma once

#include "platform/appkit/Color.h"

#include "protocol/ViewProperties.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Font {
    std::string name;
    double pointSize { 0 };

    // The size the system uses when asked for size 0.
    static constexpr double systemFontSize = 13;
    static Font systemFontOfSize(double size) { return { "system", size > 0 ? size : systemFontSize }; }
    bool operator==(const Font&) const = default;
};

// Raw values of the platform's text alignments and underline styles.
enum class TextAlignment : std::int64_t { left = 0,
    right = 1,
    center = 2,
    justified = 3,
    natural = 4 };
enum class UnderlineStyle : std::int64_t { none = 0,
    single = 1,
    thick = 2,
    doubleLine = 9 };

struct ParagraphStyle {
    TextAlignment alignment { TextAlignment::natural };
    bool operator==(const ParagraphStyle&) const = default;
};

// Text with attributes over its whole length, which is all the controls here draw.
struct AttributedString {
    std::string string;
    std::optional<Font> font;
    std::optional<ParagraphStyle> paragraphStyle;
    UnderlineStyle underlineStyle { UnderlineStyle::none };
    std::optional<Color> foregroundColor;

    bool operator==(const AttributedString&) const = default;

    void write(protocol::JsonWriter& json) const
    {
        json.beginObject();
        if (paragraphStyle)
            json.member("alignment", static_cast<std::int64_t>(paragraphStyle->alignment));
        if (font) {
            json.key("font").beginObject().member("name", font->name).member("pointSize", font->pointSize).endObject();
        }
        if (foregroundColor)
            json.member("foregroundColor", foregroundColor->name);
        json.member("string", string).member("underlineStyle", static_cast<std::int64_t>(underlineStyle)).endObject();
    }
};

} // namespace platform
