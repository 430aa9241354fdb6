/*
 * Gives access to the parts of a request: header fields by name in any letter case, the target
 * split at its first '?', and route parameters by exact name. Lookups return views into the stored
 * strings, so a view must not be used after its field or parameter is changed or removed.
 */
#include "http_server/request.hpp"

#include <algorithm>

namespace http_server {

namespace {

// Field names and host names are ASCII: only A-Z fold, whatever the process's locale.
constexpr unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](unsigned char x, unsigned char y) { return ascii_lower(x) == ascii_lower(y); });
}

void Headers::set(std::string_view name, std::string value) {
  // Every field of this name goes first, whatever its case, so the new value does not join old
  // ones.
  remove(name);
  add(std::string(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return iequals(f.first, name); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::string_view Request::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::optional<std::string_view> Request::query() const {
  std::string_view t = target;
  const auto q = t.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  // "/a?" has an empty query, while "/a" has none.
  return t.substr(q + 1);
}

std::optional<std::string_view> Request::param(std::string_view name) const {
  for (const auto& [n, v] : params) {
    if (n == name) return std::string_view(v);
  }
  return std::nullopt;
}

}  // namespace http_server
