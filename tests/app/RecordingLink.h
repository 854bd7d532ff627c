#pragma once

#include "tests/common/RecordingLink.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

// One request a process made: its message name and body, with a note the test may take at
// that moment.
struct RecordedRequest {
    std::string name;
    nlohmann::json body;
    std::string note;
};

// A link that records every request of the process into `record`, in order.
inline std::shared_ptr<protocol::Link> recordingLink(std::shared_ptr<protocol::Link> inner, std::vector<RecordedRequest>& record, std::function<std::string()> note = nullptr)
{
    return std::make_shared<testsupport::RecordingLink>(std::move(inner), [&record, note = std::move(note)](protocol::Envelope request) {
        record.push_back({ std::move(request.name), std::move(request.body), note ? note() : "" });
    });
}

// The position of the first request with this name at or after `from`, or -1.
inline long firstIndexOf(const std::vector<RecordedRequest>& record, const std::string& name, std::size_t from = 0)
{
    for (std::size_t index = from; index < record.size(); ++index) {
        if (record[index].name == name)
            return static_cast<long>(index);
    }
    return -1;
}

} // namespace apptest
