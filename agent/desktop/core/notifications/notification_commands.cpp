/*
 * Keeps the notifications shown and not withdrawn in a map by id, with one mutex held over each
 * whole call so that the map and the notifier see changes in the same order.
 */
#include "notifications/notification_commands.hpp"

#include <vector>

#include "json/json.hpp"

namespace desktop {

void NotificationCommands::show(std::span<const Notification> notifications) {
  std::lock_guard lock(mutex_);
  for (const auto& notification : notifications) show_one(notification);
}

void NotificationCommands::withdraw(std::span<const std::int32_t> ids) {
  std::lock_guard lock(mutex_);
  for (const auto id : ids) {
    // An id that is not shown, or the second of two equal ones, is skipped.
    if (active_.erase(id) > 0) notifier_.withdraw(id);
  }
}

void NotificationCommands::show_one(const Notification& notification) {
  std::int32_t id = 0;
  if (notification.id) {
    id = *notification.id;
  } else {
    while (active_.contains(next_id_)) ++next_id_;
    // With 1 and 2 already taken by pages, the counter moves on and gives 3.
    id = next_id_++;
  }
  Notification shown = notification;
  shown.id = id;
  notifier_.show(id, shown);
  active_[id] = std::move(shown);
}

std::string NotificationCommands::active_json() {
  std::lock_guard lock(mutex_);
  std::vector<Notification> list;
  for (const auto& [id, notification] : active_) list.push_back(notification);
  return json::to_string(list);
}

}  // namespace desktop
