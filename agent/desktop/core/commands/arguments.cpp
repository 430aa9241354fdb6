/*
 * Holds a page's arguments as a parsed JSON object, or as a mark that raw bytes came instead, and
 * reads single members out of them. A reader first fetches the member's JSON text through
 * member(), which reports bytes and missing keys, and then parses that text into its type.
 * Failures of both steps come back as the same kind of rejection text.
 */
#include "commands/arguments.hpp"

#include <fmt/format.h>

#include "commands/command_error.hpp"
#include "json/json.hpp"

namespace desktop {
namespace {

template <class T>
CommandArgs::Read<T> reject_on_error(json::Result<T> read, std::string_view command, std::string_view key) {
  // argument_rejection takes the key before the command, the reverse of this function's order;
  // both are string views, so the compiler would not notice a swap.
  if (!read) return std::unexpected(argument_rejection(key, command, read.error().message()));
  return std::move(*read);
}

}  // namespace

CommandArgs CommandArgs::from_json(std::string_view text) {
  CommandArgs args;
  // Malformed text and values such as [1] are dropped without an error here; the failure shows
  // when a key is read.
  if (auto value = json::parse(text); value && value->is_object()) args.object_ = std::move(*value);
  return args;
}

CommandArgs CommandArgs::from_bytes() {
  CommandArgs args;
  args.bytes_ = true;
  return args;
}

std::string CommandArgs::json_text() const { return object_ ? json::to_string(*object_) : "{}"; }

CommandArgs::Read<std::string> CommandArgs::member(std::string_view command, std::string_view key) const {
  // Tested first, since bytes leave the object empty too and would otherwise be reported as a
  // missing key.
  if (bytes_) {
    return std::unexpected(argument_rejection(
        key, command,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                    key)));
  }
  if (!object_ || !object_->contains(key)) {
    return std::unexpected(
        argument_rejection(key, command, fmt::format("command {} missing required key {}", command, key)));
  }
  // Written back to text because the record readers take JSON text; a string member keeps its
  // quotes.
  return json::to_string(object_->at(std::string(key)));
}

std::string CommandArgs::rejection(std::string_view command, std::string_view key, std::string_view reason) {
  return argument_rejection(key, command, reason);
}

CommandArgs::Read<service_records::PlaybackLog> CommandArgs::playback_log(std::string_view command,
                                                                          std::string_view key) const {
  auto raw = member(command, key);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return reject_on_error(service_records::deserialize_playback_log(*raw), command, key);
}

CommandArgs::Read<std::vector<service_records::Bookmark>> CommandArgs::bookmarks(std::string_view command,
                                                                                 std::string_view key) const {
  auto raw = member(command, key);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return reject_on_error(service_records::read_bookmark_list(*raw), command, key);
}

}  // namespace desktop
