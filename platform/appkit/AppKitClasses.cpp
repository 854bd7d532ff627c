/*
 * Registers the view, window and controller classes under string names, so that interface files
 * can set their properties, connect outlets and actions, and bind values. Each class is described
 * by a chain on ClassBuilder that names its parent and ends by adding it to the given registry.
 * Properties arrive as JSON, and those with a checking setter answer a wrong shape with an error.
 * Bindings carry property-list values instead, and the helpers at the top turn those into a
 * Boolean, an integer or a text, with a fallback for absent values. Where a control can change a
 * bound value, it also pushes the user's choice back.
 */
#include "platform/appkit/AppKitClasses.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TabViewController.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

namespace {

// A bound Boolean reads its value as the preferences' boolForKey reads one.
bool truthOf(const std::optional<PlistValue>& value)
{
    // An absent value counts as false, so a control whose "enabled" is bound to nothing is
    // disabled and a view whose "hidden" is bound to nothing is shown.
    return value && UserDefaults::boolValue(*value);
}

// Reads a whole number from a bound value. Booleans are taken first, as 1 and 0; a value that has
// no exact integer gives nothing, and the caller chooses the fallback.
std::optional<std::int64_t> integerOf(const std::optional<PlistValue>& value)
{
    if (!value)
        return std::nullopt;
    if (auto flag = value->boolean())
        return *flag ? 1 : 0;
    return value->exactInteger();
}

// Strings pass through and whole numbers are written in decimal, so 42 shows as "42". Everything
// else, including an absent value, becomes an empty text and not an error.
std::string textOf(const std::optional<PlistValue>& value)
{
    if (!value)
        return {};
    if (const auto* text = value->string())
        return *text;
    if (auto integer = value->exactInteger())
        return std::to_string(*integer);
    return {};
}

// Accepts a button type either as its raw number or as one of the names below.
Result<ButtonType> buttonTypeFrom(const nlohmann::json& value)
{
    if (value.is_number_integer()) {
        auto raw = value.get<std::int64_t>();
        // The range is tested before the cast, since a cast alone would let any number through as
        // a ButtonType. 7 is accepted, while 8 is answered with "no button type 8".
        if (raw < 0 || raw > 7)
            return Error::make("no button type " + std::to_string(raw));
        return static_cast<ButtonType>(raw);
    }
    static const std::pair<const char*, ButtonType> names[] = {
        { "push", ButtonType::momentaryPushIn },
        { "momentaryLight", ButtonType::momentaryLight },
        { "pushOnPushOff", ButtonType::pushOnPushOff },
        { "toggle", ButtonType::toggle },
        { "switch", ButtonType::switchButton },
        { "radio", ButtonType::radio },
        { "momentaryChange", ButtonType::momentaryChange },
        { "onOff", ButtonType::onOff },
    };
    if (value.is_string()) {
        for (const auto& [name, type] : names) {
            // The match is exact and case-sensitive: "switch" is found, "Switch" falls through to
            // the error.
            if (value.get<std::string>() == name)
                return type;
        }
    }
    return Error::make("no such button type");
}

// Takes exactly two numbers, width first: [480, 300] is a size 480 wide and 300 high. A third
// element or a string in either place is an error.
Result<Size> sizeFrom(const nlohmann::json& value)
{
    if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number())
        return Size { value[0].get<double>(), value[1].get<double>() };
    return Error::make("expected [width, height]");
}

