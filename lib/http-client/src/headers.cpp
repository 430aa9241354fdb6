/*
 * Keeps headers as a flat list in insertion order, with repeated names allowed and names compared
 * without regard to ASCII case. Lookups scan from the front, so the first of several equal names
 * wins.
 */
#include "http_client/headers.hpp"

#include <algorithm>

namespace http_client {
namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

void HeaderMap::append(std::string name, std::string value, bool sensitive) {
  entries_.push_back(Header{std::move(name), std::move(value), sensitive});
}

// All entries of that name go and the new one lands at the end, so the position is not kept.
// Removal must come first, as it still reads the name that append then moves from.
void HeaderMap::set(std::string name, std::string value, bool sensitive) {
  remove(name);
  append(std::move(name), std::move(value), sensitive);
}

std::size_t HeaderMap::remove(std::string_view name) {
  return std::erase_if(entries_, [&](const Header& h) { return header_name_equals(h.name, name); });
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  for (const auto& h : entries_)
    if (header_name_equals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

// The views point into the stored entries, so changing the map can leave them dangling.
std::vector<std::string_view> HeaderMap::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& h : entries_)
    if (header_name_equals(h.name, name)) values.emplace_back(h.value);
  return values;
}

bool HeaderMap::contains(std::string_view name) const { return get(name).has_value(); }

}  // namespace http_client
