/*
 * Sends backend events to pages over WebSocket and logs what the pages send back. The two
 * listeners turn each event into JSON once and broadcast it through the hub. For each connection
 * handle_socket joins the hub and runs two tasks, one forwarding the member's messages and one
 * reading the socket. Each task reports its end on a shared channel unless it is already being
 * stopped; at the first report handle_socket stops the other and waits for both.
 */
#include "event_channel.hpp"

#include <atomic>

#include <fmt/format.h>

#include "agent_backend/app_state.hpp"
#include "base/quote.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

namespace agent_backend {
namespace {

constexpr const char* kTarget = "agent_backend::router::ws";
// What a log line shows of a page's message; the rest is only counted, so a page cannot flood
// the log.
constexpr std::size_t kLoggedPayloadLimit = 256;

boost::asio::awaitable<void> nothing_to_wait_for() { co_return; }

// A cut inside a UTF-8 character moves back to its start: if a three-byte character fills bytes
// 255 to 257, byte 256 is a continuation byte, so cut drops to 255 and the whole character is left
// out. The count given is that of the full text.
std::string shown_text(std::string_view text) {
  if (text.size() <= kLoggedPayloadLimit) return base::debug_quote(text);
  std::size_t cut = kLoggedPayloadLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;  // whole characters
  return fmt::format("{}... ({} bytes)", base::debug_quote(text.substr(0, cut)), text.size());
}

// Bytes 1, 2 and 3 come out as [1, 2, 3]. The cast to unsigned char keeps bytes above 127 from
// showing as negative numbers.
std::string shown_bytes(std::string_view bytes) {
  std::string out = "[";
  const std::size_t shown = std::min(bytes.size(), kLoggedPayloadLimit);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  if (shown < bytes.size()) out += ", ...";
  return out + "]";
}

using Done = runtime::Sender<int>;
// Tells which task ended; handle_socket waits for the first value but does not look at it.
constexpr int kSendEnded = 0;
constexpr int kReceiveEnded = 1;

// Forwards the hub's messages as Text frames; on a failed frame it tries the Close frame. Once
// the connection is stopping it ends without a word.
boost::asio::awaitable<void> ws_send_task(std::shared_ptr<http_server::WebSocket> ws,
                                          std::shared_ptr<http_server::WsHub::Member> member,
                                          std::shared_ptr<const std::atomic<bool>> stopping, Done done) {
  const std::string peer = ws->peer().to_string();
  while (true) {
    auto next = co_await member->next();
    // Checked after each wait and before its result is used: once handle_socket is tearing down, a
    // missing message or failed send is expected, and must lead to neither a warning nor a Close
    // frame on an aborted socket.
    if (stopping->load()) co_return;
    if (!next) break;
    auto sent = co_await ws->send_text(**next);
    if (stopping->load()) co_return;
    if (!sent) {
      AGENT_LOG_WARN(kTarget, fmt::format("Could not send message due to {}", sent.error().to_string()));
      break;
    }
  }
  AGENT_LOG_INFO(kTarget, fmt::format("Sending close to {}...", peer));
  if (auto closed = co_await ws->close(1000, "Goodbye"); !closed) {
    AGENT_LOG_WARN(kTarget, fmt::format("Could not send Close due to {}, probably it is ok?",
                                        closed.error().to_string()));
  }
  co_await done.send(kSendEnded);
}

// Reads until a receive fails or log_ws_message reports a Close. It does not look at the stopping
// flag: the abort in handle_socket is what ends a pending read.
boost::asio::awaitable<void> ws_recv_task(std::shared_ptr<http_server::WebSocket> ws, Done done) {
  while (true) {
    auto message = co_await ws->receive();
    if (!message || log_ws_message(*message, ws->peer())) break;
  }
  co_await done.send(kReceiveEnded);
}

}  // namespace

std::string serialize_backend_event(const BackendEvent& event) {
  return std::visit([](const auto& e) { return json::to_string(e); }, event);
}

download::DownloadListener download_event_broadcast(std::shared_ptr<http_server::WsHub> hub) {
  // The broadcast happens in the listener call itself, before any listener's task runs: so a
  // download's own frame always goes before what other listeners make of it (a finished
  // download's content record).
  return [hub](download::DownloadEvent event) {
    hub->broadcast(serialize_backend_event(BackendEvent{std::move(event)}));
    return nothing_to_wait_for();
  };
}

boost::asio::awaitable<void> subscribe_content_event_broadcast(AppState& state) {
  // Captures the hub and not the state, so the listener holds no reference to the state.
  content::Listener library = [hub = state.event_hub](content::ContentEvent event) {
    hub->broadcast(serialize_backend_event(BackendEvent{event}));
    return nothing_to_wait_for();
  };
  co_await state.content_manager->add_listener(std::move(library));
}

boost::asio::awaitable<http_server::Response> ws_handler(AppState& state, http_server::Request req) {
  http_server::WebSocketSession session = [hub =
                                               state.event_hub](std::unique_ptr<http_server::WebSocket> ws) {
    // The socket becomes shared here because handle_socket and both its tasks hold it at once.
    return handle_socket(std::shared_ptr<http_server::WebSocket>(std::move(ws)), hub);
  };
  co_return http_server::websocket_upgrade(req, std::move(session));
}

boost::asio::awaitable<void> handle_socket(std::shared_ptr<http_server::WebSocket> ws,
                                           std::shared_ptr<http_server::WsHub> hub) {
  const std::string peer = ws->peer().to_string();
  // Comes before the hub is joined and the tasks are started, so on failure there is only the
  // socket to end.
  if (auto pinged = co_await ws->send_ping(std::string("\x01\x02\x03", 3)); !pinged) {
    AGENT_LOG_WARN(kTarget, fmt::format("Could not send ping {}!", peer));
    ws->abort();
    co_return;
  }
  AGENT_LOG_INFO(kTarget, fmt::format("Pinged {}...", peer));

  // The hub's member is given this callback; a weak pointer keeps the callback from holding the
  // socket alive, and makes a late call do nothing but log.
  std::weak_ptr<http_server::WebSocket> weak = ws;
  std::function<void()> cut_off = [weak, peer] {
    AGENT_LOG_WARN(kTarget, fmt::format("Closing {}: it does not read its events", peer));
    if (auto socket = weak.lock()) socket->abort();
  };
  std::shared_ptr<http_server::WsHub::Member> member = hub->join(std::move(cut_off));
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  // Room for one end signal from each task: only the first is received, and the other task must
  // not hang in send, or the joins below would never finish.
  auto [done, first_end] = runtime::channel<int>(2);
  auto sender = runtime::spawn(ws_send_task(ws, member, stopping, done));
  auto receiver = runtime::spawn(ws_recv_task(ws, std::move(done)));

  co_await first_end.receive();
  // Whichever ended first, the other is stopped: no more events, and the socket is closed,
  // which wakes a pending read or a write to a page that does not read.
  stopping->store(true);
  // The flag is set before this and the abort, so a send task woken by either already finds it
  // set.
  member->leave();
  ws->abort();
  // Both tasks are waited for, so the last log line is written when neither is running any more.
  co_await sender.join();
  co_await receiver.join();
  AGENT_LOG_INFO(kTarget, fmt::format("Websocket context {} destroyed", peer));
}

bool log_ws_message(const http_server::WsMessage& message, const http_server::Peer& peer) {
  using Kind = http_server::WsMessage::Kind;
  const std::string from = peer.to_string();
  switch (message.kind) {
    case Kind::Text:
      AGENT_LOG_INFO(kTarget, fmt::format(">>> {} sent str: {}", from, shown_text(message.data)));
      return false;
    case Kind::Binary:
      AGENT_LOG_INFO(kTarget, fmt::format(">>> {} sent {} bytes: {}", from, message.data.size(),
                                          shown_bytes(message.data)));
      return false;
    case Kind::Ping:
      AGENT_LOG_INFO(kTarget, fmt::format(">>> {} sent ping with {}", from, shown_bytes(message.data)));
      return false;
    case Kind::Pong:
      AGENT_LOG_INFO(kTarget, fmt::format(">>> {} sent pong with {}", from, shown_bytes(message.data)));
      return false;
    case Kind::Close:
      // The reason is logged whole: WebSocket limits a control frame's payload to 125 bytes, two
      // of them the code, so it has at most 123.
      if (message.close_code) {
        AGENT_LOG_INFO(kTarget, fmt::format(">>> {} sent close with code {} and reason `{}`", from,
                                            *message.close_code, message.data));
      } else {
        AGENT_LOG_INFO(kTarget, fmt::format(">>> {} somehow sent close message without CloseFrame", from));
      }
      return true;
  }
  // Reached when the kind matches no case; the reading goes on.
  return false;
}

}  // namespace agent_backend
