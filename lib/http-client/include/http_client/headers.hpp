#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http_client {

struct Header {
  std::string name;
  std::string value;
  // A credential: never logged, and dropped when a redirect leads to another origin.
  bool sensitive = false;
};

// An ordered multimap of header fields; names are compared without case.
class HeaderMap {
 public:
  HeaderMap() = default;

  void append(std::string name, std::string value, bool sensitive = false);
  // Replaces every field of that name with this one.
  void set(std::string name, std::string value, bool sensitive = false);
  // Removes every field of that name; returns how many there were.
  std::size_t remove(std::string_view name);

  // First value of the name.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of the name, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<Header> entries_;
};

// ASCII case-insensitive comparison of header names.
bool header_name_equals(std::string_view a, std::string_view b);

}  // namespace http_client
