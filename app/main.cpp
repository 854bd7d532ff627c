/*
 * Starts the platform's application main with a factory that makes the delegate.
 */
#include "app/AppDelegate.h"
#include "platform/appkit/ApplicationMain.h"

#include <memory>

int main(int argc, char** argv)
{
    return platform::applicationMain(argc, argv, [] { return std::make_shared<vantory::AppDelegate>(); });
}
