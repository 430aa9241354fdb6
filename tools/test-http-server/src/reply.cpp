/*
 * Builds the replies the server sends and looks up headers in a recorded request. The factories
 * return a new Reply, and the setters change it in place and return it, so that calls can be
 * chained; the fields take effect only when the server writes the answer.
 */
#include <algorithm>
#include <cctype>

#include "test_http/server.hpp"

namespace test_http {

namespace {
bool iequals(std::string_view a, std::string_view b) {
  // Ranges of different length compare unequal. The lambda takes unsigned char because
  // std::tolower is undefined for negative values.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}
}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // The first match wins when a header was sent more than once.
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

Reply Reply::bytes(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.ranges = true;
  reply.headers.emplace_back("Content-Type", "application/octet-stream");
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  return reply;
}

Reply Reply::text(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return reply;
}

Reply Reply::redirect(int status, std::string location) {
  Reply reply = text(status, "redirect");
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::ignore_ranges() {
  // The Accept-Ranges header added by bytes() stays, so the reply still announces ranges while the
  // server sends the whole body.
  ranges = false;
  return *this;
}

Reply& Reply::throttle(std::size_t rate) {
  bytes_per_second = rate;
  return *this;
}

Reply& Reply::chunks(std::size_t size, std::chrono::milliseconds delay) {
  // A piece of zero bytes would keep the server's send loop from ever advancing.
  chunk_size = std::max<std::size_t>(size, 1);
  chunk_delay = delay;
  return *this;
}

Reply& Reply::delay_head(std::chrono::milliseconds delay) {
  head_delay = delay;
  return *this;
}

Reply& Reply::stall(std::size_t after_bytes) {
  stall_after = after_bytes;
  return *this;
}

Reply& Reply::cut(std::size_t after_bytes) {
  cut_after = after_bytes;
  return *this;
}

Reply& Reply::repeat_without_end() {
  endless = true;
  return *this;
}

}  // namespace test_http
