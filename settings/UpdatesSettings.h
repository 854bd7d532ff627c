#pragma once

#include "platform/appkit/Object.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/ViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {
class DateFormatter;
class RelativeDateTimeFormatter;
class TextField;
} // namespace platform

namespace vantory {

// The content of the updates popover: when the update framework last checked, as a date
// relative to now. Its view comes from the interface file "UpdatesSettings"; the label is
// filled once, when the view loads.
class UpdatesSettingsViewController final : public platform::ViewController {
public:
    UpdatesSettingsViewController();
    ~UpdatesSettingsViewController() override;

    std::string nibName() const override { return "UpdatesSettings"; }
    std::shared_ptr<platform::TextField> dateLabel() const { return m_dateLabel.lock(); }

    static void describeClass();

protected:
    void viewDidLoad() override;

private:
    std::string relativeDateString(platform::Date date);
    platform::DateFormatter& formatter();
    platform::RelativeDateTimeFormatter& relativeFormatter();

    std::weak_ptr<platform::TextField> m_dateLabel;
    std::unique_ptr<platform::DateFormatter> m_formatter;
    std::unique_ptr<platform::RelativeDateTimeFormatter> m_relativeFormatter;
};

// An object of the settings window's interface file that owns the updates popover: a button's
// popBelow: opens it under the button, one at a time.
class UpdatesSettings final : public platform::Object, public platform::PopoverDelegate, public std::enable_shared_from_this<UpdatesSettings> {
public:
    UpdatesSettings();

    // popBelow: with the view the popover points at (normally the button).
    void popBelow(platform::Object* sender);
    void popoverDidClose(platform::Popover& popover) override;

    const std::shared_ptr<platform::Popover>& popover() const { return m_popover; }

    static void describeClass();

private:
    std::shared_ptr<platform::Popover> m_popover;
};

} // namespace vantory
