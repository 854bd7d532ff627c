/*
 * Builds page addresses by resolving a reference against the root and adding two query items to
 * the result. A base that is not absolute, a path that does not parse and a failed resolution each
 * return an empty string.
 */
#include "settings/WebsiteURL.h"

#include "platform/foundation/URLComponents.h"

#ifndef VANTORY_WEBSITE_BASE_URL
#error "VANTORY_WEBSITE_BASE_URL is set by the build"
#endif

namespace vantory {

std::string_view websiteBaseURL()
{
    return VANTORY_WEBSITE_BASE_URL;
}

std::string websiteURL(std::string_view path, std::string_view source, std::string_view campaign)
{
    return websiteURL(websiteBaseURL(), path, source, campaign);
}

std::string websiteURL(std::string_view base, std::string_view path, std::string_view source, std::string_view campaign)
{
    auto root = platform::URLComponents::fromString(base);
    if (!root || !root->isAbsolute())
        return {};
    auto reference = platform::URLComponents::fromString(path);
    if (!reference)
        return {};
    auto page = reference->resolvedAgainst(*root);
    if (!page)
        return {};
    // Added to the parsed address, not to its text, so a fragment stays behind the query.
    page->appendQueryItems({ { "utm_source", std::string(source) }, { "utm_campaign", std::string(campaign) } });
    return page->string();
}

} // namespace vantory
