/*
 * Lets headers name these types in pointers, references and signatures without including their
 * definitions, as GestureRecognizer.h does with View. Code that uses a member or needs the size
 * must include the full header.
 */
#pragma once

// Forward declarations of the appkit library; the foundation's come with them.

#include "platform/foundation/Forward.h"

namespace platform {

class Alert;
class AppleEventDescriptor;
class AppleEventManager;
class Application;
class ApplicationDelegate;
class Button;
class Connection;
class CustomTouchBarItem;
class Event;
class GestureRecognizer;
class GroupTouchBarItem;
class HotKeyCenter;
class Image;
class ImageDecoder;
class ImageView;
class NotificationCenter;
class PressGestureRecognizer;
class ProcessInfo;
class RunningApplication;
class Scrubber;
class ScrubberDataSource;
class ScrubberDelegate;
class ScrubberFlowLayout;
class ScrubberFlowLayoutDelegate;
class ScrubberImageItemView;
class ScrubberItemView;
class ScrubberTextItemView;
class SegmentedControl;
class SharedFileList;
class SharedFileListItem;
class TextField;
class TouchBar;
class TouchBarClient;
class TouchBarDelegate;
class TouchBarItem;
class View;
class Workspace;
struct Color;
struct MoveToApplicationsResult;
struct Notification;
struct PixelSize;
// Declared with struct to match the definitions in Geometry.h; some compilers warn when the
// keywords differ.
struct Point;
struct Size;

// The parameter list must agree with the template's definition.
template<typename T>
class PerConnection;

} // namespace platform
