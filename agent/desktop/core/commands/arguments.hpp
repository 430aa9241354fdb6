// The arguments of one page command and their readers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/value.hpp"
#include "service_records/finish_reason.hpp"
#include "service_records/playback_log.hpp"

namespace desktop {

// A command's arguments as the page sent them: a JSON object (members by key) or raw bytes.
// Every reader fails with the rejection the page receives: a JSON string
// "invalid args `{key}` for command `{command}`: {reason}".
class CommandArgs {
 public:
  // No arguments at all: every key is missing.
  CommandArgs() = default;
  // Text that is not a JSON object has no members: every key is then missing.
  static CommandArgs from_json(std::string_view text);
  static CommandArgs from_bytes();

  // The arguments as JSON text ("{}" when they were bytes or no object).
  std::string json_text() const;
  // The arguments' object; null when they were bytes or no object.
  const json::Value* object() const { return object_ ? &*object_ : nullptr; }

  template <class T>
  using Read = std::expected<T, std::string>;

  // The member `key` read as a T (a JSON number as a double, a text, a record of json::Fields...).
  template <class T>
  [[nodiscard]] Read<T> value(std::string_view command, std::string_view key) const {
    auto raw = member(command, key);
    if (!raw) return std::unexpected(std::move(raw.error()));
    auto read = json::from_str<T>(*raw);
    if (!read) return std::unexpected(rejection(command, key, read.error().message()));
    return std::move(*read);
  }
  // The member `key` when it is there and a T; nullopt for a missing or other value.
  template <class T>
  [[nodiscard]] std::optional<T> optional_value(std::string_view key) const {
    if (!object_ || !object_->contains(key)) return std::nullopt;
    auto read = json::from_str<T>(json::to_string(object_->at(std::string(key))));
    if (!read) return std::nullopt;
    return std::move(*read);
  }
  [[nodiscard]] Read<service_records::PlaybackLog> playback_log(std::string_view command,
                                                                std::string_view key) const;
  [[nodiscard]] Read<std::vector<service_records::Bookmark>> bookmarks(std::string_view command,
                                                                       std::string_view key) const;

 private:
  // The member's JSON text, or the rejection for a bytes payload or a missing key.
  [[nodiscard]] Read<std::string> member(std::string_view command, std::string_view key) const;
  static std::string rejection(std::string_view command, std::string_view key, std::string_view reason);

  bool bytes_ = false;
  std::optional<json::Value> object_;
};

}  // namespace desktop
