#pragma once

// Finds the asset a request path names in an embedded table and hands it out decompressed.
//
//   auto asset = embedded_assets::lookup(embedded_assets::ui_assets(), "/tessaro/");
//   // -> "/tessaro/index.html", its bytes and "text/html"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "embedded_assets/table.hpp"

namespace embedded_assets {

struct Asset {
  std::string key;  // the table key that answered ("/index.html")
  std::string bytes;
  std::string mime_type;
};

// The path loses one trailing "/", is percent-decoded and loses one leading "/" ("" becomes
// "index.html"); then the keys "/{path}", "/{path}.html", "/{path}/index.html" and
// "/index.html" are tried in that order. None when even "/index.html" is missing, or the
// stored bytes do not decompress.
std::optional<Asset> lookup(std::span<const Entry> table, std::string_view path);

// The media type of a key by its extension, else by its content.
std::string mime_type_of(std::string_view key, std::string_view bytes);

}  // namespace embedded_assets
