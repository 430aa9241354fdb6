// A desktop notification server on the session bus for the window tests: it owns
// "org.freedesktop.Notifications" and records what applications send it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct SentNotification {
  std::string summary;
  std::string body;
};

class NotificationServer {
 public:
  NotificationServer();
  ~NotificationServer();

  // Once the bus name is ours (false: no session bus, or the name has another owner).
  bool wait_owned(std::chrono::seconds limit);
  std::vector<SentNotification> sent() const;
  // Ids of the notifications closed by their application.
  std::vector<unsigned> closed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
