/*
 * Turns a request path into a decompressed asset with its media type, from a table of
 * Brotli-compressed entries. lookup() normalises the path, tries keys from the exact one down to
 * /index.html, decompresses the first hit and has mime_type_of() judge the result. Nothing is
 * cached, so a repeated lookup decompresses its entry again.
 */
#include "embedded_assets/lookup.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "base/utf8.hpp"
#include "http_server/media_type.hpp"
#include "log/log.hpp"
#include "url/url.hpp"

namespace embedded_assets {
namespace {

constexpr std::string_view kTarget = "agent_app";

// Binary search: the table must be sorted by key in string_view order. lower_bound may stop at a
// larger key, hence the equality check.
const Entry* find(std::span<const Entry> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> decompress(std::span<const unsigned char> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t in_left = data.size();
  const uint8_t* in = data.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass drains up to 64 KiB. All input is offered at once, so a truncated stream ends the
  // loop with NEEDS_MORE_INPUT and yields none, not partial output.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[64 * 1024];
    std::size_t out_left = sizeof buffer;
    uint8_t* next = buffer;
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - out_left);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

bool looks_like_text(std::string_view bytes) {
  return base::is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos;
}

}  // namespace

std::string mime_type_of(std::string_view key, std::string_view bytes) {
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole key is the name.
  const std::string_view name = key.substr(key.rfind('/') + 1);
  if (auto ext = http_server::file_extension(name)) {
    if (auto type = http_server::media_type_for_extension(*ext)) return std::string(*type);
  }
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("<svg") ||
      (bytes.starts_with("<?xml") && bytes.find("<svg") != std::string_view::npos))
    return "image/svg+xml";
  if (bytes.starts_with("<!DOCTYPE html") || bytes.starts_with("<!doctype html") ||
      bytes.starts_with("<html"))
    return "text/html";
  // Must follow the SVG and HTML checks, whose content is usually valid text too.
  if (looks_like_text(bytes)) return "text/plain";
  return "application/octet-stream";
}

std::optional<Asset> lookup(std::span<const Entry> table, std::string_view request_path) {
  // For example "/docs/" becomes "docs" and tries /docs, /docs.html, /docs/index.html, then
  // /index.html; "/" becomes empty and maps to index.html.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = base::decode_utf8_lossy(url::percent_decode(request_path));
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  const Entry* entry = find(table, "/" + path);
  if (!entry) {
    AGENT_LOG_DEBUG(kTarget, fmt::format("Asset `{}` not found; fallback to {}.html", path, path));
    entry = find(table, "/" + path + ".html");
  }
  if (!entry) {
    AGENT_LOG_DEBUG(kTarget, fmt::format("Asset `{}` not found; fallback to {}/index.html", path, path));
    entry = find(table, "/" + path + "/index.html");
  }
  if (!entry) {
    AGENT_LOG_DEBUG(kTarget, fmt::format("Asset `{}` not found; fallback to index.html", path));
    entry = find(table, "/index.html");
  }
  if (!entry) return std::nullopt;
  auto bytes = decompress(entry->compressed);
  if (!bytes) return std::nullopt;
  Asset asset;
  asset.key = std::string(entry->key);
  // Typed by the key found, not the path requested, and before bytes is moved from.
  asset.mime_type = mime_type_of(asset.key, *bytes);
  asset.bytes = std::move(*bytes);
  return asset;
}

}  // namespace embedded_assets
