/*
 * Copies a parsed Beast request into the handler's own Request, and reads a socket's remote end
 * without throwing.
 */
#include "session.hpp"

namespace http_server {

Request to_request(http::request<http::string_body>& msg, BodyState body_state, const Peer& peer) {
  Request req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& field : msg) req.headers.add(std::string(field.name_string()), std::string(field.value()));
  // Moved out of msg, not copied; a body that was too large or unreadable stays empty, never
  // partial.
  if (body_state == BodyState::Complete) req.body = std::move(msg.body());
  req.body_state = body_state;
  req.peer = peer;
  return req;
}

Peer peer_of(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const auto ep = socket.remote_endpoint(ec);
  if (ec) return {};
  return Peer{ep.address().to_string(), ep.port()};
}

}  // namespace http_server
