#include "settings/ShortcutRecorderBinding.h"

#include "platform/appkit/UserDefaultsControllerObject.h"
#include "platform/appkit/ValueTransformer.h"
#include "platform/shortcut/ShortcutRecorder.h"
#include "settings/PreferenceKeys.h"

namespace vantory {

void bindShortcutRecorder(platform::ShortcutRecorder& recorder)
{
    platform::ShortcutRecorder::describeClass();
    platform::BindingOptions options;
    options.valueTransformerName = std::string(platform::KeyedUnarchiveFromDataTransformerName);
    // Both names are the platform's own and registered above, so the binding cannot be refused.
    (void)recorder.bind("value", platform::UserDefaultsControllerObject::shared(), std::string("values.") + PreferenceKey::shortcut, options);
}

} // namespace vantory
