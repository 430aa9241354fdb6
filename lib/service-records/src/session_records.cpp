#include "service_records/session_records.hpp"

#include "base/try.hpp"

#include <array>

#include "record_reading.hpp"

namespace service_records {
namespace {

constexpr std::array<std::string_view, 12> kPositionNames{
    "TopLeft",         "TopRight",        "BottomLeft",      "BottomRight",
    "Center",          "RandomInRegion1", "RandomInRegion2", "RandomInRegion3",
    "RandomInRegion4", "RandomInRegion5", "RandomInRegion6", "RandomInRegionAll",
};

enum CallbackField : unsigned { kUrl, kInterval, kAuthorization };
constexpr std::array<std::string_view, 3> kCallbackKeys{"url", "interval", "authorization"};
constexpr std::string_view kCallbackExpected = "struct CallbackSettings";

struct CallbackDraft {
  std::optional<url::Url> url;
  Duration interval = Duration::from_secs(30);
  std::optional<std::string> authorization;

  json::Result<void> read_field(json::Reader& r, unsigned field) {
    switch (field) {
      case kUrl: {
        AGENT_ASSIGN_OR_RETURN(auto u, read_absolute_url(r));
        url = std::move(u);
        return {};
      }
      case kInterval: {
        AGENT_ASSIGN_OR_RETURN(auto d, read_duration_secs(r));
        interval = d;
        return {};
      }
      default: return detail::read_optional_string(r, authorization);
    }
  }
  CallbackSettings finish() && { return CallbackSettings{std::move(*url), interval, std::move(authorization)}; }
};

json::Result<CallbackSettings> read_callback_object(json::Reader& r) {
  CallbackDraft draft;
  detail::SeenKeys seen;
  AGENT_TRY(detail::read_members(r, kCallbackExpected, [&](std::string_view key) -> json::Result<bool> {
    unsigned field = 0;
    while (field < kCallbackKeys.size() && kCallbackKeys[field] != key) ++field;
    if (field == kCallbackKeys.size()) return false;
    AGENT_TRY(seen.mark(r, field, kCallbackKeys[field]));
    AGENT_TRY(detail::at_key(draft.read_field(r, field), kCallbackKeys[field]));
    return true;
  }));
  if (!draft.url) return std::unexpected(r.fix(json::missing_field("url")));
  return std::move(draft).finish();
}

// [url, interval, authorization]: all three elements, the last one possibly null.
json::Result<CallbackSettings> read_callback_array(json::Reader& r) {
  constexpr std::string_view kLength = "struct CallbackSettings with 3 elements";
  AGENT_TRY(r.begin_array(kCallbackExpected));
  CallbackDraft draft;
  for (unsigned field = kUrl; field <= kAuthorization; ++field) {
    AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) {
      AGENT_TRY(r.end_array());
      return std::unexpected(r.fix(json::invalid_length(field, kLength)));
    }
    AGENT_TRY(detail::at_index(draft.read_field(r, field), field));
  }
  AGENT_TRY(detail::end_fixed_array(r, 3, kLength));
  return std::move(draft).finish();
}

}  // namespace

std::string_view to_string(WatermarkPosition position) { return kPositionNames[static_cast<std::size_t>(position)]; }

std::string write_create_session_request(const CreateSessionRequest& request) { return json::to_string(request); }

json::Result<CreateSessionResponse> read_create_session_response(json::Reader& r) {
  return json::read<CreateSessionResponse>(r);
}

json::Result<CreateSessionResponse> read_create_session_response(std::string_view text) {
  return json::from_str<CreateSessionResponse>(text);
}

json::Result<std::optional<CallbackSettings>> read_callback_settings_payload(json::Reader& r) {
  return json::read<std::optional<CallbackSettings>>(r);
}

json::Result<std::optional<CallbackSettings>> read_callback_settings_payload(std::string_view text) {
  return json::from_str<std::optional<CallbackSettings>>(text);
}

std::expected<std::string, SettingsWriteError> write_settings(const std::optional<Settings>& settings,
                                                              Secrets secrets) {
  if (!settings) return std::string("null");
  if (settings->content.last_played_time && !duration_to_millis(*settings->content.last_played_time))
    return std::unexpected(SettingsWriteError{});
  if (secrets == Secrets::kInclude || !settings->callback) return json::to_string(*settings);
  Settings page = *settings;
  page.callback->authorization.reset();
  return json::to_string(page);
}

}  // namespace service_records

json::Result<service_records::WatermarkPosition> json::Codec<service_records::WatermarkPosition>::read(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto index, service_records::detail::read_unit_variant(r, service_records::kPositionNames, "enum WatermarkPosition"));
  return static_cast<service_records::WatermarkPosition>(index);
}

json::Result<service_records::CallbackSettings> json::Codec<service_records::CallbackSettings>::read(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == json::Kind::Object) return service_records::read_callback_object(r);
  if (kind == json::Kind::Array) return service_records::read_callback_array(r);
  return std::unexpected(r.invalid_type_here(service_records::kCallbackExpected));
}

void json::Codec<service_records::CallbackSettings>::write(json::Writer& w, const service_records::CallbackSettings& v) {
  w.begin_object();
  w.key("url");
  w.string(v.url.href());
  w.key("interval");
  service_records::write_duration_secs(w, v.interval);
  service_records::detail::write_or_null(w, "authorization", v.authorization);
  w.end_object();
}
