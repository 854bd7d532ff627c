/*
 * Loads a controller's view on first request, from an interface file or as an empty view.
 */
#include "platform/appkit/ViewController.h"

#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Bundle.h"

namespace platform {

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

const std::shared_ptr<View>& ViewController::view()
{
    // While loading, a nested request gets the current view, possibly null, instead of starting a
    // second load.
    if (!m_view && !m_loading)
        loadView();
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    m_view = std::move(view);
}

void ViewController::loadView()
{
    m_loading = true;
    auto name = nibName();
    if (!name.empty()) {
        auto loaded = InterfaceFile::load(name, shared_from_this(), *Bundle::mainBundle());
        if (loaded)
            m_topLevelObjects = std::move(loaded->topLevelObjects);
        else
            m_loadError = loaded.error();
    }
    // Covers an empty name, a failed load and a file that set no view.
    if (!m_view)
        m_view = std::make_shared<View>();
    // Cleared before viewDidLoad, where view() already returns the finished view.
    m_loading = false;
    viewDidLoad();
}

} // namespace platform
