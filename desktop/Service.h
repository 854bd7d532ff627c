#pragma once

#include "protocol/Envelope.h"

namespace desktop {

using protocol::ProcessId;

// A part of the system that System owns and tells about the life of processes. A service
// registers its request handlers with System in its constructor.
class Service {
public:
    virtual ~Service() = default;

    // The process has ended (quit, was killed, or power-off). Called before did-terminate is
    // sent, so whatever the process showed is gone by the time others hear of it.
    virtual void processDidEnd(ProcessId) { }
};

} // namespace desktop
