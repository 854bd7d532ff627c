/*
 * Splits the input into four lines, puts them to desktop::RequestPolicy and aborts when an answer
 * breaks a rule. The folders on disk are built at the first input and shared by the later ones,
 * which only look files up in them. Paths that the policy resolves are judged by inside(), apart
 * from the policy's own code.
 */
#include "desktop/display/RequestPolicy.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A page folder and a root, each with a file inside and a link leading out.
struct Folders {
    // Declared before assets and root, whose initialisers read it. The process id keeps fuzzers
    // running side by side out of each other's folders.
    fs::path base = fs::temp_directory_path() / ("policy-fuzz-" + std::to_string(::getpid()));
    fs::path assets = base / "assets";
    fs::path root = base / "root";
    Folders()
    {
        // Leftovers of an earlier process with the same id must go first, since create_symlink
        // throws when the link already exists.
        fs::remove_all(base);
        fs::create_directories(assets / "page");
        fs::create_directories(root / "Applications");
        std::ofstream(assets / "index.html") << "x";
        std::ofstream(assets / "page/app.js") << "x";
        std::ofstream(base / "secret.png") << "x";
        std::ofstream(root / "Applications/A.png") << "x";
        // The link's own name lies within the folder while its target lies beside it, so comparing
        // names alone would not notice that it leads out.
        fs::create_symlink(base / "secret.png", assets / "out.png");
        fs::create_symlink(base / "secret.png", root / "Applications/out.png");
    }
    ~Folders()
    {
        // The overload taking an error code reports failure without throwing; an exception leaving
        // a destructor would end the process.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

Folders& folders()
{
    static Folders instance;
    return instance;
}

bool inside(const fs::path& folder, const fs::path& file)
{
    auto canonicalFolder = fs::canonical(folder);
    // Compares whole path components, not characters: /b/assets2/x does not count as inside
    // /b/assets, though its text begins the same way. The folder itself does not count either, as
    // a component must remain after it.
    auto [end, at] = std::mismatch(canonicalFolder.begin(), canonicalFolder.end(), file.begin(), file.end());
    return end == canonicalFolder.end() && at != file.end();
}

std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> out;
    // Yields exactly four fields, so the caller can index without checking: "a\nb" gives "a", "b",
    // "" and "". Text after a fourth newline is ignored.
    while (out.size() < 4) {
        auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            text = {};
        else
            text.remove_prefix(end + 1);
    }
    return out;
}

} // namespace

// A request's Host, Origin and target, and a file name (one per line), against the display's
// policy: no answer may name a file outside the page folder or the root, a decoded path holds
// no NUL, and only the right token passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& where = folders();
    auto parts = fields(std::string_view(reinterpret_cast<const char*>(data), size));
    auto host = parts[0], origin = parts[1], target = parts[2], extension = parts[3];
    const std::string token = "0123456789abcdef";
    desktop::RequestPolicy policy("127.0.0.1", 8123, token);

    (void)policy.hostAllowed(host);
    (void)policy.originAllowed(origin);
    bool presented = policy.tokenPresented(target);
    auto query = desktop::RequestPolicy::queryParameter(target, "token");
    // Holds in both directions: a missing or different token must be turned down, and an equal one
    // must be let through.
    if (presented != (query && *query == token))
        std::abort();

    auto path = desktop::RequestPolicy::path(target);
    if (path) {
        if (path->find('\0') != std::string::npos || target.empty() || target.front() != '/')
            std::abort();
        if (auto asset = desktop::RequestPolicy::resolveAsset(where.assets, *path); asset && !inside(where.assets, *asset))
            std::abort();
    }
    for (auto candidate : { std::string_view(origin), std::string_view(host) }) {
        // The candidate is listed as referenced by its own name, so what remains to be tested is
        // where it leads.
        std::set<std::string> referenced { std::string(candidate) };
        if (auto icon = desktop::RequestPolicy::resolveIcon(where.root, referenced, candidate); icon && !inside(where.root, *icon))
            std::abort();
    }
    if (auto decoded = desktop::RequestPolicy::percentDecode(target, true); decoded && decoded->find('\0') != std::string::npos)
        std::abort();
    (void)desktop::RequestPolicy::contentType(std::string(extension));
    return 0;
}
