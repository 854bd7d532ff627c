/*
 * Builds objects from a JSON interface file and wires them together. Loading has two passes. The
 * first creates the objects depth first, setting properties and adding subviews at once, but only
 * queues outlets, actions and bindings. The second resolves the queue when every id in the file is
 * known, so a reference may point to an object further down. The first problem ends the load with
 * an error naming the file and the place.
 */
#include "platform/appkit/InterfaceFile.h"

#include "base/RegularFile.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/ControlActions.h"
#include "platform/appkit/UserDefaultsControllerObject.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Bundle.h"

#include <set>

namespace platform {

namespace {

// Reserved references. No object in a file may take one as its id, so resolve() can test them
// before looking at the ids.
constexpr std::string_view ownerReference = "owner";
constexpr std::string_view defaultsControllerReference = "sharedUserDefaultsController";

// Parsed keeping the file's order, so properties are set in the order the file gives them
// (segment labels before the segments' states, for instance).
using Json = nlohmann::ordered_json;

// Holds the state of a single load: the objects by id, the queue of connections and the object
// count. Use one loader per file, since run() moves the result out.
class Loader {
public:
    Loader(std::string_view name, const std::shared_ptr<Object>& owner, const Bundle* bundle)
        : m_name(name)
        , m_owner(owner)
        , m_bundle(bundle)
    {
    }

    Result<LoadedInterface> run(const Json& file)
    {
        if (!file.is_object())
            return fail("the file is not a JSON object");
        for (const auto& [key, value] : file.items()) {
            // Unknown keys are errors here and further down, so a misspelt key is reported and not
            // silently ignored.
            if (key != "owner" && key != "objects")
                return fail("unknown top-level key " + key);
        }
        if (!m_owner)
            return fail("no owner");
        // Read before any object exists, which works because the owner's outlets are only queued
        // here. Being first in the queue, they are also the first outlets connected.
        if (auto owner = file.find("owner"); owner != file.end())
            TRY(readOwner(*owner));
        auto objects = file.find("objects");
        // The list is optional: without it the result has no top-level objects.
        if (objects != file.end()) {
            if (!objects->is_array())
                return fail("\"objects\" is not a list");
            for (const auto& entry : *objects)
                m_result.topLevelObjects.push_back(TRY(make(entry, 0, "objects")));
        }
        TRY(connect());
        return std::move(m_result);
    }

private:
    // A connection to be made once all objects exist. Which fields count depends on the kind, and
    // the shared pointer keeps the object alive until then.
    struct Pending {
        enum class Kind { Outlet,
            Action,
            Binding } kind;
        std::shared_ptr<Object> object;
        std::string where;
        // The outlet's name, the action's selector or the binding's name.
        std::string name;
        // Outlet and binding: the reference; action: the target reference (empty: none).
        std::string reference;
        // A nested object connected through an outlet.
        std::shared_ptr<Object> direct;
        std::string keyPath;
        BindingOptions options;
    };

    Error error(const std::string& where, const std::string& message) const
    {
        return Error::make("interface file " + m_name + ", " + where + ": " + message);
    }
    Error fail(const std::string& message) const { return error("top", message); }

    Result<void> readOwner(const Json& owner)
    {
        if (!owner.is_object())
            return fail("\"owner\" is not an object");
        for (const auto& [key, value] : owner.items()) {
            if (key == "class") {
                if (!value.is_string())
                    return error("owner", "\"class\" is not a string");
                // Checks the class the owner is registered under, not a name it claims, and
                // accepts subclasses of the class in the file. An owner without a registered class
                // fails when the file names one.
                const auto* described = ClassRegistry::shared().describing(*m_owner);
                if (!described || !ClassRegistry::shared().isKindOf(described->name, value.get<std::string>()))
                    return error("owner", "the owner is not a " + value.get<std::string>());
            } else if (key == "outlets") {
                TRY(readOutlets(m_owner, value, "owner"));
            } else {
                return error("owner", "unknown key " + key);
            }
        }
        return {};
    }

    // Checks only the shape of the entries. Whether the outlet and the referenced object exist is
    // found out in connect().
    Result<void> readOutlets(const std::shared_ptr<Object>& object, const Json& outlets, const std::string& where)
    {
        if (!outlets.is_object())
            return error(where, "\"outlets\" is not an object");
        for (const auto& [outlet, reference] : outlets.items()) {
            if (!reference.is_string())
                return error(where, "outlet " + outlet + " names no object");
            m_pending.push_back({ Pending::Kind::Outlet, object, where, outlet, reference.get<std::string>(), nullptr, {}, {} });
        }
        return {};
    }

