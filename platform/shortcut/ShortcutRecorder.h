#pragma once

#include "platform/appkit/View.h"
#include "platform/shortcut/Shortcut.h"

#include <memory>
#include <optional>

namespace platform {

class ShortcutRecorder;

// Asked before a recorded shortcut is taken.
class ShortcutRecorderDelegate {
public:
    virtual ~ShortcutRecorderDelegate() = default;
    virtual bool shortcutRecorderCanRecordShortcut(ShortcutRecorder& recorder, const Shortcut& shortcut) = 0;
};

// The control in which the user records a shortcut. Its "value" binding takes the shortcut in
// the form the keyed-unarchive transformer gives (shortcutDictionary), so bound through that
// transformer to "values.Shortcut" it shows the stored archive and stores what is recorded.
class ShortcutRecorder : public View {
public:
    ShortcutRecorder();

    const std::optional<Shortcut>& shortcutValue() const { return m_shortcut; }
    // Shows a shortcut without storing it anywhere.
    void setShortcutValue(std::optional<Shortcut> shortcut);

    // Weak: the settings window owns its validator.
    void setDelegate(std::weak_ptr<ShortcutRecorderDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ShortcutRecorderDelegate> delegate() const { return m_delegate.lock(); }

    // The user finished typing a shortcut: the delegate may refuse it, and then the previous
    // value stays. Returns whether it was taken.
    bool recordShortcut(const Shortcut& shortcut);
    // The user cleared the field: no shortcut.
    void clearShortcut();

    // A click starts recording and makes the recorder first responder of its window; the next
    // key press with Command, Option or Control is the shortcut. While recording, Escape stops
    // without a change and Delete clears the shortcut.
    bool isRecording() const { return m_recording; }
    void setRecording(bool recording);
    void keyDown(const KeyEvent& event) override;
    // While recording every key press is the recorder's, before any button's key equivalent.
    bool performKeyEquivalent(const KeyEvent& event) override;
    bool performTap(View& hit, const protocol::TouchInput& touch) override;

    // The shortcut as the transformer's dictionary ("keyCode", "modifierFlags", and the
    // characters when known), and back; nothing for a value that is no shortcut.
    static PlistValue shortcutDictionary(const Shortcut& shortcut);
    static std::optional<Shortcut> shortcutFromDictionary(const std::optional<PlistValue>& value);

    // Describes the class and registers the keyed-unarchive transformer for shortcut archives.
    static void describeClass();

protected:
    std::string_view kind() const override { return ViewKind::shortcutRecorder; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    std::optional<Shortcut> m_shortcut;
    std::weak_ptr<ShortcutRecorderDelegate> m_delegate;
    bool m_recording { false };
};

} // namespace platform
