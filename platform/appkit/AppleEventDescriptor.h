/*
 * Holds either a whole Apple event or one code taken from its parameters, and packs four-character
 * codes into numbers so they compare cheaply. Looking up a keyword on an event gives a descriptor
 * of the second kind, whose enumCodeValue is the answer.
 */
#pragma once

#include "protocol/ProcessMessages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using FourCharCode = std::uint32_t;

// 'oapp' as a number: the four bytes, first one highest.
constexpr FourCharCode fourCharCode(std::string_view code)
{
    FourCharCode value = 0;
    // Shifts in one byte at a time, so "oapp" becomes 0x6F617070. A shorter code is padded with
    // spaces and a longer one cut after four. The unsigned cast keeps a byte above 0x7F from
    // spreading into the higher ones.
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(i < code.size() ? code[i] : ' ');
    return value;
}

constexpr FourCharCode kCoreEventClass = fourCharCode("aevt");
constexpr FourCharCode kAEOpenApplication = fourCharCode("oapp");
constexpr FourCharCode keyAEPropData = fourCharCode("prdt");
constexpr FourCharCode keyAELaunchedAsLogInItem = fourCharCode("lgit");

// An Apple event, or one enumerated parameter of it.
class AppleEventDescriptor {
public:
    static AppleEventDescriptor event(protocol::AppleEventRecord record) { return AppleEventDescriptor(std::move(record), 0); }
    static AppleEventDescriptor enumerated(FourCharCode value) { return AppleEventDescriptor(std::nullopt, value); }

    FourCharCode eventClass() const { return m_event ? fourCharCode(m_event->eventClass) : 0; }
    FourCharCode eventID() const { return m_event ? fourCharCode(m_event->eventID) : 0; }
    std::optional<AppleEventDescriptor> paramDescriptorForKeyword(FourCharCode keyword) const;
    // The enumerated value of a parameter descriptor; 0 for an event.
    FourCharCode enumCodeValue() const { return m_enumerated; }

private:
    AppleEventDescriptor(std::optional<protocol::AppleEventRecord> event, FourCharCode enumerated)
        : m_event(std::move(event))
        , m_enumerated(enumerated)
    {
    }

    // Empty for a parameter descriptor, which is how the methods tell the two kinds apart.
    std::optional<protocol::AppleEventRecord> m_event;
    FourCharCode m_enumerated;
};

} // namespace platform
