#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace protocol {

// An Apple event as the system hands it over: four-character codes as 4-letter strings.
struct AppleEventRecord {
    std::string eventClass;
    std::string eventID;
    // Parameter keyword to enumerated value, e.g. "prdt" -> "lgit".
    std::map<std::string, std::string> parameters;

    static void fields(auto& self, auto& visit)
    {
        visit("eventClass", self.eventClass);
        visit("eventID", self.eventID);
        visit("parameters", self.parameters);
    }
    bool operator==(const AppleEventRecord&) const = default;
};

// The version of the system a process runs on.
struct OperatingSystemVersion {
    std::int64_t majorVersion { 0 };
    std::int64_t minorVersion { 0 };
    std::int64_t patchVersion { 0 };

    static void fields(auto& self, auto& visit)
    {
        visit("majorVersion", self.majorVersion);
        visit("minorVersion", self.minorVersion);
        visit("patchVersion", self.patchVersion);
    }
    auto operator<=>(const OperatingSystemVersion&) const = default;
};

// Who the calling process is, as the system knows it, and the system it runs on.
struct ProcessInfoReply {
    ProcessId processIdentifier { 0 };
    std::string processName;
    std::optional<std::string> bundlePath;
    std::optional<std::string> bundleIdentifier;
    OperatingSystemVersion operatingSystemVersion;

    static void fields(auto& self, auto& visit)
    {
        visit("processIdentifier", self.processIdentifier);
        visit("processName", self.processName);
        visit("bundlePath", self.bundlePath);
        visit("bundleIdentifier", self.bundleIdentifier);
        visit("operatingSystemVersion", self.operatingSystemVersion);
    }
};
struct ProcessInfoRequest {
    static constexpr const char* name = "process.info";
    static constexpr bool changesNothing = true;
    using Reply = ProcessInfoReply;
    static void fields(auto&, auto&) { }
};

// The open-application event that started the calling process; absent for a process the
// system did not launch (started from a shell).
struct LaunchEventReply {
    std::optional<AppleEventRecord> event;
    static void fields(auto& self, auto& visit) { visit("event", self.event); }
};
struct LaunchEventRequest {
    static constexpr const char* name = "process.launchEvent";
    static constexpr bool changesNothing = true;
    using Reply = LaunchEventReply;
    static void fields(auto&, auto&) { }
};

// The calling process ends now; the system posts did-terminate and closes the link.
struct ProcessExitRequest {
    static constexpr const char* name = "process.exit";
    using Reply = Ack;
    std::int32_t status { 0 };
    static void fields(auto& self, auto& visit) { visit("status", self.status); }
};

// With sudden termination enabled the system may end the process without asking it first.
struct SetSuddenTerminationRequest {
    static constexpr const char* name = "process.setSuddenTermination";
    using Reply = Ack;
    bool enabled { false };
    static void fields(auto& self, auto& visit) { visit("enabled", self.enabled); }
};

// The system asks the process to quit. With `immediate` (power-off of a process that allows
// sudden termination) the process has already been ended and must stop without asking anyone.
struct TerminateRequestedEvent {
    static constexpr const char* name = "process.terminateRequested";
    bool immediate { false };
    static void fields(auto& self, auto& visit) { visit("immediate", self.immediate); }
};

// The user opened the already running application again.
struct ReopenEvent {
    static constexpr const char* name = "process.reopen";
    static void fields(auto&, auto&) { }
};

} // namespace protocol
