#pragma once

// Fan-out of text messages to every joined WebSocket client, each with a bounded queue of its
// own. A broadcast never waits: a client whose queue is full is dropped (its overflow callback
// runs, which should end its connection), so one slow or stalled reader can neither hold up the
// sender nor make the others wait, and memory stays bounded. A message is held once, however
// many queues hold it.
//
//   auto hub = std::make_shared<http_server::WsHub>();
//   auto member = hub->join([ws] { ws->abort(); });
//   hub->broadcast("{\"type\":...}");
//   while (auto text = co_await member->next()) co_await ws->send_text(**text);

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/channel.hpp"

namespace http_server {

using SharedText = std::shared_ptr<const std::string>;

class WsHub : public std::enable_shared_from_this<WsHub> {
 public:
  // Messages a client may have waiting before it counts as stalled: a page that stops reading
  // for this many events is cut off (it reconnects and reads the lists anew).
  static constexpr std::size_t kDefaultQueueLimit = 1024;

  explicit WsHub(std::size_t queue_limit = kDefaultQueueLimit) : queue_limit_(queue_limit) {}
  WsHub(const WsHub&) = delete;
  WsHub& operator=(const WsHub&) = delete;

  // One client's place in the hub; leaves on destruction.
  class Member {
   public:
    ~Member();
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    // The next queued message; none once the member has left or was dropped (after the
    // messages queued before that).
    boost::asio::awaitable<std::optional<SharedText>> next();
    // Leaves the hub: no further message is queued, next() ends after the queued ones.
    void leave();
    // Whether the hub dropped this member because its queue was full.
    bool dropped() const { return dropped_->load(); }

   private:
    friend class WsHub;
    Member(std::shared_ptr<WsHub> hub, std::uint64_t id, runtime::Receiver<SharedText> queue,
           std::shared_ptr<std::atomic<bool>> dropped)
        : hub_(std::move(hub)), id_(id), queue_(std::move(queue)), dropped_(std::move(dropped)) {}

    std::shared_ptr<WsHub> hub_;
    std::uint64_t id_;
    runtime::Receiver<SharedText> queue_;
    std::shared_ptr<std::atomic<bool>> dropped_;
  };

  // Joins a client; `on_overflow` runs (once, on the broadcasting thread, outside the hub's lock)
  // when the hub drops it.
  std::unique_ptr<Member> join(std::function<void()> on_overflow);

  // Queues `text` for every member without waiting.
  void broadcast(std::string text);

  // Members joined now.
  std::size_t size() const;

 private:
  struct Slot {
    runtime::Sender<SharedText> queue;
    std::function<void()> on_overflow;
    std::shared_ptr<std::atomic<bool>> dropped;
  };
  void remove(std::uint64_t id);

  const std::size_t queue_limit_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;              // under mutex_
  std::map<std::uint64_t, Slot> members_;  // under mutex_
};

}  // namespace http_server
