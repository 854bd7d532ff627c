#pragma once

// Forward declarations of the protocol library, and the identifiers every message family uses.

#include <cstdint>

namespace protocol {

using RequestId = std::uint64_t;
// A process of the simulated system. Identifiers are positive and never reused within a run.
using ProcessId = std::int32_t;
// Identifies one view of one process for as long as the view lives. Ids are unique within
// the process that made them; the system pairs them with the process identifier.
using ViewId = std::uint64_t;

enum class ActivationPolicy : std::int32_t;
enum class AlertStyle : std::int64_t;
enum class WorkspaceNotification : std::int32_t;

class InProcessLink;
class Link;
struct Ack;
struct AlertRecord;
struct AppleEventRecord;
struct ApplicationEvent;
struct ApplicationInfo;
struct Envelope;
struct LaunchConfiguration;
struct LoginItemRecord;
struct OperatingSystemVersion;
struct SystemShortcut;
struct TouchInput;
struct ViewNode;

} // namespace protocol
