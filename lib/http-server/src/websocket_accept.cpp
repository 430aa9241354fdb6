// The WebSocket handshake of a connection: the 101 answer to its upgrade request, with the
// header fields of the handler's answer.

#include <boost/beast/websocket.hpp>

#include "session.hpp"
#include "websocket_impl.hpp"

namespace http_server {

boost::asio::awaitable<boost::system::error_code> WebSocketImpl::accept(
    const boost::beast::http::request<boost::beast::http::string_body>& request, Headers fields) {
  // A page is pinged once, by the event channel, and never after: no keep-alive pings and no idle
  // limit (a page that closes is seen at once on loopback). Only the handshakes are timed.
  auto timeouts = boost::beast::websocket::stream_base::timeout::suggested(boost::beast::role_type::server);
  timeouts.idle_timeout = boost::beast::websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  ws.set_option(boost::beast::websocket::stream_base::decorator(
      [fields = std::move(fields)](boost::beast::websocket::response_type& out) {
        copy_fields(out, fields);
      }));
  auto [ec] = co_await ws.async_accept(request, kTuple);
  co_return ec;
}

}  // namespace http_server
