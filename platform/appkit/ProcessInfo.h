#pragma once

#include "protocol/Envelope.h"
#include "protocol/ProcessMessages.h"

#include <string>

namespace platform {

using OperatingSystemVersion = protocol::OperatingSystemVersion;

// What the system says about the calling process and the system it runs on. Each query asks
// the system, so a test that changes the system's version is seen at once.
class ProcessInfo {
public:
    static ProcessInfo& processInfo();

    // 0 without a system.
    protocol::ProcessId processIdentifier() const;
    // The name of the process's executable; the program's own name without a system.
    std::string processName() const;
    // All zero without a system, so every "at least" test fails rather than guessing.
    OperatingSystemVersion operatingSystemVersion() const;
    bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) const;

private:
    ProcessInfo() = default;
};

} // namespace platform
