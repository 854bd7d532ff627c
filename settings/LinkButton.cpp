/*
 * Draws and runs a button that looks like underlined link text and reacts only where that text
 * lies. titleRectForBounds estimates the text's rectangle from title and font, and hit testing,
 * cursor rectangles, taps and the written properties all rely on that one estimate, so they agree
 * with each other. A tap over the text goes on to the base button, whose action was set in the
 * constructor to lead into sendActionTo, where a location takes precedence over an action. The
 * attributed titles are stored copies, rebuilt by updateLinkTitle.
 */
#include "settings/LinkButton.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Workspace.h"

#include <algorithm>

namespace vantory {

namespace {

// How wide the system font's characters are on average, as a share of the font size; the
// display draws with the same measure.
constexpr double averageCharacterWidth = 0.6;
constexpr double lineHeight = 1.2;

} // namespace

LinkButton::LinkButton()
{
    describeClass();
    setBordered(false);
    // A click goes through sendActionTo even before an action is set, so the location opens.
    setAction([](Button& button) { static_cast<LinkButton&>(button).sendActionTo({}, nullptr); });
}

void LinkButton::describeClass()
{
    // The flag is set by the first call, so constructing further buttons does not register the
    // class again.
    static bool described = false;
    if (std::exchange(described, true))
        return;
    platform::ClassBuilder<LinkButton>("LinkButton", "Button")
        .property("frame", [](LinkButton& button, const nlohmann::json& value) -> platform::Result<void> {
            // The type and the count are checked before any element is looked at, so a shorter
            // array gives the error instead of an access past its end.
            if (!value.is_array() || value.size() != 4 || !std::all_of(value.begin(), value.end(), [](const auto& each) { return each.is_number(); }))
                return platform::Error::make("expected [x, y, width, height]");
            button.setFrame({ { value[0].get<double>(), value[1].get<double>() }, { value[2].get<double>(), value[3].get<double>() } });
            return {};
        })
        .boolProperty("secondaryLook", [](LinkButton& button, bool secondary) { button.setSecondaryLook(secondary); })
        .add();
}

void LinkButton::setSecondaryLook(bool secondaryLook)
{
    m_secondaryLook = secondaryLook;
    updateLinkTitle();
}

// Estimates the text's box and caps it at the bounds, so a long title never reaches outside the
// button. For example, 10 characters at point size 10 give 60 by 12; in bounds of 120 by 20 the
// box starts at (30, 4). An empty title gives width 0.
platform::Rect LinkButton::titleRectForBounds(platform::Rect bounds) const
{
    auto font = m_font.value_or(platform::Font::systemFontOfSize(0));
    auto width = std::min(bounds.size.width, static_cast<double>(title().size()) * font.pointSize * averageCharacterWidth);
    auto height = std::min(bounds.size.height, font.pointSize * lineHeight);
    // Centred, as the paragraph style says.
    return { { bounds.origin.x + (bounds.size.width - width) / 2, bounds.origin.y + (bounds.size.height - height) / 2 }, { width, height } };
}

platform::AttributedString LinkButton::makeLinkTitle(const platform::Color& color) const
{
    platform::AttributedString text;
    text.string = title();
    text.font = m_font.value_or(platform::Font::systemFontOfSize(0));
    text.paragraphStyle = platform::ParagraphStyle { platform::TextAlignment::center };
    text.underlineStyle = platform::UnderlineStyle::single;
    text.foregroundColor = color;
    return text;
}

// Both titles come from the same base colour, so the pressed look follows secondaryLook. setFont
// only stores the font; call this afterwards to bring the titles in line with it.
void LinkButton::updateLinkTitle()
{
    auto color = m_secondaryLook ? platform::Color::secondaryLabelColor() : platform::Color::linkColor();
    auto pressed = color.withSystemEffect(platform::Color::SystemEffect::pressed);
    m_attributedTitle = makeLinkTitle(color);
    m_attributedAlternateTitle = makeLinkTitle(pressed);
    setNeedsMirroring();
}

bool LinkButton::sendActionTo(std::string_view action, platform::Object* target)
{
    // The result of opening is returned as it is: a failure does not fall back to sending the
    // action.
    if (m_url)
        return platform::Workspace::sharedWorkspace().openURL(*m_url);
    return platform::ApplicationResponder::sendAction(action, target, this);
}

LinkButton* LinkButton::hitTest(platform::Point point)
{
    // The frame's origin is taken off because the title's box is computed in the button's own
    // coordinates. With the frame at (50, 10), the point (90, 18) becomes (40, 8).
    platform::Point inside { point.x - m_frame.origin.x, point.y - m_frame.origin.y };
    return titleRectForBounds(bounds()).contains(inside) ? this : nullptr;
}

void LinkButton::resetCursorRects()
{
    // Replaces the earlier list with a rectangle computed now; a later change of frame or title
    // needs another call.
    m_cursorRects = { CursorRect { titleRectForBounds(bounds()), "pointingHand" } };
}

bool LinkButton::performTap(platform::View& hit, const protocol::TouchInput& touch)
{
    // Beside the text the click is over; nothing else takes it either.
    if (!hitTest({ touch.x + m_frame.origin.x, touch.y + m_frame.origin.y }))
        return true;
    return Button::performTap(hit, touch);
}

void LinkButton::addProperties(protocol::ViewProperties& properties) const
{
    // The base class writes its properties first. The frame below is in the superview's
    // coordinates, the title's rectangle in the button's own, and a missing location is written as
    // an explicit null.
    Button::addProperties(properties);
    properties.write(platform::ViewProperty::attributedTitle, [&](protocol::JsonWriter& json) { m_attributedTitle.write(json); });
    properties.write(platform::ViewProperty::attributedAlternateTitle, [&](protocol::JsonWriter& json) { m_attributedAlternateTitle.write(json); });
    if (m_url)
        properties.set(platform::ViewProperty::url, *m_url);
    else
        properties.setNull(platform::ViewProperty::url);
    auto writeRect = [](protocol::JsonWriter& json, const platform::Rect& rect) {
        json.beginArray().value(rect.origin.x).value(rect.origin.y).value(rect.size.width).value(rect.size.height).endArray();
    };
    auto title = titleRectForBounds(bounds());
    properties.write(platform::ViewProperty::frame, [&](protocol::JsonWriter& json) { writeRect(json, m_frame); });
    properties.write(platform::ViewProperty::titleRect, [&](protocol::JsonWriter& json) { writeRect(json, title); });
}

} // namespace vantory
