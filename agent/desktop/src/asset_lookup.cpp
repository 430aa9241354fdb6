/*
 * Adapts the embedded UI assets to the backend's lookup type: a miss stays nullopt, a hit has its
 * MIME type and bytes moved across.
 */
#include "asset_lookup.hpp"

#include "embedded_assets/lookup.hpp"

namespace agent_desktop {

agent_backend::AssetLookup ui_asset_lookup() {
  return [](std::string_view path) -> std::optional<agent_backend::Asset> {
    auto asset = embedded_assets::lookup(embedded_assets::ui_assets(), path);
    if (!asset) return std::nullopt;
    return agent_backend::Asset{std::move(asset->mime_type), std::move(asset->bytes)};
  };
}

}  // namespace agent_desktop
