#pragma once

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ControlActions.h"
#include "platform/appkit/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace vantory {

// A button drawn as a hyperlink: its title underlined and centred, in the secondary label
// colour or the link colour. With a location set a click opens it instead of sending the
// action. Only the text takes clicks, and only over the text is the cursor a pointing hand.
class LinkButton : public platform::Button, public platform::CustomActionSending {
public:
    LinkButton();

    const std::optional<std::string>& url() const { return m_url; }
    void setUrl(std::optional<std::string> url) { m_url = std::move(url); }

    bool secondaryLook() const { return m_secondaryLook; }
    // Rebuilds the titles at once.
    void setSecondaryLook(bool secondaryLook);

    const std::optional<platform::Font>& font() const { return m_font; }
    void setFont(std::optional<platform::Font> font) { m_font = std::move(font); }

    // The button's place in its superview and, inside its bounds, where its cell puts the title.
    platform::Rect frame() const { return m_frame; }
    void setFrame(platform::Rect frame) { m_frame = frame; }
    platform::Rect bounds() const { return { {}, m_frame.size }; }
    platform::Rect titleRectForBounds(platform::Rect bounds) const;

    // Rebuilds the attributed title and the attributed alternate title (shown while pressed)
    // from the current title, font and secondaryLook.
    void updateLinkTitle();
    const platform::AttributedString& attributedTitle() const { return m_attributedTitle; }
    const platform::AttributedString& attributedAlternateTitle() const { return m_attributedAlternateTitle; }

    // sendAction:to: — with a location, opens it and reports whether that worked; the action
    // is not sent. Without one, the action goes out as from any button.
    bool sendActionTo(std::string_view action, platform::Object* target) override;
    // hitTest: with a point in the superview's coordinates: this button when the point is
    // over the title, else nothing.
    LinkButton* hitTest(platform::Point point);

    struct CursorRect {
        platform::Rect rect;
        std::string cursor;
    };
    // resetCursorRects: the pointing hand over the title.
    void resetCursorRects();
    const std::vector<CursorRect>& cursorRects() const { return m_cursorRects; }

    // A click at a point in the button's own coordinates: it counts only over the title.
    bool performTap(platform::View& hit, const protocol::TouchInput& touch) override;

    static void describeClass();

protected:
    std::string_view kind() const override { return platform::ViewKind::linkButton; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    platform::AttributedString makeLinkTitle(const platform::Color& color) const;

    std::optional<std::string> m_url;
    bool m_secondaryLook { true };
    std::optional<platform::Font> m_font;
    platform::Rect m_frame { {}, { 120, 20 } };
    platform::AttributedString m_attributedTitle;
    platform::AttributedString m_attributedAlternateTitle;
    std::vector<CursorRect> m_cursorRects;
};

} // namespace vantory
