#pragma once

#include "platform/appkit/Geometry.h"

#include "protocol/ViewProperties.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Names of images the system itself provides; they are always valid.
inline constexpr std::string_view ImageNameFlowViewTemplate = "NSFlowViewTemplate";
inline constexpr std::string_view ImageNameSmartBadgeTemplate = "NSSmartBadgeTemplate";
inline constexpr std::string_view ImageNameFolder = "NSFolder";
inline constexpr std::string_view ImageNameApplicationsFolder = "NSApplicationsFolder";
inline constexpr std::string_view ImageNameGenericApplicationIcon = "NSGenericApplicationIcon";

// An image: either one the system knows by name, one from the main bundle's resources, or a
// reference to a file. Views hold images by shared pointer, so changing the size, template
// flag or description of an image that a view already shows changes what the system shows.
class Image {
public:
    // A system image, or NAME.{png,icns,jpg,jpeg,gif,bmp} in the main bundle's resources.
    // nullptr when there is no such image or the resource does not decode. Each call gives a
    // new object, so setting the size of one does not resize the others. A name ending in
    // "Template" gives a template image.
    static std::shared_ptr<Image> imageNamed(std::string_view name);

    // Never null; isValid() tells whether the file exists and decodes. An absolute path names
    // a place in the simulated system (see platform::systemPath).
    static std::shared_ptr<Image> initByReferencingFile(const std::string& path);

    static std::shared_ptr<Image> genericApplicationIcon();

    bool isValid() const { return m_valid; }
    // The system or resource name the image was made from.
    const std::optional<std::string>& name() const { return m_name; }
    // The file the image references, resolved inside the simulated system.
    const std::optional<std::string>& filePath() const { return m_path; }

    // Points. For a file this starts as its pixel size; zero for an invalid image.
    Size size() const { return m_size; }
    void setSize(Size size);
    bool isTemplate() const { return m_template; }
    void setTemplate(bool isTemplate);
    const std::optional<std::string>& accessibilityDescription() const { return m_accessibilityDescription; }
    void setAccessibilityDescription(std::optional<std::string> description);

    // What a mirrored view tree carries for this image.
    void write(protocol::JsonWriter& json) const;
    // The same for an image that may be absent: null then.
    static void write(protocol::JsonWriter& json, const std::shared_ptr<Image>& image);

private:
    Image() = default;

    std::optional<std::string> m_name;
    std::optional<std::string> m_path;
    bool m_valid { false };
    Size m_size;
    bool m_template { false };
    std::optional<std::string> m_accessibilityDescription;
};

} // namespace platform
