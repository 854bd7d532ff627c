#include "settings/MASShortcutShim.h"

#include "platform/foundation/KeyedUnarchiver.h"

#include <atomic>
#include <mutex>

namespace vantory {

namespace {

std::atomic<bool>& secureCodingFlag()
{
    static std::atomic<bool> flag { true };
    return flag;
}

} // namespace

MASShortcutShim::MASShortcutShim(std::int64_t keyCode, std::uint64_t modifierFlags)
    : m_keyCode(keyCode)
    , m_modifierFlags(modifierFlags)
{
}

void MASShortcutShim::registerLegacyClassName()
{
    static std::once_flag once;
    std::call_once(once, [] { platform::KeyedUnarchiver::setClassForClassName<MASShortcutShim>(std::string(legacyClassName)); });
}

bool MASShortcutShim::supportsSecureCoding()
{
    return secureCodingFlag().load();
}

void MASShortcutShim::setSupportsSecureCoding(bool supports)
{
    secureCodingFlag().store(supports);
}

std::shared_ptr<MASShortcutShim> MASShortcutShim::initWithCoder(platform::KeyedUnarchiver& coder)
{
    // Both are read as 64-bit signed integers, the width the platform's archiver writes
    // them with; a value that does not fit is a decoding error rather than a wrapped number.
    std::int64_t keyCode = coder.decodeInt64ForKey("KeyCode");
    std::int64_t modifierFlags = coder.decodeInt64ForKey("ModifierFlags");
    if (coder.error() || modifierFlags < 0)
        return nullptr;
    if (keyCode < 0 || modifierFlags == 0)
        return nullptr;
    return std::shared_ptr<MASShortcutShim>(new MASShortcutShim(keyCode, static_cast<std::uint64_t>(modifierFlags)));
}

} // namespace vantory
