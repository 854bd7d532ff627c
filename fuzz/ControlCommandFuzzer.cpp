#include "protocol/ControlMessages.h"
#include "protocol/JsonParser.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string uppercase(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Names are read without regard to case: the same text in capitals reads the same.
void checkCombination(std::string_view text)
{
    auto combination = protocol::parseKeyCombination(text);
    auto shouted = protocol::parseKeyCombination(uppercase(text));
    if (combination.ok() != shouted.ok())
        std::abort();
    if (combination && (combination->keyCode != shouted->keyCode || combination->modifiers != shouted->modifiers))
        std::abort();
    auto modifiers = protocol::parseModifiers(text);
    auto shoutedModifiers = protocol::parseModifiers(uppercase(text));
    if (modifiers.ok() != shoutedModifiers.ok() || (modifiers && *modifiers != *shoutedModifiers))
        std::abort();
}

} // namespace

// A command as the command line and the display send it: its check, and each of its strings
// read as a key combination and as modifiers. Text that is no JSON is read as one combination.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto command = protocol::parseJson(text);
    if (!command) {
        checkCombination(text);
        return 0;
    }
    (void)protocol::checkControlCommand(*command);
    if (command->is_object()) {
        for (const auto& [key, value] : command->items()) {
            if (value.is_string())
                checkCombination(value.get_ref<const std::string&>());
        }
    }
    return 0;
}
