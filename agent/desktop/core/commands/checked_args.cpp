#include "commands/checked_args.hpp"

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
  switch (arg.kind) {
    case ArgKind::kText:
    case ArgKind::kStreamUrl: return failure_of(args.text(command, arg.key));
    case ArgKind::kNumber: return failure_of(args.number(command, arg.key));
    case ArgKind::kBoolean: return failure_of(args.boolean(command, arg.key));
    case ArgKind::kBookmarks: return failure_of(args.bookmarks(command, arg.key));
    case ArgKind::kPlaybackLog: return failure_of(args.playback_log(command, arg.key));
    case ArgKind::kFinishReason: return failure_of(args.finish_reason(command, arg.key));
    case ArgKind::kOptionalText:
    case ArgKind::kOptionalInteger:
    case ArgKind::kOptionalObject:
    case ArgKind::kOptionalList: return std::nullopt;  // its handler's to read
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> argument_rejection(const CommandRow& row, const CommandArgs& args) {
  for (const auto& arg : row.args) {
    if (auto failure = read_failure(args, row.name, arg)) return failure;
  }
  for (const auto& arg : row.args) {
    if (arg.kind != ArgKind::kStreamUrl) continue;
    if (auto parsed = url::Url::parse(*args.text(row.name, arg.key)); !parsed)
      return CommandError(parsed.error()).rejection_json();
  }
  return std::nullopt;
}

std::string checked_text(const CommandCall& call, std::string_view key) {
  return call.args.text(call.name, key).value();
}

url::Url checked_stream_url(const CommandCall& call, std::string_view key) {
  return url::Url::parse(checked_text(call, key)).value();
}

double checked_number(const CommandCall& call, std::string_view key) {
  return call.args.number(call.name, key).value();
}

bool checked_boolean(const CommandCall& call, std::string_view key) {
  return call.args.boolean(call.name, key).value();
}

std::vector<service_records::Bookmark> checked_bookmarks(const CommandCall& call, std::string_view key) {
  return call.args.bookmarks(call.name, key).value();
}

service_records::PlaybackLog checked_playback_log(const CommandCall& call, std::string_view key) {
  return call.args.playback_log(call.name, key).value();
}

service_records::PlaybackFinishReason checked_finish_reason(const CommandCall& call, std::string_view key) {
  return call.args.finish_reason(call.name, key).value();
}

}  // namespace desktop
