// A row's arguments: the router checks the required ones before the handler runs, and the
// handler then reads them through these, knowing they are there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "url/url.hpp"

namespace desktop {

// The rejection of the first required argument of `row` that `args` lack or get wrong, in table
// order: a reader's "invalid args ..." text; then that of a stream URL that is no URL (its
// UrlParse error). Nullopt when every one is fine.
std::optional<std::string> argument_rejection(const CommandRow& row, const CommandArgs& args);

// The required argument `key` as the router checked it: a T of its row's kind.
template <class T>
T checked(const CommandCall& call, std::string_view key) {
  return call.args.value<T>(call.name, key).value();
}
url::Url checked_stream_url(const CommandCall& call, std::string_view key = "streamUrl");
std::vector<service_records::Bookmark> checked_bookmarks(const CommandCall& call, std::string_view key);
service_records::PlaybackLog checked_playback_log(const CommandCall& call, std::string_view key);

// An optional argument: nullopt when it is missing or no T.
template <class T>
std::optional<T> optional_arg(const CommandCall& call, std::string_view key) {
  return call.args.optional_value<T>(key);
}

}  // namespace desktop
