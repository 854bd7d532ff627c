/*
 * Shows in a popover when the last update check took place. popBelow makes the popover with a new
 * view controller, whose viewDidLoad asks the updater for the date and writes it into the label in
 * the wording that the system version supports. The popover pointer doubles as the open state: it
 * is set once the popover is shown and cleared by popoverDidClose, and while it is set further
 * requests are ignored.
 */
#include "settings/UpdatesSettings.h"

#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/DateFormatters.h"
#include "platform/appkit/ProcessInfo.h"
#include "platform/appkit/StringFormat.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/updates/SoftwareUpdater.h"

namespace vantory {

UpdatesSettingsViewController::UpdatesSettingsViewController()
{
    describeClass();
}

UpdatesSettingsViewController::~UpdatesSettingsViewController() = default;

void UpdatesSettingsViewController::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    platform::ClassBuilder<UpdatesSettingsViewController>("UpdatesSettingsViewController", "ViewController")
        .outlet<platform::TextField>("dateLabel", [](UpdatesSettingsViewController& controller, std::shared_ptr<platform::TextField> label) {
            controller.m_dateLabel = label;
        })
        .add();
}

platform::DateFormatter& UpdatesSettingsViewController::formatter()
{
    // Built and configured on the first call, then kept for the life of this controller.
    if (!m_formatter) {
        m_formatter = std::make_unique<platform::DateFormatter>();
        m_formatter->setDoesRelativeDateFormatting(true);
        m_formatter->setFormattingContext(platform::FormattingContext::dynamic);
        m_formatter->setDateStyle(platform::DateFormatter::Style::longStyle);
        m_formatter->setTimeStyle(platform::DateFormatter::Style::shortStyle);
    }
    return *m_formatter;
}

platform::RelativeDateTimeFormatter& UpdatesSettingsViewController::relativeFormatter()
{
    if (!m_relativeFormatter) {
        m_relativeFormatter = std::make_unique<platform::RelativeDateTimeFormatter>();
        m_relativeFormatter->setFormattingContext(platform::FormattingContext::dynamic);
    }
    return *m_relativeFormatter;
}

std::string UpdatesSettingsViewController::relativeDateString(platform::Date date)
{
    // The main run loop's clock supplies the present, and the same value goes to whichever
    // formatter is picked below.
    auto now = platform::Date::fromUnixTime(platform::RunLoop::main().now());
    const auto& system = platform::ProcessInfo::processInfo();
    // The newest version has to be tested first, since it passes the later test as well. Version
    // 12 formats here, 11 and 10.15 use the kept relative formatter, and 10.14 falls through to a
    // full date with relative day names.
    if (system.isOperatingSystemAtLeastVersion({ 12, 0, 0 })) {
        // The system's relative format style: named presentation, wide units.
        platform::RelativeDateTimeFormatter style;
        // Named wording gives "yesterday" where the numeric style gives "1 day ago".
        style.setDateTimeStyle(platform::RelativeDateTimeFormatter::DateTimeStyle::named);
        style.setUnitsStyle(platform::RelativeDateTimeFormatter::UnitsStyle::full);
        return style.localizedStringForDate(date, now);
    }
    if (system.isOperatingSystemAtLeastVersion({ 10, 15, 0 }))
        return relativeFormatter().localizedStringForDate(date, now);
    return formatter().stringFromDate(date, now);
}

void UpdatesSettingsViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    auto label = dateLabel();
    if (!label)
        return;
    auto updater = platform::SoftwareUpdater::sharedUpdater();
    // A missing updater and an updater without a recorded check both end as no date, which empties
    // the label.
    auto last = updater ? updater->lastUpdateCheckDate() : std::nullopt;
    if (!last) {
        label->setStringValue("");
        return;
    }
    // The title is looked up in the "UpdatesSettings" table, with the English text as the
    // fallback. The date takes the place of %@, so a translation can put it anywhere in the
    // sentence.
    auto format = platform::Bundle::mainBundle()->localizedStringForKey("LST-CH-LBL.title", std::string("Last check was %@"), std::string("UpdatesSettings"));
    label->setStringValue(platform::stringWithFormat(format, { relativeDateString(*last) }));
}

UpdatesSettings::UpdatesSettings()
{
    describeClass();
}

void UpdatesSettings::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    // The view controller's constructor makes this call too; its own flag turns the repeat into a
    // no-op.
    UpdatesSettingsViewController::describeClass();
    platform::ClassBuilder<UpdatesSettings>("UpdatesSettings", "Object").action("popBelow:", &UpdatesSettings::popBelow).add();
}

void UpdatesSettings::popBelow(platform::Object* sender)
{
    // One popover at a time: a second click while it is open does nothing.
    if (m_popover)
        return;
    // A null sender, or one that is not a view, gives null here, and there is nothing to point at.
    auto* view = dynamic_cast<platform::View*>(sender);
    if (!view)
        return;
    auto popover = std::make_shared<platform::Popover>();
    popover->setContentViewController(std::make_shared<UpdatesSettingsViewController>());
    // shared_from_this needs a shared pointer that already owns this object; on an object made any
    // other way it throws.
    popover->setDelegate(std::static_pointer_cast<platform::PopoverDelegate>(shared_from_this()));
    popover->setBehavior(platform::PopoverBehavior::transient);
    // The empty rectangle stands for the whole bounds of the view.
    popover->showRelativeToRect({}, view->weak_from_this().lock(), platform::RectEdge::maxY);
    m_popover = std::move(popover);
}

void UpdatesSettings::popoverDidClose(platform::Popover&)
{
    // Gives up the popover and with it the view controller, so the next popBelow loads a new label
    // with the date of that moment.
    m_popover.reset();
}

} // namespace vantory
