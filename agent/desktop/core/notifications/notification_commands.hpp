// The desktop's notifications as the pages' notification commands ("plugin:notification|notify",
// ...; their rows are in commands/plugin_commands.cpp) show them. Notifications are shown at once:
// nothing is ever scheduled, so nothing is pending.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "json/record.hpp"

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

// The state under the pages' notification commands: what was shown in this run.
class NotificationCommands {
 public:
  explicit NotificationCommands(Notifier& notifier) : notifier_(notifier) {}

  // Shows each in turn, under its own id or else the next free one.
  void show(std::span<const Notification> notifications);
  // Withdraws those of `ids` that are shown.
  void withdraw(std::span<const std::int32_t> ids);
  // The notifications shown and not withdrawn, as JSON.
  std::string active_json();

 private:
  void show_one(const Notification& notification);  // under mutex_

  Notifier& notifier_;
  std::mutex mutex_;
  std::int32_t next_id_ = 1;                     // under mutex_
  std::map<std::int32_t, Notification> active_;  // shown in this run and not withdrawn, under mutex_
};

}  // namespace desktop

template <>
struct json::Fields<desktop::Notification> {
  static constexpr std::string_view name = "Notification";
  static constexpr auto value = std::tuple{
      json::field("id", &desktop::Notification::id),
      json::field("title", &desktop::Notification::title),
      json::field("body", &desktop::Notification::body),
      json::field("icon", &desktop::Notification::icon),
  };
};
