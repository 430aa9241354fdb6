#pragma once

// The WebSocket event channel /ws/event: every download and content event goes to every open
// page as one compact JSON text frame {"type":"download"|"content","name":...,...}.
//
// One pair of listeners (registered at backend start) writes each event once and broadcasts it
// through the hub; each connection pings its page, then forwards what the hub queues for it and
// logs what the page sends. A page that stops reading is cut off once its queue is full.

#include <memory>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "content/event.hpp"
#include "download/listeners.hpp"
#include "http_server/request.hpp"
#include "http_server/response.hpp"
#include "http_server/websocket.hpp"
#include "http_server/ws_hub.hpp"

namespace agent_backend {

class AppState;

using BackendEvent = std::variant<download::DownloadEvent, content::ContentEvent>;

// The event's frame as its library declares it: {"type":"download",<the event's members>} or
// {"type":"content",<the event's members>}.
std::string serialize_backend_event(const BackendEvent& event);

// The listener that broadcasts every download event to `hub` (handed to the download manager's
// creation), and the registration of the one that broadcasts the content library's events to the
// state's hub.
download::DownloadListener download_event_broadcast(std::shared_ptr<http_server::WsHub> hub);
boost::asio::awaitable<void> subscribe_content_event_broadcast(AppState& state);

// GET /ws/event: the upgrade, then handle_socket on the state's hub.
boost::asio::awaitable<http_server::Response> ws_handler(AppState& state, http_server::Request req);

// Serves one upgraded connection until it ends.
boost::asio::awaitable<void> handle_socket(std::shared_ptr<http_server::WebSocket> ws,
                                           std::shared_ptr<http_server::WsHub> hub);

// Logs one message from the page at INFO; true when it is a Close (the reading ends).
bool log_ws_message(const http_server::WsMessage& message, const http_server::Peer& peer);

}  // namespace agent_backend
