#include "desktop/ApplicationCatalog.h"
#include "platform/foundation/Bundle.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A root with one application whose Info.plist is the input, and a few resources it may name.
struct Root {
    fs::path path = fs::temp_directory_path() / ("bundle-fuzz-" + std::to_string(::getpid()));
    fs::path bundle = path / "Applications/Fuzzed.app";
    Root()
    {
        fs::remove_all(path);
        fs::create_directories(bundle / "Contents/MacOS");
        fs::create_directories(bundle / "Contents/Resources/en.lproj");
        std::ofstream(bundle / "Contents/Resources/Icon.icns") << "icns";
        std::ofstream(bundle / "Contents/Resources/en.lproj/Localizable.strings") << "\"a\" = \"b\";";
        std::ofstream(bundle / "Contents/MacOS/Fuzzed") << "#!/bin/sh\n";
        fs::permissions(bundle / "Contents/MacOS/Fuzzed", fs::perms::owner_all);
    }
    ~Root()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

Root& root()
{
    static Root instance;
    return instance;
}

} // namespace

// An application's Info.plist, in either format, as the system's catalogue and the bundle
// object of the application itself read it. Every path they derive stays inside the bundle.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& where = root();
    {
        std::ofstream file(where.bundle / "Contents/Info.plist", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    desktop::ApplicationCatalog catalog(where.path.string());
    auto record = catalog.readBundle("/Applications/Fuzzed.app");
    if (record) {
        auto bundlePath = fs::canonical(where.bundle).string();
        if (record->iconPath && !fs::weakly_canonical(*record->iconPath).string().starts_with(bundlePath + "/Contents/Resources/"))
            std::abort();
        if (!fs::weakly_canonical(record->executablePath).string().starts_with(bundlePath + "/Contents/MacOS/"))
            std::abort();
        (void)catalog.applications();
    }

    auto bundle = platform::Bundle::bundleWithPath(where.bundle.string());
    if (!bundle)
        std::abort();
    (void)bundle->bundleIdentifier();
    (void)bundle->objectForInfoDictionaryKey("CFBundleName");
    (void)bundle->executablePath();
    (void)bundle->pathForResource("Icon", "icns");
    (void)bundle->localizedStringForKey("a");
    return 0;
}
