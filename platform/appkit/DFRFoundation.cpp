#include "platform/appkit/DFRFoundation.h"

#include "platform/appkit/Connection.h"
#include "protocol/TouchBarMessages.h"

#include <cstdint>

namespace platform {

namespace {

bool controlStripPresence(const std::string& identifier)
{
    auto reply = Connection::shared().request(protocol::ControlStripPresenceRequest { identifier });
    return reply && reply->present;
}

// The platform's call reports nothing, and does not wait for the system; a refusal means no
// system to show the item, and controlStripPresence() asks what the system holds.
void setControlStripPresence(const std::string& identifier, bool present)
{
    (void)Connection::shared().post(protocol::SetControlStripPresenceRequest { identifier, present });
}

std::optional<nlohmann::json> toJson(const PlistDictionary& overrides)
{
    auto table = nlohmann::json::object();
    for (const auto& [key, value] : overrides) {
        if (auto integer = value.int64())
            table[key] = *integer;
        else if (auto unsignedInteger = value.uint64())
            table[key] = *unsignedInteger;
        else if (value.isReal())
            table[key] = *value.number();
        else
            return std::nullopt;
    }
    return table;
}

} // namespace

ControlStripPresenceGetter DFRElementGetControlStripPresenceForIdentifier = controlStripPresence;
ControlStripPresenceSetter DFRElementSetControlStripPresenceForIdentifier = setControlStripPresence;

void restoreControlStripPresenceFunctions()
{
    DFRElementGetControlStripPresenceForIdentifier = controlStripPresence;
    DFRElementSetControlStripPresenceForIdentifier = setControlStripPresence;
}

std::optional<PlistDictionary> DFRPresentationModeGetAppOverrides()
{
    auto reply = Connection::shared().request(protocol::AppOverridesRequest {});
    if (!reply || !reply->overrides || !reply->overrides->is_object() || reply->overrides->empty())
        return std::nullopt;
    PlistDictionary table;
    for (const auto& [key, value] : reply->overrides->items()) {
        // Integers the signed type can hold stay signed, as the system's numbers are.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            table.emplace(key, PlistValue(value.get<std::uint64_t>()));
        else if (value.is_number_integer())
            table.emplace(key, PlistValue(value.get<std::int64_t>()));
        else if (value.is_number_float())
            table.emplace(key, PlistValue(value.get<double>()));
    }
    if (table.empty())
        return std::nullopt;
    return table;
}

void DFRPresentationModeSetAppOverrides(const std::optional<PlistDictionary>& overrides)
{
    protocol::SetAppOverridesRequest request;
    if (overrides) {
        auto table = toJson(*overrides);
        if (!table)
            return;
        request.overrides = std::move(*table);
    }
    // As above: the call reports nothing, and DFRPresentationModeGetAppOverrides() reads back what
    // the system kept.
    (void)Connection::shared().request(request);
}

} // namespace platform