// The order runs from parent to child: each class is added after the one it names as its parent.
void describeViews(ClassRegistry& registry)
{
    // The root has an empty parent name. It and Responder are marked abstract, being here as
    // parents for the classes that follow.
    ClassBuilder<Object>("Object", "").abstract().addTo(registry);
    ClassBuilder<Responder>("Responder", "Object").abstract().addTo(registry);

    // What is described here, such as "hidden", is written against View itself, and the controls
    // below name View as their parent instead of repeating it.
    ClassBuilder<View>("View", "Responder")
        .boolProperty("hidden", [](View& view, bool hidden) { view.setHidden(hidden); })
        .stringProperty("accessibilityTitle", [](View& view, std::string title) { view.setAccessibilityTitle(std::move(title)); })
        .property("alphaValue", [](View& view, const nlohmann::json& value) -> Result<void> {
            if (!value.is_number())
                return Error::make("expected a number");
            view.setAlphaValue(value.get<double>());
            return {};
        })
        .binding("hidden", [](View& view, const std::optional<PlistValue>& value) { view.setHidden(truthOf(value)); })
        .addTo(registry);

    // "stringValue", "title" and the "value" binding all end in the same setter, so whichever is
    // applied last decides the text shown.
    ClassBuilder<TextField>("TextField", "View")
        .stringProperty("stringValue", [](TextField& field, std::string text) { field.setStringValue(std::move(text)); })
        // A label's text is its title in string tables ("ID.title").
        .stringProperty("title", [](TextField& field, std::string text) { field.setStringValue(std::move(text)); })
        .binding("value", [](TextField& field, const std::optional<PlistValue>& value) { field.setStringValue(textOf(value)); })
        .addTo(registry);

    ClassBuilder<ImageView>("ImageView", "View").addTo(registry);

    ClassBuilder<Button>("Button", "View")
        .stringProperty("title", [](Button& button, std::string title) { button.setTitle(std::move(title)); })
        .property("buttonType", [](Button& button, const nlohmann::json& value) -> Result<void> {
            // TRY leaves with the error when the type is unknown, so the button keeps the type it
            // had.
            button.setButtonType(TRY(buttonTypeFrom(value)));
            return {};
        })
        .integerProperty("state", [](Button& button, std::int64_t state) {
            // Three states from one integer: a negative number such as -1 is mixed, 0 is off, and
            // any positive number is on.
            button.setState(state < 0 ? ControlStateValue::mixed : state ? ControlStateValue::on
                                                                         : ControlStateValue::off);
        })
        .boolProperty("enabled", [](Button& button, bool enabled) { button.setEnabled(enabled); })
        .boolProperty("bordered", [](Button& button, bool bordered) { button.setBordered(bordered); })
        .stringProperty("keyEquivalent", [](Button& button, std::string key) { button.setKeyEquivalent(std::move(key)); })
        .integerProperty("keyEquivalentModifierMask", [](Button& button, std::int64_t mask) {
            // JSON integers arrive signed while the mask is a set of bits; the cast keeps the bit
            // pattern.
            button.setKeyEquivalentModifierMask(static_cast<std::uint64_t>(mask));
        })
        .sendsActions([](Button& button, std::function<void(Object&)> send) {
            // The concrete sender is passed on as a plain Object, so one kind of send function
            // serves every control. A receiver that needs the control casts it back, as
            // onAddRemoveClick does.
            button.setAction([send = std::move(send)](Button& sender) { send(sender); });
        })
        .binding(
            "value", [](Button& button, const std::optional<PlistValue>& value) { button.setState(truthOf(value) ? ControlStateValue::on : ControlStateValue::off); }, [](Button& button) {
                // What the user turned on or off goes to the observed value before the action runs.
                button.setAction([previous = button.action()](Button& sender) {
                    // Only the on state pushes true; off and mixed both push false.
                    sender.pushBoundValue("value", PlistValue(sender.state() == ControlStateValue::on));
                    // The wrapper captured the action that was set when the binding was made, and
                    // calls it last, so the receiver already finds the new value in the model. The
                    // action may be empty, hence the test.
                    if (previous)
                        previous(sender);
                }); })
        .binding("enabled", [](Button& button, const std::optional<PlistValue>& value) { button.setEnabled(truthOf(value)); })
        .addTo(registry);

    ClassBuilder<SegmentedControl>("SegmentedControl", "View")
        .property("labels", [](SegmentedControl& control, const nlohmann::json& value) -> Result<void> {
            if (!value.is_array())
                return Error::make("expected a list of labels");
            // The count is set before the labels so that each index exists when its label is
            // assigned. The list's length decides the number of segments.
            control.setSegmentCount(static_cast<std::int64_t>(value.size()));
            for (std::size_t index = 0; index < value.size(); ++index) {
                if (!value[index].is_string())
                    return Error::make("a label is not a string");
                control.setLabelForSegment(value[index].get<std::string>(), static_cast<std::int64_t>(index));
            }
            return {};
        })
        .integerProperty("selectedSegment", [](SegmentedControl& control, std::int64_t segment) { control.setSelectedSegment(segment); })
        .property("disabledSegments", [](SegmentedControl& control, const nlohmann::json& value) -> Result<void> {
            if (!value.is_array())
                return Error::make("expected a list of segment numbers");
            for (const auto& segment : value) {
                if (!segment.is_number_integer())
                    return Error::make("a segment number is an integer");
                // This property can only switch segments off; a segment that is not listed keeps
                // its state. Numbers count from 0, so [1] disables the second segment.
                control.setEnabledForSegment(false, segment.get<std::int64_t>());
            }
            return {};
        })
        .integerProperty("segmentStyle", [](SegmentedControl& control, std::int64_t style) { control.setSegmentStyle(static_cast<SegmentStyle>(style)); })
        .integerProperty("controlSize", [](SegmentedControl& control, std::int64_t size) { control.setControlSize(static_cast<ControlSize>(size)); })
        .integerProperty("trackingMode", [](SegmentedControl& control, std::int64_t mode) {
            control.setTrackingMode(static_cast<SegmentSwitchTracking>(mode));
        })
        .sendsActions([](SegmentedControl& control, std::function<void(Object&)> send) {
            control.setAction([send = std::move(send)](SegmentedControl& sender) { send(sender); });
        })
        // The segments follow a list: of labels, or of objects with a "label" (tab view items).
        .binding("content", [](SegmentedControl& control, const std::optional<PlistValue>& value) {
            // A missing value or one that is not a list gives null, which leads to zero segments
            // below and skips the loop.
            const auto* items = value ? value->array() : nullptr;
            control.setSegmentCount(items ? static_cast<std::int64_t>(items->size()) : 0);
            for (std::size_t index = 0; items && index < items->size(); ++index) {
                const auto& item = (*items)[index];
                // A string item is its own label; otherwise the entry "label" is looked up. An
                // item without a usable label still takes a segment, with an empty text, so
                // positions keep matching the list.
                const auto* label = item.isString() ? item.string() : (item.find("label") ? item.find("label")->string() : nullptr);
                control.setLabelForSegment(label ? *label : std::string(), static_cast<std::int64_t>(index));
            }
            // The segments have just been rebuilt, and a selected index applied earlier may have
            // met a different number of them, so the selection is fetched again last.
            control.refreshBinding("selectedIndex");
        })
        .binding(
            "selectedIndex", [](SegmentedControl& control, const std::optional<PlistValue>& value) { control.setSelectedSegment(integerOf(value).value_or(-1)); }, [](SegmentedControl& control) { control.setAction([previous = control.action()](SegmentedControl& sender) {
                                                                                                                                                                                                       // The same order as for a button: the new index
                                                                                                                                                                                                       // reaches the bound value first, then the earlier
                                                                                                                                                                                                       // action runs. In the other direction a value that
                                                                                                                                                                                                       // is no integer selects segment -1, which means
                                                                                                                                                                                                       // none.
                                                                                                                                                                                                       sender.pushBoundValue("selectedIndex", PlistValue(sender.selectedSegment()));
                                                                                                                                                                                                       if (previous)
                                                                                                                                                                                                           previous(sender);
                                                                                                                                                                                                   }); })
        .addTo(registry);
}

