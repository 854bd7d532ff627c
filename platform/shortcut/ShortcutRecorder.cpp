#include "platform/shortcut/ShortcutRecorder.h"

#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowClient.h"
#include "platform/appkit/ValueTransformer.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace platform {

ShortcutRecorder::ShortcutRecorder()
{
    describeClass();
}

void ShortcutRecorder::describeClass()
{
    static bool described = false;
    // The exchange sets the flag before anything is registered, so the constructor can call this
    // for every recorder and only the first call does the work.
    if (std::exchange(described, true))
        return;
    ClassBuilder<ShortcutRecorder>("ShortcutRecorder", "View")
        .binding("value", [](ShortcutRecorder& recorder, const std::optional<PlistValue>& value) {
            // A value that is no valid shortcut dictionary becomes nullopt here and so empties the
            // control.
            recorder.setShortcutValue(shortcutFromDictionary(value));
        })
        .add();
    // Archive data one way, the shortcut's dictionary the other. Data that is no shortcut
    // archive reads as no shortcut; a shortcut that cannot be archived stores nothing.
    ValueTransformer transformer;
    transformer.transformedValue = [](const std::optional<PlistValue>& value) -> std::optional<PlistValue> {
        const auto* data = value ? value->data() : nullptr;
        if (!data)
            return std::nullopt;
        auto shortcut = KeyedUnarchiver::unarchivedObjectOfClass<Shortcut>(*data);
        // Unarchiving can fail, or succeed with a null object; both are ruled out before the
        // double dereference below.
        if (!shortcut || !*shortcut)
            return std::nullopt;
        return shortcutDictionary(**shortcut);
    };
    transformer.reverseTransformedValue = [](const std::optional<PlistValue>& value) -> std::optional<PlistValue> {
        auto shortcut = shortcutFromDictionary(value);
        if (!shortcut)
            return std::nullopt;
        auto archive = KeyedArchiver::archivedDataWithRootObject(*shortcut, true);
        if (!archive)
            return std::nullopt;
        return PlistValue(std::move(*archive));
    };
    ValueTransformer::setValueTransformer(std::string(KeyedUnarchiveFromDataTransformerName), std::move(transformer));
}

void ShortcutRecorder::setShortcutValue(std::optional<Shortcut> shortcut)
{
    m_shortcut = std::move(shortcut);
    setNeedsMirroring();
}

bool ShortcutRecorder::recordShortcut(const Shortcut& shortcut)
{
    // With no delegate, or one already destroyed, the shortcut is accepted. The question comes
    // before any change, so a refusal has nothing to undo.
    if (auto validator = delegate(); validator && !validator->shortcutRecorderCanRecordShortcut(*this, shortcut))
        return false;
    setShortcutValue(shortcut);
    pushBoundValue("value", shortcutDictionary(shortcut));
    return true;
}

void ShortcutRecorder::clearShortcut()
{
    setShortcutValue(std::nullopt);
    pushBoundValue("value", std::nullopt);
}

void ShortcutRecorder::setRecording(bool recording)
{
    m_recording = recording;
    setNeedsMirroring();
}

bool ShortcutRecorder::performTap(View&, const protocol::TouchInput&)
{
    // The window is found by climbing to the root view and matching it against each window's
    // content view. A recorder under no content view still starts recording, but is not made first
    // responder here.
    const View* top = this;
    while (top->superview())
        top = top->superview();
    for (const auto& window : WindowClient::shared().orderedWindows()) {
        if (window->contentView().get() == top)
            window->makeFirstResponder(this);
    }
    setRecording(true);
    return true;
}

bool ShortcutRecorder::performKeyEquivalent(const KeyEvent& event)
{
    if (!m_recording)
        return false;
    // The press counts as handled even when keyDown takes nothing from it, as with a bare letter;
    // recording then simply goes on.
    keyDown(event);
    return true;
}

void ShortcutRecorder::keyDown(const KeyEvent& event)
{
    if (!m_recording) {
        View::keyDown(event);
        return;
    }
    constexpr std::uint16_t escape = raw(KeyCode::escape);
    constexpr std::uint16_t deleteKey = raw(KeyCode::deleteKey);
    constexpr std::uint64_t recordable = EventModifierFlags::Command | EventModifierFlags::Option | EventModifierFlags::Control;
    auto modifiers = event.modifierFlags & (recordable | EventModifierFlags::Shift);
    if (modifiers == 0 && event.keyCode == escape) {
        setRecording(false);
        return;
    }
    if (modifiers == 0 && event.keyCode == deleteKey) {
        setRecording(false);
        clearShortcut();
        return;
    }
    // A key without Command, Option or Control would take a key from typing; it is not taken.
    if (!(modifiers & recordable))
        return;
    setRecording(false);
    recordShortcut(Shortcut(event.keyCode, modifiers, event.characters, event.charactersIgnoringModifiers));
}

// The keys and number types must match what shortcutFromDictionary reads. Unknown characters leave
// their key out, so they come back as nullopt rather than as an empty string.
PlistValue ShortcutRecorder::shortcutDictionary(const Shortcut& shortcut)
{
    PlistDictionary dictionary;
    dictionary.emplace("keyCode", PlistValue(static_cast<std::int64_t>(shortcut.keyCode())));
    dictionary.emplace("modifierFlags", PlistValue(shortcut.modifierFlags()));
    if (shortcut.characters())
        dictionary.emplace("characters", PlistValue(*shortcut.characters()));
    if (shortcut.charactersIgnoringModifiers())
        dictionary.emplace("charactersIgnoringModifiers", PlistValue(*shortcut.charactersIgnoringModifiers()));
    return PlistValue(std::move(dictionary));
}

std::optional<Shortcut> ShortcutRecorder::shortcutFromDictionary(const std::optional<PlistValue>& value)
{
    if (!value || !value->dictionary())
        return std::nullopt;
    const auto* keyCode = value->find("keyCode");
    const auto* flags = value->find("modifierFlags");
    auto code = keyCode ? keyCode->int64() : std::nullopt;
    auto modifiers = flags ? flags->uint64() : std::nullopt;
    // The range is checked before the narrowing cast, which would turn 65536 into key code 0. Both
    // numbers are required, though 0 is accepted for either.
    if (!code || *code < 0 || *code > 0xFFFF || !modifiers)
        return std::nullopt;
    // The texts are optional: a missing entry or one of another type gives nullopt without
    // rejecting the shortcut.
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto* found = value->find(key);
        return found && found->string() ? std::optional(*found->string()) : std::nullopt;
    };
    return Shortcut(static_cast<std::uint16_t>(*code), *modifiers, text("characters"), text("charactersIgnoringModifiers"));
}

void ShortcutRecorder::addProperties(protocol::ViewProperties& properties) const
{
    View::addProperties(properties);
    properties.set(ViewProperty::recording, m_recording);
    if (!m_shortcut) {
        properties.setNull(ViewProperty::shortcut);
        return;
    }
    properties.write(ViewProperty::shortcut, [&](protocol::JsonWriter& json) {
        json.beginObject().member(ViewField::keyCode, m_shortcut->keyCode()).member(ViewField::modifierFlags, m_shortcut->modifierFlags()).endObject();
    });
}

} // namespace platform
