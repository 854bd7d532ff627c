#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace protocol {

// The window server's messages. A window travels as ViewTree JSON whose root is a "window"
// node: its properties hold the title, the content size, the toolbar style, whether it is
// closable and, for a sheet, the id of the window it is attached to ("sheetParent"); its
// children are the standard window buttons and the content view. Views are named by the ids
// their process gave them, as on the Touch Bar.

// Shows a window of the caller in front of the others and makes it the key window; showing a
// known window again updates it and brings it forward.
struct OrderWindowFrontRequest {
    static constexpr const char* name = "window.orderFront";
    using Reply = Ack;
    nlohmann::json window;
    static void fields(auto& self, auto& visit) { visit("window", self.window); }
};

// The same request as a process writes it: the window as compact tree text (compactTreeText).
struct OrderWindowFrontText {
    static constexpr const char* name = OrderWindowFrontRequest::name;
    using Reply = Ack;
    JsonText window;
    static void fields(auto& self, auto& visit) { visit("window", self.window); }
};

// The current tree of a window the caller shows.
struct UpdateWindowRequest {
    static constexpr const char* name = "window.update";
    using Reply = Ack;
    nlohmann::json window;
    static void fields(auto& self, auto& visit) { visit("window", self.window); }
};

struct UpdateWindowText {
    static constexpr const char* name = UpdateWindowRequest::name;
    using Reply = Ack;
    JsonText window;
    static void fields(auto& self, auto& visit) { visit("window", self.window); }
};

// Takes a window of the caller off the screen, with the sheets attached to it.
struct OrderWindowOutRequest {
    static constexpr const char* name = "window.orderOut";
    using Reply = Ack;
    ViewId window { 0 };
    static void fields(auto& self, auto& visit) { visit("window", self.window); }
};

// A key press in the key window, sent to the process that owns it.
struct WindowKeyDownEvent {
    static constexpr const char* name = "window.keyDown";
    ViewId window { 0 };
    std::uint32_t keyCode { 0 };
    std::uint64_t modifierFlags { 0 };
    std::string characters;
    std::string charactersIgnoringModifiers;
    static void fields(auto& self, auto& visit)
    {
        visit("window", self.window);
        visit("keyCode", self.keyCode);
        visit("modifierFlags", self.modifierFlags);
        visit("characters", self.characters);
        visit("charactersIgnoringModifiers", self.charactersIgnoringModifiers);
    }
};

// A click on a view of a shown window, at a point in the view's own coordinates.
struct WindowClickEvent {
    static constexpr const char* name = "window.click";
    ViewId view { 0 };
    double x { 0 };
    double y { 0 };
    // The modifier keys held at the moment of the click.
    std::uint64_t modifierFlags { 0 };
    static void fields(auto& self, auto& visit)
    {
        visit("view", self.view);
        visit("x", self.x);
        visit("y", self.y);
        visit("modifierFlags", self.modifierFlags);
    }
};

// A drag of file locations held over (or dropped on) a view of a shown window: a table view
// validates it at the proposed row and operation (0 on the row, 1 above it) and, when
// `perform` is set and it allows the drop, accepts it.
struct WindowDragEvent {
    static constexpr const char* name = "window.drag";
    ViewId view { 0 };
    std::vector<std::string> urls;
    std::int64_t row { -1 };
    std::int64_t dropOperation { 1 };
    bool perform { false };
    static void fields(auto& self, auto& visit)
    {
        visit("view", self.view);
        visit("urls", self.urls);
        visit("row", self.row);
        visit("dropOperation", self.dropOperation);
        visit("perform", self.perform);
    }
};

} // namespace protocol
