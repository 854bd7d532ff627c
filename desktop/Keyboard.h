#pragma once

#include "desktop/Forward.h"
#include "desktop/Service.h"
#include "protocol/InputMessages.h"

#include <cstdint>
#include <map>
#include <vector>

namespace desktop {

// Modifier state, global hot keys and the system's own shortcuts.
class Keyboard final : public Service {
public:
    explicit Keyboard(System& system);

    std::uint64_t modifierFlags() const { return m_modifierFlags; }
    void setModifierFlags(std::uint64_t flags) { m_modifierFlags = flags; }

    std::uint64_t registerHotKey(ProcessId owner, std::uint32_t keyCode, std::uint64_t modifiers);
    bool unregisterHotKey(ProcessId owner, std::uint64_t hotKey);
    // A key press: the first hot key with this key code and the same Shift, Control, Option and
    // Command gets a hot-key event. Returns whether one matched.
    bool press(std::uint32_t keyCode, std::uint64_t modifiers);

    const std::vector<protocol::SystemShortcut>& systemShortcuts() const { return m_systemShortcuts; }
    void setSystemShortcuts(std::vector<protocol::SystemShortcut> shortcuts) { m_systemShortcuts = std::move(shortcuts); }

    void processDidEnd(ProcessId pid) override;

    static constexpr std::uint64_t comparedModifiers = protocol::ModifierFlags::Shift | protocol::ModifierFlags::Control
        | protocol::ModifierFlags::Option | protocol::ModifierFlags::Command;

private:
    struct HotKey {
        ProcessId owner;
        std::uint32_t keyCode;
        std::uint64_t modifiers;
    };

    System& m_system;
    std::uint64_t m_modifierFlags { 0 };
    std::map<std::uint64_t, HotKey> m_hotKeys;
    std::uint64_t m_nextHotKey { 1 };
    std::vector<protocol::SystemShortcut> m_systemShortcuts;
};

} // namespace desktop
