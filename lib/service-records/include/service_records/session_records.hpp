// The records of a service session: the create-session request and answer, the settings handed
// to the player page, the callback target, the watermark overlay and the service's last played
// position.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "json/json.hpp"
#include "service_records/value_forms.hpp"
#include "url/url.hpp"

namespace service_records {

// Request body of a new service session (written only).
struct CreateSessionRequest {
  std::string os;        // operating system version text
  std::string platform;  // processor architecture text
};

enum class WatermarkPosition {
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  Center,
  RandomInRegion1,
  RandomInRegion2,
  RandomInRegion3,
  RandomInRegion4,
  RandomInRegion5,
  RandomInRegion6,
  RandomInRegionAll,
};

std::string_view to_string(WatermarkPosition position);

struct WatermarkSettings {
  Duration interval;  // hidden time between two showings
  Duration duration;  // length of one showing
  WatermarkPosition position = WatermarkPosition::TopLeft;
  std::string text_color;
  double text_opacity = 0;
  double text_size = 0;
  std::string text;

  friend bool operator==(const WatermarkSettings&, const WatermarkSettings&) = default;
};

inline constexpr Duration kDefaultCallbackInterval = Duration::from_secs(30);

// Where reports go. `authorization` is the callback server's bearer credential.
struct CallbackSettings {
  url::Url url;
  Duration interval = kDefaultCallbackInterval;
  std::optional<std::string> authorization;

  friend bool operator==(const CallbackSettings&, const CallbackSettings&) = default;
};

// The service's last played position for the viewer and media, and when it was recorded.
struct ContentSettings {
  std::optional<Duration> last_played_time;  // whole milliseconds on the wire
  std::optional<Instant> last_synced_at;

  friend bool operator==(const ContentSettings&, const ContentSettings&) = default;
};

struct Settings {
  std::optional<WatermarkSettings> watermark;
  std::optional<CallbackSettings> callback;
  ContentSettings content;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// Answer payload of a new service session (read only).
struct CreateSessionResponse {
  std::string session_id;
  Settings settings;

  friend bool operator==(const CreateSessionResponse&, const CreateSessionResponse&) = default;
};

// A settings value that has no JSON form: its last played time is 2^64 ms or more.
class SettingsWriteError {
 public:
  std::string_view to_string() const { return "last played time out of range"; }
};

std::string write_create_session_request(const CreateSessionRequest& request);

[[nodiscard]] json::Result<CreateSessionResponse> read_create_session_response(json::Reader& r);
[[nodiscard]] json::Result<CreateSessionResponse> read_create_session_response(std::string_view text);

// The callback-settings answer payload: null means the application has none.
[[nodiscard]] json::Result<std::optional<CallbackSettings>> read_callback_settings_payload(json::Reader& r);
[[nodiscard]] json::Result<std::optional<CallbackSettings>> read_callback_settings_payload(
    std::string_view text);

// The settings as the player page receives them ("null" for none). With Secrets::kWithhold the
// callback's "authorization" is written as null: the page reads only the callback's interval.
[[nodiscard]] std::expected<std::string, SettingsWriteError> write_settings(
    const std::optional<Settings>& settings, Secrets secrets = Secrets::kWithhold);

}  // namespace service_records

// The name as a string, or an object whose only key is the name with null as its value.
template <>
struct json::Enum<service_records::WatermarkPosition> {
  using E = service_records::WatermarkPosition;
  static constexpr std::string_view name = "WatermarkPosition";
  static constexpr std::array value{
      json::name(E::TopLeft, "TopLeft"),
      json::name(E::TopRight, "TopRight"),
      json::name(E::BottomLeft, "BottomLeft"),
      json::name(E::BottomRight, "BottomRight"),
      json::name(E::Center, "Center"),
      json::name(E::RandomInRegion1, "RandomInRegion1"),
      json::name(E::RandomInRegion2, "RandomInRegion2"),
      json::name(E::RandomInRegion3, "RandomInRegion3"),
      json::name(E::RandomInRegion4, "RandomInRegion4"),
      json::name(E::RandomInRegion5, "RandomInRegion5"),
      json::name(E::RandomInRegion6, "RandomInRegion6"),
      json::name(E::RandomInRegionAll, "RandomInRegionAll"),
  };
};

// The array form needs all three values, the last one possibly null. Written with every key, the
// credential included; see write_settings for the page form.
template <>
struct json::Fields<service_records::CallbackSettings> {
  using T = service_records::CallbackSettings;
  static constexpr std::string_view name = "CallbackSettings";
  static constexpr bool accepts_array = true;
  static constexpr std::size_t array_min = 3;
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("url", &T::url).with_codec(service_records::UrlCodec{}),
      json::field("interval", &T::interval).with_default(service_records::kDefaultCallbackInterval),
      json::field("authorization", &T::authorization),
  };
};

template <>
struct json::Fields<service_records::WatermarkSettings> {
  using T = service_records::WatermarkSettings;
  static constexpr std::string_view name = "WatermarkSettings";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{
      json::field("interval", &T::interval),
      json::field("duration", &T::duration),
      json::field("position", &T::position),
      json::field("textColor", &T::text_color),
      json::field("textOpacity", &T::text_opacity),
      json::field("textSize", &T::text_size),
      json::field("text", &T::text),
  };
};

template <>
struct json::Fields<service_records::ContentSettings> {
  using T = service_records::ContentSettings;
  static constexpr std::string_view name = "ContentSettings";
  static constexpr bool accepts_array = true;
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("lastPlayedTime", &T::last_played_time)
          .with_codec(service_records::MillisCodec{})
          .omit_null(),
      json::field("lastSyncedAt", &T::last_synced_at).with_codec(service_records::InstantCodec{}),
  };
};

template <>
struct json::Fields<service_records::Settings> {
  using T = service_records::Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("watermark", &T::watermark),
      json::field("callback", &T::callback),
      json::field("content", &T::content).with_default(),
  };
};

template <>
struct json::Fields<service_records::CreateSessionResponse> {
  using T = service_records::CreateSessionResponse;
  static constexpr std::string_view name = "CreateSessionResponse";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{
      json::field("sessionId", &T::session_id),
      json::field("settings", &T::settings),
  };
};

template <>
struct json::Fields<service_records::CreateSessionRequest> {
  using T = service_records::CreateSessionRequest;
  static constexpr std::string_view name = "CreateSessionRequest";
  static constexpr auto value = std::tuple{
      json::field("os", &T::os),
      json::field("platform", &T::platform),
  };
};
