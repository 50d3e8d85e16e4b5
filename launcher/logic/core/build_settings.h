#pragma once
// Settings chosen when the launcher is built (CMake cache variables).
#include <string>

namespace logic {

namespace build {
std::string ServiceBaseUrl();  // origin of the update service, no trailing '/'
std::string WebPageUrl();      // home page
std::string RegisterPageUrl(); // community page
std::string SupportPageUrl();  // customer-service page
}  // namespace build

}  // namespace logic
