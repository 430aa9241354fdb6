/*
 * Answers the content requests from the library held in the state and turns its results into JSON.
 * A failed library call becomes an empty 500.
 */
#include "content_routes.hpp"

#include "agent_backend/app_state.hpp"

namespace agent_backend {

// The library has logged its own failures.
boost::asio::awaitable<http_server::Response> list_content_handler(AppState& state, http_server::Request) {
  auto items = co_await state.content_manager->list();
  if (!items) co_return http_server::Response::empty(500);
  co_return http_server::Response::json(200, content::to_json(*items));
}

boost::asio::awaitable<http_server::Response> get_content_handler(AppState& state, http_server::Request,
                                                                  std::int64_t id) {
  auto item = co_await state.content_manager->get(content::ItemId{id});
  if (!item) co_return http_server::Response::empty(500);
  // The library answered but has no such record: the client gets 200 with a JSON null, not a 404.
  if (!*item) co_return http_server::Response::json(200, "null");
  co_return http_server::Response::json(200, content::ContentOutput::from_item(std::move(**item)).to_json());
}

boost::asio::awaitable<http_server::Response> remove_content_handler(AppState& state, http_server::Request,
                                                                     RemoveInput input) {
  // One by one, with no undo: if 5 fails in 4, 5, 6, then 4 stays removed, 6 is not tried and the
  // answer is 500. An empty list gives 200.
  for (const auto id : input.ids) {
    auto removed = co_await state.content_manager->remove(content::ItemId{id});
    if (!removed) co_return http_server::Response::empty(500);
  }
  co_return http_server::Response::empty(200);
}

}  // namespace agent_backend
