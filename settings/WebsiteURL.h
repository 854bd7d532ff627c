#pragma once

#include <string>
#include <string_view>

namespace vantory {

// The website's root address, set when Vantory is built (VANTORY_WEBSITE_BASE_URL).
std::string_view websiteBaseURL();

// A page of the website with the tracking items utm_source and utm_campaign added to its
// query: websiteURL("vantory.html#help", "help", "app") is the base, "vantory.html",
// "?utm_source=help&utm_campaign=app" and "#help". Empty when the path is no valid reference.
std::string websiteURL(std::string_view path, std::string_view source, std::string_view campaign);
// The same against another root; empty when `base` is not an absolute address.
std::string websiteURL(std::string_view base, std::string_view path, std::string_view source, std::string_view campaign);

} // namespace vantory
