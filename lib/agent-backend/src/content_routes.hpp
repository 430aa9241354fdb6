#pragma once

// The content routes: list the library, read one record, remove records.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "agent_backend/inputs.hpp"
#include "http_server/response.hpp"

namespace agent_backend {

class AppState;

// Each over the library of `state`.
boost::asio::awaitable<http_server::Response> list_content_handler(AppState& state, http_server::Request req);
boost::asio::awaitable<http_server::Response> get_content_handler(AppState& state, http_server::Request req,
                                                                  std::int64_t id);
boost::asio::awaitable<http_server::Response> remove_content_handler(AppState& state,
                                                                     http_server::Request req,
                                                                     RemoveInput input);

}  // namespace agent_backend