    // Makes one object and, by recursion, all those nested in it. The path is only used to say in
    // errors where the object stands.
    Result<std::shared_ptr<Object>> make(const Json& entry, int depth, const std::string& path)
    {
        // Top-level objects have depth 0, and both subviews and nested objects add one. The limit
        // bounds the recursion.
        if (depth > InterfaceFile::maximumDepth)
            return error(path, "objects nested too deeply");
        // Counts over the whole file, nested objects included, because the counter belongs to the
        // loader and not to the call.
        if (++m_count > InterfaceFile::maximumObjects)
            return error(path, "too many objects");
        if (!entry.is_object())
            return error(path, "an object entry is not a JSON object");
        auto className = entry.find("class");
        if (className == entry.end() || !className->is_string())
            return error(path, "an object has no class");
        const auto* description = ClassRegistry::shared().named(className->get<std::string>());
        if (!description)
            return error(path, "unknown class " + className->get<std::string>());
        if (!description->make)
            return error(path, "class " + description->name + " cannot be made from a file");
        std::string id;
        if (auto found = entry.find("id"); found != entry.end()) {
            if (!found->is_string() || found->get<std::string>().empty())
                return error(path, "an id is not a non-empty string");
            id = found->get<std::string>();
            if (id == ownerReference || id == defaultsControllerReference || m_result.objects.contains(id))
                return error(path, "id " + id + " is used twice");
        }
        // An object with the id "save" is reported as "save"; one without an id directly in the
        // list is reported as "objects/" and its class name.
        auto where = id.empty() ? path + "/" + description->name : id;
        auto object = description->make();
        // Recorded before the contents are read, so an object nested inside cannot take the same
        // id.
        if (!id.empty())
            m_result.objects[id] = object;

        // Only remembered during the loop: the file may give the target before or after the
        // action, and the two are queued together.
        const Json* action = nullptr;
        const Json* target = nullptr;
        for (const auto& [key, value] : entry.items()) {
            if (key == "class" || key == "id")
                continue;
            if (key == "subviews") {
                auto* view = dynamic_cast<View*>(object.get());
                if (!view || !value.is_array())
                    return error(where, "\"subviews\" needs a view and a list");
                for (const auto& child : value) {
                    auto made = TRY(make(child, depth + 1, where));
                    auto subview = std::dynamic_pointer_cast<View>(made);
                    if (!subview)
                        return error(where, "a subview is not a view");
                    // Added as soon as it is made, so subviews keep the order of the list. The
                    // child is complete by then, apart from its queued connections.
                    view->addSubview(std::move(subview));
                }
            } else if (key == "outlets") {
                TRY(readOutlets(object, value, where));
            } else if (key == "action") {
                action = &value;
            } else if (key == "target") {
                target = &value;
            } else if (key == "bindings") {
                TRY(readBindings(object, value, where));
            } else if (value.is_object() && value.contains("class")) {
                // A JSON object with a "class" is a nested object, and its key names an outlet of
                // the enclosing one. An object value without "class" falls through to the
                // properties.
                auto nested = TRY(make(value, depth + 1, where));
                // Carries the object itself, so it needs no id to be connected.
                m_pending.push_back({ Pending::Kind::Outlet, object, where, key, {}, std::move(nested), {}, {} });
            } else {
                TRY(setProperty(*object, *description, key, value, id, where));
            }
        }
        if (target && !action)
            return error(where, "a target without an action");
        if (action) {
            if (!action->is_string())
                return error(where, "\"action\" is not a selector");
            std::string targetReference;
            if (target) {
                if (!target->is_string())
                    return error(where, "\"target\" names no object");
                // An empty string has the same effect as leaving the target out, since connect()
                // tells the two cases apart by an empty reference.
                targetReference = target->get<std::string>();
            }
            m_pending.push_back({ Pending::Kind::Action, object, where, action->get<std::string>(), targetReference, nullptr, {}, {} });
        }
        return object;
    }

    // Sets one property through the setter registered for the class. Strings of an object with an
    // id are looked up for translation first; other values, and all values when there is no
    // bundle, go to the setter as the file has them.
    Result<void> setProperty(Object& object, const ClassDescription& description, const std::string& key, const Json& value,
        const std::string& id, const std::string& where)
    {
        const auto* setter = ClassRegistry::shared().property(description, key);
        if (!setter)
            return error(where, "class " + description.name + " has no property " + key);
        nlohmann::json shown = value;
        // Translators' texts replace the file's own, by object id and property.
        if (value.is_string() && !id.empty() && m_bundle) {
            auto literal = value.get<std::string>();
            // For the object "save" and the property "title" the key is "save.title", and the
            // file's own text is the fallback.
            shown = m_bundle->localizedStringForKey(id + "." + key, literal.empty() ? std::nullopt : std::optional(literal), m_name);
            // An empty text is passed as no fallback, so getting the key itself back means there
            // is no translation. The empty text is then restored; otherwise "save.title" would be
            // shown.
            if (literal.empty() && shown.get<std::string>() == id + "." + key)
                shown = literal;
        }
        auto set = (*setter)(object, shown);
        if (!set)
            return error(where, "property " + key + ": " + set.error().message);
        return {};
    }

