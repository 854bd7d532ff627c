#include "platform/shortcut/ShortcutValidator.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/HotKeyCenter.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowClient.h"

namespace platform {

namespace {

// Only these four bits take part in the comparison; a Caps Lock bit on one side would otherwise
// hide a clash.
constexpr std::uint64_t comparedModifiers = EventModifierFlags::Shift | EventModifierFlags::Control | EventModifierFlags::Option
    | EventModifierFlags::Command;

// Climbs to the root view and looks for the window that has it as content or toolbar view; null
// when the view is in neither.
std::shared_ptr<Window> windowShowing(const View& view)
{
    const View* top = &view;
    while (top->superview())
        top = top->superview();
    for (const auto& window : WindowClient::shared().orderedWindows()) {
        if (window->contentView().get() == top || window->toolbarView().get() == top)
            return window;
    }
    return nullptr;
}

std::string informativeText(const std::string& title)
{
    return "It is already used by the system shortcut \xE2\x80\x9C" + title + "\xE2\x80\x9D.";
}

// A small alert as a sheet: the message and one OK button that ends it.
void presentRefusalSheet(const std::shared_ptr<Window>& parent, const std::string& title)
{
    auto sheet = Window::make();
    sheet->setClosable(false);
    sheet->setTitle(ShortcutValidator::refusalMessage);
    auto message = std::make_shared<TextField>();
    message->setStringValue(ShortcutValidator::refusalMessage);
    auto informative = std::make_shared<TextField>();
    informative->setStringValue(informativeText(title));
    auto ok = std::make_shared<Button>();
    ok->setTitle("OK");
    ok->setKeyEquivalent("\r");
    std::weak_ptr<Window> weakParent = parent;
    std::weak_ptr<Window> weakSheet = sheet;
    // The sheet holds this button through its content view, so a strong pointer to the sheet would
    // make a cycle. If either window is gone when OK is pressed, nothing is done.
    ok->setAction([weakParent, weakSheet](Button&) {
        auto live = weakParent.lock();
        auto shown = weakSheet.lock();
        if (live && shown)
            live->endSheet(*shown, ModalResponseOK);
    });
    sheet->contentView()->addSubview(message);
    sheet->contentView()->addSubview(informative);
    sheet->contentView()->addSubview(ok);
    // A window shows one sheet at a time; while one is up the refusal needs no second one.
    (void)parent->beginSheet(sheet, nullptr);
}

} // namespace

std::optional<std::string> ShortcutValidator::systemShortcutUsing(const Shortcut& shortcut)
{
    for (const auto& system : HotKeyCenter::systemShortcuts()) {
        // A disabled system shortcut does not block recording. The key code must match exactly and
        // the modifiers after masking, so Command-Space does not clash with Shift-Command-Space.
        if (system.enabled && system.keyCode == shortcut.keyCode()
            && (system.modifiers & comparedModifiers) == (shortcut.modifierFlags() & comparedModifiers))
            return system.title;
    }
    return std::nullopt;
}

bool ShortcutValidator::shortcutRecorderCanRecordShortcut(ShortcutRecorder& recorder, const Shortcut& shortcut)
{
    auto taken = systemShortcutUsing(shortcut);
    if (!taken)
        return true;
    if (auto window = windowShowing(recorder)) {
        // The sheet is only started here; the recorder gets its answer without waiting for OK.
        presentRefusalSheet(window, *taken);
        return false;
    }
    Alert alert;
    alert.setMessageText(refusalMessage);
    alert.setInformativeText(informativeText(*taken));
    alert.addButtonWithTitle("OK");
    (void)alert.runModal();
    // The alert has a single button, so its result carries no choice and the answer is the same.
    return false;
}

} // namespace platform
