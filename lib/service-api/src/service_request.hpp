// Helpers shared by the service requests and the callback posts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http_client/client.hpp"

namespace service_api::detail {

// Adds "authorization: Bearer {credential}", marked sensitive. Fails (nothing to send) when the
// credential cannot be a header value.
std::expected<void, http_client::Error> add_bearer(http_client::Request& request,
                                                   std::string_view credential);

// The whole rest of the body.
boost::asio::awaitable<std::expected<std::string, http_client::Error>> read_body(
    http_client::ResponseStream& stream);

// The body as text, by the charset of the answer's content type (UTF-8 when it names none).
std::string body_text(const http_client::ResponseHead& head, std::string body);

}  // namespace service_api::detail
