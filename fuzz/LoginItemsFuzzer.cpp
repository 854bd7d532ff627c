#include "desktop/LoginItems.h"
#include "desktop/System.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path root()
{
    static const fs::path path = [] {
        auto made = fs::temp_directory_path() / ("login-items-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(made);
        fs::create_directories(made / "Users/user/Library/Application Support");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("login-items-fuzz-" + std::to_string(::getpid())), ignored);
        });
        return made;
    }();
    return path;
}

std::vector<std::string> paths(const desktop::LoginItems& items)
{
    std::vector<std::string> out;
    for (const auto& item : items.snapshot())
        out.push_back(item.path);
    return out;
}

} // namespace

// The login items store as the system reads it at start: a list of paths when the file is a
// JSON array of strings, an empty list for anything else. An item added is saved with the rest,
// and the next start reads the same list back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto store = root() / "Users/user/Library/Application Support/LoginItems.json";
    {
        std::ofstream file(store, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    std::vector<std::string> expected;
    if (json.is_array() && std::all_of(json.begin(), json.end(), [](const auto& item) { return item.is_string(); }))
        expected = json.get<std::vector<std::string>>();

    std::vector<std::string> saved;
    {
        desktop::System system(desktop::System::Options { root().string(), false });
        if (paths(system.loginItems()) != expected)
            std::abort();
        system.loginItems().insertAtTop("/Applications/Added.app");
        saved = paths(system.loginItems());
    }
    desktop::System again(desktop::System::Options { root().string(), false });
    if (paths(again.loginItems()) != saved)
        std::abort();
    return 0;
}
