#pragma once

#include "protocol/Envelope.h"
#include "protocol/Link.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace testsupport {

// Passes everything through to the system's link, and hands every request the process makes,
// called or posted, in order, to `onRequest` before it goes.
class RecordingLink final : public protocol::Link {
public:
    RecordingLink(std::shared_ptr<protocol::Link> inner, std::function<void(protocol::Envelope)> onRequest)
        : m_inner(std::move(inner))
        , m_onRequest(std::move(onRequest))
    {
    }

    base::Result<std::string> call(protocol::RequestId id, const std::string& request) override
    {
        record(request);
        return m_inner->call(id, request);
    }
    base::Result<void> post(const std::string& request) override
    {
        record(request);
        return m_inner->post(request);
    }
    void setEventReceiver(std::function<void(const std::string&)> receiver) override { m_inner->setEventReceiver(std::move(receiver)); }
    bool isOpen() const override { return m_inner->isOpen(); }
    void close() override { m_inner->close(); }

private:
    void record(const std::string& request)
    {
        if (auto envelope = protocol::envelopeFromText(request))
            m_onRequest(std::move(envelope.value()));
    }

    std::shared_ptr<protocol::Link> m_inner;
    std::function<void(protocol::Envelope)> m_onRequest;
};

} // namespace testsupport
