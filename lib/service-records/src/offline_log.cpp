#include "service_records/offline_log.hpp"

#include "base/try.hpp"

#include <array>

#include "record_reading.hpp"

namespace service_records {
namespace {

// A nullable value read with `read` (null or a value).
template <class V, class F>
json::Result<void> read_nullable(json::Reader& r, std::optional<V>& out, F&& read) {
  AGENT_ASSIGN_OR_RETURN(auto null, r.consume_null());
  if (null) {
    out.reset();
    return {};
  }
  AGENT_ASSIGN_OR_RETURN(auto v, read(r));
  out = std::move(v);
  return {};
}

// Element `index` of an array form whose every element is required.
json::Result<void> next_required(json::Reader& r, std::size_t index, std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
  if (more) return {};
  AGENT_TRY(r.end_array());
  return std::unexpected(r.fix(json::invalid_length(index, expected)));
}

json::Result<OfflinePlaybackLogItem> read_item_array(json::Reader& r) {
  constexpr std::string_view kLength = "struct OfflinePlaybackLogItem with 7 elements";
  AGENT_TRY(r.begin_array("struct OfflinePlaybackLogItem"));
  OfflinePlaybackLogItem item;
  for (std::size_t i = 0; i < 7; ++i) {
    AGENT_TRY(next_required(r, i, kLength));
    json::Result<void> field;
    switch (i) {
      case 0: {
        auto s = detail::read_string(r);
        if (s) item.session_id = std::move(*s);
        else field = std::unexpected(std::move(s).error());
        break;
      }
      case 1: field = read_nullable(r, item.started_at, read_instant); break;
      case 2: field = read_nullable(r, item.stopped_at, read_instant); break;
      case 3: field = read_nullable(r, item.position, read_duration_secs); break;
      case 4: field = read_nullable(r, item.duration, read_duration_secs); break;
      case 5: field = read_nullable(r, item.progress, json::read<PlaybackProgress>); break;
      default: field = read_nullable(r, item.finish_reason, json::read<PlaybackFinishReason>); break;
    }
    AGENT_TRY(detail::at_index(std::move(field), i));
  }
  AGENT_TRY(detail::end_fixed_array(r, 7, kLength));
  return item;
}

enum LogField : unsigned { kAppId, kUserId, kUserData, kMediaUrl, kItems, kAuthKey };
constexpr std::array<std::string_view, 6> kLogKeys{"appId", "userId", "userData", "mediaUrl", "items", "authKey"};
constexpr std::string_view kLogExpected = "struct OfflinePlaybackLog";

struct LogDraft {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::optional<url::Url> media_url;
  std::vector<OfflinePlaybackLogItem> items;
  std::string auth_key;

  json::Result<void> read_field(json::Reader& r, unsigned field) {
    switch (field) {
      case kAppId: return read_text(r, app_id);
      case kUserId: return read_text(r, user_id);
      case kUserData: return read_nullable(r, user_data, json::read<json::Value>);
      case kMediaUrl: {
        AGENT_ASSIGN_OR_RETURN(auto u, read_absolute_url(r));
        media_url = std::move(u);
        return {};
      }
      case kItems: {
        AGENT_ASSIGN_OR_RETURN(auto list, json::read<std::vector<OfflinePlaybackLogItem>>(r));
        items = std::move(list);
        return {};
      }
      default: return read_text(r, auth_key);
    }
  }

  static json::Result<void> read_text(json::Reader& r, std::string& out) {
    AGENT_ASSIGN_OR_RETURN(auto s, detail::read_string(r));
    out = std::move(s);
    return {};
  }

  OfflinePlaybackLog finish() && {
    return OfflinePlaybackLog{std::move(app_id), std::move(user_id), std::move(user_data), std::move(*media_url),
                              std::move(items),  std::move(auth_key)};
  }
};

json::Result<OfflinePlaybackLog> read_log_object(json::Reader& r) {
  LogDraft draft;
  detail::SeenKeys seen;
  AGENT_TRY(detail::read_members(r, kLogExpected, [&](std::string_view key) -> json::Result<bool> {
    unsigned field = 0;
    while (field < kLogKeys.size() && kLogKeys[field] != key) ++field;
    if (field == kLogKeys.size()) return false;
    AGENT_TRY(seen.mark(r, field, kLogKeys[field]));
    AGENT_TRY(detail::at_key(draft.read_field(r, field), kLogKeys[field]));
    return true;
  }));
  for (unsigned field = kAppId; field <= kAuthKey; ++field)
    if (field != kUserData && !seen.has(field)) return std::unexpected(r.fix(json::missing_field(kLogKeys[field])));
  return std::move(draft).finish();
}

json::Result<OfflinePlaybackLog> read_log_array(json::Reader& r) {
  constexpr std::string_view kLength = "struct OfflinePlaybackLog with 6 elements";
  AGENT_TRY(r.begin_array(kLogExpected));
  LogDraft draft;
  for (unsigned field = kAppId; field <= kAuthKey; ++field) {
    AGENT_TRY(next_required(r, field, kLength));
    AGENT_TRY(detail::at_index(draft.read_field(r, field), field));
  }
  AGENT_TRY(detail::end_fixed_array(r, 6, kLength));
  return std::move(draft).finish();
}

json::Result<OfflinePlaybackLog> read_log(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == json::Kind::Object) return read_log_object(r);
  if (kind == json::Kind::Array) return read_log_array(r);
  return std::unexpected(r.invalid_type_here(kLogExpected));
}

}  // namespace

std::string write_offline_playback_log(const OfflinePlaybackLog& log, Secrets secrets) {
  json::Writer w;
  w.begin_object();
  w.key("appId");
  w.string(log.app_id);
  w.key("userId");
  w.string(log.user_id);
  w.key("userData");
  if (log.user_data) json::write(w, *log.user_data);
  else w.null();
  w.key("mediaUrl");
  w.string(log.media_url.href());
  w.key("items");
  json::write(w, log.items);
  if (secrets == Secrets::kInclude) {
    w.key("authKey");
    w.string(log.auth_key);
  }
  w.end_object();
  return std::move(w).str();
}

json::Result<OfflinePlaybackLog> read_offline_playback_log(std::string_view text) {
  return detail::read_whole(text, read_log);
}

std::string write_offline_playback_log_items(const std::vector<OfflinePlaybackLogItem>& items) {
  return json::to_string(items);
}

}  // namespace service_records

json::Result<service_records::OfflinePlaybackLogItem> json::Fields<service_records::OfflinePlaybackLogItem>::read(
    json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == json::Kind::Array) return service_records::read_item_array(r);
  return json::read_fields<service_records::OfflinePlaybackLogItem>(r);
}
