#pragma once

#include "base/Result.h"
#include "protocol/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace protocol {

// A process's end of its connection to the system. It carries envelope texts (Envelope.h):
// requests go out through call(), which waits for the answer; events come in through the
// receiver, each on a later turn of the process's run loop, never inside call().
//
// Two implementations: InProcessLink (the system's model lives in the same process) and, later,
// a Unix-socket link to the desktop daemon. Both carry the same texts.
class Link {
public:
    virtual ~Link() = default;

    // Sends one request envelope, whose id is `id`, and returns the reply or error envelope that
    // answers it, or an error when the link is closed or broke.
    virtual base::Result<std::string> call(RequestId id, const std::string& request) = 0;
    // Sends one request envelope whose answer nobody waits for: the system handles it in order
    // with everything else this process sends, and its answer is dropped when it comes.
    virtual base::Result<void> post(const std::string& request) = 0;

    // Where incoming event envelopes go. Replaces any earlier receiver.
    virtual void setEventReceiver(std::function<void(const std::string&)> receiver) = 0;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;
};

} // namespace protocol
