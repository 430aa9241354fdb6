// The pages' notification commands ("plugin:notification|notify", ...) over the desktop's
// notifications. Notifications are shown at once: nothing is ever scheduled, so nothing is
// pending; the channels and action types of mobile systems do not exist here.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"

namespace desktop {

struct Notification {
  std::optional<std::int32_t> id;
  std::string title;
  std::optional<std::string> body;
  // A themed icon name ("dialog-information").
  std::optional<std::string> icon;
};

// What the commands need of the desktop. Any thread; neither waits for the desktop.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows the notification under `id`, replacing one shown under the same id.
  virtual void show(std::int32_t id, const Notification& notification) = 0;
  virtual void withdraw(std::int32_t id) = 0;
};

class NotificationCommands {
 public:
  explicit NotificationCommands(Notifier& notifier) : notifier_(notifier) {}

  // Answers before it returns.
  void invoke(CommandCall call);

 private:
  void notify(const Notification& notification);  // under mutex_
  std::string active_json();                      // under mutex_

  Notifier& notifier_;
  std::mutex mutex_;
  std::int32_t next_id_ = 1;                     // under mutex_
  std::map<std::int32_t, Notification> active_;  // shown in this run and not withdrawn, under mutex_
};

}  // namespace desktop
