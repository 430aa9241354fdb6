/*
 * Builds responses with an empty, text, JSON or streamed body, and wraps a handler in a layer that
 * receives the request together with the handler it encloses.
 */
#include "http_server/response.hpp"

namespace http_server {

Response Response::empty(int status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers.add("content-type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Response Response::json(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers.add("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

Response Response::streamed(int status, std::unique_ptr<BodySource> source,
                            std::optional<std::uint64_t> length) {
  Response r;
  r.status = status;
  r.stream = std::move(source);
  r.stream_length = length;
  return r;
}

Handler with_layer(Handler inner, Layer layer) {
  // Shared, so copies of the returned handler use one inner handler and one layer.
  auto next = std::make_shared<const Handler>(std::move(inner));
  auto outer = std::make_shared<const Layer>(std::move(layer));
  // The coroutine reads its captures from the closure, so the returned handler must outlive each
  // call's awaitable.
  return [next, outer](Request req) -> boost::asio::awaitable<Response> {
    co_return co_await (*outer)(std::move(req), *next);
  };
}

}  // namespace http_server
