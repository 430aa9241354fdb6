/*
 * Attaches a bearer credential to a request, collects a streamed body into one string and decodes
 * a body to text, for use by the requests of this library.
 */
#include "service_request.hpp"

#include "base/try.hpp"

namespace service_api::detail {

std::expected<void, http_client::Error> add_bearer(http_client::Request& request,
                                                   std::string_view credential) {
  // Tab is the one control character let through. The loop variable is unsigned because bytes from
  // 0x80 up would be negative in a signed char and fail the < 0x20 test.
  for (unsigned char c : credential) {
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      return std::unexpected(
          http_client::Error(http_client::Error::Kind::Other, request.url, "invalid header value"));
  }
  request.headers.set("authorization", "Bearer " + std::string(credential), /*sensitive=*/true);
  return {};
}

boost::asio::awaitable<std::expected<std::string, http_client::Error>> read_body(
    http_client::ResponseStream& stream) {
  std::string body;
  for (;;) {
    AGENT_CO_ASSIGN_OR_RETURN(auto chunk, co_await stream.next_chunk());
    if (!chunk) co_return body;
    body += *chunk;
  }
}

std::string body_text(const http_client::ResponseHead& head, std::string body) {
  http_client::Response response;
  // Assigns only the base part of the response, so that text() sees the content type of the
  // original head.
  static_cast<http_client::ResponseHead&>(response) = head;
  response.body = std::move(body);
  return response.text();
}

}  // namespace service_api::detail
