/*
 * Writes and reads offline playback logs as JSON. The `authKey` member is added by hand after the
 * regular ones, and just when the caller asks for secrets to be included.
 */
#include "service_records/offline_log.hpp"

namespace service_records {

std::string write_offline_playback_log(const OfflinePlaybackLog& log, Secrets secrets) {
  json::Writer w;
  w.begin_object();
  json::write_members(w, log);
  if (secrets == Secrets::kInclude) {
    w.key("authKey");
    w.string(log.auth_key);
  }
  w.end_object();
  return std::move(w).str();
}

json::Result<OfflinePlaybackLog> read_offline_playback_log(std::string_view text) {
  return json::from_str<OfflinePlaybackLog>(text);
}

std::string write_offline_playback_log_items(const std::vector<OfflinePlaybackLogItem>& items) {
  return json::to_string(items);
}

}  // namespace service_records
