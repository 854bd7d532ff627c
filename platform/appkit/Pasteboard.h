#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Uniform type identifiers the app names.
inline constexpr const char* UTTypeFileURL = "public.file-url";
inline constexpr const char* UTTypeApplicationBundle = "com.apple.application-bundle";

struct PasteboardReadingOptions {
    // NSPasteboardURLReadingFileURLsOnlyKey.
    bool fileURLsOnly { false };
    // NSPasteboardURLReadingContentsConformToTypesKey; empty: any contents.
    std::vector<std::string> contentsConformToTypes;
};

// What a drag carries: file locations (paths) and other URLs, in order.
class Pasteboard {
public:
    void writeURLs(std::vector<std::string> urls) { m_urls = std::move(urls); }
    void writeStrings(std::vector<std::string> strings) { m_strings = std::move(strings); }

    // canReadObjectForClasses:options: for the URL class.
    bool canReadURLs(const PasteboardReadingOptions& options) const { return !readURLs(options).empty(); }
    // readObjectsForClasses:options: for the URL class: the URLs that pass the options.
    std::vector<std::string> readURLs(const PasteboardReadingOptions& options) const;

    // Whether the item at `url` conforms to the type: a file location for the file-URL type, a
    // folder named NAME.app for application bundles.
    static bool conformsTo(const std::string& url, const std::string& type);

private:
    std::vector<std::string> m_urls;
    std::vector<std::string> m_strings;
};

struct DraggingInfo {
    std::shared_ptr<Pasteboard> draggingPasteboard;
};

} // namespace platform
