// The metadata stored with every download item: its access token and its item configuration,
// and the older flat form that rows written by earlier versions still hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "service_records/item_cfg.hpp"
#include "service_records/subtitle.hpp"

namespace download {

struct Metadata {
  // The item's access token. Kept in the stored text; left out of every form that pages see.
  std::optional<std::string> auth_key;
  std::optional<service_records::ItemCfg> item_cfg;

  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// The older stored form; only read, never written.
struct DeprecatedMetadata {
  std::optional<std::string> auth_key;
  std::optional<std::string> content_key;
  std::optional<std::string> content_thumbnail_url;
  std::vector<service_records::Subtitle> subtitles;
  std::optional<json::Value> user_data;
};

// The stored text: compact, keys "authKey", "itemCfg", absent values left out ("{}" for none).
std::string serialize_metadata(const Metadata& metadata);

// The form pages see (item JSON, events): as the stored text, without "authKey".
struct PageMetadata {
  std::optional<service_records::ItemCfg> item_cfg;
};
void write_page_metadata(json::Writer& w, const Metadata& metadata);

[[nodiscard]] json::Result<Metadata> read_item_metadata(std::string_view text);
[[nodiscard]] json::Result<DeprecatedMetadata> read_deprecated_metadata(std::string_view text);

// Reads a stored `metadata` column: the current form, falling back to the older form when it
// holds no item configuration. The result always holds an item configuration.
[[nodiscard]] json::Result<Metadata> decode_stored_metadata(std::string_view text);

}  // namespace download

template <>
struct json::Fields<download::Metadata> {
  using T = download::Metadata;
  static constexpr std::string_view name = "Metadata";
  static constexpr auto value = std::tuple{
      json::field("authKey", &T::auth_key),
      json::field("itemCfg", &T::item_cfg),
  };
};

template <>
struct json::Fields<download::DeprecatedMetadata> {
  using T = download::DeprecatedMetadata;
  static constexpr std::string_view name = "DeprecatedMetadata";
  static constexpr auto value = std::tuple{
      json::field("authKey", &T::auth_key),
      json::field("contentKey", &T::content_key),
      json::field("contentThumbnailUrl", &T::content_thumbnail_url),
      json::field("subtitles", &T::subtitles).with_default(),
      json::field("userData", &T::user_data),
  };
};

template <>
struct json::Fields<download::PageMetadata> {
  using T = download::PageMetadata;
  static constexpr std::string_view name = "DownloadMetadata";
  static constexpr auto value = std::tuple{
      json::field("itemCfg", &T::item_cfg),
  };
};
