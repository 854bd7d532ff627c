/*
 * Answers requests about modifier state, hot keys and system shortcuts, and turns a key press into
 * an event for the process that registered the key. The constructor hooks the request handlers
 * into the system, and they work on the same members as direct calls do. Registration and press()
 * reduce modifiers with the same mask, which is what makes the two comparable. The shortcut list
 * is data to be read or replaced; press() does not consult it.
 */
#include "desktop/Keyboard.h"

#include "desktop/System.h"

namespace desktop {

using namespace protocol;

namespace {

// Key codes of the keyboard's physical keys, as the platform numbers them.
constexpr std::uint32_t keyTab = protocol::raw(protocol::KeyCode::tab);
constexpr std::uint32_t keySpace = protocol::raw(protocol::KeyCode::space);
constexpr std::uint32_t keyEscape = protocol::raw(protocol::KeyCode::escape);
constexpr std::uint32_t key3 = protocol::raw(protocol::KeyCode::three);
constexpr std::uint32_t key4 = protocol::raw(protocol::KeyCode::four);
constexpr std::uint32_t key5 = protocol::raw(protocol::KeyCode::five);
constexpr std::uint32_t keyQ = protocol::raw(protocol::KeyCode::q);
constexpr std::uint32_t keyH = protocol::raw(protocol::KeyCode::h);
constexpr std::uint32_t keyUp = protocol::raw(protocol::KeyCode::upArrow);
constexpr std::uint32_t keyDown = protocol::raw(protocol::KeyCode::downArrow);
constexpr std::uint32_t keyLeft = protocol::raw(protocol::KeyCode::leftArrow);
constexpr std::uint32_t keyRight = protocol::raw(protocol::KeyCode::rightArrow);

std::vector<SystemShortcut> standardShortcuts()
{
    using namespace ModifierFlags;
    return {
        { keyTab, Command, "Switch applications", true },
        { keySpace, Command, "Show Spotlight search", true },
        { keySpace, Command | Option, "Show Finder search window", true },
        { keySpace, Control, "Select the previous input source", true },
        { keyEscape, Command | Option, "Force Quit", true },
        { keyQ, Command | Control, "Lock Screen", true },
        { keyH, Command, "Hide application", true },
        { key3, Command | Shift, "Save picture of screen as a file", true },
        { key4, Command | Shift, "Save picture of selected area as a file", true },
        { key5, Command | Shift, "Screenshot and recording options", true },
        { keyUp, Control, "Mission Control", true },
        { keyDown, Control, "Application windows", true },
        { keyLeft, Control, "Move left a space", true },
        { keyRight, Control, "Move right a space", true },
    };
}

} // namespace

Keyboard::Keyboard(System& system)
    : m_system(system)
    , m_systemShortcuts(standardShortcuts())
{
    using base::Result;
    system.handle<ModifierFlagsRequest>([this](ProcessId, const ModifierFlagsRequest&) -> Result<ModifierFlagsReply> {
        return ModifierFlagsReply { m_modifierFlags };
    });
    system.handle<RegisterHotKeyRequest>([this](ProcessId caller, const RegisterHotKeyRequest& request) -> Result<HotKeyReply> {
        return HotKeyReply { registerHotKey(caller, request.keyCode, request.modifiers) };
    });
    system.handle<UnregisterHotKeyRequest>([this](ProcessId caller, const UnregisterHotKeyRequest& request) -> Result<Ack> {
        if (!unregisterHotKey(caller, request.hotKeyIdentifier))
            return base::Error::make("no such hot key");
        return Ack {};
    });
    system.handle<SystemShortcutsRequest>([this](ProcessId, const SystemShortcutsRequest&) -> Result<SystemShortcutsReply> {
        return SystemShortcutsReply { m_systemShortcuts };
    });
}

// Identifiers count up from 1 and are not reused after a removal. Registering a combination twice
// is no error: each call gets its own entry.
std::uint64_t Keyboard::registerHotKey(ProcessId owner, std::uint32_t keyCode, std::uint64_t modifiers)
{
    auto id = m_nextHotKey++;
    // Other modifier bits are dropped here because press() drops them too; a stored extra bit
    // could never match.
    m_hotKeys.emplace(id, HotKey { owner, keyCode, modifiers & comparedModifiers });
    return id;
}

bool Keyboard::unregisterHotKey(ProcessId owner, std::uint64_t hotKey)
{
    // An identifier that belongs to another process fails just like an unknown one, so a process
    // can remove only its own hot keys.
    auto found = m_hotKeys.find(hotKey);
    if (found == m_hotKeys.end() || found->second.owner != owner)
        return false;
    m_hotKeys.erase(found);
    return true;
}

bool Keyboard::press(std::uint32_t keyCode, std::uint64_t modifiers)
{
    auto held = modifiers & comparedModifiers;
    // The map is ordered by identifier, so the oldest registration wins: if 1 and 4 hold the same
    // combination, 1 gets the event, and 4 gets it only once 1 is gone.
    for (const auto& [id, hotKey] : m_hotKeys) {
        if (hotKey.keyCode == keyCode && hotKey.modifiers == held) {
            // The event carries the modifiers as they were passed in, including bits the
            // comparison ignored.
            m_system.send(hotKey.owner, HotKeyPressedEvent { id, keyCode, modifiers });
            return true;
        }
    }
    return false;
}

void Keyboard::processDidEnd(ProcessId pid)
{
    // Entries left behind would go on matching in press() and hide later registrations of the same
    // combination.
    std::erase_if(m_hotKeys, [pid](const auto& entry) { return entry.second.owner == pid; });
}

} // namespace desktop
