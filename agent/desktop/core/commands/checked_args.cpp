/*
 * Checks a call's arguments against its table row and gives handlers the checked values. The
 * router's check reads every required argument once and discards the value; the checked readers
 * then parse it again from the same call. They unwrap without a test, so they depend on that check
 * having passed.
 */
#include "commands/checked_args.hpp"

#include <cstdint>

#include "commands/command_error.hpp"

namespace desktop {
namespace {

// The reader's rejection, nullopt for a value of the right kind.
template <class T>
std::optional<std::string> failure_of(CommandArgs::Read<T> read) {
  if (read) return std::nullopt;
  return std::move(read.error());
}

std::optional<std::string> read_failure(const CommandArgs& args, std::string_view command,
                                        const Argument& arg) {
  // The value read is thrown away, as the reading is done for its rejection alone.
  switch (arg.kind) {
    case ArgKind::kText:
    case ArgKind::kStreamUrl: return failure_of(args.value<std::string>(command, arg.key));
    case ArgKind::kNumber: return failure_of(args.value<double>(command, arg.key));
    case ArgKind::kBoolean: return failure_of(args.value<bool>(command, arg.key));
    case ArgKind::kBookmarks: return failure_of(args.bookmarks(command, arg.key));
    case ArgKind::kPlaybackLog: return failure_of(args.playback_log(command, arg.key));
    case ArgKind::kFinishReason:
      return failure_of(args.value<service_records::PlaybackFinishReason>(command, arg.key));
    case ArgKind::kNotification: return failure_of(args.value<Notification>(command, arg.key));
    case ArgKind::kNotifications: return failure_of(args.value<std::vector<Notification>>(command, arg.key));
    case ArgKind::kNotificationIds:
      return failure_of(args.value<std::vector<std::int32_t>>(command, arg.key));
    case ArgKind::kEndpoints: return failure_of(args.value<Endpoints>(command, arg.key));
    // Passed even when present with a wrong type, which optional_arg then gives as nullopt.
    case ArgKind::kOptionalText:
    case ArgKind::kOptionalInteger: return std::nullopt;  // its handler's to read
  }
  // A kind without a case above would pass unchecked.
  return std::nullopt;
}

}  // namespace

std::optional<std::string> argument_rejection(const CommandRow& row, const CommandArgs& args) {
  for (const auto& arg : row.args) {
    if (auto failure = read_failure(args, row.name, arg)) return failure;
  }
  // A second pass, so a missing argument is reported before a malformed address: update_duration
  // with a bad streamUrl and no secs is told about secs.
  for (const auto& arg : row.args) {
    if (arg.kind != ArgKind::kStreamUrl) continue;
    // The dereference relies on the first pass having read this argument as text.
    if (auto parsed = url::Url::parse(*args.value<std::string>(row.name, arg.key)); !parsed)
      return CommandError(parsed.error()).rejection_json();
  }
  return std::nullopt;
}

url::Url checked_stream_url(const CommandCall& call, std::string_view key) {
  // Meant for kStreamUrl arguments; one declared kText may hold no URL, and value() would then
  // throw.
  return url::Url::parse(checked<std::string>(call, key)).value();
}

std::vector<service_records::Bookmark> checked_bookmarks(const CommandCall& call, std::string_view key) {
  return call.args.bookmarks(call.name, key).value();
}

service_records::PlaybackLog checked_playback_log(const CommandCall& call, std::string_view key) {
  return call.args.playback_log(call.name, key).value();
}

}  // namespace desktop
