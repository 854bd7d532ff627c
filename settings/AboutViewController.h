#pragma once

#include "platform/appkit/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class TextField;
}

namespace vantory {

class LinkButton;

// The about tab: the application's name, version and copyright, a link to the
// acknowledgements, and the number of switches made once there are 15 or more. Its view comes
// from the interface file "About"; its title is always the localized "ABOUT_TAB".
class AboutViewController : public platform::ViewController {
public:
    // Below this many switches the count line is hidden.
    static constexpr std::int64_t shownSwitchCount = 15;

    AboutViewController();
    ~AboutViewController() override;

    std::string nibName() const override { return "About"; }
    std::string title() const override;
    // The title does not change.
    void setTitle(std::string) override { }

    std::int64_t switchCount() const { return m_switchCount; }
    // Stores the count, writes the count line and shows it from 15 on.
    void setSwitchCount(std::int64_t count);

    std::shared_ptr<platform::TextField> titleLabel() const { return m_titleLabel.lock(); }
    std::shared_ptr<platform::TextField> versionLabel() const { return m_versionLabel.lock(); }
    std::shared_ptr<platform::TextField> copyrightLabel() const { return m_copyrightLabel.lock(); }
    std::shared_ptr<LinkButton> acknowledgeButton() const { return m_acknowledgeButton.lock(); }
    std::shared_ptr<platform::TextField> switchCountLabel() const { return m_switchCountLabel.lock(); }

    static void describeClass();

protected:
    void viewDidLoad() override;

private:
    std::weak_ptr<platform::TextField> m_titleLabel;
    std::weak_ptr<platform::TextField> m_versionLabel;
    std::weak_ptr<platform::TextField> m_copyrightLabel;
    std::weak_ptr<LinkButton> m_acknowledgeButton;
    std::weak_ptr<platform::TextField> m_switchCountLabel;
    std::int64_t m_switchCount { 0 };
};

} // namespace vantory
