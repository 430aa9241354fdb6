/*
 * Writes item metadata as JSON and reads it back, including rows stored in an older shape.
 * decode_stored_metadata tries the current shape first and, when that holds no item configuration,
 * reads the same text as the older shape and converts it.
 */
#include "download/metadata.hpp"

#include "base/try.hpp"

namespace download {

namespace {

void write_metadata(json::Writer& w, const Metadata& m) {
  w.begin_object();
  // Unset fields are left out rather than written as null, so metadata with neither field becomes
  // {}.
  if (m.auth_key) {
    w.key("authKey");
    w.string(*m.auth_key);
  }
  if (m.item_cfg) {
    w.key("itemCfg");
    json::write(w, *m.item_cfg);
  }
  w.end_object();
}

// The item configuration an older row stands for.
json::Result<service_records::ItemCfg> convert(const DeprecatedMetadata& old) {
  service_records::MetadataCfg metadata;
  if (old.content_thumbnail_url) {
    auto parsed = url::Url::parse(*old.content_thumbnail_url);
    // One bad thumbnail address fails the whole conversion, while a missing one just leaves the
    // artwork unset.
    if (!parsed)
      return std::unexpected(
          json::Error("invalid contentThumbnailUrl: " + std::string(parsed.error().to_string())));
    metadata.artwork_url = std::move(*parsed);
  }
  metadata.download_path = old.content_key;
  service_records::ItemCfg cfg;
  cfg.metadata = std::move(metadata);
  cfg.subtitles = old.subtitles;
  return cfg;
}

}  // namespace

std::string serialize_metadata(const Metadata& metadata) {
  json::Writer w;
  write_metadata(w, metadata);
  return std::move(w).str();
}

void write_page_metadata(json::Writer& w, const Metadata& metadata) {
  // Passes on the item configuration alone; the auth key stays out of what is written here.
  json::write(w, PageMetadata{metadata.item_cfg});
}

json::Result<Metadata> read_item_metadata(std::string_view text) { return json::from_str<Metadata>(text); }

json::Result<DeprecatedMetadata> read_deprecated_metadata(std::string_view text) {
  return json::from_str<DeprecatedMetadata>(text);
}

json::Result<Metadata> decode_stored_metadata(std::string_view text) {
  auto current = read_item_metadata(text);
  if (!current) return current;
  if (current->item_cfg) return current;
  AGENT_ASSIGN_OR_RETURN(auto old, read_deprecated_metadata(text));
  AGENT_ASSIGN_OR_RETURN(auto cfg, convert(old));
  // Only the configuration is filled in, so an auth key found by the first read is kept.
  current->item_cfg = std::move(cfg);
  return current;
}

}  // namespace download
