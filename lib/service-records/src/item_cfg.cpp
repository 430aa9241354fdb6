/*
 * Turns an item configuration into base64url-coded JSON and carries that text in one query
 * parameter of a media URL. Writing runs through to_json, encode and append_to_url; reading runs
 * back through from_url, decode and from_json. Either half of decode can fail, and ItemCfgError
 * keeps which one it was.
 */
#include "service_records/item_cfg.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"

namespace service_records {

std::string ItemCfgError::to_string() const {
  if (const auto* b = get<url::Base64Error>()) return fmt::format("invalid base64: {}", b->to_string());
  // With base64 ruled out, the JSON error is dereferenced unchecked, so a third error kind would
  // need its own branch here.
  return fmt::format("invalid item configuration: {}", get<json::Error>()->to_string());
}

std::string ItemCfgError::debug() const {
  if (const auto* b = get<url::Base64Error>()) return fmt::format("Base64Decode({})", b->debug());
  const auto& e = *get<json::Error>();
  return fmt::format("Json(Error({}, line: {}, column: {}))", base::debug_quote(e.message()), e.line(),
                     e.column());
}

std::string ItemCfg::to_json() const { return json::to_string(*this); }

json::Result<ItemCfg> ItemCfg::from_json(std::string_view text) { return json::from_str<ItemCfg>(text); }

std::string ItemCfg::encode() const { return url::base64url_encode(to_json()); }

std::expected<ItemCfg, ItemCfgError> ItemCfg::decode(std::string_view text) {
  auto bytes = url::base64url_decode(text);
  if (!bytes) return std::unexpected(ItemCfgError(bytes.error()));
  auto cfg = from_json(*bytes);
  if (!cfg) return std::unexpected(ItemCfgError(std::move(cfg).error()));
  return std::move(*cfg);
}

// The kept pairs are decoded and serialised again, so their escaping may change even if the key
// was absent.
url::Url ItemCfg::remove_from_url(const url::Url& media) {
  url::QueryPairs kept;
  for (auto& pair : media.query_pairs())
    if (pair.first != kUrlKey) kept.push_back(std::move(pair));
  url::Url copy = media;
  // An empty serialisation keeps a bare "?", as callers of the stored URLs expect.
  copy.set_query(url::form_urlencoded_serialize(kept));
  return copy;
}

url::Url ItemCfg::append_to_url(const url::Url& media, const ItemCfg& cfg) {
  // Stripping first means a second call replaces the earlier configuration instead of adding
  // another.
  url::Url copy = remove_from_url(media);
  std::string query(copy.query().value_or(""));
  if (!query.empty()) query += '&';
  query += kUrlKey;
  query += '=';
  query += cfg.encode();
  copy.set_query(query);
  return copy;
}

std::optional<ItemCfg> ItemCfg::from_url(const url::Url& media) {
  std::optional<std::string> value;
  // A repeated key overwrites the value, so the last one wins.
  for (auto& [name, v] : media.query_pairs())
    if (name == kUrlKey) value = std::move(v);
  if (!value) return std::nullopt;
  // Anything from the first "." on is not part of the encoded text.
  const std::string_view encoded = std::string_view(*value).substr(0, value->find('.'));
  auto cfg = decode(encoded);
  // A bad value looks the same to the caller as a missing one.
  if (!cfg) return std::nullopt;
  return std::move(*cfg);
}

}  // namespace service_records
