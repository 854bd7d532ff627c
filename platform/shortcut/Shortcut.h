#pragma once

#include "platform/foundation/Coding.h"
#include "platform/foundation/Forward.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A recorded keyboard shortcut: a virtual key code, the event modifier-flag bits, and what the
// key types with and without those modifiers when that was known. Archived (with secure
// coding) under the keys "version", "keyCode", "modifierFlags", "characters" and
// "charactersIgnoringModifiers".
class Shortcut final : public Coding {
public:
    // Written under "version"; an archive of another version is read the same way.
    static constexpr std::string_view implementationVersion = "1";

    Shortcut(std::uint16_t keyCode, std::uint64_t modifierFlags, std::optional<std::string> characters = std::nullopt,
        std::optional<std::string> charactersIgnoringModifiers = std::nullopt);

    std::uint16_t keyCode() const { return m_keyCode; }
    std::uint64_t modifierFlags() const { return m_modifierFlags; }
    const std::optional<std::string>& characters() const { return m_characters; }
    const std::optional<std::string>& charactersIgnoringModifiers() const { return m_charactersIgnoringModifiers; }

    bool operator==(const Shortcut& other) const
    {
        return m_keyCode == other.m_keyCode && m_modifierFlags == other.m_modifierFlags && m_characters == other.m_characters
            && m_charactersIgnoringModifiers == other.m_charactersIgnoringModifiers;
    }

    static std::string_view className() { return "VantoryShortcut"; }
    static bool supportsSecureCoding() { return true; }
    // Declines (with the coder's error set) a key code outside 0...65535.
    static std::shared_ptr<Shortcut> initWithCoder(KeyedUnarchiver& coder);

    std::string classNameForKeyedArchiver() const override { return std::string(className()); }
    bool classSupportsSecureCoding() const override { return supportsSecureCoding(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;

private:
    std::uint16_t m_keyCode;
    std::uint64_t m_modifierFlags;
    std::optional<std::string> m_characters;
    std::optional<std::string> m_charactersIgnoringModifiers;
};

} // namespace platform
