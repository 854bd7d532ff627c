#pragma once

#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/View.h"

#include <cstdint>
#include <functional>

namespace platform {

// A push button, an image button or a checkbox. A tap sends the action; a checkbox (and any
// button type with an on and off state) flips its state first, so the action reads the
// new state. The alternate image is the one shown while the state is on.
class Button : public View {
public:
    using Action = std::function<void(Button&)>;

    template<typename T = Button>
    static std::shared_ptr<T> buttonWithTitle(std::string title, Action action)
    {
        auto button = std::make_shared<T>();
        button->setTitle(std::move(title));
        button->setAction(std::move(action));
        return button;
    }

    template<typename T = Button>
    static std::shared_ptr<T> buttonWithImage(std::shared_ptr<Image> image, Action action)
    {
        auto button = std::make_shared<T>();
        button->setImage(std::move(image));
        button->setImagePosition(CellImagePosition::imageOnly);
        button->setAction(std::move(action));
        return button;
    }

    template<typename T = Button>
    static std::shared_ptr<T> checkboxWithTitle(std::string title, Action action)
    {
        auto button = std::make_shared<T>();
        button->setButtonType(ButtonType::switchButton);
        button->setTitle(std::move(title));
        button->setAction(std::move(action));
        return button;
    }

    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }

    ButtonType buttonType() const { return m_buttonType; }
    void setButtonType(ButtonType type) { setMirrored(m_buttonType, type); }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { setMirrored(m_title, std::move(title)); }
    const std::shared_ptr<Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image) { setMirrored(m_image, std::move(image)); }
    const std::shared_ptr<Image>& alternateImage() const { return m_alternateImage; }
    void setAlternateImage(std::shared_ptr<Image> image) { setMirrored(m_alternateImage, std::move(image)); }
    CellImagePosition imagePosition() const { return m_imagePosition; }
    void setImagePosition(CellImagePosition position) { setMirrored(m_imagePosition, position); }
    ImageScaling imageScaling() const { return m_imageScaling; }
    void setImageScaling(ImageScaling scaling) { setMirrored(m_imageScaling, scaling); }
    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered) { setMirrored(m_bordered, bordered); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { setMirrored(m_enabled, enabled); }
    // Setting the state sends no action.
    ControlStateValue state() const { return m_state; }
    void setState(ControlStateValue state) { setMirrored(m_state, state); }

    // The key that clicks the button in a window ("\x1b" for Escape, "\r" for Return), with the
    // exact Shift, Control, Option and Command keys of keyEquivalentModifierMask. Empty: none.
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string key) { m_keyEquivalent = std::move(key); }
    std::uint64_t keyEquivalentModifierMask() const { return m_keyEquivalentModifierMask; }
    void setKeyEquivalentModifierMask(std::uint64_t mask) { m_keyEquivalentModifierMask = mask; }

    // What a tap does: flip the state where the type has one, then send the action.
    void performClick();

    bool performTap(View& hit, const protocol::TouchInput& touch) override;

protected:
    std::string_view kind() const override { return ViewKind::button; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    bool hasOnOffState() const;

    Action m_action;
    ButtonType m_buttonType { ButtonType::momentaryPushIn };
    std::string m_title;
    std::shared_ptr<Image> m_image;
    std::shared_ptr<Image> m_alternateImage;
    CellImagePosition m_imagePosition { CellImagePosition::noImage };
    ImageScaling m_imageScaling { ImageScaling::proportionallyDown };
    bool m_bordered { true };
    bool m_enabled { true };
    ControlStateValue m_state { ControlStateValue::off };
    std::string m_keyEquivalent;
    std::uint64_t m_keyEquivalentModifierMask { 0 };
};

} // namespace platform
