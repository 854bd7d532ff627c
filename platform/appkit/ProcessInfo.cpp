/*
 * Answers each question about the process or the system through the shared connection and caches
 * no reply, so two calls in a row may differ.
 */
#include "platform/appkit/ProcessInfo.h"

#include "platform/appkit/Connection.h"

#include <cerrno>

namespace platform {

ProcessInfo& ProcessInfo::processInfo()
{
    static ProcessInfo info;
    return info;
}

protocol::ProcessId ProcessInfo::processIdentifier() const
{
    return Connection::shared().processIdentifier();
}

std::string ProcessInfo::processName() const
{
    if (auto reply = Connection::shared().request(protocol::ProcessInfoRequest {}))
        return reply->processName;
    // The glibc global that holds the name the program was started by, without its directory part.
    return program_invocation_short_name;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const
{
    auto reply = Connection::shared().request(protocol::ProcessInfoRequest {});
    // No reply gives a value-initialized version instead of an error.
    return reply ? reply->operatingSystemVersion : OperatingSystemVersion {};
}

bool ProcessInfo::isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) const
{
    return operatingSystemVersion() >= version;
}

} // namespace platform
