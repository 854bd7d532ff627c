#pragma once

#include "platform/appkit/Responder.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class View;

// Manages one view, loaded on first use: from the interface file named nibName (with the
// controller as owner, whose "view" outlet the file connects), or an empty view when there is
// no file and no view was set.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;

    virtual std::string nibName() const { return {}; }

    const std::shared_ptr<View>& view();
    void setView(std::shared_ptr<View> view);
    bool isViewLoaded() const { return static_cast<bool>(m_view); }
    // Why the interface file gave no view, when it did not.
    const std::optional<Error>& loadError() const { return m_loadError; }

    virtual std::string title() const { return m_title; }
    virtual void setTitle(std::string title) { m_title = std::move(title); }

protected:
    virtual void viewDidLoad() { }

private:
    void loadView();

    std::shared_ptr<View> m_view;
    std::vector<std::shared_ptr<Object>> m_topLevelObjects;
    std::optional<Error> m_loadError;
    std::string m_title;
    bool m_loading { false };
};

} // namespace platform
