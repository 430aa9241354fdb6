/*
 * Finds the media type for a file extension in a hash map filled on first use from a table
 * compiled into the program. file_extension gives the part after the last dot, without the dot,
 * which is the form looked up here once its ASCII capitals are lowered.
 */
#include "http_server/media_type.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace http_server {
namespace {

struct Entry {
  const char* extension;
  const char* type;
};

constexpr Entry kTable[] = {
#include "mime_table.inc"
};

const std::unordered_map<std::string, std::string_view>& table() {
  // Allocated once and never freed, so lookups during program exit still work.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string, std::string_view>();
    for (const auto& e : kTable) m->emplace(e.extension, e.type);
    return m;
  }();
  return *map;
}

}  // namespace

std::optional<std::string_view> media_type_for_extension(std::string_view extension) {
  std::string key(extension);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  const auto& map = table();
  if (auto it = map.find(key); it != map.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string_view> file_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // A dot in front starts no extension: ".profile" gives none, "a.tar.gz" gives "gz", and "a."
  // gives an empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

}  // namespace http_server
