#pragma once

#include "platform/appkit/Object.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What loading an interface file made.
struct LoadedInterface {
    // The objects listed at the top of the file; whoever loaded the file keeps them.
    std::vector<std::shared_ptr<Object>> topLevelObjects;
    // Every object the file gave an "id", by that id.
    std::map<std::string, std::shared_ptr<Object>> objects;
};

// Interface files: layouts as data. A file NAME.json in the bundle's resources is a JSON object:
//
//   { "owner": { "class": "SettingsWindowController", "outlets": { "window": "window" } },
//     "objects": [ { "class": "Window", "id": "window", "title": "Vantory",
//                    "outlets": { "delegate": "owner" },
//                    "contentView": { "class": "View", "subviews": [ ... ] } } ] }
//
// An object entry names its "class" (described in the ClassRegistry) and may have an "id".
// Its other keys are: "subviews" (entries of views added in order), "outlets" (outlet name to
// an id, "owner" or "sharedUserDefaultsController"), "action" (a selector such as "showHelp:")
// with an optional "target" (absent: the first responder), "bindings" (binding name to
// { "to", "keyPath", "valueTransformerName" }), a nested entry connected through the outlet of
// its key ("contentView", "view"), or a property of the class. A string property of an object
// with an id is looked up as "ID.PROPERTY" in the file's own string table NAME.strings first.
//
// Every name is checked: an unknown class, property, outlet, id or binding, an action that the
// target does not answer, or an owner of another class than the file says, fails the load with
// an error that says where. Objects are made and their properties set first; outlets, actions
// and bindings are connected once every object exists, so ids may be used before they appear.
class InterfaceFile {
public:
    // Far beyond any layout of ours; a bigger file is not one.
    static constexpr std::size_t maximumFileSize = 1 << 20;
    static constexpr int maximumDepth = 32;
    static constexpr std::size_t maximumObjects = 4096;

    // Finds NAME.json in the bundle's resources (Resources/, then the language folders).
    static Result<LoadedInterface> load(std::string_view name, const std::shared_ptr<Object>& owner, const Bundle& bundle);
    // The same from text; `bundle` (may be null) gives the string table NAME.strings.
    static Result<LoadedInterface> loadText(std::string_view text, std::string_view name, const std::shared_ptr<Object>& owner,
        const Bundle* bundle);
};

} // namespace platform
