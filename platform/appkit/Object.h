#pragma once

#include "platform/appkit/Forward.h"
#include "platform/foundation/ObservationToken.h"
#include "platform/foundation/PropertyList.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The options a binding may carry; only the value transformer is used.
struct BindingOptions {
    // NSValueTransformerNameBindingOption: the name of a registered value transformer.
    std::optional<std::string> valueTransformerName;
};

// The base of every object that interface files make, connect and bind: views, windows,
// controllers and the objects of the application's own that a file names. What a class offers
// by name (properties, outlets, actions, bindings, observable keys) is described once in the
// class registry (ClassRegistry.h); the object itself holds the live observations and bindings.
class Object {
public:
    using ValueObserver = std::function<void(const std::optional<PlistValue>&)>;

    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // ---- key-value coding over observable keys ----
    // A key path is one key here ("tabViewItems"), or a path that a subclass understands
    // ("values.ControlStrip" of the user-defaults controller). Unknown paths read as nothing.
    virtual std::optional<PlistValue> valueForKeyPath(std::string_view keyPath) const;
    // Fails loudly for a key path the object has no setter for.
    virtual Result<void> setValueForKeyPath(std::string_view keyPath, std::optional<PlistValue> value);
    // Calls `observer` after each change of the value; not now. The token ends the observation.
    virtual ObservationToken observeKeyPath(std::string_view keyPath, ValueObserver observer);

    // ---- bindings ----
    // Binds `binding` of this object (a name its class describes, for instance "value") to
    // `keyPath` of `observed`: the bound property takes the observed value at once and after
    // every change; a change the user makes through the property goes back to the observed
    // object. Fails for a binding the class does not describe or an unknown transformer. A
    // second bind of the same binding replaces the first.
    Result<void> bind(std::string_view binding, const std::shared_ptr<Object>& observed, std::string_view keyPath,
        const BindingOptions& options = {});
    void unbind(std::string_view binding);
    bool isBound(std::string_view binding) const { return m_bindings.contains(std::string(binding)); }
    // Shows the observed value of `binding` again (a control whose other binding changed what
    // the value means, such as new segments for a selected index). Nothing when not bound.
    void refreshBinding(std::string_view binding);

    // Used by the classes' binding descriptions: what the user chose goes back to the observed
    // object of `binding`, through the binding's transformer. Nothing when it is not bound.
    void pushBoundValue(std::string_view binding, std::optional<PlistValue> value);

protected:
    // Tells the observers of `key` that its value changed (read again with valueForKeyPath).
    void didChangeValueForKey(std::string_view key);

private:
    struct Observers;
    struct Binding {
        std::weak_ptr<Object> observed;
        std::string keyPath;
        BindingOptions options;
        ObservationToken observation;
        std::function<void(const std::optional<PlistValue>&)> show;
    };

    std::shared_ptr<Observers> m_observers;
    std::map<std::string, Binding, std::less<>> m_bindings;
};

} // namespace platform
