// Offline playback logs: one JSON file per user, application and media URL in the logs
// directory, holding the playback runs whose finish report was not delivered, and the sender
// that delivers them later.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <boost/asio/awaitable.hpp>

#include "json/value.hpp"
#include "service_records/offline_log.hpp"
#include "url/url.hpp"

namespace playback {

class Playback;

// "{userId}_{appId}_{mediaUrl}.off" with : / \ ? * " < > | replaced by "_". A name longer than a
// file name may be is cut and ends in a hash of the three texts instead.
std::string offline_log_file_name(const service_records::OfflinePlaybackLog& log);
std::filesystem::path offline_log_path(const std::filesystem::path& logs_dir,
                                       const service_records::OfflinePlaybackLog& log);

// The record a new session holds: the stored one when its file reads back (with this session's
// access token), else a fresh one; either way with a new run appended.
boost::asio::awaitable<service_records::OfflinePlaybackLog> open_offline_log(
    std::filesystem::path logs_dir, std::string app_id, std::string user_id,
    std::optional<json::Value> user_data, url::Url media_url, std::string access_token);

// Writes the record to its file (readable by the user only), replacing it in one step.
// Failures are logged.
// The record is copied before the first suspension.
boost::asio::awaitable<void> save_offline_log(std::filesystem::path logs_dir,
                                              const service_records::OfflinePlaybackLog& log);

// Removes the temporary files of saves that a crash cut short. Only for the start, while no save
// can be under way: the data-folder lock keeps every other process out of the folder.
boost::asio::awaitable<void> remove_unfinished_saves(std::filesystem::path logs_dir);

// Stores the logs of `playback`'s finish reports still under way, for an exit that cannot wait
// for them; the number stored. A report delivered after this may be delivered again from its file.
boost::asio::awaitable<std::size_t> save_logs_in_flight(const Playback& playback);

// One run of the sender over the logs directory; runs never overlap. Fails only when the listing
// fails midway.
[[nodiscard]] boost::asio::awaitable<std::expected<void, std::error_code>> send_offline_playback_logs(
    std::filesystem::path logs_dir);
// The debug form of the sender's failure, as its callers log it: Os { code: .., message: ".." }.
std::string send_error_debug(const std::error_code& error);

}  // namespace playback
