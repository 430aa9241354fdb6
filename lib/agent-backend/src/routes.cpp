/*
 * Builds the handlers of the local servers by binding paths to route handlers and wrapping the
 * result in layers. A request to main_router passes the host check, then the request guard, then
 * the CORS layer, and only then reaches the route table. There, json_route, query_route and
 * id_route read the typed input, and `over` puts the application state in front of it.
 * presence_router and stream_router offer small parts of the same table with fewer layers.
 */
#include "agent_backend/routes.hpp"

#include "agent_backend/app.hpp"
#include "agent_backend/app_state.hpp"
#include "agent_backend/cors.hpp"
#include "agent_backend/inputs.hpp"
#include "agent_backend/request_guard.hpp"
#include "content_routes.hpp"
#include "download_routes.hpp"
#include "event_channel.hpp"
#include "handlers.hpp"
#include "http_server/router.hpp"

namespace agent_backend {
namespace {

// A route whose input is read first: a request that does not fit is refused before `handler`.
template <class In>
using InputHandler = std::function<boost::asio::awaitable<http_server::Response>(http_server::Request, In)>;

// The coroutine reads `handler` from the closure and not from its own frame, so the route must
// live until the answer is finished. The same holds for query_route and id_route.
template <class In>
http_server::Handler json_route(InputHandler<In> handler) {
  return [handler](http_server::Request req) -> boost::asio::awaitable<http_server::Response> {
    // The input is read while `req` is still whole, since the handler call below moves it away.
    auto input = http_server::json_body<In>(req);
    if (!input) co_return std::move(input).error();
    co_return co_await handler(std::move(req), std::move(*input));
  };
}

template <class In>
http_server::Handler query_route(InputHandler<In> handler) {
  return [handler](http_server::Request req) -> boost::asio::awaitable<http_server::Response> {
    auto input = http_server::query<In>(req);
    if (!input) co_return std::move(input).error();
    co_return co_await handler(std::move(req), std::move(*input));
  };
}

http_server::Handler id_route(InputHandler<std::int64_t> handler) {
  return [handler](http_server::Request req) -> boost::asio::awaitable<http_server::Response> {
    auto id = http_server::path_i64(req, "id");
    if (!id) co_return std::move(id).error();
    co_return co_await handler(std::move(req), *id);
  };
}

// `handler` over `state`, which outlives the route: called with the state before the request.
template <class F>
auto over(AppState& state, F handler) {
  // `input` is empty for a plain route and holds one value behind json_route, query_route or
  // id_route, so one wrapper serves both kinds. `handler` is copied into the closure, but the
  // state is held by reference.
  return [&state, handler](http_server::Request req, auto... input) {
    return handler(state, std::move(req), std::move(input)...);
  };
}

// A copy of the origins allowed now: a router built earlier does not see a later change of the
// state.
std::shared_ptr<const std::vector<std::string>> shared_origins(const AppState& state) {
  return std::make_shared<const std::vector<std::string>>(allowed_origins(state));
}

}  // namespace

boost::asio::awaitable<http_server::Response> hello(http_server::Request) {
  co_return http_server::Response::text(200, "Hello, World!");
}

http_server::Handler main_routes(AppState& state) {
  http_server::Router r;
  r.get("/stream/{file}", query_route<StreamQuery>(over(state, stream_handler)));
  r.post("/stream/close", query_route<CloseQuery>(over(state, close_stream_handler)));
  r.get("/download", over(state, list_downloads_handler));
  r.post("/download", json_route<DownloadInput>(over(state, add_download_handler)));
  r.get("/download/{id}", id_route(over(state, get_download_handler)));
  r.post("/download/pause", json_route<PauseInput>(over(state, pause_download_handler)));
  r.post("/download/resume", json_route<ResumeInput>(over(state, resume_download_handler)));
  r.post("/download/remove", json_route<RemoveInput>(over(state, remove_download_handler)));
  r.get("/content", over(state, list_content_handler));
  r.get("/content/{id}", id_route(over(state, get_content_handler)));
  r.post("/content/remove", json_route<RemoveInput>(over(state, remove_content_handler)));
  // proxy_handler takes no state, so it is bound without `over`. The layer sits outside
  // query_route, so the answer to an unreadable query gets its headers as well.
  r.any("/proxy", http_server::with_layer(query_route<ProxyQuery>(proxy_handler), relayed_answer_layer()));
  r.get("/ws/event", over(state, ws_handler));
  r.get("/hello", hello);
  r.get("/", hello);
  r.get("/{*rest}", over(state, asset_handler));
  return std::move(r).into_handler();
}

// The layer added last runs first. A request that the host check or the guard refuses therefore
// does not reach the CORS layer, and its 403 carries no headers from there.
http_server::Handler main_router(AppState& state, std::uint16_t port) {
  auto guarded = http_server::with_layer(
      http_server::with_layer(main_routes(state), cors_layer(shared_origins(state))), request_guard(state));
  return http_server::with_layer(std::move(guarded), host_check(port));
}

// Answers the greeting alone, on the fixed kPresencePort. It has no request guard, so the caller
// need not show the run's marker, but the Host field must still name this port.
http_server::Handler presence_router(const AppState& state) {
  http_server::Router r;
  r.get("/hello", hello);
  return http_server::with_layer(
      http_server::with_layer(std::move(r).into_handler(), cors_layer(shared_origins(state))),
      host_check(kPresencePort));
}

// The media route alone, bound as in main_routes; no layer is added here.
http_server::Handler stream_router(AppState& state) {
  http_server::Router r;
  r.get("/stream/{file}", query_route<StreamQuery>(over(state, stream_handler)));
  return std::move(r).into_handler();
}

}  // namespace agent_backend
