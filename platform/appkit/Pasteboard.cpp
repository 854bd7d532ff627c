#include "platform/appkit/Pasteboard.h"

#include <filesystem>

namespace platform {

namespace {

bool isFileLocation(const std::string& url)
{
    return !url.empty() && (url.front() == '/' || url.rfind("file://", 0) == 0);
}

std::string pathOf(const std::string& url)
{
    return url.rfind("file://", 0) == 0 ? url.substr(7) : url;
}

} // namespace

bool Pasteboard::conformsTo(const std::string& url, const std::string& type)
{
    if (type == UTTypeFileURL)
        return isFileLocation(url);
    if (type == UTTypeApplicationBundle) {
        if (!isFileLocation(url))
            return false;
        std::filesystem::path path(pathOf(url));
        // "/tmp/A.app/" has an empty file name and so no extension; its parent "/tmp/A.app" has
        // one.
        if (path.filename().empty())
            path = path.parent_path();
        std::error_code error;
        return path.extension() == ".app" && std::filesystem::is_directory(path, error);
    }
    // Other types match nothing, so a list of only such types lets no URL through.
    return false;
}

std::vector<std::string> Pasteboard::readURLs(const PasteboardReadingOptions& options) const
{
    std::vector<std::string> urls;
    for (const auto& url : m_urls) {
        if (options.fileURLsOnly && !isFileLocation(url))
            continue;
        // An empty list accepts every URL; otherwise one matching type is enough.
        bool conforms = options.contentsConformToTypes.empty();
        for (const auto& type : options.contentsConformToTypes)
            conforms = conforms || conformsTo(url, type);
        if (conforms)
            urls.push_back(isFileLocation(url) ? pathOf(url) : url);
    }
    return urls;
}

} // namespace platform
