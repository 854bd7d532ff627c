/*
 * Makes images from a built-in table, the main bundle or a file path, and describes them as JSON
 * for the mirrored view tree. Bundle resources go through the same decoding step as direct file
 * references. Decoding only proves the file valid and supplies its size; no pixels are kept. The
 * setters request a new mirroring pass, since a view may already show the object.
 */
#include "platform/appkit/Image.h"

#include "platform/appkit/ImageDecoder.h"
#include "platform/appkit/TouchBarClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

#include <array>

namespace platform {

namespace {

struct SystemImage {
    std::string_view name;
    Size size;
    bool isTemplate;
};

constexpr std::array systemImages {
    SystemImage { ImageNameFlowViewTemplate, { 18, 18 }, true },
    SystemImage { ImageNameSmartBadgeTemplate, { 18, 18 }, true },
    SystemImage { ImageNameFolder, { 32, 32 }, false },
    SystemImage { ImageNameApplicationsFolder, { 32, 32 }, false },
    SystemImage { ImageNameGenericApplicationIcon, { 32, 32 }, false },
};

// Tried in this order, so a PNG wins over an ICNS of the same name if both decode.
constexpr std::array resourceExtensions { "png", "icns", "jpg", "jpeg", "gif", "bmp" };

} // namespace

std::shared_ptr<Image> Image::imageNamed(std::string_view name)
{
    if (name.empty())
        return nullptr;
    // System names are matched first, so a bundle resource of the same name is not reached.
    for (const auto& system : systemImages) {
        if (system.name != name)
            continue;
        auto image = std::shared_ptr<Image>(new Image);
        image->m_name = std::string(name);
        image->m_valid = true;
        image->m_size = system.size;
        image->m_template = system.isTemplate;
        return image;
    }
    auto bundle = Bundle::mainBundle();
    if (!bundle)
        return nullptr;
    for (const char* extension : resourceExtensions) {
        auto path = bundle->pathForResource(std::string(name), extension);
        if (!path)
            continue;
        auto image = initByReferencingFile(*path);
        // A file that does not decode does not end the search; the next extension may still give a
        // valid image.
        if (!image->isValid())
            continue;
        image->m_name = std::string(name);
        image->m_template = name.ends_with("Template");
        return image;
    }
    return nullptr;
}

std::shared_ptr<Image> Image::initByReferencingFile(const std::string& path)
{
    auto image = std::shared_ptr<Image>(new Image);
    // Kept even if decoding fails, so an invalid image still reports which file it refers to. A
    // relative path is used as given.
    image->m_path = path.starts_with('/') ? systemPath(path) : path;
    if (auto decoded = ImageDecoder::decodeFile(*image->m_path)) {
        image->m_valid = true;
        // One pixel counts as one point: a file of 36 by 36 pixels starts at 36 by 36 points.
        image->m_size = { static_cast<double>(decoded->width), static_cast<double>(decoded->height) };
    }
    return image;
}

std::shared_ptr<Image> Image::genericApplicationIcon()
{
    return imageNamed(ImageNameGenericApplicationIcon);
}

void Image::setSize(Size size)
{
    m_size = size;
    TouchBarClient::setNeedsMirroring();
}

void Image::setTemplate(bool isTemplate)
{
    m_template = isTemplate;
    TouchBarClient::setNeedsMirroring();
}

void Image::setAccessibilityDescription(std::optional<std::string> description)
{
    m_accessibilityDescription = std::move(description);
    TouchBarClient::setNeedsMirroring();
}

void Image::write(protocol::JsonWriter& json) const
{
    // Unset optional members are left out, not written as null, and members are written in
    // alphabetical order.
    json.beginObject();
    if (m_accessibilityDescription)
        json.member("accessibilityDescription", *m_accessibilityDescription);
    if (m_path)
        json.member("file", *m_path);
    json.member("height", m_size.height);
    if (m_name)
        json.member("name", *m_name);
    json.member("template", m_template).member("valid", m_valid).member("width", m_size.width).endObject();
}

void Image::write(protocol::JsonWriter& json, const std::shared_ptr<Image>& image)
{
    if (image)
        image->write(json);
    else
        json.null();
}

} // namespace platform
