#pragma once

#include "platform/foundation/Coding.h"
#include "platform/foundation/Forward.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantory {

// Reads the shortcut that earlier versions archived as a "MASShortcut" with the integers
// "KeyCode" and "ModifierFlags". Decode-only: it is made by the unarchiver and by nothing else,
// and encoding it writes no fields.
class MASShortcutShim final : public platform::Coding {
public:
    static constexpr std::string_view legacyClassName = "MASShortcut";

    MASShortcutShim(const MASShortcutShim&) = delete;
    MASShortcutShim& operator=(const MASShortcutShim&) = delete;

    std::int64_t keyCode() const { return m_keyCode; }
    std::uint64_t modifierFlags() const { return m_modifierFlags; }

    // Makes archived "MASShortcut" objects decode as this class; idempotent.
    static void registerLegacyClassName();

    static std::string_view className() { return "MASShortcutShim"; }
    // True until set otherwise.
    static bool supportsSecureCoding();
    static void setSupportsSecureCoding(bool supports);
    // Declines a negative key code, negative modifier flags and modifier flags 0.
    static std::shared_ptr<MASShortcutShim> initWithCoder(platform::KeyedUnarchiver& coder);

    std::string classNameForKeyedArchiver() const override { return std::string(className()); }
    bool classSupportsSecureCoding() const override { return supportsSecureCoding(); }
    void encodeWithCoder(platform::KeyedArchiver&) const override { }

private:
    MASShortcutShim(std::int64_t keyCode, std::uint64_t modifierFlags);

    std::int64_t m_keyCode;
    std::uint64_t m_modifierFlags;
};

} // namespace vantory
