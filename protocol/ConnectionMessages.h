#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <optional>
#include <string>

namespace protocol {

// The messages that only a socket connection to the daemon carries, around the others.

// The first request on a connection. A process the system started names itself with the launch
// token from its environment; any other process sends none and is known by its credentials.
// A control client (the command line) says so with its role.
struct HelloReply {
    ProcessId processIdentifier { 0 };
    static void fields(auto& self, auto& visit) { visit("processIdentifier", self.processIdentifier); }
};
struct HelloRequest {
    static constexpr const char* name = "connection.hello";
    using Reply = HelloReply;
    static constexpr const char* processRole = "process";
    static constexpr const char* controlRole = "control";
    std::optional<std::string> launchToken;
    std::string role { processRole };
    static void fields(auto& self, auto& visit)
    {
        visit("launchToken", self.launchToken);
        visit("role", self.role);
    }
};

// Daemon to process: answer with a SettledEvent of the same round once everything the system
// sent before this event, and whatever that work posted, has been handled.
struct SettleEvent {
    static constexpr const char* name = "connection.settle";
    std::uint64_t round { 0 };
    static void fields(auto& self, auto& visit) { visit("round", self.round); }
};
// Process to daemon, one-way: the only event a process sends.
struct SettledEvent {
    static constexpr const char* name = "connection.settled";
    std::uint64_t round { 0 };
    static void fields(auto& self, auto& visit) { visit("round", self.round); }
};

// A preferences domain changed on disk, whoever changed it: processes that read it read again.
struct PreferencesChangedEvent {
    static constexpr const char* name = "preferences.changed";
    std::string domain;
    static void fields(auto& self, auto& visit) { visit("domain", self.domain); }
};

// The environment that tells a process where its system is and who it is.
namespace Environment {
// The daemon's socket; without it, ROOT/var/run/desktop/desktop.sock when that exists.
inline constexpr const char* socket = "VANTORY_SOCKET";
// Handed to each process the system starts; consumed (unset) by the process when it connects,
// so that its own children do not pass for it.
inline constexpr const char* launchToken = "VANTORY_LAUNCH_TOKEN";
} // namespace Environment
// The socket's place under the root; its folder is open to the user only.
inline constexpr const char* socketFolder = "var/run/desktop";
inline constexpr const char* socketName = "desktop.sock";

// Longest envelope a connection accepts, either way; a peer that sends more is dropped.
inline constexpr std::size_t maximumEnvelopeSize = 1024 * 1024;

} // namespace protocol
