#include "protocol/JsonParser.h"
#include "protocol/ViewTree.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// A view tree and a touch as a process sends them (read with the messages' own JSON reader):
// what decodes writes back to a value that decodes to the same tree, spending the value or not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = protocol::parseJson(text);
    if (!json)
        return 0;

    auto node = protocol::viewNodeFromJson(*json);
    auto spent = protocol::viewNodeFromJson(nlohmann::json(*json));
    if (node.ok() != spent.ok())
        std::abort();
    if (node) {
        if (!(*node == *spent))
            std::abort();
        auto again = protocol::viewNodeFromJson(protocol::toJson(*node));
        if (!again || !(*again == *node))
            std::abort();
        // Every id in the tree is found, and finds a node with that id.
        if (const auto* root = node->find(node->id); !root || root->id != node->id)
            std::abort();
        for (const auto& child : node->children) {
            const auto* found = node->find(child.id);
            if (!found || found->id != child.id)
                std::abort();
        }
    }

    auto touch = protocol::touchInputFromJson(*json);
    if (touch) {
        auto again = protocol::touchInputFromJson(protocol::toJson(*touch));
        if (!again || !(*again == *touch))
            std::abort();
    }
    return 0;
}
