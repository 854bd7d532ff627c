/*
 * Writes a shortcut to a keyed archive and reads it back. Both directions share one set of key
 * constants. The decoder reads all fields first, then checks the coder's error, then the key
 * code's range, and only then builds the object.
 */
#include "platform/shortcut/Shortcut.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <limits>

namespace platform {

namespace {

// These strings are part of the stored format: after a rename, archives written earlier would no
// longer be found under the new key.
constexpr const char* versionKey = "version";
constexpr const char* keyCodeKey = "keyCode";
constexpr const char* modifierFlagsKey = "modifierFlags";
constexpr const char* charactersKey = "characters";
constexpr const char* charactersIgnoringModifiersKey = "charactersIgnoringModifiers";

} // namespace

Shortcut::Shortcut(std::uint16_t keyCode, std::uint64_t modifierFlags, std::optional<std::string> characters,
    std::optional<std::string> charactersIgnoringModifiers)
    : m_keyCode(keyCode)
    , m_modifierFlags(modifierFlags)
    , m_characters(std::move(characters))
    , m_charactersIgnoringModifiers(std::move(charactersIgnoringModifiers))
{
}

void Shortcut::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeStringForKey(std::string(implementationVersion), versionKey);
    coder.encodeUInt64ForKey(m_keyCode, keyCodeKey);
    coder.encodeUInt64ForKey(m_modifierFlags, modifierFlagsKey);
    coder.encodeStringForKey(m_characters, charactersKey);
    coder.encodeStringForKey(m_charactersIgnoringModifiers, charactersIgnoringModifiersKey);
}

std::shared_ptr<Shortcut> Shortcut::initWithCoder(KeyedUnarchiver& coder)
{
    // Read for its type only: every version so far stores the same fields.
    (void)coder.decodeStringForKey(versionKey);
    // Read signed and wider than the field, so that -1 or 65536 reaches the range check instead of
    // wrapping to 65535 or 0 in the cast.
    std::int64_t keyCode = coder.decodeInt64ForKey(keyCodeKey);
    std::uint64_t modifierFlags = coder.decodeUInt64ForKey(modifierFlagsKey);
    auto characters = coder.decodeStringForKey(charactersKey);
    auto charactersIgnoringModifiers = coder.decodeStringForKey(charactersIgnoringModifiersKey);
    // One check stands for all the reads above, so none of their results may be used before it.
    if (coder.error())
        return nullptr;
    if (keyCode < 0 || keyCode > std::numeric_limits<std::uint16_t>::max()) {
        coder.failWithError(Error::make("shortcut: key code " + std::to_string(keyCode) + " is out of range"));
        return nullptr;
    }
    return std::make_shared<Shortcut>(static_cast<std::uint16_t>(keyCode), modifierFlags, std::move(characters),
        std::move(charactersIgnoringModifiers));
}

} // namespace platform
