// Request targets of any shape through the router, with the local server's own route table:
// the path split into segments, matched, and its parameters percent-decoded. The first byte is
// the method (GET or POST), the rest the target. Every handler answers with its parameters, so
// that what a route was handed can be checked against the path it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "http_server/request.hpp"
#include "http_server/response.hpp"
#include "http_server/router.hpp"
#include "url/url.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

http_server::Handler echo(std::string route) {
  return [route](http_server::Request req) -> boost::asio::awaitable<http_server::Response> {
    std::string body = route;
    for (const auto& [name, value] : req.params) body += "\n" + name + "=" + value;
    co_return http_server::Response::text(200, std::move(body));
  };
}

http_server::Handler routes() {
  http_server::Router r;
  for (const char* pattern : {"/stream/{file}", "/download", "/download/{id}", "/content", "/content/{id}",
                              "/ws/event", "/hello", "/", "/{*rest}"})
    r.get(pattern, echo(pattern));
  for (const char* pattern : {"/stream/close", "/download", "/download/pause", "/download/resume",
                              "/download/remove", "/content/remove"})
    r.post(pattern, echo(pattern));
  r.any("/proxy", echo("/proxy"));
  return std::move(r).into_handler();
}

// The segment after the first, undecoded, when the path has exactly two.
std::string_view second_segment(std::string_view path) {
  const auto slash = path.find('/', 1);
  if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) return {};
  return path.substr(slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const http_server::Handler handler = routes();
  http_server::Request req;
  req.method = data[0] & 1 ? "POST" : "GET";
  req.target.assign(reinterpret_cast<const char*>(data) + 1, size - 1);

  boost::asio::io_context io;
  http_server::Response response;
  bool answered = false;
  boost::asio::co_spawn(io, handler(req), [&](std::exception_ptr error, http_server::Response r) {
    require(!error);
    response = std::move(r);
    answered = true;
  });
  io.run();
  require(answered);
  require(response.status == 200 || response.status == 400 || response.status == 404 ||
          response.status == 405);
  // A parameter whose escapes are no UTF-8 is refused, never handed on.
  if (response.status == 400) require(response.body.starts_with("Invalid URL: "));
  if (response.status != 200) return 0;

  const std::string_view path = req.path();
  const std::string_view body = response.body;
  const std::string_view route = body.substr(0, body.find('\n'));
  // A one-segment parameter gets its own segment, decoded; the catch-all the whole rest.
  if (route.ends_with("/{file}") || route.ends_with("/{id}")) {
    const auto segment = second_segment(path);
    require(!segment.empty());
    const std::string name = route.ends_with("/{id}") ? "id" : "file";
    require(body.substr(route.size()) == "\n" + name + "=" + url::percent_decode(segment));
  } else if (route == "/{*rest}") {
    require(path.size() > 1 && body.substr(route.size()) == "\nrest=" + url::percent_decode(path.substr(1)));
  } else {
    require(body == route && path == route);
  }
  return 0;
}