// Relies on describeViews having run, because these classes name Responder as their parent and
// have outlets of type View.
void describeWindows(ClassRegistry& registry)
{
    // Marked abstract and without a factory; the entry is here so that "terminate:" can be the
    // target of an action.
    ClassBuilder<ApplicationResponder>("Application", "Responder")
        .abstract()
        .action("terminate:", &ApplicationResponder::terminate)
        .addTo(registry);

    // Windows come from Window::make through an explicit factory, where the other classes here
    // rely on the builder's default.
    ClassBuilder<Window>("Window", "Responder")
        .factory([] { return Window::make(); })
        .stringProperty("title", [](Window& window, std::string title) { window.setTitle(std::move(title)); })
        .boolProperty("closable", [](Window& window, bool closable) { window.setClosable(closable); })
        .property("contentSize", [](Window& window, const nlohmann::json& value) -> Result<void> {
            // A wrong shape ends the setter through TRY before the window is touched, so its size
            // stays as it was.
            window.setContentSize(TRY(sizeFrom(value)));
            return {};
        })
        .integerProperty("toolbarStyle", [](Window& window, std::int64_t style) { window.setToolbarStyle(static_cast<WindowToolbarStyle>(style)); })
        .outlet<Object>("delegate", [](Window& window, std::shared_ptr<Object> delegate) { window.setDelegate(delegate); })
        .outlet<View>("contentView", [](Window& window, std::shared_ptr<View> view) { window.setContentView(std::move(view)); })
        .outlet<View>("toolbarView", [](Window& window, std::shared_ptr<View> view) { window.setToolbarView(std::move(view)); })
        .outlet<View>("initialFirstResponder", [](Window& window, std::shared_ptr<View> view) { window.setInitialFirstResponder(view); })
        .outlet<ViewController>("contentViewController", [](Window& window, std::shared_ptr<ViewController> controller) {
            window.setContentViewController(std::move(controller));
        })
        .action("performClose:", &Window::performClose)
        .action("cancelOperation:", &Window::cancelOperation)
        .action("makeKeyAndOrderFront:", &Window::makeKeyAndOrderFront)
        .addTo(registry);

    // The window is handed over by move, and "showWindow:" lets a control or menu item open it by
    // name.
    ClassBuilder<WindowController>("WindowController", "Responder")
        .outlet<Window>("window", [](WindowController& controller, std::shared_ptr<Window> window) { controller.setWindow(std::move(window)); })
        .action("showWindow:", &WindowController::showWindow)
        .addTo(registry);

    ClassBuilder<ViewController>("ViewController", "Responder")
        .stringProperty("title", [](ViewController& controller, std::string title) { controller.setTitle(std::move(title)); })
        .outlet<View>("view", [](ViewController& controller, std::shared_ptr<View> view) { controller.setView(std::move(view)); })
        .addTo(registry);

    // The two keys below are what a segmented control needs to act as the tab bar: "tabViewItems"
    // for its content and "selectedTabViewItemIndex" for its selection.
    ClassBuilder<TabViewController>("TabViewController", "ViewController")
        .integerProperty("tabStyle", [](TabViewController& controller, std::int64_t style) {
            controller.setTabStyle(static_cast<TabViewControllerTabStyle>(style));
        })
        .integerProperty("transitionOptions", [](TabViewController& controller, std::int64_t options) { controller.setTransitionOptions(options); })
        .key("tabViewItems", [](const TabViewController& controller) -> std::optional<PlistValue> {
            // Builds a new list on each read, with one dictionary per tab. A tab labelled
            // "General" becomes an entry whose "label" is "General", the form that the segmented
            // control's "content" binding looks for.
            PlistArray items;
            for (const auto& item : controller.tabViewItems()) {
                PlistDictionary entry;
                entry.emplace("label", PlistValue(item->label()));
                items.emplace_back(std::move(entry));
            }
            return PlistValue(std::move(items));
        })
        .key(
            "selectedTabViewItemIndex", [](const TabViewController& controller) -> std::optional<PlistValue> { return PlistValue(controller.selectedTabViewItemIndex()); }, [](TabViewController& controller, std::optional<PlistValue> value) -> Result<void> {
                // The counterpart of the index pushed by a segmented control. A Boolean passes as
                // 0 or 1 through integerOf; an absent or fractional value is refused, and the
                // selected tab stays.
                auto index = integerOf(value);
                if (!index)
                    return Error::make("a tab index is an integer");
                controller.setSelectedTabViewItemIndex(*index);
                return {}; })
        .addTo(registry);
}

} // namespace

void describeAppKitClasses(ClassRegistry& registry)
{
    // Views go first: the window classes build on the Responder entry that this call adds.
    describeViews(registry);
    describeWindows(registry);
}

} // namespace platform
