/*
 * Serves the embedded UI files and attaches a content security policy to the pages that need one.
 * Each request looks up the asset, finds the script hashes listed under its key and lets
 * put_under_policy edit the bytes and write the header.
 */
#include "pages/asset_lookup.hpp"

#include <map>
#include <vector>

#include "embedded_assets/lookup.hpp"
#include "json/value.hpp"
#include "pages/page_policy.hpp"

namespace desktop {
namespace {

using ScriptHashes = std::map<std::string, std::vector<std::string>, std::less<>>;

// The build's hashes of each page's inline scripts; none when the pages were built without them.
const ScriptHashes& script_hashes() {
  static const ScriptHashes* const hashes = [] {
    // Built once, on the first call, and never freed, so spans into it stay valid until the
    // process ends. A missing or malformed list yields an empty map.
    auto* out = new ScriptHashes();
    auto text = embedded_assets::lookup(embedded_assets::page_policy(), "inline-script-hashes.json");
    if (!text) return out;
    auto parsed = json::parse(text->bytes);
    if (!parsed || !parsed->is_object()) return out;
    for (const auto& [page, list] : parsed->items()) {
      if (!list.is_array()) continue;
      for (const auto& hash : list) {
        if (hash.is_string()) (*out)[page].push_back(hash.get<std::string>());
      }
    }
    return out;
  }();
  return *hashes;
}

}  // namespace

agent_backend::AssetLookup ui_asset_lookup() {
  return [](std::string_view path) -> std::optional<agent_backend::Asset> {
    auto asset = embedded_assets::lookup(embedded_assets::ui_assets(), path);
    if (!asset) return std::nullopt;
    const auto hashes = script_hashes().find(asset->key);
    const std::span<const std::string> page_hashes =
        hashes == script_hashes().end() ? std::span<const std::string>() : std::span(hashes->second);
    // Must come before the bytes are moved out, since it fills the nonce into them in place.
    auto policy = put_under_policy(asset->key, asset->bytes, page_hashes);
    return agent_backend::Asset{std::move(asset->mime_type), std::move(asset->bytes), std::move(policy)};
  };
}

}  // namespace desktop
