#include "settings/AboutViewController.h"

#include "app/bundle/MainBundle.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/StringFormat.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/UserDefaultsControllerObject.h"
#include "platform/foundation/Bundle.h"
#include "settings/LinkButton.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "settings/VersionString.h"

namespace vantory {

AboutViewController::AboutViewController()
{
    describeClass();
}

AboutViewController::~AboutViewController() = default;

// Registers the class once: std::exchange sets the flag and returns its old value, so a second
// call leaves at once. LinkButton is described first because an outlet below has that type.
void AboutViewController::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    LinkButton::describeClass();
    using platform::TextField;
    // The same name "switchCount" serves as a key, which reads m_switchCount, and as a binding,
    // which writes it through setSwitchCount so that the label follows.
    platform::ClassBuilder<AboutViewController>("AboutViewController", "ViewController")
        .outlet<TextField>("titleLabel", [](AboutViewController& about, std::shared_ptr<TextField> label) { about.m_titleLabel = label; })
        .outlet<TextField>("versionLabel", [](AboutViewController& about, std::shared_ptr<TextField> label) { about.m_versionLabel = label; })
        .outlet<TextField>("copyrightLabel", [](AboutViewController& about, std::shared_ptr<TextField> label) { about.m_copyrightLabel = label; })
        .outlet<LinkButton>("acknowledgeButton", [](AboutViewController& about, std::shared_ptr<LinkButton> button) { about.m_acknowledgeButton = button; })
        .outlet<TextField>("switchCountLabel", [](AboutViewController& about, std::shared_ptr<TextField> label) { about.m_switchCountLabel = label; })
        .key("switchCount", [](const AboutViewController& about) -> std::optional<platform::PlistValue> { return platform::PlistValue(about.m_switchCount); })
        .binding("switchCount", [](AboutViewController& about, const std::optional<platform::PlistValue>& value) {
            // The stored count may be anything an outside writer put there; what is no integer counts as none.
            about.setSwitchCount(value ? value->exactInteger().value_or(0) : 0);
        })
        .add();
}

std::string AboutViewController::title() const
{
    return platform::Bundle::mainBundle()->localizedStringForKey("ABOUT_TAB");
}

void AboutViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    if (auto label = titleLabel())
        label->setStringValue(MainBundle::infoString("CFBundleName").value_or(""));
    // The version is appended to the text the label already has, so running this twice on one
    // label would add it twice.
    if (auto label = versionLabel())
        label->setStringValue(label->stringValue() + " " + versionString());
    if (auto label = copyrightLabel())
        label->setStringValue(MainBundle::infoString("NSHumanReadableCopyright").value_or(""));
    if (auto button = acknowledgeButton()) {
        button->setUrl(platform::Bundle::mainBundle()->pathForResource("Acknowledgements", "rtf"));
        button->updateLinkTitle();
    }
    // The default is registered before the binding reads the stored count.
    (void)appSwitchCountSetting();
    (void)bind("switchCount", platform::UserDefaultsControllerObject::shared(), std::string("values.") + PreferenceKey::appSwitchCount);
}

// Stores the count before looking for the label, so switchCount() is right even when no label is
// connected.
void AboutViewController::setSwitchCount(std::int64_t count)
{
    m_switchCount = count;
    auto label = switchCountLabel();
    if (!label)
        return;
    auto format = platform::Bundle::mainBundle()->localizedStringForKey("SWITCH_COUNT");
    // The text is written even while the line is hidden. With 14 the label is filled but hidden;
    // with 15 it is shown. A missing or non-integer stored value arrives as 0 and hides it.
    label->setStringValue(platform::stringWithFormat(format, { count }));
    label->setHidden(count < shownSwitchCount);
}

} // namespace vantory
