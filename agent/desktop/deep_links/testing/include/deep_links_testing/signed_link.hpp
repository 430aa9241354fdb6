// Deep links as the service's pages sign them, for tests of the code that receives them.
#pragma once

#include <chrono>
#include <string>

namespace deep_links_testing {

// `unsigned_link` with the signature values a signing page on this platform adds at `signed_at`,
// valid for `valid_for`: "&v=1&os=…&e=…&t=…", then "&s=" and the digest. The link must already
// carry a query.
std::string signed_link(const std::string& unsigned_link,
                        std::chrono::system_clock::time_point signed_at = std::chrono::system_clock::now(),
                        std::chrono::seconds valid_for = std::chrono::seconds(60));

}  // namespace deep_links_testing
