#include "protocol/InProcessLink.h"

namespace protocol {

InProcessLink::InProcessLink(Server serve, Scheduler schedule)
    : m_serve(std::move(serve))
    , m_schedule(std::move(schedule))
{
}

base::Result<std::string> InProcessLink::call(RequestId, const std::string& request)
{
    if (!m_open)
        return base::Error::make("link closed");
    // The system never calls back into a process while answering it; a nested call would mean
    // a request made from inside the system's own handler.
    if (m_serving)
        return base::Error::make("nested request on one link");
    m_serving = true;
    auto reply = m_serve(request);
    m_serving = false;
    return reply;
}

base::Result<void> InProcessLink::post(const std::string& request)
{
    // The system answers at once here; the answer is what nobody waits for.
    TRY(call(0, request));
    return {};
}

void InProcessLink::setEventReceiver(std::function<void(const std::string&)> receiver)
{
    m_receiver = std::move(receiver);
}

void InProcessLink::close()
{
    m_open = false;
}

void InProcessLink::pushEvent(std::string event)
{
    if (!m_open)
        return;
    std::weak_ptr<InProcessLink> weak = weak_from_this();
    m_schedule([weak, event = std::move(event)] {
        auto link = weak.lock();
        // An event still queued when the link closed is dropped, as a socket would drop it.
        if (!link || !link->m_open || !link->m_receiver)
            return;
        auto receiver = link->m_receiver;
        receiver(event);
    });
}

} // namespace protocol
