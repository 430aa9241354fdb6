// The item configuration that travels with a media URL: caller identity, display metadata,
// subtitle tracks, return address and player switches; its JSON form and its form in media URLs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "json/json.hpp"
#include "service_records/subtitle.hpp"
#include "service_records/value_forms.hpp"
#include "url/base64.hpp"
#include "url/url.hpp"

namespace service_records {

// The caller's identity at the service. An absent `env` stays absent; users needing an
// environment take "prod".
struct DrmCfg {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;  // never null: null reads as absent
  std::optional<std::string> env;

  friend bool operator==(const DrmCfg&, const DrmCfg&) = default;
};

// What to show about the item.
struct MetadataCfg {
  std::optional<std::string> title;
  std::optional<url::Url> artwork_url;
  std::optional<std::string> download_path;  // content library key once downloaded
  std::optional<Instant> expires_on;
  std::optional<Duration> last_played_time;
  std::optional<Duration> duration;

  friend bool operator==(const MetadataCfg&, const MetadataCfg&) = default;
};

// Why a media URL's configuration value did not decode.
class ItemCfgError : public base::VariantError<url::Base64Error, json::Error> {
 public:
  using VariantError::VariantError;

  bool is_base64() const { return is<url::Base64Error>(); }

  // "invalid base64: Invalid padding", "invalid item configuration: missing field `appId` at ..."
  std::string to_string() const;
  // "Base64Decode(InvalidPadding)", "Json(Error(\"missing field `appId`\", line: 1, column: 20))"
  std::string debug() const;
};

struct ItemCfg {
  // The query key that carries the configuration in media URLs.
  static constexpr std::string_view kUrlKey = "_kxvo_item_cfg_";

  std::optional<DrmCfg> drm;
  std::optional<MetadataCfg> metadata;
  std::vector<Subtitle> subtitles;
  std::optional<url::Url> return_url;
  bool seekable = true;
  bool disable_playback_rate = false;
  bool use_bookmark_callback = false;
  std::optional<std::string> origin;  // web origin of the page that opened the item

  // Compact JSON; absent values are left out, never written as null.
  std::string to_json() const;
  // Exactly one JSON object with only white space around it.
  [[nodiscard]] static json::Result<ItemCfg> from_json(std::string_view text);

  // Unpadded base64url of the compact JSON text.
  std::string encode() const;
  [[nodiscard]] static std::expected<ItemCfg, ItemCfgError> decode(std::string_view text);

  // A copy of `media` without any configuration pair; the other pairs keep their order in
  // form-urlencoded form, and the query stays (a bare "?" when nothing is left).
  static url::Url remove_from_url(const url::Url& media);
  // A copy of `media` carrying exactly `cfg`, as the last query pair.
  static url::Url append_to_url(const url::Url& media, const ItemCfg& cfg);
  // The configuration `media` carries (the last pair of the key wins), or none when there is no
  // pair or its value does not decode.
  static std::optional<ItemCfg> from_url(const url::Url& media);

  friend bool operator==(const ItemCfg&, const ItemCfg&) = default;
};

}  // namespace service_records

template <>
struct json::Fields<service_records::DrmCfg> {
  using T = service_records::DrmCfg;
  static constexpr std::string_view name = "DrmCfg";
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),
      json::field("userId", &T::user_id),
      json::field("userData", &T::user_data),
      json::field("env", &T::env),
  };
};

template <>
struct json::Fields<service_records::MetadataCfg> {
  using T = service_records::MetadataCfg;
  static constexpr std::string_view name = "MetadataCfg";
  static constexpr auto value = std::tuple{
      json::field("title", &T::title),
      json::field("artworkUrl", &T::artwork_url).with_codec(service_records::UrlCodec{}),
      json::field("downloadPath", &T::download_path),
      json::field("expiresOn", &T::expires_on).with_codec(service_records::InstantCodec{}),
      json::field("lastPlayedTime", &T::last_played_time),
      json::field("duration", &T::duration),
  };
};

template <>
struct json::Fields<service_records::ItemCfg> {
  using T = service_records::ItemCfg;
  static constexpr std::string_view name = "ItemCfg";
  static constexpr auto value = std::tuple{
      json::field("drm", &T::drm),
      json::field("metadata", &T::metadata),
      json::field("subtitles", &T::subtitles).with_default().skip_write_if([](const auto& v) {
        return v.empty();
      }),
      json::field("returnUrl", &T::return_url).with_codec(service_records::UrlCodec{}),
      json::field("seekable", &T::seekable).with_default(),
      json::field("disablePlaybackRate", &T::disable_playback_rate).with_default().skip_write_if([](bool v) {
        return !v;
      }),
      json::field("useBookmarkCallback", &T::use_bookmark_callback).with_default().skip_write_if([](bool v) {
        return !v;
      }),
      json::field("origin", &T::origin),
  };
};