    // Queues each binding after checking its form. Only the three keys below are accepted, and
    // their values must be strings.
    Result<void> readBindings(const std::shared_ptr<Object>& object, const Json& bindings, const std::string& where)
    {
        if (!bindings.is_object())
            return error(where, "\"bindings\" is not an object");
        for (const auto& [name, binding] : bindings.items()) {
            if (!binding.is_object())
                return error(where, "binding " + name + " is not an object");
            Pending pending { Pending::Kind::Binding, object, where, name, {}, nullptr, {}, {} };
            for (const auto& [key, value] : binding.items()) {
                if (!value.is_string())
                    return error(where, "binding " + name + ": " + key + " is not a string");
                if (key == "to")
                    pending.reference = value.get<std::string>();
                else if (key == "keyPath")
                    pending.keyPath = value.get<std::string>();
                else if (key == "valueTransformerName")
                    pending.options.valueTransformerName = value.get<std::string>();
                else
                    return error(where, "binding " + name + ": unknown key " + key);
            }
            // An empty string counts as missing, because both fields start out empty.
            if (pending.reference.empty() || pending.keyPath.empty())
                return error(where, "binding " + name + " needs \"to\" and \"keyPath\"");
            m_pending.push_back(std::move(pending));
        }
        return {};
    }

    // Turns a reference into an object. It gives a final answer only after all objects are made,
    // so it is called from connect() and not while the file is being read.
    Result<std::shared_ptr<Object>> resolve(const std::string& reference, const std::string& where)
    {
        if (reference == ownerReference)
            return m_owner;
        if (reference == defaultsControllerReference)
            return std::static_pointer_cast<Object>(UserDefaultsControllerObject::shared());
        auto found = m_result.objects.find(reference);
        if (found == m_result.objects.end())
            return error(where, "no object with id " + reference);
        return found->second;
    }

    // Goes through the queue three times, once for each kind. Within a kind the order is that of
    // queueing, so a nested object's own outlets are connected before it is handed to the outlet
    // of its parent. A failure stops at once and leaves the connections already made in place.
    Result<void> connect()
    {
        auto& registry = ClassRegistry::shared();
        // Outlets first, so actions and bindings meet objects that know their neighbours.
        for (auto kind : { Pending::Kind::Outlet, Pending::Kind::Action, Pending::Kind::Binding }) {
            for (auto& pending : m_pending) {
                if (pending.kind != kind)
                    continue;
                switch (kind) {
                case Pending::Kind::Outlet: {
                    auto value = pending.direct ? pending.direct : TRY(resolve(pending.reference, pending.where));
                    // Looked up from the object itself, not from a class description kept with the
                    // entry, so the owner is handled like the objects made from the file.
                    const auto* outlet = registry.outlet(*pending.object, pending.name);
                    if (!outlet)
                        return error(pending.where, "no outlet " + pending.name);
                    auto set = (*outlet)(*pending.object, value);
                    if (!set)
                        return error(pending.where, "outlet " + pending.name + ": " + set.error().message);
                    break;
                }
                case Pending::Kind::Action: {
                    Result<void> set;
                    // Without a target only the selector is set; the control then has no target
                    // object from the file.
                    if (pending.reference.empty())
                        set = setControlAction(*pending.object, pending.name);
                    else
                        set = setControlAction(*pending.object, pending.name, TRY(resolve(pending.reference, pending.where)));
                    if (!set)
                        return error(pending.where, "action " + pending.name + ": " + set.error().message);
                    break;
                }
                case Pending::Kind::Binding: {
                    auto observed = TRY(resolve(pending.reference, pending.where));
                    // The object that carries the binding is the one asked to bind; the referenced
                    // object is what it observes, through the key path.
                    auto bound = pending.object->bind(pending.name, observed, pending.keyPath, pending.options);
                    if (!bound)
                        return error(pending.where, "binding " + pending.name + ": " + bound.error().message);
                    break;
                }
                }
            }
        }
        return {};
    }

    std::string m_name;
    std::shared_ptr<Object> m_owner;
    // Null when no translations are wanted. Not owned, so the bundle must outlive the load.
    const Bundle* m_bundle;
    LoadedInterface m_result;
    std::vector<Pending> m_pending;
    std::size_t m_count { 0 };
};

} // namespace

Result<LoadedInterface> InterfaceFile::loadText(std::string_view text, std::string_view name, const std::shared_ptr<Object>& owner,
    const Bundle* bundle)
{
    // With exceptions turned off, malformed text gives a discarded value, which is turned into an
    // ordinary error here.
    auto file = Json::parse(text, nullptr, false);
    if (file.is_discarded())
        return Error::make("interface file " + std::string(name) + " is not valid JSON");
    return Loader(name, owner, bundle).run(file);
}

// Finds the file among the bundle's resources as the name with the extension "json". A missing
// file and a failed read both come back as errors.
Result<LoadedInterface> InterfaceFile::load(std::string_view name, const std::shared_ptr<Object>& owner, const Bundle& bundle)
{
    auto path = bundle.pathForResource(std::string(name), "json");
    if (!path)
        return Error::make("no interface file " + std::string(name));
    auto text = TRY(base::readRegularFile<std::string>(*path, InterfaceFile::maximumFileSize));
    // Passing the bundle on turns on translation, with the same name used for the lookup.
    return loadText(text, name, owner, &bundle);
}

} // namespace platform
