/*
 * Passes each text to the function given to setLogger(), or to standard error while there is none;
 * an empty function brings standard error back.
 */
#include "desktop/x11/Log.h"

#include <iostream>

namespace desktop::x11 {

namespace {

std::function<void(std::string_view)>& logger()
{
    static std::function<void(std::string_view)> current;
    return current;
}

} // namespace

void setLogger(std::function<void(std::string_view)> function)
{
    logger() = std::move(function);
}

void log(std::string_view text)
{
    if (logger())
        logger()(text);
    else
        std::cerr << "x11: " << text << "\n";
}

} // namespace desktop::x11
