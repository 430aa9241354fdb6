#include "notifications/notification_commands.hpp"

#include <vector>

#include <fmt/format.h>

#include "commands/command_error.hpp"
#include "json/json.hpp"
#include "json/string_literal.hpp"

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

namespace desktop {
namespace {

constexpr std::string_view kPrefix = "plugin:notification|";

// The desktop asks no permission of its own: notifications are always allowed.
constexpr std::string_view kGranted = R"("granted")";

template <class T>
std::expected<T, std::string> read_member(const CommandArgs& args, std::string_view command,
                                          std::string_view key) {
  const auto object = json::parse(args.json_text());
  if (!object || !object->contains(key)) {
    return std::unexpected(
        argument_rejection(key, command, fmt::format("command {} missing required key {}", command, key)));
  }
  auto value = json::from_str<T>(json::to_string(object->at(std::string(key))));
  if (!value) return std::unexpected(argument_rejection(key, command, value.error().message()));
  return std::move(*value);
}

}  // namespace

void NotificationCommands::invoke(CommandCall call) {
  Responder& responder = *call.responder;
  const std::string& name = call.name;
  const std::string_view command = std::string_view(name).substr(kPrefix.size());
  std::lock_guard lock(mutex_);
  if (command == "notify" || command == "show") {
    auto notification = read_member<Notification>(call.args, name, "options");
    if (!notification) return responder.reject(notification.error());
    notify(*notification);
    return responder.resolve("null");
  }
  if (command == "batch") {
    // Every notification is read before any is shown: a bad one shows none.
    auto list = read_member<std::vector<Notification>>(call.args, name, "notifications");
    if (!list) return responder.reject(list.error());
    for (const auto& notification : *list) notify(notification);
    return responder.resolve("null");
  }
  if (command == "cancel" || command == "remove_active") {
    auto ids = read_member<std::vector<std::int32_t>>(call.args, name, "notifications");
    if (!ids) return responder.reject(ids.error());
    for (const auto id : *ids) {
      if (active_.erase(id) > 0) notifier_.withdraw(id);
    }
    return responder.resolve("null");
  }
  if (command == "get_active") return responder.resolve(active_json());
  if (command == "get_pending") return responder.resolve("[]");
  if (command == "is_permission_granted") return responder.resolve("true");
  if (command == "request_permission" || command == "permission_state" || command == "check_permissions") {
    return responder.resolve(std::string(kGranted));
  }
  responder.reject(json::string_literal(fmt::format("{} is not available on this desktop", name)));
}

void NotificationCommands::notify(const Notification& notification) {
  std::int32_t id = 0;
  if (notification.id) {
    id = *notification.id;
  } else {
    while (active_.contains(next_id_)) ++next_id_;
    id = next_id_++;
  }
  Notification shown = notification;
  shown.id = id;
  notifier_.show(id, shown);
  active_[id] = std::move(shown);
}

std::string NotificationCommands::active_json() {
  std::vector<Notification> list;
  for (const auto& [id, notification] : active_) list.push_back(notification);
  return json::to_string(list);
}

}  // namespace desktop
