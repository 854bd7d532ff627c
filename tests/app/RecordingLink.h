#pragma once

#include "protocol/Link.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

// The system's record of one process: every request it made, in order, by message name and
// body, with a note the test may take at that moment. It passes everything through to the
// real link.
class RecordingLink final : public protocol::Link {
public:
    struct Entry {
        std::string name;
        nlohmann::json body;
        std::string note;
    };

    RecordingLink(std::shared_ptr<protocol::Link> inner, std::vector<Entry>& record, std::function<std::string()> note = nullptr)
        : m_inner(std::move(inner))
        , m_record(record)
        , m_note(std::move(note))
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
        auto parsed = nlohmann::json::parse(request, nullptr, false);
        if (parsed.is_object())
            m_record.push_back({ parsed.value("name", ""), parsed.value("body", nlohmann::json::object()), m_note ? m_note() : "" });
    }

    std::shared_ptr<protocol::Link> m_inner;
    std::vector<Entry>& m_record;
    std::function<std::string()> m_note;
};

// The position of the first request with this name at or after `from`, or -1.
inline long firstIndexOf(const std::vector<RecordingLink::Entry>& record, const std::string& name, std::size_t from = 0)
{
    for (std::size_t index = from; index < record.size(); ++index) {
        if (record[index].name == name)
            return static_cast<long>(index);
    }
    return -1;
}

} // namespace apptest
