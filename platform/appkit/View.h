#pragma once

#include "platform/appkit/Forward.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/ViewSchema.h"
#include "protocol/Forward.h"
#include "protocol/TouchInput.h"
#include "protocol/ViewProperties.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

inline constexpr std::string_view AccessibilityButtonRole = "AXButton";
inline constexpr std::string_view AccessibilityImageRole = "AXImage";
inline constexpr std::string_view AccessibilityStaticTextRole = "AXStaticText";

// Process-unique identifiers for views, touch bars and their items.
protocol::ViewId makeViewId();

// The base of everything a touch bar or a window shows. Views are held by shared pointer; a
// view owns its subviews and its gesture recognizers. Every change of a mirrored property marks
// the presented trees dirty (see TouchBarClient, WindowClient), so what the system shows
// follows the view. In the responder chain a view is followed by its superview, and the top
// view of a window by the window.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View();
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    protocol::ViewId viewId() const { return m_id; }
    // The live view with this identifier, if any.
    static std::shared_ptr<View> viewWithId(protocol::ViewId id);

    double alphaValue() const { return m_alphaValue; }
    void setAlphaValue(double alpha);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);

    // Animated changes reach their final value at once: the system draws no transitions.
    class Animator {
    public:
        explicit Animator(View& view)
            : m_view(view) { }
        void setAlphaValue(double alpha) { m_view.setAlphaValue(alpha); }

    private:
        View& m_view;
    };
    Animator animator() { return Animator(*this); }

    const std::optional<std::string>& accessibilityTitle() const { return m_accessibilityTitle; }
    void setAccessibilityTitle(std::optional<std::string> title) { setMirrored(m_accessibilityTitle, std::move(title)); }
    const std::optional<std::string>& accessibilityRole() const { return m_accessibilityRole; }
    void setAccessibilityRole(std::optional<std::string> role) { setMirrored(m_accessibilityRole, std::move(role)); }

    View* superview() const { return m_superview; }
    Responder* nextResponder() const override { return m_superview ? m_superview : Responder::nextResponder(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(std::shared_ptr<View> view);
    void removeFromSuperview();
    // Removes those of `views` that are subviews of this one, in one pass however many they are.
    void removeSubviews(const std::vector<std::shared_ptr<View>>& views);

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // The view and what it shows, as the system mirrors it: written for the system, and as the
    // system reads it.
    protocol::PresentedView presentedView() const;
    protocol::ViewNode viewNode() const;

    // A completed touch (began, then ended) on `hit`, which is this view or one below it.
    // Returns whether this view acted on it; the touch otherwise goes on to the superview.
    virtual bool performTap(View& hit, const protocol::TouchInput& touch);

protected:
    virtual std::string_view kind() const { return ViewKind::view; }
    virtual void addProperties(protocol::ViewProperties& properties) const;
    // The views mirrored below this one; the subviews unless a view shows others.
    virtual std::vector<std::shared_ptr<View>> mirroredChildren() const { return m_subviews; }
    void setNeedsMirroring() const;
    // Stores a property that the mirrored tree carries, and marks the tree dirty.
    template<typename Property, typename Value>
    void setMirrored(Property& property, Value&& value)
    {
        property = std::forward<Value>(value);
        setNeedsMirroring();
    }

private:
    protocol::ViewId m_id;
    double m_alphaValue { 1.0 };
    bool m_hidden { false };
    std::optional<std::string> m_accessibilityTitle;
    std::optional<std::string> m_accessibilityRole;
    View* m_superview { nullptr };
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
};

} // namespace platform
